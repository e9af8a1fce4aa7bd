// The virtual drive's record: set-up, attaching an image and the geometry
// of its DOS format, block access, internal drives for listings and the
// monitor, the last block read, and the snapshot modules.
#include "vdrive/vdrive.h"

#include <cstring>

#include "attach.h"
#include "cbmdos.h"
#include "drive/drive.h"
#include "diskimage/cbmimage.h"
#include "lib.h"
#include "log.h"
#include "snapshot.h"

namespace {

// The three logs stay at LOG_DEFAULT until vdrive_init opens them. That value doubles as the mark
// for "not opened yet".
log_t vdrive_log = LOG_DEFAULT;
log_t vdrive_internal_log = LOG_DEFAULT;
log_t vdrive_snapshot_log = LOG_DEFAULT;

// The last block a sequential read delivered (for autostart's true-drive hand-over).
unsigned int last_read_track = 0;
unsigned int last_read_sector = 0;
// One static copy serves all units, so each stored block replaces the one before it, whichever
// drive it came from.
BYTE last_read_buffer[256];

// Gives null for a type the virtual drive cannot handle. vdrive_detach_image uses that as its
// test, so the cases here and the switch in vdrive_attach_image must list the same types.
const char *image_type_name(unsigned int type) {
    switch (type) {
    case DISK_IMAGE_TYPE_ZDI:
        return "ZDI";
    case DISK_IMAGE_TYPE_G64:
        return "G64";
    case DISK_IMAGE_TYPE_D64:
        return "D64";
    case DISK_IMAGE_TYPE_D71:
        return "D71";
    case DISK_IMAGE_TYPE_D81:
        return "D81";
    case DISK_IMAGE_TYPE_D67:
        return "D67";
    case DISK_IMAGE_TYPE_D80:
        return "D80";
    case DISK_IMAGE_TYPE_D82:
        return "D82";
    default:
        return nullptr;
    }
}

// Frees everything a channel holds and marks it free.
void channel_release(bufferinfo_t *p) {
    // Each pointer is cleared after its free, so a later release of the same channel cannot free
    // it twice. Nothing is written back here: data still in the buffers is lost, which is why the
    // orderly path closes the channel first. Positions and counters keep their old values.
    lib_free(p->buffer);
    p->buffer = nullptr;
    lib_free(p->slot);
    p->slot = nullptr;
    lib_free(p->buffer_next);
    p->buffer_next = nullptr;
    lib_free(p->side_sector);
    p->side_sector = nullptr;
    lib_free(p->side_sector_track);
    p->side_sector_track = nullptr;
    lib_free(p->side_sector_sector);
    p->side_sector_sector = nullptr;
    lib_free(p->side_sector_needsupdate);
    p->side_sector_needsupdate = nullptr;
    lib_free(p->super_side_sector);
    p->super_side_sector = nullptr;
    p->mode = BUFFER_NOT_IN_USE;
}

} // namespace

void vdrive_init(void) {
    // A repeated call keeps the logs already open, while the three part initialisers below run
    // each time.
    if (vdrive_log == LOG_DEFAULT) {
        vdrive_log = log_open("VDrive");
        vdrive_internal_log = log_open("VDrive Internal");
        vdrive_snapshot_log = log_open("VDriveSnapshot");
    }
    vdrive_command_init();
    vdrive_dir_init();
    vdrive_rel_init();
}

// set-up and images

int vdrive_device_setup(vdrive_t *vdrive, unsigned int unit) {
    vdrive->unit = unit;
    // The release frees whatever the channel pointers hold, so the record must be zeroed or set up
    // earlier, never raw memory. Channel 15 is left out because its buffer is kept and reused
    // below.
    for (unsigned int i = 0; i < 15; i++) {
        channel_release(&vdrive->buffers[i]);
    }
    bufferinfo_t *p = &vdrive->buffers[15];
    p->mode = BUFFER_COMMAND_CHANNEL;
    if (p->buffer == nullptr) {
        p->buffer = static_cast<BYTE *>(lib_malloc(256));
    }
    std::memset(p->buffer, 0, 256);
    // A new start shows the start-up message whatever was pending before.
    vdrive_command_set_error(vdrive, CBMDOS_IPE_OK, 0, 0);
    vdrive_command_set_error(vdrive, CBMDOS_IPE_DOS_VERSION, 0, 0);
    return 0;
}

