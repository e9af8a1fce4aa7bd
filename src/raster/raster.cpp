// Raster set-up and lifetime: initialisation, reset, the chip's geometry, the frame
// buffer and scratch line, realisation through the front end, the list of active
// rasters, screenshots and shutdown.
#include "raster/raster.h"

#include <cstring>

#include "lib.h"
#include "log.h"
#include "main.h"
#include "palette.h"
#include "screenshot.h"
#include "video/video.h"
#include "videoarch.h"

namespace {

// Builds, resizes, realizes and tears down a raster with its line cache, frame buffer and canvas.
// raster_init takes the viewport and geometry from a canvas that must already exist,
// raster_set_geometry sizes the cache and buffer, and raster_realize obtains the final canvas,
// builds the buffer again and appends the raster to this list. raster_mode_change walks the list
// to refresh each realized raster, and raster_shutdown takes the raster off it. Changes that make
// stored lines stale go through raster_force_repaint.
raster_list_t *ActiveRasters = nullptr;

// Walks the links rather than the nodes, so an empty list needs no special case and rasters stay
// in the order they were realized. Duplicates are not checked for.
void raster_list_append(raster_t *raster) {
    auto *node = static_cast<raster_list_t *>(lib_malloc(sizeof(raster_list_t)));
    node->raster = raster;
    node->next = nullptr;
    raster_list_t **link = &ActiveRasters;
    while (*link != nullptr) {
        link = &(*link)->next;
    }
    *link = node;
}

// Unlinks the first node holding this raster. One that was never realized is simply not found, so
// raster_shutdown can call this regardless.
void raster_list_remove(raster_t *raster) {
    raster_list_t **link = &ActiveRasters;
    while (*link != nullptr) {
        if ((*link)->raster == raster) {
            raster_list_t *node = *link;
            *link = node->next;
            lib_free(node);
            return;
        }
        link = &(*link)->next;
    }
}

// The buffer has to go back to the allocator it came from, so the canvas callback must not be
// installed or removed while a buffer exists. Clearing the pointer makes a repeated call harmless.
void raster_draw_buffer_free(raster_t *raster) {
    video_canvas_t *canvas = raster->canvas;
    struct draw_buffer_s *db = canvas->draw_buffer;
    if (db->draw_buffer != nullptr) {
        if (canvas->video_draw_buffer_callback != nullptr) {
            canvas->video_draw_buffer_callback->draw_buffer_free(canvas, db->draw_buffer);
        } else {
            lib_free(db->draw_buffer);
        }
    }
    db->draw_buffer = nullptr;
}

// Replaces the frame buffer and the scratch line to fit the current geometry. If the width or
// height is 0, no buffer is made and the result is still 0; raster_draw_buffer_ptr_update then
// falls back on the scratch line.
int raster_realize_frame_buffer(raster_t *raster) {
    video_canvas_t *canvas = raster->canvas;
    struct draw_buffer_s *db = canvas->draw_buffer;

    raster_draw_buffer_free(raster);

    const unsigned int fb_width = raster_calc_frame_buffer_width(raster);
    const unsigned int fb_height = raster->geometry->screen_size.height;

    if (fb_width > 0 && fb_height > 0) {
        if (canvas->video_draw_buffer_callback != nullptr) {
            unsigned int pitch = 0;
            if (canvas->video_draw_buffer_callback->draw_buffer_alloc(
                    canvas, &db->draw_buffer, fb_width, fb_height, &pitch) != 0) {
                // A failed allocation must leave null here, or the next raster_draw_buffer_free
                // would hand back a pointer that was never allocated.
                db->draw_buffer = nullptr;
                return -1;
            }
            db->draw_buffer_pitch = pitch;
        } else {
            // One spare row below the last line.
            db->draw_buffer = static_cast<BYTE *>(lib_malloc(fb_width * fb_height + fb_width));
            db->draw_buffer_pitch = fb_width;
        }
        db->draw_buffer_width = fb_width;
        db->draw_buffer_height = fb_height;
        if (canvas->video_draw_buffer_callback != nullptr) {
            canvas->video_draw_buffer_callback->draw_buffer_clear(
                canvas, db->draw_buffer, 0, fb_width, fb_height, db->draw_buffer_pitch);
        } else {
            // Covers the spare row too: 400 by 300 clears 120000 + 400 = 120400 bytes.
            std::memset(db->draw_buffer, 0, fb_width * fb_height + fb_width);
        }
    }

    lib_free(raster->fake_draw_buffer_line);
    // At least one byte is allocated, so the scratch pointer is usable even when the width is 0.
    raster->fake_draw_buffer_line = static_cast<BYTE *>(lib_calloc(fb_width > 0 ? fb_width : 1, 1));
    return 0;
}

// old_height must be the number of entries the cache was built with, since each is destroyed
// before the array is resized. It is ignored while there is no cache yet.
void raster_cache_rebuild(raster_t *raster, unsigned int old_height, unsigned int new_height) {
    if (raster->cache != nullptr) {
        for (unsigned int i = 0; i < old_height; i++) {
            raster_cache_destroy(&raster->cache[i], raster->sprite_status);
        }
    }
    raster_cache_realloc(&raster->cache, new_height);
    for (unsigned int i = 0; i < new_height; i++) {
        // Entries are built with the sprite status attached at this moment, so attach it before
        // the first raster_set_geometry.
        raster_cache_new(&raster->cache[i], raster->sprite_status);
    }
}

} // namespace

