// Disk images in host files: open and probe, close, and block access by
// format; G64 images are handed to the GCR routines.
#pragma once

#include <cstdio>

#include "diskimage/diskimage.h"

struct fsimage_s {
    FILE *fd;   // the open stream (through the compressed-file layer), or NULL
    char *name; // owned
};
typedef struct fsimage_s fsimage_t;

// fsimage.cpp
void fsimage_init(void);
void fsimage_media_create(disk_image_t *image);
void fsimage_media_destroy(disk_image_t *image);
void fsimage_name_set(disk_image_t *image, char *name);
const char *fsimage_name_get(const disk_image_t *image);
FILE *fsimage_fd_get(const disk_image_t *image);
int fsimage_open(disk_image_t *image);
int fsimage_close(disk_image_t *image);
int fsimage_read_sector(disk_image_t *image, BYTE *buf, unsigned int track, unsigned int sector);
int fsimage_write_sector(disk_image_t *image, const BYTE *buf, unsigned int track,
                         unsigned int sector);
int fsimage_check_sector(const disk_image_t *image, unsigned int track, unsigned int sector);

// fsimage-probe.cpp
void fsimage_probe_init(void);
int fsimage_probe(disk_image_t *image);
const char *fsimage_type_name(unsigned int type);
