// The 1570/1571/1571CR side select (VIA1 port A bit 2): the head keeps its track and
// changes side; side 1's half-tracks are 71 to 140 of the track store.
#include "drive/iec/ciad.h"

void glue1571_side_set(int side, drive_t *drive) {
    int half_track = drive->current_half_track;
    if (drive->byte_ready_active == 0x06) {
        rotation_rotate_disk(drive);
    }
    // What was written on this side goes into the image before the head leaves it.
    drive_gcr_data_writeback(drive);
    if (half_track > 70) {
        half_track -= 70;
    }
    drive->side = static_cast<unsigned int>(side);
    drive_set_half_track(half_track + 70 * side, drive);
}
