// The disk a true drive turns: an attached image converted into raw GCR tracks in the
// unit's track store (G64 images are loaded as they are), the image types each drive
// type accepts, and the write-protect sensor with its disk-change windows.
#include <cstring>

#include "diskimage/diskimage.h"
#include "drive/drive.h"
#include "drive/ieee/ieee.h"
#include "gcr.h"
#include "log.h"

static log_t driveimage_log = LOG_DEFAULT;

static log_t image_log(void) {
    if (driveimage_log == LOG_DEFAULT) {
        driveimage_log = log_open("DriveImage");
    }
    return driveimage_log;
}

// The speed maps are indexed by track - 1: track 17 is the last of zone 3, track 18 the
// first of zone 2.
static void drive_image_set_sizes(drive_t *drive, unsigned int first, unsigned int last,
                                  unsigned int (*speed_map)(unsigned int)) {
    for (unsigned int track = first; track <= last; track++) {
        const unsigned int zone = speed_map(track - 1);
        drive->gcr->track_size[track - 1] = disk_image_raw_track_size(zone);
        std::memset(drive->gcr->speed_zone + (track - 1) * GCR_MAX_TRACK_SIZE,
                    static_cast<int>(zone), GCR_MAX_TRACK_SIZE);
    }
}

void drive_image_init_track_size_d64(drive_t *drive) {
    if (drive->gcr != nullptr) {
        drive_image_set_sizes(drive, 1, 42, disk_image_speed_map_1541);
    }
}

static void drive_image_init_track_size_d71(drive_t *drive) {
    if (drive->gcr != nullptr) {
        drive_image_set_sizes(drive, 1, 70, disk_image_speed_map_1571);
    }
}

// No track of the store may be empty or oversized: the rotation divides by its size.
static void drive_image_check_sizes(drive_t *drive) {
    for (unsigned int i = 0; i < GCR_NUM_TRACKS; i++) {
        unsigned int &size = drive->gcr->track_size[i];
        if (size == 0 || size > GCR_MAX_TRACK_SIZE) {
            size = GCR_EMPTY_TRACK_SIZE;
        }
    }
}

static const char *drive_image_type_name(unsigned int type) {
    switch (type) {
    case DISK_IMAGE_TYPE_D64:
        return "D64";
    case DISK_IMAGE_TYPE_D67:
        return "D67";
    case DISK_IMAGE_TYPE_D71:
        return "D71";
    case DISK_IMAGE_TYPE_G64:
        return "G64";
    case DISK_IMAGE_TYPE_ZDI:
        return "ZDI";
    default:
        return nullptr;
    }
}

static bool drive_image_accepted(unsigned int image_type, unsigned int drive_type) {
    switch (image_type) {
    case DISK_IMAGE_TYPE_D64:
    case DISK_IMAGE_TYPE_G64:
    case DISK_IMAGE_TYPE_ZDI:
    case DISK_IMAGE_TYPE_D67:
        switch (drive_type) {
        case DRIVE_TYPE_1541:
        case DRIVE_TYPE_1541II:
        case DRIVE_TYPE_1551:
        case DRIVE_TYPE_1570:
        case DRIVE_TYPE_1571:
        case DRIVE_TYPE_1571CR:
        case DRIVE_TYPE_2031:
        case DRIVE_TYPE_2040:
        case DRIVE_TYPE_3040:
        case DRIVE_TYPE_4040:
            return true;
        default:
            return false;
        }
    case DISK_IMAGE_TYPE_D71:
        return drive_type == DRIVE_TYPE_1571 || drive_type == DRIVE_TYPE_1571CR;
    case DISK_IMAGE_TYPE_D81:
        return drive_type == DRIVE_TYPE_1581;
    case DISK_IMAGE_TYPE_D80:
    case DISK_IMAGE_TYPE_D82:
        return drive_type == DRIVE_TYPE_1001 || drive_type == DRIVE_TYPE_8050 ||
               drive_type == DRIVE_TYPE_8250;
    default:
        return false;
    }
}

