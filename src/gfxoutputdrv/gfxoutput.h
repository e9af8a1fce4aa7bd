// Image writers: records of operations kept in a registry, found by name.
#pragma once

#include <cstdio>

#include "types.h"

struct screenshot_s;

struct gfxoutputdrv_s {
    const char *name;
    const char *displayname;
    const char *default_extension;
    int (*open)(struct screenshot_s *screenshot, const char *filename);
    int (*close)(struct screenshot_s *screenshot);
    int (*write)(struct screenshot_s *screenshot);
    int (*save)(struct screenshot_s *screenshot, const char *filename);
    int (*record)(struct screenshot_s *screenshot);
};
typedef struct gfxoutputdrv_s gfxoutputdrv_t;

// A writer's state while its file is open (each writer uses its own fields).
struct gfxoutputdrv_data_s {
    FILE *fd;
    char *ext_filename;
    BYTE *data;     // one converted line
    BYTE *bmp_data; // BMP: the whole pixel array
    unsigned int line;
    unsigned int bpp;       // BMP: bits per pixel
    unsigned int row_bytes; // BMP: bytes per stored row, padded to 4
    void *png_ptr;          // PNG: libpng's write and info records
    void *info_ptr;
};
typedef struct gfxoutputdrv_data_s gfxoutputdrv_data_t;

struct gfxoutputdrv_list_s {
    gfxoutputdrv_t *drv;
    struct gfxoutputdrv_list_s *next;
};
typedef struct gfxoutputdrv_list_s gfxoutputdrv_list_t;

int gfxoutput_early_init(void);
int gfxoutput_init(void);
void gfxoutput_shutdown(void);
int gfxoutput_resources_init(void);
int gfxoutput_cmdline_options_init(void);
int gfxoutput_register(gfxoutputdrv_t *drv);
gfxoutputdrv_t *gfxoutput_get_driver(const char *drvname);
int gfxoutput_num_drivers(void);
gfxoutputdrv_t *gfxoutput_drivers_iter_init(void);
gfxoutputdrv_t *gfxoutput_drivers_iter_next(void);

// bmpdrv.cpp, pngdrv.cpp
void gfxoutput_init_bmp(void);
void gfxoutput_init_png(void);
extern gfxoutputdrv_t bmp_drv;
extern gfxoutputdrv_t png_drv;