// Channels are closed first, while their buffers still exist, and then all sixteen are released,
// including the command channel that the close loop passes over. The record itself stays with the
// caller and needs vdrive_device_setup before it can serve again.
void vdrive_device_shutdown(vdrive_t *vdrive) {
    if (vdrive == nullptr) {
        return;
    }
    vdrive_close_all_channels(vdrive);
    for (bufferinfo_t &p : vdrive->buffers) {
        channel_release(&p);
    }
}

// Picks the DOS format and track count from the image type, derives the block positions from the
// format and then loads the BAM. The image stays the caller's. If the BAM read fails, the record
// still points at the image, so a caller about to free the image must clear that field first.
int vdrive_attach_image(disk_image_t *image, unsigned int unit, vdrive_t *vdrive) {
    vdrive->unit = unit;
    const char *type_name = image_type_name(image->type);
    switch (image->type) {
    case DISK_IMAGE_TYPE_ZDI:
        vdrive->image_format = VDRIVE_IMAGE_FORMAT_1541;
        vdrive->num_tracks = image->tracks;
        break;
    case DISK_IMAGE_TYPE_G64:
        vdrive->image_format = VDRIVE_IMAGE_FORMAT_1541;
        // G64 is the one type with a fixed track count; the others take it from the image.
        vdrive->num_tracks = 35;
        break;
    case DISK_IMAGE_TYPE_D64:
        vdrive->image_format = VDRIVE_IMAGE_FORMAT_1541;
        vdrive->num_tracks = image->tracks;
        break;
    case DISK_IMAGE_TYPE_D71:
        vdrive->image_format = VDRIVE_IMAGE_FORMAT_1571;
        vdrive->num_tracks = image->tracks;
        break;
    case DISK_IMAGE_TYPE_D81:
        vdrive->image_format = VDRIVE_IMAGE_FORMAT_1581;
        vdrive->num_tracks = image->tracks;
        break;
    case DISK_IMAGE_TYPE_D67:
        vdrive->image_format = VDRIVE_IMAGE_FORMAT_2040;
        vdrive->num_tracks = image->tracks;
        break;
    case DISK_IMAGE_TYPE_D80:
        vdrive->image_format = VDRIVE_IMAGE_FORMAT_8050;
        vdrive->num_tracks = image->tracks;
        break;
    case DISK_IMAGE_TYPE_D82:
        vdrive->image_format = VDRIVE_IMAGE_FORMAT_8250;
        vdrive->num_tracks = image->tracks;
        break;
    default:
        // Leaving here keeps the record's old image and means type_name cannot be null in the log
        // call below.
        return -1;
    }
    disk_image_attach_log(image, vdrive_log, unit, type_name);

    // bam_name and bam_id are byte offsets within the Bam_Track/Bam_Sector block. The id lies 18
    // bytes after the name in each layout: 4 and 22, 6 and 24, 144 and 162.
    switch (vdrive->image_format) {
    case VDRIVE_IMAGE_FORMAT_1581:
        vdrive->Bam_Track = 40;
        vdrive->Bam_Sector = 0;
        vdrive->bam_name = 4;
        vdrive->bam_id = 22;
        vdrive->Dir_Track = 40;
        // Sectors 1 and 2 of track 40 hold the 1581's BAM, so the directory starts at sector 3.
        vdrive->Dir_Sector = 3;
        break;
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_8250:
        vdrive->Bam_Track = 39;
        vdrive->Bam_Sector = 0;
        vdrive->bam_name = 6;
        vdrive->bam_id = 24;
        vdrive->Dir_Track = 39;
        vdrive->Dir_Sector = 1;
        break;
    // Covers 1541, 1571 and 2040, which share the header position on track 18.
    default:
        vdrive->Bam_Track = 18;
        vdrive->Bam_Sector = 0;
        vdrive->bam_name = 144;
        vdrive->bam_id = 162;
        vdrive->Dir_Track = 18;
        vdrive->Dir_Sector = 1;
        break;
    }
    // The BAM read receives only the record, and block access fails while the image is null, so
    // image and geometry must be in place before it.
    vdrive->image = image;
    if (vdrive_bam_read_bam(vdrive) != 0) {
        log_error(vdrive_log, "Cannot access BAM.");
        return -1;
    }
    return 0;
}

