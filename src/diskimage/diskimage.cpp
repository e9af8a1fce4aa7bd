// The disk-image layer: dispatch by medium, the sector and speed-zone tables
// of every format, the attach log lines and the "RawDriveDriver" setting.
#include "diskimage/diskimage.h"

#include <array>

#include "diskimage/fsimage-create.h"
#include "diskimage/fsimage-gcr.h"
#include "diskimage/fsimage.h"
#include "diskimage/rawimage.h"
#include "lib.h"

namespace {

// Sends each operation on a disk_image_t either to the host-file code or to the raw-device code,
// chosen by the record's `device`, which must therefore be set before the first call. The same
// field selects the live member of the `media` union, so the calls that open, close, read or write
// check first that the device is known, then that its medium exists. A record goes through medium
// creation, name, open, block access, close and medium destruction in that order. The geometry
// functions need no image: they look up constant tables by format and track or zone. This log
// handle is shared by the whole layer.
log_t disk_image_log = LOG_DEFAULT;

// Sectors per track, indexed by track number (entry 0 unused).
constexpr std::array<BYTE, 43> sector_map_d64 = {
    0,  21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 19, 19, 19, 19,
    19, 19, 19, 18, 18, 18, 18, 18, 18, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17};
// Both sides of the disk have the same layout, so track i + 35 copies track i: track 36 has 21
// sectors like track 1, and track 70 has 17 like track 35.
constexpr std::array<BYTE, 71> sector_map_d71 = [] {
    std::array<BYTE, 71> t{};
    for (unsigned int i = 1; i <= 35; i++) {
        t[i] = sector_map_d64[i];
        t[i + 35] = sector_map_d64[i];
    }
    return t;
}();
constexpr std::array<BYTE, 36> sector_map_d67 = {0,  21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21,
                                                 21, 21, 21, 21, 21, 21, 20, 20, 20, 20, 20, 20,
                                                 20, 18, 18, 18, 18, 18, 18, 17, 17, 17, 17, 17};
constexpr std::array<BYTE, 78> sector_map_d80 = [] {
    std::array<BYTE, 78> t{};
    for (unsigned int i = 1; i <= 77; i++) {
        // The zones end at tracks 39, 53, 64 and 77, so track 39 has 29 sectors, track 40 has 27,
        // track 54 has 25 and track 65 has 23. Entry 0 stays zero because the loop starts at 1.
        t[i] = i <= 39 ? 29 : i <= 53 ? 27 : i <= 64 ? 25 : 23;
    }
    return t;
}();

// Speed zone by track - 1: the outer tracks are the longest and densest.
constexpr std::array<BYTE, 42> speed_map_1541 = [] {
    std::array<BYTE, 42> t{};
    for (unsigned int i = 0; i < 42; i++) {
        // The index is one less than the track number: index 16 is track 17, the last in zone 3,
        // and index 17 is track 18, the first in zone 2. Tracks 31 to 42 are in zone 0.
        t[i] = i <= 16 ? 3 : i <= 23 ? 2 : i <= 29 ? 1 : 0;
    }
    return t;
}();
// Indexed by speed zone, so the sizes rise with the density: a track in zone 3 takes 7692 bytes,
// one in zone 0 takes 6250.
constexpr std::array<unsigned int, 4> raw_track_size = {6250, 6666, 7142, 7692};

// Guards the dispatch functions, which afterwards treat whatever is not a host file as a raw
// device.
bool device_known(const disk_image_t *image) {
    if (image->device == DISK_IMAGE_DEVICE_FS || image->device == DISK_IMAGE_DEVICE_RAW) {
        return true;
    }
    log_error(disk_image_log, "Unknow image device %i.", image->device);
    return false;
}

// A medium that has not been created yet is no medium at all.
bool media_present(const disk_image_t *image) {
    // Reads the union member that `device` selects. Call it after device_known(), because here an
    // unknown device would count as raw.
    return image->device == DISK_IMAGE_DEVICE_FS ? image->media.fsimage != nullptr
                                                 : image->media.rawimage != nullptr;
}

// Shared by the attach and detach lines. A missing name is printed as an empty string, since a
// null pointer must not reach %s. An unknown device, or a raw image without a medium, logs
// nothing.
void media_log(const disk_image_t *image, log_t log, unsigned int unit, const char *type,
               const char *what) {
    if (image->device == DISK_IMAGE_DEVICE_FS) {
        const char *name = disk_image_fsimage_name_get(image);
        log_message(log, "Unit %u: %s disk image %s: %s.", unit, type, what,
                    name != nullptr ? name : "");
    } else if (image->device == DISK_IMAGE_DEVICE_RAW && image->media.rawimage != nullptr) {
        const char *name = image->media.rawimage->name;
        log_message(log, "Unit %u: %s disk %s (drive: %s).", unit, type, what,
                    name != nullptr ? name : "");
    }
}

} // namespace

