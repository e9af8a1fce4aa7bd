// The disk-image layer: every drive, virtual or true, reaches its disk through
// one disk_image_t, opened from a host file of eight formats or a host block
// device, and read and written in 256-byte blocks by track and sector.
#pragma once

#include "gcr.h"
#include "log.h"
#include "types.h"

// `device`: where the blocks live.
constexpr unsigned int DISK_IMAGE_DEVICE_FS = 0;  // a host file
constexpr unsigned int DISK_IMAGE_DEVICE_RAW = 2; // a host block device (1581 layout)

// `type`: the image format, named by the drive model that uses it.
constexpr unsigned int DISK_IMAGE_TYPE_ZDI = 0;
constexpr unsigned int DISK_IMAGE_TYPE_G64 = 100;
constexpr unsigned int DISK_IMAGE_TYPE_D64 = 1541;
constexpr unsigned int DISK_IMAGE_TYPE_D71 = 1571;
constexpr unsigned int DISK_IMAGE_TYPE_D81 = 1581;
constexpr unsigned int DISK_IMAGE_TYPE_D67 = 2040;
constexpr unsigned int DISK_IMAGE_TYPE_D80 = 8050;
constexpr unsigned int DISK_IMAGE_TYPE_D82 = 8250;

// Blocks of a 35-track D64 and the error-byte table, large enough for 42 tracks.
constexpr unsigned int DISK_IMAGE_D64_BLOCKS = 683;
constexpr unsigned int DISK_IMAGE_D64_MAX_BLOCKS = 802;
// The header in front of the blocks of a ZDI file.
constexpr unsigned int DISK_IMAGE_ZDI_HEADER_SIZE = 64;

struct fsimage_s;
struct rawimage_s;

// One opened image; the record belongs to whoever opened it, the medium and
// the error bytes to the image.
struct disk_image_s {
    union {
        struct fsimage_s *fsimage;   // device 0
        struct rawimage_s *rawimage; // device 2
    } media;
    unsigned int read_only; // set by the caller; the open sets it when writing is refused
    unsigned int device;
    unsigned int type;   // set by the open
    unsigned int tracks; // set by the open
    gcr_t *gcr;          // the true drive's track store a G64 is loaded into, or NULL
    BYTE *error_info;    // one error byte per block of a D64 that carries them, or NULL
};
typedef struct disk_image_s disk_image_t;

// diskimage.cpp: start-up and settings
void disk_image_init(void);
int disk_image_resources_init(void);
int disk_image_cmdline_options_init(void);
void disk_image_resources_shutdown(void);

// diskimage.cpp: medium and name. The name setters take over a string the
// caller allocated; media_destroy frees it with the medium.
void disk_image_media_create(disk_image_t *image);
void disk_image_media_destroy(disk_image_t *image);
void disk_image_fsimage_name_set(disk_image_t *image, char *name);
const char *disk_image_fsimage_name_get(const disk_image_t *image);
FILE *disk_image_fsimage_fd_get(const disk_image_t *image);
void disk_image_rawimage_name_set(disk_image_t *image, char *name);
// The device path: a copy of the "RawDriveDriver" setting.
void disk_image_rawimage_driver_name_set(disk_image_t *image);
void disk_image_name_set(disk_image_t *image, char *name);
const char *disk_image_name_get(const disk_image_t *image);

// diskimage.cpp: open and close, 0 or -1. The open sets `type`, `tracks` and,
// for a D64 with error bytes, `error_info`.
int disk_image_open(disk_image_t *image);
int disk_image_close(disk_image_t *image);

// diskimage.cpp: blocks. A read gives 0, a CBM DOS code 20 to 29 or 74 from
// the error bytes (the data are still delivered), 66 for a block outside the
// format, 74 without an open medium, or -1.
int disk_image_read_sector(disk_image_t *image, BYTE *buf, unsigned int track, unsigned int sector);
int disk_image_write_sector(disk_image_t *image, const BYTE *buf, unsigned int track,
                            unsigned int sector);
// The block's index from 0, or -1 when the format has no such block.
int disk_image_check_sector(const disk_image_t *image, unsigned int track, unsigned int sector);

// diskimage.cpp: geometry. Sectors on a track of formats 0, 1541, 1571, 2040,
// 8050 and 8250 (0 for a track outside the table or another format), and the
// speed zone (0 to 3) of a track, indexed by track - 1.
unsigned int disk_image_sector_per_track(unsigned int format, unsigned int track);
unsigned int disk_image_speed_map_1541(unsigned int track);
unsigned int disk_image_speed_map_1571(unsigned int track);
// The raw length of a track in speed zone 0 to 3.
unsigned int disk_image_raw_track_size(unsigned int zone);

// diskimage.cpp: the attach layer's log lines.
void disk_image_attach_log(const disk_image_t *image, log_t log, unsigned int unit,
                           const char *type);
void disk_image_detach_log(const disk_image_t *image, log_t log, unsigned int unit,
                           const char *type);

// diskimage.cpp: forwarding to the G64 routines and to blank-image creation.
// `speed_zone` is the drive's whole zone array (laid out like gcr_t), or NULL.
int disk_image_write_track(disk_image_t *image, unsigned int track, unsigned int size,
                           const BYTE *speed_zone, const BYTE *gcr_track_start);
int disk_image_read_track(disk_image_t *image, unsigned int track, BYTE *gcr_data,
                          unsigned int *gcr_track_size);
int disk_image_read_gcr_image(disk_image_t *image);
int disk_image_fsimage_create(const char *name, unsigned int type);
