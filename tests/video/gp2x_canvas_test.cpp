// The handheld's canvas operations: the fixed window copied to the display page,
// the palette words, and the exit chord on the pad.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "arch/gp2x/minimal/minimal.h"
#include "arch/gp2x/videoarch-stub.h"
#include "palette.h"
#include "raster/raster.h"
#include "raster_mockchip.h"
#include "video/video.h"
#include "videoarch.h"

namespace {

class Gp2xCanvas : public ::testing::Test {
  protected:
    void SetUp() override {
        gp2x_stub_reset();
        gp2x_stub_force_headless(true);
        gp2x_init(1000, 8, 44100, 16, 0, 50);
        mock = raster_mockchip_new(0);
        // Every frame-buffer byte shows its own row and column.
        const struct draw_buffer_s *db = mock->raster.canvas->draw_buffer;
        for (unsigned int y = 0; y < db->draw_buffer_height; y++) {
            for (unsigned int x = 0; x < db->draw_buffer_width; x++) {
                db->draw_buffer[y * db->draw_buffer_width + x] = static_cast<BYTE>(x * 3 + y);
            }
        }
    }
    void TearDown() override {
        raster_mockchip_free(mock);
        gp2x_stub_reset();
    }
    raster_mockchip_t *mock = nullptr;
};

TEST_F(Gp2xCanvas, CreateSetsTheHandheldScreen) {
    video_canvas_t *canvas = mock->raster.canvas;
    EXPECT_EQ(canvas->depth, 8u);
    EXPECT_EQ(canvas->width, 320u);
    EXPECT_EQ(canvas->height, 240u);
    EXPECT_EQ(canvas->created, 1u);
    EXPECT_EQ(canvas->video_draw_buffer_callback, nullptr);
}

TEST_F(Gp2xCanvas, RefreshShowsTheFixedWindow) {
    video_canvas_t *canvas = mock->raster.canvas;
    const unsigned long flips = gp2x_stub_state()->flips;
    video_canvas_refresh(canvas, 0, 0, 0, 0, 1, 1); // the rectangle is ignored
    EXPECT_EQ(gp2x_stub_state()->flips, flips + 1);
    const uint8_t *page = gp2x_stub_shown_page();
    ASSERT_NE(page, nullptr);
    for (unsigned int y = 0; y < 240; y += 13) {
        for (unsigned int x = 0; x < 320; x += 7) {
            ASSERT_EQ(page[y * 320 + x], static_cast<uint8_t>((136 + x) * 3 + 32 + y))
                << x << "," << y;
        }
    }
}

TEST_F(Gp2xCanvas, PaletteWords) {
    palette_t *p = palette_create(16, nullptr);
    palette_set_entry(p, 3, 0x12, 0x34, 0x56, 0);
    ASSERT_EQ(video_canvas_set_palette(mock->raster.canvas, p), 0);
    EXPECT_EQ(gp2x_palette[6], 0x3456);
    EXPECT_EQ(gp2x_palette[7], 0x12);
    EXPECT_EQ(gp2x_stub_state()->shown_palette[6], 0x3456);
    palette_free(p);
}

TEST_F(Gp2xCanvas, PalEmulationShowsTheColourPairs) {
    // Background 6 with a block of colour 14: with PAL emulation every screen byte is the
    // pair of the pixel's up-left neighbour (high nibble) and the pixel (low nibble).
    video_canvas_t *canvas = mock->raster.canvas;
    const struct draw_buffer_s *db = canvas->draw_buffer;
    const unsigned int w = db->draw_buffer_width;
    std::memset(db->draw_buffer, 6, static_cast<size_t>(w) * db->draw_buffer_height);
    for (unsigned int y = 100; y < 108; y++) {
        std::memset(db->draw_buffer + y * w + 200, 0x1e, 8); // 14 with a high nibble
    }
    video_resources.delayloop_emulation = 1;
    video_canvas_refresh(canvas, 0, 0, 0, 0, 1, 1);
    const uint8_t *page = gp2x_stub_shown_page();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page[0], 17 * 6);
    EXPECT_EQ(page[(100 - 32) * 320 + 200 - 136], (6 << 4) | 14); // the block's corner
    EXPECT_EQ(page[(101 - 32) * 320 + 201 - 136], 17 * 14);       // inside it
    EXPECT_EQ(page[(108 - 32) * 320 + 208 - 136], (14 << 4) | 6); // below its right edge

    // Frames of fewer lines than the window (NTSC) keep the rows without a source blank.
    std::vector<BYTE> ntsc(504 * 263, 0x23);
    draw_buffer_s short_db = {};
    short_db.draw_buffer = ntsc.data();
    short_db.draw_buffer_width = 504;
    short_db.draw_buffer_height = 263;
    video_canvas_t short_canvas = {};
    short_canvas.draw_buffer = &short_db;
    video_canvas_refresh(&short_canvas, 0, 0, 0, 0, 1, 1);
    video_resources.delayloop_emulation = 0;
    page = gp2x_stub_shown_page();
    EXPECT_EQ(page[(262 - 32) * 320 + 5], 0x33);
    EXPECT_EQ(page[(263 - 32) * 320 + 5], 0);
    EXPECT_EQ(page[239 * 320 + 319], 0);
}

TEST_F(Gp2xCanvas, ExitChordEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    video_canvas_t *canvas = mock->raster.canvas;
    gp2x_stub_set_pad(1ul << GP2X_BUTTON_10);
    video_canvas_refresh(canvas, 0, 0, 0, 0, 0, 0); // one button alone does nothing
    gp2x_stub_set_pad((1ul << GP2X_BUTTON_10) | (1ul << GP2X_BUTTON_11));
    EXPECT_EXIT(video_canvas_refresh(canvas, 0, 0, 0, 0, 0, 0), ::testing::ExitedWithCode(0), "");
}

} // namespace
