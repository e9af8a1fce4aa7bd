// The generic raster engine: a chip owns a raster_t, keeps its fields up to date, and
// calls raster_line_emulate once per raster line; the engine draws palette indexes into
// the canvas's frame buffer and hands the changed rectangle to the front end per frame.
#pragma once

#include "types.h"

#include "raster/raster-cache.h"
#include "raster/raster-changes.h"
#include "raster/raster-modes.h"
#include "raster/raster-sprite-status.h"

struct video_canvas_s;
struct viewport_s;
struct screenshot_s;
struct canvas_refresh_s;
struct video_chip_cap_s;

struct geometry_size_s {
    unsigned int width;
    unsigned int height;
};
typedef struct geometry_size_s geometry_size_t;

struct geometry_position_s {
    unsigned int x;
    unsigned int y;
};
typedef struct geometry_position_s geometry_position_t;

// The emulated screen as the chip declares it (raster_set_geometry).
struct geometry_s {
    geometry_size_t screen_size;      // pixels per line (borders included), lines per frame
    geometry_size_t gfx_size;         // the display window in pixels
    geometry_size_t text_size;        // the display window in text columns and rows
    geometry_position_t gfx_position; // top-left corner of the display window
    int gfx_area_moves;
    unsigned int first_displayed_line;
    unsigned int last_displayed_line;
    unsigned int extra_offscreen_border_left;  // sprite pixels kept left of the line
    unsigned int extra_offscreen_border_right; // and right of it
};
typedef struct geometry_s geometry_t;

// Rectangle changed since the last refresh, inclusive bounds in screen coordinates.
struct raster_canvas_area_s {
    unsigned int xs;
    unsigned int ys;
    unsigned int xe;
    unsigned int ye;
    int is_null;
};
typedef struct raster_canvas_area_s raster_canvas_area_t;

struct raster_resource_chip_s;

struct raster_s {
    struct viewport_s *viewport;
    geometry_t *geometry;
    raster_modes_t *modes;
    raster_sprite_status_t *sprite_status;
    raster_changes_all_t *changes;
    struct video_canvas_s *canvas;
    struct raster_resource_chip_s *raster_resource_chip;

    BYTE *draw_buffer_ptr;       // frame-buffer address of screen column 0 of this line
    BYTE *fake_draw_buffer_line; // scratch line for lines that are not shown

    int xsmooth;
    int ysmooth;
    int xsmooth_shift_left;
    int xsmooth_shift_right;
    int skip_frame;

    unsigned int current_line;

    unsigned int border_color;
    unsigned int background_color;
    int idle_background_color;
    int xsmooth_color;

    int blank_enabled; // vertical border closed
    int blank_this_line;
    int open_right_border;
    int open_left_border; // the previous line's open_right_border
    int blank_off;
    int blank; // display switched off

    unsigned int display_ystart;
    unsigned int display_ystop;
    int display_xstart;
    int display_xstop;

    int draw_idle_state;
    unsigned int ycounter;
    int video_mode;

    raster_cache_t *cache; // one entry per raster line
    int cache_enabled;
    int dont_cache;
    unsigned int num_cached_lines;

    raster_canvas_area_t *update_area;

    BYTE gfx_msk[256];
    BYTE zero_gfx_msk[256];

    int (*line_changes)(struct raster_s *raster, unsigned int *changed_start,
                        unsigned int *changed_end);
    void (*draw_sprites_when_cache_enabled)(struct raster_s *raster, raster_cache_t *cache);
    int (*fill_sprite_cache)(struct raster_s *raster, raster_cache_t *cache, unsigned int *xs,
                             unsigned int *xe);

    int intialized; // 0 after raster_init, 1 after raster_realize
};
typedef struct raster_s raster_t;

// Storage of the chip's video-cache setting.
struct raster_resource_chip_s {
    raster_t *raster;
    int video_cache_enabled;
};
typedef struct raster_resource_chip_s raster_resource_chip_t;

// Every realised raster, in the order of realisation.
struct raster_list_s {
    raster_t *raster;
    struct raster_list_s *next;
};
typedef struct raster_list_s raster_list_t;

// raster.cpp: set-up, geometry, frame buffer, shutdown
int raster_init(raster_t *raster, unsigned int num_modes);
void raster_reset(raster_t *raster);
void raster_set_geometry(raster_t *raster, unsigned int canvas_width, unsigned int canvas_height,
                         unsigned int screen_width, unsigned int screen_height,
                         unsigned int gfx_width, unsigned int gfx_height, unsigned int text_width,
                         unsigned int text_height, unsigned int gfx_position_x,
                         unsigned int gfx_position_y, int gfx_area_moves,
                         unsigned int first_displayed_line, unsigned int last_displayed_line,
                         unsigned int extra_offscreen_border_left,
                         unsigned int extra_offscreen_border_right);
int raster_realize(raster_t *raster);
unsigned int raster_calc_frame_buffer_width(raster_t *raster);
void raster_draw_buffer_ptr_update(raster_t *raster);
void raster_force_repaint(raster_t *raster);
void raster_enable_cache(raster_t *raster, int enable);
void raster_skip_frame(raster_t *raster, int skip);
void raster_set_canvas_refresh(raster_t *raster, int enable);
void raster_set_title(raster_t *raster, const char *name);
void raster_mode_change(void);
void raster_screenshot(raster_t *raster, struct screenshot_s *screenshot);
void raster_async_refresh(raster_t *raster, struct canvas_refresh_s *ref);
void raster_shutdown(raster_t *raster);
// The list of active rasters (for tests and the video-standard switch).
raster_list_t *raster_active_list(void);

// raster-canvas.cpp: update area and end of frame
void raster_canvas_init(raster_t *raster);
void raster_canvas_shutdown(raster_t *raster);
void raster_canvas_add_line_to_area(raster_canvas_area_t *area, unsigned int y, unsigned int xs,
                                    unsigned int xe);
void raster_canvas_handle_end_of_frame(raster_t *raster);

// raster-line.cpp: the line engine
void raster_line_emulate(raster_t *raster);
unsigned int raster_line_get_real_mode(raster_t *raster);
// The drawing functions of that mode; a mode the chip never registered draws as idle.
raster_modes_def_t *raster_line_get_real_mode_def(raster_t *raster);
void raster_line_draw_borders(raster_t *raster);
void raster_line_fill_xsmooth_region(raster_t *raster);
void raster_line_draw_blank(raster_t *raster, unsigned int start, unsigned int end);

// raster-line-changes-sprite.cpp: cached-line updates with sprites
void raster_line_changes_sprite_init(raster_t *raster);
int fill_sprite_cache(raster_t *raster, raster_cache_t *cache, unsigned int *xs, unsigned int *xe);
int update_for_minor_changes_sprite(raster_t *raster, unsigned int *changed_start,
                                    unsigned int *changed_end);
void draw_sprites_when_cache_enabled(raster_t *raster, raster_cache_t *cache);
void update_cached_sprite_collisions(raster_t *raster);

// raster-resources.cpp, raster-cmdline-options.cpp: the chip's video-cache setting
int raster_resources_chip_init(const char *chipname, raster_t *raster,
                               struct video_chip_cap_s *video_chip_cap);
void raster_resources_chip_shutdown(raster_t *raster);
int raster_cmdline_options_chip_init(const char *chipname, struct video_chip_cap_s *video_chip_cap);