// Takes the image out of the record without closing or freeing it; that remains the caller's job.
// A null image or an unsupported type leaves the channels and the record untouched.
void vdrive_detach_image(disk_image_t *image, unsigned int unit, vdrive_t *vdrive) {
    if (image == nullptr) {
        return;
    }
    const char *type_name = image_type_name(image->type);
    if (type_name == nullptr) {
        return;
    }
    disk_image_detach_log(image, vdrive_log, unit, type_name);
    // Closing may still have to write blocks, and vdrive_write_sector refuses once the image
    // pointer is null, so the channels go first.
    vdrive_close_all_channels(vdrive);
    vdrive->image = nullptr;
}

void vdrive_close_all_channels(vdrive_t *vdrive) {
    for (unsigned int i = 0; i < 16; i++) {
        bufferinfo_t *p = &vdrive->buffers[i];
        // The command channel is skipped, so its buffer and mode outlive a change of disk.
        if (p->mode != BUFFER_NOT_IN_USE && p->mode != BUFFER_COMMAND_CHANNEL) {
            vdrive_iec_close(vdrive, i);
            // A close that was refused (a write-protected disk) still gives the channel up.
            if (p->mode != BUFFER_NOT_IN_USE) {
                channel_release(p);
            }
        }
    }
}

// geometry

int vdrive_get_max_sectors(unsigned int format, unsigned int track) {
    // Gives 0 for a track past the format's end and -1 for an unknown format, so callers must test
    // for a result above 0. Only the 1581 case rejects track 0 itself; callers should start at
    // track 1.
    switch (format) {
    case VDRIVE_IMAGE_FORMAT_1541:
        return track <= 42
                   ? static_cast<int>(disk_image_sector_per_track(DISK_IMAGE_TYPE_D64, track))
                   : 0;
    case VDRIVE_IMAGE_FORMAT_1571:
        return track <= 70
                   ? static_cast<int>(disk_image_sector_per_track(DISK_IMAGE_TYPE_D71, track))
                   : 0;
    case VDRIVE_IMAGE_FORMAT_1581:
        return track >= 1 && track <= 80 ? 40 : 0;
    case VDRIVE_IMAGE_FORMAT_8050:
        return track <= 77
                   ? static_cast<int>(disk_image_sector_per_track(DISK_IMAGE_TYPE_D80, track))
                   : 0;
    case VDRIVE_IMAGE_FORMAT_8250:
        if (track > 154) {
            return 0;
        }
        // The second side repeats the layout of the first: track 78 is looked up as track 1, and
        // track 154 as track 77.
        return static_cast<int>(
            disk_image_sector_per_track(DISK_IMAGE_TYPE_D80, track > 77 ? track - 77 : track));
    case VDRIVE_IMAGE_FORMAT_2040:
        return track <= 35
                   ? static_cast<int>(disk_image_sector_per_track(DISK_IMAGE_TYPE_D67, track))
                   : 0;
    default:
        log_message(vdrive_log, "Unknown disk type %u.  Cannot calculate max sectors", format);
        return -1;
    }
}

int vdrive_calculate_disk_half(unsigned int format) {
    // The value depends on the format alone, not on the image's track count. It is not always the
    // directory track: the 1541 gives 22 here but has its directory on 18, so the two cannot be
    // swapped.
    switch (format) {
    case VDRIVE_IMAGE_FORMAT_1541:
    case VDRIVE_IMAGE_FORMAT_2040:
        return 22;
    case VDRIVE_IMAGE_FORMAT_1571:
        return 52;
    case VDRIVE_IMAGE_FORMAT_1581:
        return 40;
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_8250:
        return 39;
    default:
        log_error(vdrive_log, "Unknown disk type %u.  Cannot calculate disk half.", format);
        return -1;
    }
}

int vdrive_calc_num_blocks(unsigned int format, unsigned int tracks) {
    switch (format) {
    case VDRIVE_IMAGE_FORMAT_1541:
    case VDRIVE_IMAGE_FORMAT_2040: {
        // Counts 17 sectors for each track and adds 88 for the denser 1541 zones: 17 tracks with 4
        // more, 7 with 2 more and 6 with 1 more. 35 tracks give 595 + 88 = 683, and the cap of 802
        // is reached at 42 tracks.
        const int blocks = 17 * static_cast<int>(tracks) + 88;
        return blocks > 802 ? 802 : blocks;
    }
    case VDRIVE_IMAGE_FORMAT_1571: {
        // Two sides bring twice the extra, 176, so 70 tracks give 1190 + 176 = 1366, which is also
        // the cap.
        const int blocks = 17 * static_cast<int>(tracks) + 176;
        return blocks > 1366 ? 1366 : blocks;
    }
    case VDRIVE_IMAGE_FORMAT_1581:
        // From here on the track count is ignored. 3200 is 80 tracks of 40 sectors, and the 8250's
        // 4166 is twice the 8050's 2083.
        return 3200;
    case VDRIVE_IMAGE_FORMAT_8050:
        return 2083;
    case VDRIVE_IMAGE_FORMAT_8250:
        return 4166;
    default:
        log_error(vdrive_log, "Unknown disk type %u.  Cannot calculate number of blocks.", format);
        return -1;
    }
}

