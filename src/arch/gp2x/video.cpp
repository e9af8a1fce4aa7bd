// The handheld's canvas: a fixed 320x240 window of the frame buffer copied to the
// display page, the palette sent as hardware words, and the exit chord on the pad.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arch/gp2x/gp2x.h"
#include "arch/gp2x/minimal/minimal.h"
#include "arch/gp2x/videoarch-stub.h"
#include "palette.h"
#include "ui.h"
#include "video/render.h"
#include "video/video.h"
#include "videoarch.h"

namespace {

// Static storage starts it zeroed, so both failure switches are off until someone sets them
// through videoarch_stub_state.
videoarch_stub_state_t stub_state;

// With PAL emulation the palette holds 16 x 16 colour pairs: each pixel of the window shows
// the pair it forms with its up-left neighbour (the fake-PAL member over an identity table).
void copy_window_pal(const struct draw_buffer_s *db, uint8_t *screen) {
    // Besides missing buffers this rejects a draw buffer that ends at or before the window's first
    // byte or row, which keeps the subtractions below above zero.
    if (db->draw_buffer == nullptr || screen == nullptr ||
        db->draw_buffer_width <= gp2x_window_first_byte ||
        db->draw_buffer_height <= gp2x_window_first_row) {
        return;
    }
    // The width is rounded down to a multiple of four and capped at the screen: with 318 bytes
    // left after the window's start, 316 are drawn.
    const unsigned int width = std::min<unsigned int>(
        GP2X_SCREEN_WIDTH, (db->draw_buffer_width - gp2x_window_first_byte) & ~3u);
    const unsigned int rows =
        std::min<unsigned int>(GP2X_SCREEN_HEIGHT, db->draw_buffer_height - gp2x_window_first_row);
    // The source starts at the window's offset and the target at its top left corner. The last two
    // arguments are the line lengths of each side, which differ.
    render_08_1x1_08(render_identity_08.data(), db->draw_buffer, screen, width, rows,
                     gp2x_window_first_byte, gp2x_window_first_row, 0, 0, db->draw_buffer_width,
                     GP2X_SCREEN_WIDTH);
}

} // namespace

videoarch_stub_state_t *videoarch_stub_state(void) {
    return &stub_state;
}

void videoarch_stub_reset(void) {
    // This clears the failure switches along with the counters, so a test has to set them again
    // afterwards.
    std::memset(&stub_state, 0, sizeof(stub_state));
}

int video_init(void) {
    return 0;
}

void video_shutdown(void) {}

int video_init_cmdline_options(void) {
    return 0;
}

int video_arch_resources_init(void) {
    return ui_trace_undefined(__func__);
}

void video_arch_resources_shutdown(void) {
    ui_trace_undefined(__func__);
}

void video_arch_canvas_init(video_canvas_t *canvas) {
    canvas->video_draw_buffer_callback = nullptr;
}

video_canvas_t *video_canvas_create(video_canvas_t *canvas, unsigned int *width,
                                    unsigned int *height, int mapped) {
    (void)width;
    (void)height;
    (void)mapped;
    fprintf(stderr, "calling %s\n", __func__);
    // The call is counted before the failure switch is looked at, so failed attempts show up in
    // the count too. A failed attempt leaves the canvas fields untouched.
    stub_state.create_calls++;
    if (stub_state.fail_create) {
        return nullptr;
    }
    canvas->depth = 8;
    canvas->width = GP2X_SCREEN_WIDTH;
    canvas->height = GP2X_SCREEN_HEIGHT;
    // A palette attached before the canvas existed is sent now. It adds to palette_uploads like
    // any other upload.
    if (canvas->palette != nullptr) {
        video_canvas_set_palette(canvas, canvas->palette);
    }
    return canvas;
}

int video_canvas_set_palette(video_canvas_t *canvas, palette_t *palette) {
    (void)canvas;
    fprintf(stderr, "calling %s\n", __func__);
    if (stub_state.fail_set_palette) {
        return -1;
    }
    // No palette counts as success, but nothing is sent and the upload counter stays as it was.
    if (palette == nullptr) {
        return 0;
    }
    // Each colour takes two words, so the cap of 256 entries limits the writes to 512 words of
    // gp2x_palette.
    const unsigned int n = std::min(palette->num_entries, 256u);
    for (unsigned int i = 0; i < n; i++) {
        const palette_entry_t *e = &palette->entries[i];
        // The first word holds green in its high byte and blue in its low byte, the second holds
        // red. Green 0x12, blue 0x34 and red 0x56 give 0x1234 and 0x0056.
        gp2x_palette[2 * i] = static_cast<uint16_t>((e->green << 8) | e->blue);
        gp2x_palette[2 * i + 1] = e->red;
    }
    gp2x_video_setpalette();
    stub_state.palette_uploads++;
    return 0;
}

void video_canvas_refresh(video_canvas_t *canvas, unsigned int xs, unsigned int ys, unsigned int xi,
                          unsigned int yi, unsigned int w, unsigned int h) {
    stub_state.refresh_calls++;
    // The rectangle is kept only so that tests can read it back; the drawing below does not use
    // it.
    stub_state.last_xs = xs;
    stub_state.last_ys = ys;
    stub_state.last_xi = xi;
    stub_state.last_yi = yi;
    stub_state.last_w = w;
    stub_state.last_h = h;

    // The handheld ignores the rectangle and always shows the same window.
    const struct draw_buffer_s *db = canvas->draw_buffer;
    if (db != nullptr) {
        gp2x_copy_window(db->draw_buffer, db->draw_buffer_width, db->draw_buffer_height,
                         gp2x_screen8);
        // This pass writes to the same page after the plain copy, so its pixels replace those
        // already there. Where copy_window_pal returns early, the plain copy stands.
        if (video_render_get_fake_pal_state()) {
            copy_window_pal(db, gp2x_screen8);
        }
    } else {
        gp2x_copy_window(nullptr, 0, 0, gp2x_screen8);
    }
    // The flip must come after the copying, so that the finished page is the one shown. The pad is
    // then polled once per refresh, which ties input to the frame rate.
    gp2x_video_flip();
    gp2x_poll_joystick();
}

void video_canvas_resize(video_canvas_t *canvas, unsigned int width, unsigned int height) {
    (void)canvas;
    ui_trace_undefined(__func__);
    stub_state.resize_calls++;
    stub_state.last_resize_w = width;
    stub_state.last_resize_h = height;
}

void video_canvas_destroy(video_canvas_t *canvas) {
    ui_trace_undefined(__func__);
    // No window to release on the handheld; the canvas record itself goes.
    video_canvas_shutdown(canvas);
}

void fullscreen_capability(cap_fullscreen_t *cap_fullscreen) {
    (void)cap_fullscreen;
    ui_trace_undefined(__func__);
}
