// The line cache: one entry per raster line, holding what the line was last drawn
// from, so that an unchanged line costs nothing and a changed one redraws only the
// columns (or sprites) that differ.
#pragma once

#include "types.h"

struct raster_sprite_status_s;

constexpr unsigned int RASTER_CACHE_MAX_SPRITES = 8;
constexpr unsigned int RASTER_CACHE_LINE_BYTES = 256;

struct raster_sprite_cache_s {
    unsigned int c1; // shared multicolour colour 1
    unsigned int c2; // shared multicolour colour 2
    unsigned int c3; // the sprite's own colour
    DWORD data;      // the sprite's line data
    int x_expanded;
    int x;
    int visible; // the sprite was part of the cached line
    int in_background;
    int multicolor;
};
typedef struct raster_sprite_cache_s raster_sprite_cache_t;

struct raster_cache_s {
    int n; // graphics line number the entry was filled for
    int is_dirty;
    BYTE xsmooth_color;
    BYTE idle_background_color;
    int xsmooth;
    unsigned int video_mode;
    int blank; // the line was drawn as border
    int display_xstart;
    int display_xstop;
    unsigned int numcols;
    unsigned int numsprites;
    unsigned int sprmask;
    raster_sprite_cache_t sprites[RASTER_CACHE_MAX_SPRITES];
    BYTE *gfx_msk; // own 256-byte mask, only with a sprite status
    BYTE sprite_sprite_collisions;
    BYTE sprite_background_collisions;
    BYTE *chargen_ptr;
    unsigned int ycounter;
    int open_right_border;
    int open_left_border;
    unsigned int border_color;
    BYTE background_data[RASTER_CACHE_LINE_BYTES];
    BYTE foreground_data[RASTER_CACHE_LINE_BYTES];
    BYTE color_data_1[RASTER_CACHE_LINE_BYTES];
    BYTE color_data_2[RASTER_CACHE_LINE_BYTES];
    BYTE color_data_3[RASTER_CACHE_LINE_BYTES];
    // A text line's graphics bytes as last gathered from the character ROM, with the
    // matrix, row, mode and ROM contents they follow from: equal inputs, equal bytes.
    int gathered_valid;
    int gathered_mode;
    const BYTE *gathered_chargen;
    unsigned int gathered_y;
    unsigned int gathered_generation;
    BYTE gathered_matrix[40];
    BYTE gathered_graphics[40];
};
typedef struct raster_cache_s raster_cache_t;

// raster-cache.cpp
void raster_cache_new(raster_cache_t *cache, struct raster_sprite_status_s *status);
void raster_cache_destroy(raster_cache_t *cache, struct raster_sprite_status_s *status);
void raster_cache_realloc(raster_cache_t **cache, unsigned int screen_height);

// raster-sprite-cache.cpp
void raster_sprite_cache_init(raster_sprite_cache_t *sc);
raster_sprite_cache_t *raster_sprite_cache_new(void);
