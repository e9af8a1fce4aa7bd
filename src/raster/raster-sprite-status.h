// The sprites of a raster: per-sprite state the chip keeps, the drawing functions it
// installs, the line data of the current and the next line, and the collision bytes.
#pragma once

#include "types.h"

struct raster_s;
struct raster_cache_s;
struct raster_sprite_cache_s;

struct raster_sprite_s {
    int x;
    int y;
    int x_expanded;
    int y_expanded;
    int x_shift;
    int x_shift_sum;
    int multicolor;
    int in_background; // drawn behind the foreground
    unsigned int color;
    int memptr;
    int memptr_inc;
    int exp_flag;
    int dma_flag;
};
typedef struct raster_sprite_s raster_sprite_t;

typedef void (*raster_sprite_status_draw_function_t)(BYTE *line_ptr, BYTE *gfx_msk);
typedef void (*raster_sprite_status_cache_function_t)(struct raster_cache_s *cache);
typedef void (*raster_sprite_status_draw_partial_function_t)(BYTE *line_ptr, BYTE *gfx_msk, int xs,
                                                             int xe);
typedef void (*raster_sprite_status_cache_init_func_t)(struct raster_sprite_cache_s *sc);

struct raster_sprite_status_s {
    unsigned int num_sprites;
    raster_sprite_t *sprites; // num_sprites records, NULL when 0
    raster_sprite_status_draw_function_t draw_function;
    raster_sprite_status_cache_function_t cache_function;
    raster_sprite_status_draw_partial_function_t draw_partial_function;
    BYTE visible_msk;
    BYTE dma_msk;     // sprites displayed on the current line
    BYTE new_dma_msk; // the mask for the next line
    unsigned int mc_sprite_color_1;
    unsigned int mc_sprite_color_2;
    BYTE sprite_sprite_collisions;
    BYTE sprite_background_collisions;
    DWORD *sprite_data_1;
    DWORD *sprite_data_2;
    DWORD *sprite_data;     // read when drawing the current line
    DWORD *new_sprite_data; // the chip fetches into this one
    raster_sprite_status_cache_init_func_t cache_init_func;
};
typedef struct raster_sprite_status_s raster_sprite_status_t;

// raster-sprite-status.cpp
void raster_sprite_status_new(struct raster_s *raster, unsigned int num_sprites);
void raster_sprite_status_reset(raster_sprite_status_t *status);
void raster_sprite_status_destroy(struct raster_s *raster);
void raster_sprite_reset(raster_sprite_t *s);
void raster_sprite_status_set_draw_function(raster_sprite_status_t *status,
                                            raster_sprite_status_draw_function_t function);
void raster_sprite_status_set_cache_function(raster_sprite_status_t *status,
                                             raster_sprite_status_cache_function_t function);
void raster_sprite_status_set_draw_partial_function(
    raster_sprite_status_t *status, raster_sprite_status_draw_partial_function_t function);
