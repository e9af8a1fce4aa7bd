// The table of display modes a chip registers: five drawing functions per mode.
#pragma once

// Describes the link between a raster and a chip's drawing code: a table with one record of five
// function pointers per display mode. raster_init creates the table with a fixed number of modes,
// and raster_modes_set then fills the records by number.
struct raster_cache_s;

typedef int (*raster_modes_fill_cache_function_t)(struct raster_cache_s *c,
                                                  unsigned int *changed_start,
                                                  unsigned int *changed_end, int no_check);
typedef void (*raster_modes_draw_line_cached_function_t)(struct raster_cache_s *c,
                                                         unsigned int start, unsigned int end);
// Takes no arguments, so an implementation has to find its raster and line through state of its
// own.
typedef void (*raster_modes_draw_line_function_t)(void);
typedef void (*raster_modes_draw_background_function_t)(unsigned int start_pixel,
                                                        unsigned int end_pixel);
typedef void (*raster_modes_draw_foreground_function_t)(unsigned int start_char,
                                                        unsigned int end_char);

// The pointers are null until raster_modes_set fills the record. Each such call replaces all five,
// so a null argument clears that function.
struct raster_modes_def_s {
    raster_modes_fill_cache_function_t fill_cache;
    raster_modes_draw_line_cached_function_t draw_line_cached;
    raster_modes_draw_line_function_t draw_line;
    raster_modes_draw_background_function_t draw_background;
    raster_modes_draw_foreground_function_t draw_foreground;
};
typedef struct raster_modes_def_s raster_modes_def_t;

struct raster_modes_s {
    unsigned int num_modes;
    raster_modes_def_t *modes; // num_modes definitions, zero-filled when created
    // Index into modes, 0 until raster_modes_set_idle_mode accepts another; with num_modes 0 there
    // is no record for it to select.
    unsigned int idle_mode;
};
typedef struct raster_modes_s raster_modes_t;

// raster-modes.cpp
raster_modes_t *raster_modes_new(unsigned int num_modes);
void raster_modes_init(raster_modes_t *modes, unsigned int num_modes);
void raster_modes_set(raster_modes_t *modes, unsigned int num_mode,
                      raster_modes_fill_cache_function_t fill_cache,
                      raster_modes_draw_line_cached_function_t draw_line_cached,
                      raster_modes_draw_line_function_t draw_line,
                      raster_modes_draw_background_function_t draw_background,
                      raster_modes_draw_foreground_function_t draw_foreground);
int raster_modes_set_idle_mode(raster_modes_t *modes, unsigned int num_mode);
// Frees the array only. A struct obtained from raster_modes_new must be freed by its owner
// afterwards.
void raster_modes_shutdown(raster_modes_t *modes);
