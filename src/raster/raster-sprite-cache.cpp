// The sprite part of a line-cache entry.
#include "raster/raster-cache.h"

#include "lib.h"

// Zeroes a sprite cache entry, both for raster_sprite_cache_new and as the cache_init_func that
// raster_sprite_status_new installs.
void raster_sprite_cache_init(raster_sprite_cache_t *sc) {
    sc->c1 = 0;
    sc->c2 = 0;
    sc->c3 = 0;
    sc->data = 0;
    sc->x_expanded = 0;
    sc->x = 0;
    sc->visible = 0;
    sc->in_background = 0;
    sc->multicolor = 0;
}

raster_sprite_cache_t *raster_sprite_cache_new(void) {
    auto *sc = static_cast<raster_sprite_cache_t *>(lib_malloc(sizeof(raster_sprite_cache_t)));
    raster_sprite_cache_init(sc);
    return sc;
}