// One track of a sector image, its sectors spread evenly over the track.
static void drive_image_encode_track(drive_t *drive, disk_image_t *image, unsigned int track) {
    BYTE buffer[GCR_DATA_BLOCK_SIZE];
    BYTE sector_gcr[GCR_SECTOR_SIZE];
    BYTE *start = drive->gcr->data + (track - 1) * GCR_MAX_TRACK_SIZE;
    const unsigned int size = drive->gcr->track_size[track - 1];
    const unsigned int n = disk_image_sector_per_track(image->type, track);
    std::memset(start, 0xff, GCR_MAX_TRACK_SIZE);
    for (unsigned int sector = 0; sector < n; sector++) {
        std::memset(buffer, 0, sizeof(buffer));
        const int rc = disk_image_read_sector(image, buffer + 1, track, sector);
        if (rc < 0 || rc == 66 || (rc == 74 && image->error_info == nullptr)) {
            log_error(drive->log, "Cannot read T:%u S:%u from disk image.", track, sector);
            continue;
        }
        const BYTE code = static_cast<BYTE>(rc);
        if (code == 21) {
            std::memset(start, 0x00, GCR_MAX_TRACK_SIZE);
            break;
        }
        buffer[0] = code == 22 ? 0xff : 0x07;
        BYTE sum = 0;
        for (unsigned int i = 1; i <= 256; i++) {
            sum ^= buffer[i];
        }
        buffer[257] = code == 23 ? static_cast<BYTE>(~sum) : sum;
        buffer[258] = buffer[259] = 0;
        gcr_convert_sector_to_GCR(buffer, sector_gcr, track, sector, drive->diskID1,
                                  drive->diskID2, code);
        // A sector's 360 bytes wrap at the end of the track.
        const unsigned int at = size * sector / n;
        const unsigned int first = size - at < GCR_SECTOR_SIZE ? size - at : GCR_SECTOR_SIZE;
        std::memcpy(start + at, sector_gcr, first);
        for (unsigned int done = first; done < GCR_SECTOR_SIZE;) {
            const unsigned int part =
                GCR_SECTOR_SIZE - done < size ? GCR_SECTOR_SIZE - done : size;
            std::memcpy(start, sector_gcr + done, part);
            done += part;
        }
    }
}

// Encoding every track costs the attach most of its time; a track is encoded when the
// head first reaches it instead, from the image as it is then (the drive alone writes it
// meanwhile, and only on the tracks it has reached).
void drive_image_build_track(drive_t *drive, unsigned int track) {
    if (track < 1 || track > GCR_NUM_TRACKS || !drive->GCR_track_pending[track - 1]) {
        return;
    }
    drive->GCR_track_pending[track - 1] = 0;
    if (drive->image != nullptr && drive->gcr != nullptr) {
        drive_image_encode_track(drive, drive->image, track);
    }
}

void drive_image_build_all_tracks(drive_t *drive) {
    for (unsigned int track = 1; track <= GCR_NUM_TRACKS; track++) {
        drive_image_build_track(drive, track);
    }
}

int drive_image_attach(disk_image_t *image, unsigned int unit) {
    if (unit < 8 || unit > 11 || image == nullptr || drive_context[unit - 8] == nullptr) {
        return -1;
    }
    drive_t *drive = drive_context[unit - 8]->drive;
    if (!drive_image_accepted(image->type, drive->type) || drive->gcr == nullptr) {
        return -1;
    }
    drive_snapshot_keep_tracks(drive);
    drive->read_only = static_cast<int>(image->read_only);
    drive->attach_clk = *drive->clk != 0 ? *drive->clk : 1;
    if (drive->detach_clk != 0) {
        drive->attach_detach_clk = drive->attach_clk;
    }
    drive->ask_extend_disk_image = 1;

    const char *name = drive_image_type_name(image->type);
    if (name == nullptr) {
        // D81, D80 and D82 belong to the other disk controllers.
        return -1;
    }
    disk_image_attach_log(image, image_log(), unit, name);

    if (image->type == DISK_IMAGE_TYPE_G64) {
        gcr_t *saved = image->gcr;
        image->gcr = drive->gcr;
        if (disk_image_read_gcr_image(image) < 0) {
            image->gcr = saved;
            drive_image_check_sizes(drive);
            return -1;
        }
        std::memset(drive->GCR_track_pending, 0, sizeof(drive->GCR_track_pending));
    } else {
        BYTE bam[256];
        const int rc = disk_image_read_sector(image, bam, 18, 0);
        if (rc < 0 || rc == 66 || (rc == 74 && image->error_info == nullptr)) {
            log_error(drive->log, "Cannot read the BAM of the disk image.");
            return -1;
        }
        image->gcr = drive->gcr;
        drive->diskID1 = bam[0xa2];
        drive->diskID2 = bam[0xa3];
        const bool single = drive->type == DRIVE_TYPE_1541 || drive->type == DRIVE_TYPE_1541II ||
                            drive->type == DRIVE_TYPE_1551 || drive->type == DRIVE_TYPE_1570 ||
                            drive->type == DRIVE_TYPE_2031;
        if (single && image->type != DISK_IMAGE_TYPE_D71) {
            drive_image_init_track_size_d64(drive);
        }
        if (image->type == DISK_IMAGE_TYPE_D71 || drive->type == DRIVE_TYPE_1571 ||
            drive->type == DRIVE_TYPE_1571CR || drive->type == DRIVE_TYPE_2031) {
            drive_image_init_track_size_d71(drive);
        }
        const unsigned int tracks =
            image->tracks < GCR_NUM_TRACKS ? image->tracks : GCR_NUM_TRACKS;
        for (unsigned int i = 0; i < GCR_NUM_TRACKS; i++) {
            drive->GCR_track_pending[i] = i < tracks ? 1 : 0;
        }
    }
    // The image is recorded only once it is taken, so a refused one never dangles.
    drive->image = image;
    drive_image_check_sizes(drive);
    // The current track's pointer and size follow the new tracks; the track under the
    // head is built now.
    drive->GCR_current_track_size = 0;
    drive_set_half_track(drive->current_half_track, drive);
    drive->GCR_image_loaded = 1;
    drive->GCR_unsaved_logged = 0;
    return 0;
}