// start-up and settings

void disk_image_init(void) {
    // The log is opened while the handle still has its default, so a repeated start-up keeps the
    // handle it already has.
    if (disk_image_log == LOG_DEFAULT) {
        disk_image_log = log_open("Disk Access");
    }
    fsimage_create_init();
    fsimage_init();
    rawimage_init();
}

int disk_image_resources_init(void) {
    return rawimage_resources_init();
}

int disk_image_cmdline_options_init(void) {
    // This layer has no command-line options of its own, so there is nothing that could fail.
    return 0;
}

void disk_image_resources_shutdown(void) {
    rawimage_resources_shutdown();
}

// medium and name

void disk_image_media_create(disk_image_t *image) {
    if (!device_known(image)) {
        return;
    }
    if (image->device == DISK_IMAGE_DEVICE_FS) {
        fsimage_media_create(image);
    } else {
        rawimage_media_create(image);
    }
}

void disk_image_media_destroy(disk_image_t *image) {
    // The null test has to come first, because device_known() reads the record.
    if (image == nullptr || !device_known(image)) {
        return;
    }
    if (image->device == DISK_IMAGE_DEVICE_FS) {
        fsimage_media_destroy(image);
    } else {
        rawimage_media_destroy(image);
    }
}

void disk_image_fsimage_name_set(disk_image_t *image, char *name) {
    fsimage_name_set(image, name);
}

const char *disk_image_fsimage_name_get(const disk_image_t *image) {
    return fsimage_name_get(image);
}

FILE *disk_image_fsimage_fd_get(const disk_image_t *image) {
    return fsimage_fd_get(image);
}

void disk_image_rawimage_name_set(disk_image_t *image, char *name) {
    rawimage_name_set(image, name);
}

void disk_image_rawimage_driver_name_set(disk_image_t *image) {
    rawimage_driver_name_set(image);
}

// Takes ownership of `name` in every case. With an unknown device there is no medium to hold the
// string, so it is freed here, and the caller must neither use nor free it after the call.
void disk_image_name_set(disk_image_t *image, char *name) {
    if (!device_known(image)) {
        lib_free(name);
        return;
    }
    if (image->device == DISK_IMAGE_DEVICE_FS) {
        fsimage_name_set(image, name);
    } else {
        rawimage_name_set(image, name);
    }
}

const char *disk_image_name_get(const disk_image_t *image) {
    // A raw image yields null here even when it has a name; media_log() reads that name from the
    // medium directly.
    return image->device == DISK_IMAGE_DEVICE_FS ? fsimage_name_get(image) : nullptr;
}

// open and close

int disk_image_open(disk_image_t *image) {
    if (!device_known(image)) {
        return -1;
    }
    // Checked after the device, since the test depends on which union member is live. Past this
    // point the open functions can count on a medium.
    if (!media_present(image)) {
        log_error(disk_image_log, "Cannot open a disk image without a medium.");
        return -1;
    }
    return image->device == DISK_IMAGE_DEVICE_FS ? fsimage_open(image) : rawimage_open(image);
}

int disk_image_close(disk_image_t *image) {
    // Closing an image without a medium returns -1 without a log line, unlike opening one.
    if (image == nullptr || !device_known(image) || !media_present(image)) {
        return -1;
    }
    return image->device == DISK_IMAGE_DEVICE_FS ? fsimage_close(image) : rawimage_close(image);
}

// blocks

