// The display-mode table.
#include "raster/raster-modes.h"

#include "lib.h"
#include "log.h"

// Builds the table of per-mode drawing functions, held as one array indexed by mode number.
// raster_modes_new or raster_modes_init sizes the array, raster_modes_set fills one entry per
// call, and raster_modes_shutdown releases the array but not the struct around it. The size is
// fixed at creation, and both setters check the mode number against it.
raster_modes_t *raster_modes_new(unsigned int num_modes) {
    auto *modes = static_cast<raster_modes_t *>(lib_malloc(sizeof(raster_modes_t)));
    raster_modes_init(modes, num_modes);
    return modes;
}

void raster_modes_init(raster_modes_t *modes, unsigned int num_modes) {
    modes->num_modes = num_modes;
    modes->idle_mode = 0;
    modes->modes =
        num_modes > 0
            ? static_cast<raster_modes_def_t *>(lib_calloc(num_modes, sizeof(raster_modes_def_t)))
            : nullptr;
}

void raster_modes_set(raster_modes_t *modes, unsigned int num_mode,
                      raster_modes_fill_cache_function_t fill_cache,
                      raster_modes_draw_line_cached_function_t draw_line_cached,
                      raster_modes_draw_line_function_t draw_line,
                      raster_modes_draw_background_function_t draw_background,
                      raster_modes_draw_foreground_function_t draw_foreground) {
    // Valid numbers run from 0 to num_modes - 1: with 4 modes, 3 is stored, while 4 is logged and
    // dropped.
    if (num_mode >= modes->num_modes) {
        log_error(LOG_DEFAULT, "Raster: display mode %u out of range (%u modes).", num_mode,
                  modes->num_modes);
        return;
    }
    raster_modes_def_t *def = &modes->modes[num_mode];
    def->fill_cache = fill_cache;
    def->draw_line_cached = draw_line_cached;
    def->draw_line = draw_line;
    def->draw_background = draw_background;
    def->draw_foreground = draw_foreground;
}

int raster_modes_set_idle_mode(raster_modes_t *modes, unsigned int num_mode) {
    // A refused number leaves the earlier idle mode in place; only the return value tells the
    // caller.
    if (num_mode >= modes->num_modes) {
        return -1;
    }
    modes->idle_mode = num_mode;
    return 0;
}

void raster_modes_shutdown(raster_modes_t *modes) {
    // num_modes keeps its value, so the range checks would still pass; set no entry after this
    // until raster_modes_init has run again.
    lib_free(modes->modes);
    modes->modes = nullptr;
}
