// Disks on a host block device (a real floppy drive), read as a 1581-layout
// disk of 80 tracks of 40 sectors.
#pragma once

#include "diskimage/diskimage.h"

struct rawimage_s {
    char *name;             // the device path, owned
    unsigned int drivetype; // not used
    int fd;                 // this image's own descriptor, -1 while closed
};
typedef struct rawimage_s rawimage_t;

void rawimage_init(void);
void rawimage_media_create(disk_image_t *image);
void rawimage_media_destroy(disk_image_t *image);
void rawimage_name_set(disk_image_t *image, char *name);
void rawimage_driver_name_set(disk_image_t *image);
int rawimage_open(disk_image_t *image);
int rawimage_close(disk_image_t *image);
int rawimage_read_sector(disk_image_t *image, BYTE *buf, unsigned int track, unsigned int sector);
int rawimage_write_sector(disk_image_t *image, const BYTE *buf, unsigned int track,
                          unsigned int sector);

// The "RawDriveDriver" setting.
int rawimage_resources_init(void);
void rawimage_resources_shutdown(void);
