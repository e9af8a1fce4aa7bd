// The display-mode functions called directly on one line: the foreground with the
// x-scroll shift, hires characters in multicolour text, idle over a multicolour
// bitmap, and the mask each writes for the sprites.
#include <gtest/gtest.h>

#include <cstring>

#include "mem.h"
#include "raster/raster.h"
#include "vicii_testbed.h"

namespace {

constexpr BYTE BACKGROUND = 6;

class DrawTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vicii_testbed_start(VICII_TEST_PAL);
        vicii.raster.current_line = 100;
        raster_draw_buffer_ptr_update(&vicii.raster);
        std::memset(vicii.raster.draw_buffer_ptr, BACKGROUND, 384);
        std::memset(vicii.raster.gfx_msk, 0, sizeof vicii.raster.gfx_msk);
        vicii.raster.background_color = BACKGROUND;
        vicii.raster.idle_background_color = BACKGROUND;
        vicii.raster.xsmooth = 0;
        vicii.raster.ycounter = 0;
        vicii.buf_offset = 0;
        vicii.chargen_ptr = mem_ram + 0x2000;
        std::memset(vicii.vbuf, 0x01, 40);
        std::memset(vicii.cbuf, 0x05, 40);
        mem_ram[0x2000 + 8] = 0xff; // glyph of code 1, first row
    }
    const raster_modes_def_t &mode(int m) { return vicii.raster.modes->modes[m]; }
    BYTE pixel(int x) { return vicii.raster.draw_buffer_ptr[x]; }
    BYTE mask(int column) { return vicii.raster.gfx_msk[25 + column]; }
};

TEST_F(DrawTest, ForegroundShiftLeftKeepsTheLastPixelsBackground) {
    vicii.raster.xsmooth_shift_left = 3;
    mode(0).draw_foreground(2, 3);
    vicii.raster.xsmooth_shift_left = 0;
    for (int c = 2; c <= 3; c++) {
        for (int i = 0; i < 8; i++) {
            EXPECT_EQ(pixel(32 + 8 * c + i), i < 5 ? 5 : BACKGROUND) << c << "," << i;
        }
        EXPECT_EQ(mask(c), 0xf8);
    }
    EXPECT_EQ(pixel(32 + 8 * 1), BACKGROUND); // columns outside the range untouched
    EXPECT_EQ(mask(4), 0x00);
}

TEST_F(DrawTest, MulticolourTextDrawsColourBit3ClearAsHires) {
    vicii.cbuf[0] = 0x0d; // bit 3 set: multicolour, pair 11 = colour & 7
    vicii.cbuf[1] = 0x05; // bit 3 clear: hires in colour 5
    mem_ram[0x2000 + 8] = 0x1b;
    vicii.ext_background_color[0] = 7;
    vicii.ext_background_color[1] = 8;
    mode(1).draw_line();
    const BYTE mc[8] = {BACKGROUND, BACKGROUND, 7, 7, 8, 8, 5, 5};
    const BYTE hires[8] = {BACKGROUND, BACKGROUND, BACKGROUND, 5, 5, BACKGROUND, 5, 5};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(pixel(32 + i), mc[i]) << i;
        EXPECT_EQ(pixel(40 + i), hires[i]) << i;
    }
    EXPECT_EQ(mask(0), 0x0f); // pairs 10 and 11 are foreground
    EXPECT_EQ(mask(1), 0x1b);
}

TEST_F(DrawTest, IdleOverMulticolourBitmapShowsBackgroundOnlyForPair00) {
    vicii.raster.video_mode = 3;
    vicii.idle_data = 0x1b; // pairs 00 01 10 11
    mode(8).draw_line();
    const BYTE expected[8] = {BACKGROUND, BACKGROUND, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(pixel(32 + 8 * 20 + i), expected[i]) << i;
    }
    EXPECT_EQ(mask(20), 0x0f);

    // Over a text mode: set bits black, clear bits the idle background.
    vicii.raster.video_mode = 0;
    vicii.idle_data = 0x81;
    mode(8).draw_line();
    EXPECT_EQ(pixel(32), 0);
    EXPECT_EQ(pixel(33), BACKGROUND);
    EXPECT_EQ(mask(0), 0x81);
}

TEST_F(DrawTest, BackgroundFillsTheScrollStripWithItsColour) {
    vicii.raster.video_mode = 0;
    vicii.raster.xsmooth = 3;
    vicii.raster.xsmooth_color = 9;
    mode(0).draw_background(0, 383);
    EXPECT_EQ(pixel(31), 9);
    EXPECT_EQ(pixel(34), 9);
    EXPECT_EQ(pixel(35), BACKGROUND);
    EXPECT_EQ(pixel(354), BACKGROUND);
    EXPECT_EQ(pixel(355), 9);
    // The invalid modes draw a black background.
    vicii.raster.video_mode = 6;
    mode(6).draw_background(0, 383);
    EXPECT_EQ(pixel(100), 0);
}

} // namespace
