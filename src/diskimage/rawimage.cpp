// Disks on a host block device: the "RawDriveDriver" path, a 1581-layout
// disk of 80 tracks, and a descriptor of its own for every image.
#include "diskimage/rawimage.h"

#include "diskimage/blockdev.h"
#include "lib.h"
#include "resources.h"
#include "util.h"

namespace {

// Serves block reads and writes from a host block device instead of an image file. Every medium
// keeps its own path and descriptor in image->media.rawimage; the setting only supplies the path
// that rawimage_driver_name_set copies in. A medium is created, named, opened, used, closed and
// destroyed, and track and sector numbers go to the blockdev calls unchanged.
log_t raw_log = LOG_DEFAULT;

// Set through util_string_set and freed at shutdown; it can be null, so its reader has a fallback
// path.
char *raw_drive_driver = nullptr;

int set_raw_drive_driver(resource_value_t v, void *) {
    util_string_set(&raw_drive_driver, reinterpret_cast<const char *>(v));
    return 0;
}

const resource_t resources[] = {{"RawDriveDriver", RES_STRING,
                                 reinterpret_cast<resource_value_t>("/dev/fd0"), &raw_drive_driver,
                                 set_raw_drive_driver, NULL},
                                RESOURCE_LIST_END};

// Keeps a null name out of the %s of the log messages.
const char *raw_name(const rawimage_t *raw) {
    return raw->name != nullptr ? raw->name : "";
}

} // namespace

void rawimage_init(void) {
    if (raw_log == LOG_DEFAULT) {
        raw_log = log_open("Raw Image");
    }
}

int rawimage_resources_init(void) {
    return resources_register(resources);
}

void rawimage_resources_shutdown(void) {
    lib_free(raw_drive_driver);
    raw_drive_driver = nullptr;
}

void rawimage_media_create(disk_image_t *image) {
    rawimage_t *raw = static_cast<rawimage_t *>(lib_calloc(1, sizeof(rawimage_t)));
    // Zeroed memory would leave 0, which is a valid descriptor; -1 is what open, close and destroy
    // take as closed.
    raw->fd = -1;
    image->media.rawimage = raw;
}

void rawimage_media_destroy(disk_image_t *image) {
    rawimage_t *raw = image->media.rawimage;
    if (raw == nullptr) {
        return;
    }
    if (raw->fd >= 0) {
        blockdev_close(raw->fd);
    }
    lib_free(raw->name);
    lib_free(raw);
    image->media.rawimage = nullptr;
}

// Owns the string from here on, and frees it at once when there is no medium.
void rawimage_name_set(disk_image_t *image, char *name) {
    rawimage_t *raw = image->media.rawimage;
    if (raw == nullptr) {
        lib_free(name);
        return;
    }
    lib_free(raw->name);
    raw->name = name;
}

void rawimage_driver_name_set(disk_image_t *image) {
    // The medium gets a copy of its own because it will free it; a later change of the setting
    // does not reach it.
    rawimage_name_set(image,
                      lib_stralloc(raw_drive_driver != nullptr ? raw_drive_driver : "/dev/fd0"));
}

int rawimage_open(disk_image_t *image) {
    rawimage_t *raw = image->media.rawimage;
    if (raw->fd >= 0) {
        log_error(raw_log, "Raw device `%s' is already open.", raw_name(raw));
        return -1;
    }
    // Nothing is probed on a device: type and track count are fixed before it is opened.
    image->type = DISK_IMAGE_TYPE_D81;
    image->tracks = 80;
    raw->fd = blockdev_open(raw->name, &image->read_only);
    if (raw->fd < 0) {
        log_error(raw_log, "Cannot open raw device `%s'.", raw_name(raw));
        return -1;
    }
    return 0;
}

int rawimage_close(disk_image_t *image) {
    rawimage_t *raw = image->media.rawimage;
    const int fd = raw->fd;
    // Marked closed before the close is tried, so after a failure the descriptor is not closed a
    // second time by rawimage_media_destroy.
    raw->fd = -1;
    if (fd < 0 || blockdev_close(fd) < 0) {
        log_error(raw_log, "Cannot close raw device `%s'.", raw_name(raw));
        return -1;
    }
    return 0;
}

int rawimage_read_sector(disk_image_t *image, BYTE *buf, unsigned int track, unsigned int sector) {
    rawimage_t *raw = image->media.rawimage;
    if (blockdev_read_sector(raw->fd, buf, track, sector) < 0) {
        log_error(raw_log, "Error reading T:%u S:%u from raw device.", track, sector);
        return -1;
    }
    return 0;
}

int rawimage_write_sector(disk_image_t *image, const BYTE *buf, unsigned int track,
                          unsigned int sector) {
    rawimage_t *raw = image->media.rawimage;
    if (image->read_only) {
        log_error(raw_log, "Attempt to write to read-only disk image.");
        return -1;
    }
    if (blockdev_write_sector(raw->fd, buf, track, sector) < 0) {
        log_error(raw_log, "Error writing T:%u S:%u to raw device.", track, sector);
        return -1;
    }
    return 0;
}
