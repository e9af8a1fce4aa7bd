// Line-cache entries: creation, destruction and the per-line array.
#include "raster/raster-cache.h"

#include <cstring>

#include "lib.h"
#include "raster/raster-sprite-status.h"

void raster_cache_new(raster_cache_t *cache, raster_sprite_status_t *status) {
    std::memset(cache, 0, sizeof(*cache));
    if (status != nullptr) {
        // Always all eight entries, whatever the number of sprites.
        for (unsigned int i = 0; i < RASTER_CACHE_MAX_SPRITES; i++) {
            status->cache_init_func(&cache->sprites[i]);
        }
        cache->gfx_msk = static_cast<BYTE *>(lib_calloc(1, RASTER_CACHE_LINE_BYTES));
    }
    cache->is_dirty = 1;
}

void raster_cache_destroy(raster_cache_t *cache, raster_sprite_status_t *status) {
    // The mask goes whether or not the chip still has its sprite status: a chip may
    // destroy the status before the raster shuts down.
    (void)status;
    lib_free(cache->gfx_msk);
    cache->gfx_msk = nullptr;
}

void raster_cache_realloc(raster_cache_t **cache, unsigned int screen_height) {
    *cache = static_cast<raster_cache_t *>(
        lib_realloc(*cache, sizeof(raster_cache_t) * (screen_height > 0 ? screen_height : 1)));
}
