// The sprite status of a raster: creation, reset and the chip's drawing functions.
#include "raster/raster-sprite-status.h"

#include "lib.h"
#include "raster/raster.h"

// Creates, resets and destroys the sprite state attached to a raster. Creation allocates the
// sprite records and two line-data arrays of num_sprites entries, attaches the status to the
// raster and finishes with a reset. The drawing functions start out null and are installed through
// the setters, and a reset leaves them alone.
void raster_sprite_status_new(raster_t *raster, unsigned int num_sprites) {
    auto *s = static_cast<raster_sprite_status_t *>(lib_calloc(1, sizeof(raster_sprite_status_t)));
    s->num_sprites = num_sprites;
    s->cache_init_func = raster_sprite_cache_init;
    s->draw_function = nullptr;
    s->cache_function = nullptr;
    s->draw_partial_function = nullptr;
    // Without sprites the three arrays stay null; the loop in raster_sprite_status_reset then runs
    // zero times and never touches them.
    if (num_sprites > 0) {
        s->sprites =
            static_cast<raster_sprite_t *>(lib_calloc(num_sprites, sizeof(raster_sprite_t)));
        s->sprite_data_1 = static_cast<DWORD *>(lib_calloc(num_sprites, sizeof(DWORD)));
        s->sprite_data_2 = static_cast<DWORD *>(lib_calloc(num_sprites, sizeof(DWORD)));
    } else {
        s->sprites = nullptr;
        s->sprite_data_1 = nullptr;
        s->sprite_data_2 = nullptr;
    }
    raster->sprite_status = s;
    raster_sprite_status_reset(s);
}

// Keeps the sprite count, the installed functions and the two collision bytes, so a chip need not
// install its functions again.
void raster_sprite_status_reset(raster_sprite_status_t *status) {
    status->visible_msk = 0;
    status->dma_msk = 0;
    status->new_dma_msk = 0;
    status->mc_sprite_color_1 = 0;
    status->mc_sprite_color_2 = 0;
    for (unsigned int i = 0; i < status->num_sprites; i++) {
        status->sprite_data_1[i] = 0;
        status->sprite_data_2[i] = 0;
        raster_sprite_reset(&status->sprites[i]);
    }
    // The current and next line must use different arrays, or fetching for the next line would
    // overwrite data still being drawn. A reset restores the starting assignment, whichever way
    // round the pointers were.
    status->sprite_data = status->sprite_data_1;
    status->new_sprite_data = status->sprite_data_2;
}

void raster_sprite_reset(raster_sprite_t *s) {
    // x_shift and x_shift_sum belong to the chip's drawing and survive a reset.
    s->x = 8;
    s->y = 0;
    s->x_expanded = 0;
    s->y_expanded = 0;
    s->multicolor = 0;
    s->in_background = 0;
    s->color = 0;
    s->memptr = 0;
    s->memptr_inc = 0;
    s->exp_flag = 0;
    s->dma_flag = 0;
}

// raster_shutdown still passes the sprite status to raster_cache_destroy for each cached line, so
// call this after it, not before. A raster without a status is left as it is.
void raster_sprite_status_destroy(raster_t *raster) {
    raster_sprite_status_t *s = raster->sprite_status;
    if (s == nullptr) {
        return;
    }
    // sprite_data and new_sprite_data only point into these two arrays and are not freed
    // themselves.
    if (s->num_sprites > 0) {
        lib_free(s->sprites);
        lib_free(s->sprite_data_1);
        lib_free(s->sprite_data_2);
    }
    lib_free(s);
    raster->sprite_status = nullptr;
}

void raster_sprite_status_set_draw_function(raster_sprite_status_t *status,
                                            raster_sprite_status_draw_function_t function) {
    status->draw_function = function;
}

void raster_sprite_status_set_cache_function(raster_sprite_status_t *status,
                                             raster_sprite_status_cache_function_t function) {
    status->cache_function = function;
}

void raster_sprite_status_set_draw_partial_function(
    raster_sprite_status_t *status, raster_sprite_status_draw_partial_function_t function) {
    status->draw_partial_function = function;
}