// Hands out the live head of the list, null while no raster is realized; the nodes stay owned by
// the list.
raster_list_t *raster_active_list(void) {
    return ActiveRasters;
}

int raster_init(raster_t *raster, unsigned int num_modes) {
    if (raster->canvas == nullptr) {
        log_error(LOG_DEFAULT, "Raster: no canvas; the chip's video settings were not set up.");
        return -1;
    }
    raster->intialized = 0;

    raster->modes = raster_modes_new(num_modes);
    raster_canvas_init(raster);
    // Must come before raster_reset, which reads raster->changes to decide whether there are lists
    // to empty.
    raster_changes_init(raster);
    raster_reset(raster);

    raster->display_ystart = 0;
    raster->display_ystop = 0;
    raster->display_xstart = 0;
    raster->display_xstop = 0;
    // Null makes the first raster_set_geometry build the cache even if the height it gets equals
    // the one already in the geometry.
    raster->cache = nullptr;
    raster->cache_enabled = 0;
    raster->num_cached_lines = 0;
    raster->fake_draw_buffer_line = nullptr;
    raster->border_color = 0;
    raster->background_color = 0;
    raster->idle_background_color = 0;
    raster->xsmooth_color = 0;
    std::memset(raster->gfx_msk, 0, sizeof(raster->gfx_msk));
    std::memset(raster->zero_gfx_msk, 0, sizeof(raster->zero_gfx_msk));
    raster->dont_cache = 1;

    // Both pointers are borrowed from the canvas. raster_set_geometry writes through the geometry,
    // so it can only be called after this.
    video_viewport_get(raster->canvas, &raster->viewport, &raster->geometry);
    raster->canvas->initialized = 1;
    raster->viewport->update_canvas = 1;
    return 0;
}

// Returns the per-frame drawing state to its start and drops queued changes, so none made before
// the reset is applied after it. Geometry, buffers, cache and colours are kept.
void raster_reset(raster_t *raster) {
    if (raster->changes != nullptr) {
        raster_changes_remove_all_lists(raster->changes);
    }
    raster->video_mode = 0;
    raster->current_line = 0;
    raster->ysmooth = 0;
    raster->xsmooth = 0;
    raster->xsmooth_shift_left = 0;
    raster->xsmooth_shift_right = 0;
    raster->skip_frame = 0;
    raster->blank_off = 0;
    raster->blank_enabled = 0;
    raster->blank_this_line = 0;
    raster->open_right_border = 0;
    raster->open_left_border = 0;
    raster->blank = 0;
    raster->draw_idle_state = 0;
    raster->ycounter = 0;
}