bool vdrive_block_valid(const vdrive_t *vdrive, unsigned int track, unsigned int sector) {
    // Track 0 has to be stopped here, because the sector lookup does not reject it for most
    // formats.
    if (vdrive->image == nullptr || track == 0 || track > vdrive->num_tracks) {
        return false;
    }
    const int sectors = vdrive_get_max_sectors(vdrive->image_format, track);
    // The test for a positive count must precede the cast: -1 as an unsigned number would let
    // almost any sector through. The image has the last word, after the format's layout.
    return sectors > 0 && sector < static_cast<unsigned int>(sectors) &&
           disk_image_check_sector(vdrive->image, track, sector) >= 0;
}

unsigned int vdrive_disk_blocks(const vdrive_t *vdrive) {
    unsigned int blocks = 0;
    // Sums the format's layout over the tracks of the image, directory and BAM blocks included; a
    // 1541 disk of 35 tracks gives 683. The image pointer is not consulted, so after a detach the
    // result still describes the previous disk.
    for (unsigned int t = 1; t <= vdrive->num_tracks; t++) {
        const int sectors = vdrive_get_max_sectors(vdrive->image_format, t);
        // An unknown format yields -1, which would wrap the unsigned sum, so it counts as 0.
        blocks += sectors > 0 ? static_cast<unsigned int>(sectors) : 0;
    }
    return blocks;
}

int vdrive_read_sector(vdrive_t *vdrive, BYTE *buf, unsigned int track, unsigned int sector) {
    if (vdrive->image == nullptr) {
        return CBMDOS_IPE_NOT_READY;
    }
    const int rc = disk_image_read_sector(vdrive->image, buf, track, sector);
    // A positive result is already a DOS code and passes through; a negative one carries none and
    // becomes "not ready".
    return rc == 0 ? 0 : rc > 0 ? rc : CBMDOS_IPE_NOT_READY;
}

int vdrive_write_sector(vdrive_t *vdrive, const BYTE *buf, unsigned int track,
                        unsigned int sector) {
    if (vdrive->image == nullptr) {
        return -1;
    }
    // Unlike the read, each failure becomes -1, so the caller has to choose the DOS code to
    // report.
    return disk_image_write_sector(vdrive->image, buf, track, sector) == 0 ? 0 : -1;
}

// internal drives

vdrive_t *vdrive_internal_open_disk_image(const char *name, unsigned int unit,
                                          unsigned int read_only) {
    machine_drive_flush();
    // For these units the caller borrows the drive the file system holds: name and read_only are
    // ignored, and the matching close leaves it alone.
    if (unit >= 8 && unit <= 11) {
        return file_system_get_vdrive(unit);
    }
    disk_image_t *image = static_cast<disk_image_t *>(lib_calloc(1, sizeof(disk_image_t)));
    image->device = DISK_IMAGE_DEVICE_FS;
    image->read_only = read_only;
    image->gcr = nullptr;
    disk_image_media_create(image);
    disk_image_name_set(image, lib_stralloc(name != nullptr ? name : ""));
    if (disk_image_open(image) < 0) {
        disk_image_media_destroy(image);
        lib_free(image);
        log_error(vdrive_internal_log, "Cannot open file `%s'", name != nullptr ? name : "");
        return nullptr;
    }
    // The memory must be zeroed, because vdrive_device_setup releases the channel pointers it
    // finds.
    vdrive_t *vdrive = static_cast<vdrive_t *>(lib_calloc(1, sizeof(vdrive_t)));
    // Unit 100 lies outside 8 to 11, which is how vdrive_internal_close_disk_image recognises a
    // drive it has to free.
    vdrive_device_setup(vdrive, 100);
    // A drive without its image would answer nothing: the open fails instead.
    if (vdrive_attach_image(image, 100, vdrive) < 0) {
        // A failed BAM read leaves the image in the record. It is cleared so that the shutdown
        // cannot reach an image that is closed and freed separately below.
        vdrive->image = nullptr;
        vdrive_device_shutdown(vdrive);
        lib_free(vdrive);
        disk_image_close(image);
        disk_image_media_destroy(image);
        lib_free(image);
        log_error(vdrive_internal_log, "Cannot attach disk image `%s'",
                  name != nullptr ? name : "");
        return nullptr;
    }
    return vdrive;
}