int disk_image_read_sector(disk_image_t *image, BYTE *buf, unsigned int track,
                           unsigned int sector) {
    if (!device_known(image)) {
        return -1;
    }
    if (!media_present(image)) {
        log_error(disk_image_log, "Attempt to read without disk image.");
        // A missing medium is reported to the reader as a DOS code, while an unknown device gives
        // -1. The write function below returns -1 for both.
        return 74;
    }
    return image->device == DISK_IMAGE_DEVICE_FS ? fsimage_read_sector(image, buf, track, sector)
                                                 : rawimage_read_sector(image, buf, track, sector);
}

int disk_image_write_sector(disk_image_t *image, const BYTE *buf, unsigned int track,
                            unsigned int sector) {
    if (!device_known(image)) {
        return -1;
    }
    if (!media_present(image)) {
        log_error(disk_image_log, "Attempt to write without disk image.");
        return -1;
    }
    return image->device == DISK_IMAGE_DEVICE_FS ? fsimage_write_sector(image, buf, track, sector)
                                                 : rawimage_write_sector(image, buf, track, sector);
}

int disk_image_check_sector(const disk_image_t *image, unsigned int track, unsigned int sector) {
    // No range check takes place for a raw device: every track and sector gives 0, which here
    // means accepted and is not a block index.
    if (image->device == DISK_IMAGE_DEVICE_RAW) {
        return 0;
    }
    if (image->device != DISK_IMAGE_DEVICE_FS) {
        return -1;
    }
    return fsimage_check_sector(image, track, sector);
}

// geometry

unsigned int disk_image_sector_per_track(unsigned int format, unsigned int track) {
    // Generic because the tables have different lengths and so different types. Track 42 is the
    // last entry for D64; track 43 is logged and gives 0. Track 0 gives 0 without a message, from
    // the unused first entry.
    auto lookup = [track](const auto &table) -> unsigned int {
        if (track >= table.size()) {
            log_message(disk_image_log, "Track %u exceeds sector map.", track);
            return 0;
        }
        return table[track];
    };
    switch (format) {
    case DISK_IMAGE_TYPE_ZDI:
    case DISK_IMAGE_TYPE_D64:
        return lookup(sector_map_d64);
    case DISK_IMAGE_TYPE_D71:
        return lookup(sector_map_d71);
    case DISK_IMAGE_TYPE_D67:
        return lookup(sector_map_d67);
    case DISK_IMAGE_TYPE_D80:
    case DISK_IMAGE_TYPE_D82:
        return lookup(sector_map_d80);
    // D81 and G64 end up here too, as they have no table in this file.
    default:
        log_message(disk_image_log, "Unknown disk type %u.  Cannot calculate sectors per track",
                    format);
        return 0;
    }
}

unsigned int disk_image_speed_map_1541(unsigned int track) {
    // An index past the table falls back to zone 0 without a message.
    return track < speed_map_1541.size() ? speed_map_1541[track] : 0;
}

unsigned int disk_image_speed_map_1571(unsigned int track) {
    // The argument is track - 1, so 35 is the first track of the second side and maps to index 0,
    // zone 3, while 69 maps to index 34, zone 0.
    return disk_image_speed_map_1541(track < 35 ? track : track - 35);
}

unsigned int disk_image_raw_track_size(unsigned int zone) {
    // The mask keeps the index inside the four entries; a zone of 4 would wrap to 0.
    return raw_track_size[zone & 3];
}

// log lines

void disk_image_attach_log(const disk_image_t *image, log_t log, unsigned int unit,
                           const char *type) {
    media_log(image, log, unit, type, "attached");
}

void disk_image_detach_log(const disk_image_t *image, log_t log, unsigned int unit,
                           const char *type) {
    media_log(image, log, unit, type, "detached");
}

// forwarding

int disk_image_write_track(disk_image_t *image, unsigned int track, unsigned int size,
                           const BYTE *speed_zone, const BYTE *gcr_track_start) {
    return fsimage_gcr_write_track(image, track, size, speed_zone, gcr_track_start);
}

int disk_image_read_track(disk_image_t *image, unsigned int track, BYTE *gcr_data,
                          unsigned int *gcr_track_size) {
    return fsimage_gcr_read_track(image, track, gcr_data, gcr_track_size);
}

int disk_image_read_gcr_image(disk_image_t *image) {
    return fsimage_read_gcr_image(image);
}

int disk_image_fsimage_create(const char *name, unsigned int type) {
    return fsimage_create(name, type);
}
