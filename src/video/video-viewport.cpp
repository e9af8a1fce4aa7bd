// The viewport: which part of the emulated screen the front end's window shows.
#include "lib.h"
#include "main.h"
#include "raster/raster.h"
#include "video/video.h"
#include "videoarch.h"

// Works out which part of the emulated screen fits the window, and keeps the window's title.
// video_viewport_resize reads the canvas size and the screen geometry, fills in the viewport's
// offsets and its first and last lines, then passes the result to the front end by a refresh. It
// needs an initialized canvas and does nothing without one.
void video_viewport_get(video_canvas_t *canvas, viewport_t **viewport, geometry_t **geometry) {
    *viewport = canvas->viewport;
    *geometry = canvas->geometry;
}

void video_viewport_resize(video_canvas_t *canvas) {
    if (!canvas->initialized) {
        return;
    }
    const geometry_t *g = canvas->geometry;
    viewport_t *vp = canvas->viewport;
    const unsigned int width = canvas->draw_buffer->canvas_width;
    const unsigned int height = canvas->draw_buffer->canvas_height;

    // A window larger than the screen centres it: width 400 with a 384-wide screen gives an
    // x_offset of 8.
    if (width >= g->screen_size.width) {
        vp->x_offset = (width - g->screen_size.width) / 2;
        vp->first_x = 0;
    } else {
        vp->x_offset = 0;
        if (g->gfx_area_moves) {
            vp->first_x = (g->screen_size.width - width) / 2;
        } else {
            vp->first_x = g->gfx_position.x;
            if (width > g->gfx_size.width) {
                // Half the spare width goes to the left border: graphics at 32, 320 wide, in a
                // 360-wide window start at 32 - 20 = 12.
                vp->first_x -= (width - g->gfx_size.width) / 2;
            }
        }
    }

    if (height >= g->screen_size.height) {
        vp->y_offset = (height - g->screen_size.height) / 2;
        vp->first_line = 0;
        vp->last_line = g->screen_size.height - 1;
    } else {
        vp->y_offset = 0;
        if (g->gfx_area_moves) {
            vp->first_line = (g->screen_size.height - height) / 2;
        } else {
            vp->first_line = g->gfx_position.y;
            if (height > g->gfx_size.height) {
                if (height - g->gfx_size.height <= g->gfx_position.y) {
                    vp->first_line = g->gfx_position.y - (height - g->gfx_size.height) / 2;
                } else {
                    vp->first_line = 0;
                }
            }
        }
        vp->last_line = vp->first_line + height - 1;
    }

    if (!console_mode && !melodex_mode) {
        video_canvas_resize(canvas, width, height);
    }

    // A window wholly on one side of the shown lines starts at the first shown line.
    if ((vp->first_line < g->first_displayed_line && vp->last_line < g->last_displayed_line) ||
        (vp->first_line > g->first_displayed_line && vp->last_line > g->last_displayed_line)) {
        vp->first_line = g->first_displayed_line;
        vp->last_line = g->first_displayed_line + height - 1;
    }

    video_canvas_refresh_all(canvas);
}

void video_viewport_title_set(video_canvas_t *canvas, const char *title) {
    viewport_t *vp = canvas->viewport;
    lib_free(vp->title);
    vp->title = lib_stralloc(title);
}

void video_viewport_title_free(viewport_t *viewport) {
    if (viewport == nullptr) {
        return;
    }
    lib_free(viewport->title);
    viewport->title = nullptr;
}