int vdrive_internal_close_disk_image(vdrive_t *vdrive) {
    if (vdrive == nullptr) {
        return -1;
    }
    // A borrowed drive stays attached and usable, and this counts as success.
    if (vdrive->unit >= 8 && vdrive->unit <= 11) {
        return 0;
    }
    // Kept in a local because the detach clears the field, while the image must stay open until
    // the detach has closed the channels.
    disk_image_t *image = vdrive->image;
    if (image != nullptr) {
        vdrive_detach_image(image, 100, vdrive);
        if (disk_image_close(image) < 0) {
            return -1;
        }
        disk_image_media_destroy(image);
        lib_free(image);
    }
    vdrive_device_shutdown(vdrive);
    lib_free(vdrive);
    return 0;
}

int vdrive_internal_create_format_disk_image(const char *filename, const char *diskname,
                                             unsigned int type) {
    if (cbmimage_create_image(filename, type) < 0) {
        return -1;
    }
    // Unit 0 falls outside 8 to 11, so a private drive is opened, and it is writable, as
    // formatting needs.
    vdrive_t *vdrive = vdrive_internal_open_disk_image(filename, 0, 0);
    if (vdrive == nullptr) {
        return -1;
    }
    int result = 0;
    if (vdrive_command_format(vdrive, diskname != nullptr ? diskname : " ") != 0) {
        result = -1;
    }
    // The drive is closed even when formatting failed, and either failure gives -1. The newly
    // created file is not removed in that case.
    if (vdrive_internal_close_disk_image(vdrive) < 0) {
        result = -1;
    }
    return result;
}

// the last block read

void vdrive_set_last_read(unsigned int track, unsigned int sector, const BYTE *buffer) {
    // The caller must supply a full 256 bytes; they are copied, so its buffer may be reused at
    // once.
    last_read_track = track;
    last_read_sector = sector;
    std::memcpy(last_read_buffer, buffer, 256);
}

// Hands out a pointer to the static buffer, not a copy: the caller must not free it, and the next
// vdrive_set_last_read changes its contents. Before any block is stored, track and sector are 0.
void vdrive_get_last_read(unsigned int *track, unsigned int *sector, BYTE **buffer) {
    *track = last_read_track;
    *sector = last_read_sector;
    *buffer = last_read_buffer;
}

// snapshots: empty modules; the images come back with the drive snapshot

int vdrive_snapshot_module_write(snapshot_t *s, int start) {
    // Units below 8 have no drive here and are passed over, as are drives without an image, so a
    // module's presence says that its unit had a disk.
    for (int unit = start; unit <= 11; unit++) {
        vdrive_t *vdrive =
            unit >= 8 ? file_system_get_vdrive(static_cast<unsigned int>(unit)) : nullptr;
        if (vdrive == nullptr || vdrive->image == nullptr) {
            continue;
        }
        char name[32];
        std::snprintf(name, sizeof(name), "VDRIVEIMAGE%i", unit);
        snapshot_module_t *m = snapshot_module_create(s, name, 1, 0);
        if (m == nullptr) {
            return -1;
        }
        snapshot_module_close(m);
    }
    return 0;
}

int vdrive_snapshot_module_read(snapshot_t *s, int start) {
    for (int unit = start; unit <= 11; unit++) {
        char name[32];
        std::snprintf(name, sizeof(name), "VDRIVEIMAGE%i", unit);
        BYTE major = 0;
        BYTE minor = 0;
        snapshot_module_t *m = snapshot_module_open(s, name, &major, &minor);
        // A missing module is normal, since the writer skips units without an image. It ends the
        // reading with success.
        if (m == nullptr) {
            return 0;
        }
        // A version mismatch is only logged. No data is read from the module, so the loop can go
        // on.
        if (major > 1 || minor != 0) {
            log_message(vdrive_snapshot_log, "Snapshot module version (%d.%d) newer than %d.%d.",
                        major, minor, 1, 0);
        }
        snapshot_module_close(m);
    }
    return 0;
}