void raster_set_geometry(raster_t *raster, unsigned int canvas_width, unsigned int canvas_height,
                         unsigned int screen_width, unsigned int screen_height,
                         unsigned int gfx_width, unsigned int gfx_height, unsigned int text_width,
                         unsigned int text_height, unsigned int gfx_position_x,
                         unsigned int gfx_position_y, int gfx_area_moves,
                         unsigned int first_displayed_line, unsigned int last_displayed_line,
                         unsigned int extra_offscreen_border_left,
                         unsigned int extra_offscreen_border_right) {
    geometry_t *g = raster->geometry;

    // Runs while the geometry still holds the old height, which tells how many entries to destroy.
    // Going from 312 to 263 lines destroys 312 entries and builds 263.
    if (screen_height != g->screen_size.height || raster->cache == nullptr) {
        raster_cache_rebuild(raster, g->screen_size.height, screen_height);
    }

    // Only these four values affect the buffer's size, so other geometry changes keep the buffer
    // and its contents.
    if (screen_width != g->screen_size.width || screen_height != g->screen_size.height ||
        extra_offscreen_border_left != g->extra_offscreen_border_left ||
        extra_offscreen_border_right != g->extra_offscreen_border_right) {
        g->screen_size.width = screen_width;
        g->screen_size.height = screen_height;
        g->extra_offscreen_border_left = extra_offscreen_border_left;
        g->extra_offscreen_border_right = extra_offscreen_border_right;
        // Has to follow the assignments above, because the new buffer's size is read back from the
        // geometry.
        raster_realize_frame_buffer(raster);
    }

    g->gfx_size.width = gfx_width;
    g->gfx_size.height = gfx_height;
    g->text_size.width = text_width;
    g->text_size.height = text_height;
    g->gfx_position.x = gfx_position_x;
    g->gfx_position.y = gfx_position_y;
    g->gfx_area_moves = gfx_area_moves;
    g->first_displayed_line = first_displayed_line;
    g->last_displayed_line = last_displayed_line;

    // Only recorded here; raster_realize and raster_mode_change pass the size on to the video
    // code.
    raster->canvas->draw_buffer->canvas_width = canvas_width;
    raster->canvas->draw_buffer->canvas_height = canvas_height;
}

// Call this once per raster: each success appends another list node, while raster_shutdown removes
// just one.
int raster_realize(raster_t *raster) {
    raster->intialized = 1;

    // In console or melodex mode no canvas is created, and the one from the chip's settings stays
    // in use.
    if (!console_mode && !melodex_mode) {
        video_canvas_t *new_canvas =
            video_canvas_create(raster->canvas, &raster->canvas->draw_buffer->canvas_width,
                                &raster->canvas->draw_buffer->canvas_height, 1);
        if (new_canvas == nullptr) {
            return -1;
        }
        // The returned canvas may differ from the one passed in, so the steps below must go
        // through raster->canvas.
        raster->canvas = new_canvas;
        video_canvas_create_set(new_canvas);
    }

    if (raster_realize_frame_buffer(raster) < 0) {
        return -1;
    }

    video_viewport_resize(raster->canvas);
    video_canvas_refresh_all(raster->canvas);
    // Appended last, so a raster whose canvas or buffer failed is never visited by
    // raster_mode_change.
    raster_list_append(raster);
    return 0;
}

// The offscreen borders count towards each row: 8 + 384 + 8 gives 400.
unsigned int raster_calc_frame_buffer_width(raster_t *raster) {
    const geometry_t *g = raster->geometry;
    return g->extra_offscreen_border_left + g->screen_size.width + g->extra_offscreen_border_right;
}

// The pointer depends on current_line and on the buffer, so it must be updated again after either
// changes.
void raster_draw_buffer_ptr_update(raster_t *raster) {
    const struct draw_buffer_s *db = raster->canvas->draw_buffer;
    if (db->draw_buffer == nullptr) {
        // Without a frame buffer every line is drawn into the same scratch row, which gives
        // drawing code somewhere to write.
        raster->draw_buffer_ptr = raster->fake_draw_buffer_line;
        return;
    }
    raster->draw_buffer_ptr = db->draw_buffer + db->draw_buffer_width * raster->current_line +
                              raster->geometry->extra_offscreen_border_left;
}

// Drops the count of cached lines and sets dont_cache. The cache entries themselves are neither
// freed nor cleared.
void raster_force_repaint(raster_t *raster) {
    raster->num_cached_lines = 0;
    raster->dont_cache = 1;
}

// Repaints when switching off as well as on, so lines stored under the old setting are not relied
// on.
void raster_enable_cache(raster_t *raster, int enable) {
    raster->cache_enabled = enable;
    raster_force_repaint(raster);
}

void raster_skip_frame(raster_t *raster, int skip) {
    raster->skip_frame = skip;
}

void raster_set_canvas_refresh(raster_t *raster, int enable) {
    raster->viewport->update_canvas = enable;
}

void raster_set_title(raster_t *raster, const char *name) {
    char *title = lib_msprintf("Zelm: %s emulator", name);
    video_viewport_title_set(raster->canvas, title);
    lib_free(title);
}

