// The update area (the rectangle changed during a frame) and the end-of-frame step
// that hands it to the front end.
#include <algorithm>

#include "lib.h"
#include "main.h"
#include "raster/raster.h"
#include "video/video.h"
#include "videoarch.h"

// Gathers the lines drawn during a frame into one bounding rectangle and hands it to the front end
// when the frame ends. The area starts out marked null, so the first line added sets all four
// bounds and later lines can only widen them. At the end of the frame the rectangle is shifted to
// canvas coordinates, clipped and marked null again for the next one.
void raster_canvas_init(raster_t *raster) {
    auto *area = static_cast<raster_canvas_area_t *>(lib_calloc(1, sizeof(raster_canvas_area_t)));
    area->is_null = 1;
    raster->update_area = area;
}

void raster_canvas_shutdown(raster_t *raster) {
    lib_free(raster->update_area);
    raster->update_area = nullptr;
}

void raster_canvas_add_line_to_area(raster_canvas_area_t *area, unsigned int y, unsigned int xs,
                                    unsigned int xe) {
    if (area->is_null) {
        area->xs = xs;
        area->xe = xe;
        area->ys = y;
        area->ye = y;
        area->is_null = 0;
        return;
    }
    area->xs = std::min(area->xs, xs);
    area->xe = std::max(area->xe, xe);
    area->ys = std::min(area->ys, y);
    area->ye = std::max(area->ye, y);
}

namespace {

void refresh_canvas(raster_t *raster) {
    raster_canvas_area_t *area = raster->update_area;
    if (area->is_null) {
        return;
    }
    const viewport_t *viewport = raster->viewport;
    const struct draw_buffer_s *db = raster->canvas->draw_buffer;

    int x = static_cast<int>(area->xs);
    int y = static_cast<int>(area->ys);
    int w = static_cast<int>(area->xe - area->xs + 1);
    int h = static_cast<int>(area->ye - area->ys + 1);
    int xi = x - static_cast<int>(viewport->first_x);
    int yi = y - static_cast<int>(viewport->first_line);

    // The PAL blur reaches into the neighbouring pixels and the line below.
    if (video_render_get_fake_pal_state()) {
        x -= 4;
        xi -= 4;
        w += 8;
        h += 1;
    }

    // What lies left of the viewport is cut by moving source and target together: xi = -4 with w =
    // 20 becomes xi = 0, w = 16, and x grows by 4.
    if (xi < 0) {
        x -= xi;
        w += xi;
        xi = 0;
    }
    if (yi < 0) {
        y -= yi;
        h += yi;
        yi = 0;
    }

    x += static_cast<int>(raster->geometry->extra_offscreen_border_left);
    xi += static_cast<int>(viewport->x_offset);
    yi += static_cast<int>(viewport->y_offset);

    const int cw = static_cast<int>(db->canvas_width);
    const int ch = static_cast<int>(db->canvas_height);
    if (xi <= cw && yi <= ch) {
        // A rectangle clipped away entirely is handed over as empty, never with a
        // negative size that would read as a huge unsigned one.
        const int rw = std::max(0, std::min(w, cw - xi));
        const int rh = std::max(0, std::min(h, ch - yi));
        video_canvas_refresh(raster->canvas, static_cast<unsigned int>(x),
                             static_cast<unsigned int>(y), static_cast<unsigned int>(xi),
                             static_cast<unsigned int>(yi), static_cast<unsigned int>(rw),
                             static_cast<unsigned int>(rh));
    }
    // Reset even when nothing was handed over, or the next frame would start from this rectangle.
    area->is_null = 1;
}

} // namespace

// The early returns leave the area as it is, so changes from a skipped frame stay in it until a
// later partial refresh.
void raster_canvas_handle_end_of_frame(raster_t *raster) {
    if (console_mode || melodex_mode || raster->skip_frame || !raster->viewport->update_canvas) {
        return;
    }
    if (raster->dont_cache) {
        video_canvas_refresh_all(raster->canvas);
        return;
    }
    refresh_canvas(raster);
}
