// Screenshots: a frame described as geometry, palette and frame-buffer access,
// written by a named image writer.
#pragma once

#include "types.h"

struct video_canvas_s;
struct palette_s;
struct gfxoutputdrv_data_s;

struct screenshot_s {
    struct video_canvas_s *canvas;
    struct palette_s *palette;
    BYTE *color_map; // frame-buffer value -> palette index, 256 entries
    BYTE *draw_buffer;
    unsigned int draw_buffer_line_size;
    unsigned int width; // size of the image written
    unsigned int height;
    unsigned int max_width; // the emulated screen
    unsigned int max_height;
    unsigned int first_displayed_line;
    unsigned int last_displayed_line;
    unsigned int x_offset; // frame-buffer column and row of the first pixel
    unsigned int y_offset;
    unsigned int size_width; // pixel repeat factors
    unsigned int size_height;
    unsigned int dpi_x;
    unsigned int dpi_y;
    unsigned int first_displayed_col;
    void (*convert_line)(struct screenshot_s *screenshot, BYTE *data, unsigned int line,
                         unsigned int mode);
    struct gfxoutputdrv_data_s *gfxoutputdrv_data;
};
typedef struct screenshot_s screenshot_t;

// Line conversion modes.
constexpr unsigned int SCREENSHOT_MODE_PALETTE = 0;
constexpr unsigned int SCREENSHOT_MODE_RGB32 = 1;

struct gfxoutputdrv_s;

int screenshot_init(void);
int screenshot_save(const char *drvname, const char *filename, struct video_canvas_s *canvas);
int screenshot_save_core(screenshot_t *screenshot, struct gfxoutputdrv_s *drv,
                         const char *filename);
int screenshot_record(void);
void screenshot_stop_recording(void);
int screenshot_is_recording(void);
void screenshot_prepare_reopen(void);
void screenshot_try_reopen(void);
void screenshot_line_data(screenshot_t *screenshot, BYTE *data, unsigned int line,
                          unsigned int mode);