void raster_mode_change(void) {
    for (raster_list_t *node = ActiveRasters; node != nullptr; node = node->next) {
        raster_t *raster = node->raster;
        video_canvas_t *canvas = raster->canvas;
        // A canvas without a palette skips this step but is still resized. If setting the palette
        // fails, only this raster is passed over and the loop goes on.
        if (canvas->palette != nullptr && video_canvas_set_palette(canvas, canvas->palette) < 0) {
            continue;
        }
        raster_force_repaint(raster);
        video_canvas_resize(canvas, canvas->draw_buffer->canvas_width,
                            canvas->draw_buffer->canvas_height);
        video_viewport_resize(canvas);
    }
}

// Fills in a description without copying pixels. The buffer and palette pointers are borrowed, so
// they must be used before the buffer is rebuilt or the raster shut down.
void raster_screenshot(raster_t *raster, screenshot_t *screenshot) {
    const geometry_t *g = raster->geometry;
    screenshot->max_width = g->screen_size.width;
    screenshot->max_height = g->screen_size.height;
    screenshot->x_offset = g->extra_offscreen_border_left;
    screenshot->y_offset = 0;
    screenshot->dpi_x = 100;
    screenshot->dpi_y = 100;
    screenshot->size_width = 1;
    screenshot->size_height = 1;
    screenshot->first_displayed_line = g->first_displayed_line;
    screenshot->last_displayed_line = g->last_displayed_line;
    // Buffer rows begin with the left offscreen border, so it is added to the viewport's column:
    // first_x 16 with a border of 8 gives column 24.
    screenshot->first_displayed_col = raster->viewport->first_x + g->extra_offscreen_border_left;
    screenshot->draw_buffer_line_size = raster->canvas->draw_buffer->draw_buffer_width;
    screenshot->palette = raster->canvas->palette;
    screenshot->draw_buffer = raster->canvas->draw_buffer->draw_buffer;
}

void raster_async_refresh(raster_t *raster, struct canvas_refresh_s *ref) {
    const video_canvas_t *canvas = raster->canvas;
    ref->draw_buffer = canvas->draw_buffer->draw_buffer;
    ref->draw_buffer_line_size = canvas->draw_buffer->draw_buffer_width;
    ref->x = raster->viewport->first_x + raster->geometry->extra_offscreen_border_left;
    ref->y = raster->geometry->first_displayed_line;
    // The start position is scaled to the doubled output, so 24 becomes 48, while the line size
    // stays that of the undoubled buffer.
    if (canvas->videoconfig->doublesizex) {
        ref->x *= 2;
    }
    if (canvas->videoconfig->doublesizey) {
        ref->y *= 2;
    }
}

// Releases parts in order of dependence: whatever needs the canvas, viewport or geometry goes
// before the canvas itself. The sprite status is not freed here.
void raster_shutdown(raster_t *raster) {
    if (raster->canvas != nullptr) {
        raster_draw_buffer_free(raster);
    }
    if (raster->cache != nullptr) {
        // The entry count comes from the geometry, so this must run before the geometry pointer is
        // cleared.
        for (unsigned int i = 0; i < raster->geometry->screen_size.height; i++) {
            raster_cache_destroy(&raster->cache[i], raster->sprite_status);
        }
        lib_free(raster->cache);
        raster->cache = nullptr;
    }
    if (raster->modes != nullptr) {
        raster_modes_shutdown(raster->modes);
        // raster_modes_shutdown frees only the array inside, so the struct from raster_modes_new
        // needs its own release.
        lib_free(raster->modes);
        raster->modes = nullptr;
    }
    raster_changes_shutdown(raster);
    lib_free(raster->fake_draw_buffer_line);
    raster->fake_draw_buffer_line = nullptr;
    raster_canvas_shutdown(raster);
    // Needs the canvas to release its video settings, so it cannot move below the block that
    // destroys it.
    raster_resources_chip_shutdown(raster);
    if (raster->canvas != nullptr) {
        video_color_palette_free(raster->canvas->palette);
        raster->canvas->palette = nullptr;
        video_canvas_destroy(raster->canvas);
        // The viewport and geometry belonged to the canvas.
        raster->canvas = nullptr;
        raster->viewport = nullptr;
        raster->geometry = nullptr;
    }
    raster_list_remove(raster);
}