// No disk in the drive: the tracks hold nothing (sizes and zones stay), and the sensor
// starts the window of a disk change.
static void drive_image_empty(drive_t *drive) {
    drive_snapshot_keep_tracks(drive);
    if (drive->gcr != nullptr) {
        std::memset(drive->gcr->data, 0, sizeof(drive->gcr->data));
    }
    std::memset(drive->GCR_track_pending, 0, sizeof(drive->GCR_track_pending));
    drive->detach_clk = *drive->clk != 0 ? *drive->clk : 1;
    drive->image = nullptr;
    drive->GCR_image_loaded = 0;
    drive->GCR_dirty_track = 0;
    drive->read_only = 0;
}

int drive_image_detach(disk_image_t *image, unsigned int unit) {
    if (unit < 8 || unit > 11 || drive_context[unit - 8] == nullptr) {
        return -1;
    }
    drive_t *drive = drive_context[unit - 8]->drive;
    if (drive->image == nullptr) {
        // A disk restored from a snapshot as GCR tracks has no file behind it: whatever the
        // attach layer detaches, the drive is emptied.
        if (drive->GCR_image_loaded) {
            drive_image_empty(drive);
        }
        // The other controllers' images (a 1581's D81) set the unit's write protection at
        // their attach: it goes with them.
        drive->read_only = 0;
        return 0;
    }
    if (image != drive->image) {
        return -1;
    }
    const char *name = drive_image_type_name(image->type);
    if (name == nullptr) {
        return -1;
    }
    disk_image_detach_log(image, image_log(), unit, name);
    drive_gcr_data_writeback(drive);
    image->gcr = nullptr;
    drive_image_empty(drive);
    return 0;
}

BYTE drive_writeprotect_peek(const drive_t *drive) {
    const CLOCK now = *drive->clk;
    if (drive->detach_clk != 0 && now - drive->detach_clk < 600000) {
        return 0x00;
    }
    if (drive->attach_detach_clk != 0 && now - drive->attach_detach_clk < 1200000) {
        return 0x10;
    }
    if (drive->attach_clk != 0 && now - drive->attach_clk < 1800000) {
        return 0x00;
    }
    return (drive->GCR_image_loaded && drive->read_only) ? 0x00 : 0x10;
}

BYTE drive_writeprotect_sense(drive_t *drive) {
    const CLOCK now = *drive->clk;
    if (drive->detach_clk != 0) {
        if (now - drive->detach_clk < 600000) {
            return 0x00;
        }
        drive->detach_clk = 0;
    }
    if (drive->attach_detach_clk != 0) {
        if (now - drive->attach_detach_clk < 1200000) {
            return 0x10;
        }
        drive->attach_detach_clk = 0;
    }
    if (drive->attach_clk != 0) {
        if (now - drive->attach_clk < 1800000) {
            return 0x00;
        }
        drive->attach_clk = 0;
    }
    return (drive->GCR_image_loaded && drive->read_only) ? 0x00 : 0x10;
}

// Both families are always asked: 0 when either takes the image. The IEC family's own
// controller is the WD1770 (D81); the GCR drives take theirs through the drive layer.
int machine_drive_image_attach(disk_image_t *image, unsigned int unit) {
    const int iec = iec_drive_image_attach(image, unit);
    const int ieee = ieee_drive_image_attach(image, unit);
    return iec & ieee;
}

int machine_drive_image_detach(disk_image_t *image, unsigned int unit) {
    const int iec = iec_drive_image_detach(image, unit);
    const int ieee = ieee_drive_image_detach(image, unit);
    return iec & ieee;
}

void machine_drive_image_refused(disk_image_t *image, unsigned int unit) {
    (void)unit;
    fdc_image_refused(image);
}
