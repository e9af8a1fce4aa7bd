// The canvas record: creation, palette hand-over and the full refresh.
#include <algorithm>

#include "lib.h"
#include "main.h"
#include "palette.h"
#include "raster/raster.h"
#include "video/video.h"
#include "videoarch.h"

// Keeps the canvas record from allocation to teardown and passes its areas and palettes on to the
// calls that show them. A changed size or palette leads to the full refresh, which turns viewport
// and geometry into one source and target area. Rendering first clips its area to the frame
// buffer. The created flag, zero after allocation, decides whether a palette is applied at once or
// only stored.
video_canvas_t *video_canvas_init(void) {
    auto *canvas = static_cast<video_canvas_t *>(lib_calloc(1, sizeof(video_canvas_t)));
    canvas->videoconfig =
        static_cast<video_render_config_t *>(lib_calloc(1, sizeof(video_render_config_t)));
    canvas->draw_buffer = static_cast<struct draw_buffer_s *>(lib_calloc(1, sizeof(draw_buffer_s)));
    canvas->viewport = static_cast<viewport_t *>(lib_calloc(1, sizeof(viewport_t)));
    canvas->geometry = static_cast<geometry_t *>(lib_calloc(1, sizeof(geometry_t)));
    // Runs last, so the hook receives a canvas whose four sub-records are already allocated and
    // zeroed.
    video_arch_canvas_init(canvas);
    return canvas;
}

void video_canvas_shutdown(video_canvas_t *canvas) {
    if (canvas == nullptr) {
        return;
    }
    lib_free(canvas->videoconfig);
    lib_free(canvas->draw_buffer);
    // Needs the viewport record, so it has to come before the record itself is freed.
    video_viewport_title_free(canvas->viewport);
    lib_free(canvas->viewport);
    lib_free(canvas->geometry);
    lib_free(canvas);
}

void video_canvas_create_set(video_canvas_t *canvas) {
    canvas->created = 1;
}

void video_canvas_refresh_all(video_canvas_t *canvas) {
    if (console_mode || melodex_mode) {
        return;
    }
    const viewport_t *vp = canvas->viewport;
    const geometry_t *g = canvas->geometry;
    const struct draw_buffer_s *db = canvas->draw_buffer;
    // The size is cut to what the screen holds past the first shown position: screen width 384,
    // first_x 32 and canvas width 400 give min(352, 400) = 352.
    video_canvas_refresh(canvas, vp->first_x + g->extra_offscreen_border_left, vp->first_line,
                         vp->x_offset, vp->y_offset,
                         std::min(g->screen_size.width - vp->first_x, db->canvas_width),
                         std::min(g->screen_size.height - vp->first_line, db->canvas_height));
}

// On success the canvas owns the palette; on -1 it keeps its old one and the new one still belongs
// to the caller. Null changes nothing and counts as success.
int video_canvas_palette_set(video_canvas_t *canvas, palette_t *palette) {
    if (palette == nullptr) {
        return 0;
    }
    palette_t *old_palette = canvas->palette;
    if (canvas->created) {
        if (video_canvas_set_palette(canvas, palette) < 0) {
            return -1;
        }
    }
    canvas->palette = palette;
    // Setting the current palette again must not free it, since the canvas still points to it.
    if (old_palette != nullptr && old_palette != palette) {
        palette_free(old_palette);
    }
    if (canvas->created) {
        video_canvas_refresh_all(canvas);
    }
    return 0;
}

void video_canvas_redraw_size(video_canvas_t *canvas, unsigned int width, unsigned int height) {
    // The buffer size counts undoubled pixels: a width of 769 becomes 384.
    if (canvas->videoconfig->doublesizex) {
        width /= 2;
    }
    if (canvas->videoconfig->doublesizey) {
        height /= 2;
    }
    struct draw_buffer_s *db = canvas->draw_buffer;
    if (width != db->canvas_width || height != db->canvas_height) {
        db->canvas_width = width;
        db->canvas_height = height;
        video_viewport_resize(canvas);
    }
    video_canvas_refresh_all(canvas);
}

void video_canvas_render(video_canvas_t *canvas, BYTE *trg, int width, int height, int xs, int ys,
                         int xt, int yt, int pitcht, int depth) {
    const struct draw_buffer_s *db = canvas->draw_buffer;
    if (db->draw_buffer == nullptr) {
        return;
    }
    // The renderers read around their area: keep all of it inside the frame buffer.
    if (video_render_clip(canvas->videoconfig, depth, db->draw_buffer_width, db->draw_buffer_height,
                          &width, &height, &xs, &ys, &xt, &yt) < 0) {
        return;
    }
    video_render_main(canvas->videoconfig, db->draw_buffer, trg, width, height, xs, ys, xt, yt,
                      static_cast<int>(db->draw_buffer_width), pitcht, depth);
}
