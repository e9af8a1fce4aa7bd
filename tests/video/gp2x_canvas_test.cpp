// The handheld's canvas operations: the fixed window copied to the display page,
// the palette words, and the exit chord on the pad.
#include <gtest/gtest.h>

#include <cstring>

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

TEST_F(Gp2xCanvas, ExitChordEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    video_canvas_t *canvas = mock->raster.canvas;
    gp2x_stub_set_pad(1ul << GP2X_BUTTON_10);
    video_canvas_refresh(canvas, 0, 0, 0, 0, 0, 0); // one button alone does nothing
    gp2x_stub_set_pad((1ul << GP2X_BUTTON_10) | (1ul << GP2X_BUTTON_11));
    EXPECT_EXIT(video_canvas_refresh(canvas, 0, 0, 0, 0, 0, 0), ::testing::ExitedWithCode(0), "");
}

} // namespace
