// G64 images: raw GCR tracks in a host file, loaded into a drive's track
// store, read and written track by track, and sector access through the codec.
#pragma once

#include "diskimage/diskimage.h"

// The G64 header: signature, version, half-track count, largest track size.
constexpr unsigned int G64_HEADER_SIZE = 12;
constexpr unsigned int G64_MIN_HALF_TRACKS = 70;
constexpr unsigned int G64_MAX_HALF_TRACKS = 84;
constexpr unsigned int G64_MIN_TRACK_SIZE = 5000;

void fsimage_gcr_init(void);
int fsimage_read_gcr_image(disk_image_t *image);
int fsimage_gcr_read_track(disk_image_t *image, unsigned int track, BYTE *gcr_data,
                           unsigned int *gcr_track_size);
int fsimage_gcr_write_track(disk_image_t *image, unsigned int track, unsigned int size,
                            const BYTE *speed_zone, const BYTE *gcr_track_start);
int fsimage_gcr_read_sector(disk_image_t *image, BYTE *buf, unsigned int track,
                            unsigned int sector);
int fsimage_gcr_write_sector(disk_image_t *image, const BYTE *buf, unsigned int track,
                             unsigned int sector);
