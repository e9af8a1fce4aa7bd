// VIC-II register writes in the middle of a line, seen in the frame buffer: the
// background colour from a pixel, the character set from a column, the border
// opened by the 38-column switch, and the display modes' pixels.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

#include "maincpu.h"
#include "mem.h"
#include "vicii_testbed.h"

namespace {

constexpr BYTE BORDER = 14;
constexpr BYTE BACKGROUND = 6;

// Text screen at $0400 full of spaces; character set at $2000 blank, a second one at
// $2800 whose space is solid; colour RAM white.
void blank_screen(void) {
    vicii_testbed_start(VICII_TEST_PAL);
    std::memset(mem_ram + 0x0400, 0x20, 1000);
    std::memset(mem_color_ram, 1, 1000);
    std::memset(mem_ram + 0x2800 + 0x20 * 8, 0xff, 8);
    vicii_testbed_text_screen();
    vicii_store(0xd020, BORDER);
    vicii_store(0xd021, BACKGROUND);
    vicii_testbed_next_frame();
}

// Runs until line y has been drawn.
void draw_through(unsigned int y) {
    vicii_testbed_run_until(vicii_testbed_clk(y + 1, 1));
}

TEST(MidLineTest, BackgroundWriteAtCycle30ChangesFromPixel136) {
    blank_screen();
    vicii_testbed_store(vicii_testbed_clk(100, 30), 0xd021, 2);
    draw_through(100);
    EXPECT_EQ(vicii_testbed_pixel(100, 31), BORDER);
    EXPECT_EQ(vicii_testbed_pixel(100, 32), BACKGROUND);
    EXPECT_EQ(vicii_testbed_pixel(100, 135), BACKGROUND);
    EXPECT_EQ(vicii_testbed_pixel(100, 136), 2);
    EXPECT_EQ(vicii_testbed_pixel(100, 351), 2);
    EXPECT_EQ(vicii_testbed_pixel(100, 352), BORDER);
    // The next line is all new.
    draw_through(101);
    EXPECT_EQ(vicii_testbed_pixel(101, 32), 2);
}

TEST(MidLineTest, BackgroundWriteAtCycle12ChangesTheWholeLine) {
    blank_screen();
    vicii_testbed_store(vicii_testbed_clk(100, 12), 0xd021, 2);
    draw_through(100);
    EXPECT_EQ(vicii_testbed_pixel(100, 32), 2);
    EXPECT_EQ(vicii_testbed_pixel(100, 351), 2);
    EXPECT_EQ(vicii_testbed_pixel(99, 32), BACKGROUND);
}

TEST(MidLineTest, CharacterSetWriteAtCycle40ChangesFromColumn25) {
    blank_screen();
    vicii_testbed_store(vicii_testbed_clk(100, 40), 0xd018, 0x1a);
    draw_through(100);
    EXPECT_EQ(vicii_testbed_pixel(100, 32 + 8 * 24 + 7), BACKGROUND);
    EXPECT_EQ(vicii_testbed_pixel(100, 32 + 8 * 25), 1);
    EXPECT_EQ(vicii_testbed_pixel(100, 32 + 8 * 39 + 7), 1);
    draw_through(101);
    EXPECT_EQ(vicii_testbed_pixel(101, 32), 1);
}

TEST(MidLineTest, ThirtyEightColumnsAtCycle56OpensTheRightBorder) {
    blank_screen();
    vicii_testbed_store(vicii_testbed_clk(100, 56), 0xd016, 0x00);
    draw_through(101);
    EXPECT_EQ(vicii_testbed_pixel(99, 360), BORDER);
    // The open border shows the background up to the end of the line...
    EXPECT_EQ(vicii_testbed_pixel(100, 343), BACKGROUND);
    EXPECT_EQ(vicii_testbed_pixel(100, 360), BACKGROUND);
    EXPECT_EQ(vicii_testbed_pixel(100, 383), BACKGROUND);
    // ...and stays open into the left border of the next line.
    EXPECT_EQ(vicii_testbed_pixel(101, 0), BACKGROUND);
    EXPECT_EQ(vicii_testbed_pixel(101, 31), BACKGROUND);
    // One cycle later the compare has closed the border already.
    blank_screen();
    vicii_testbed_store(vicii_testbed_clk(100, 57), 0xd016, 0x00);
    draw_through(100);
    EXPECT_EQ(vicii_testbed_pixel(100, 360), BORDER);
}

TEST(MidLineTest, BorderColourWriteSplitsTheRightBorder) {
    blank_screen();
    vicii_testbed_store(vicii_testbed_clk(100, 59), 0xd020, 3);
    draw_through(100);
    EXPECT_EQ(vicii_testbed_pixel(100, 8 * 59 - 105), BORDER);
    EXPECT_EQ(vicii_testbed_pixel(100, 8 * 59 - 104), 3);
    EXPECT_EQ(vicii_testbed_pixel(100, 0), BORDER);
}

// One character row of each display mode, drawn from the same matrix/colour/glyph.
struct mode_case {
    const char *name;
    BYTE d011;
    BYTE d016;
    std::array<BYTE, 8> pixels; // column 0, first pixel line of the row
};

void PrintTo(const mode_case &c, std::ostream *os) {
    *os << c.name;
}

class DisplayModeTest : public ::testing::TestWithParam<mode_case> {};

TEST_P(DisplayModeTest, FirstColumnPixels) {
    const mode_case &mc = GetParam();
    vicii_testbed_start(VICII_TEST_PAL);
    // Matrix byte $41: code 1 in ECM with background 1; glyph/bitmap byte $1B.
    std::memset(mem_ram + 0x0400, 0x41, 1000);
    std::memset(mem_color_ram, 0x0d, 1000); // bit 3 set: multicolour characters
    mem_ram[0x2000 + 0x41 * 8] = 0x1b;
    mem_ram[0x2000 + 0x01 * 8] = 0x1b;
    mem_ram[0x2000] = 0x1b; // bitmap byte of column 0, row 0
    vicii_store(0xd011, mc.d011);
    vicii_store(0xd016, mc.d016);
    vicii_store(0xd018, 0x18);
    vicii_store(0xd020, BORDER);
    vicii_store(0xd021, BACKGROUND);
    vicii_store(0xd022, 7);
    vicii_store(0xd023, 8);
    vicii_store(0xd024, 9);
    vicii_testbed_next_frame();
    draw_through(51);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(vicii_testbed_pixel(51, 32 + i), mc.pixels[i]) << mc.name << " pixel " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DisplayModeTest,
    ::testing::Values(
        // $1B = 00011011
        mode_case{"text", 0x1b, 0x08, {6, 6, 6, 13, 13, 6, 13, 13}},
        // multicolour character (colour bit 3): 00 bg, 01 $D022, 10 $D023, 11 colour & 7
        mode_case{"mc text", 0x1b, 0x18, {6, 6, 7, 7, 8, 8, 5, 5}},
        // hires bitmap: 1 -> matrix high nibble (4), 0 -> low nibble (1)
        mode_case{"bitmap", 0x3b, 0x08, {1, 1, 1, 4, 4, 1, 4, 4}},
        // multicolour bitmap: 00 bg, 01 high nibble, 10 low nibble, 11 colour RAM
        mode_case{"mc bitmap", 0x3b, 0x18, {6, 6, 4, 4, 1, 1, 13, 13}},
        // extended colour: code $41 -> glyph of 1, background $D022
        mode_case{"ecm", 0x5b, 0x08, {7, 7, 7, 13, 13, 7, 13, 13}},
        mode_case{"illegal text", 0x5b, 0x18, {0, 0, 0, 0, 0, 0, 0, 0}},
        mode_case{"illegal bitmap 1", 0x7b, 0x08, {0, 0, 0, 0, 0, 0, 0, 0}},
        mode_case{"illegal bitmap 2", 0x7b, 0x18, {0, 0, 0, 0, 0, 0, 0, 0}}));

TEST(MidLineTest, IdleStateShowsTheIdleByte) {
    vicii_testbed_start(VICII_TEST_PAL);
    mem_ram[0x3fff] = 0x81;
    vicii_store(0xd011, 0x1f); // y-scroll 7: no bad line before line 55
    vicii_store(0xd016, 0x08);
    vicii_store(0xd018, 0x18);
    vicii_store(0xd020, BORDER);
    vicii_store(0xd021, BACKGROUND);
    vicii_testbed_next_frame();
    draw_through(52);
    // Idle over a text mode: set bits black, clear bits the background.
    EXPECT_EQ(vicii_testbed_pixel(52, 32), 0);
    EXPECT_EQ(vicii_testbed_pixel(52, 33), BACKGROUND);
    EXPECT_EQ(vicii_testbed_pixel(52, 39), 0);
}

TEST(MidLineTest, StoreToIdleByteChangesIdleGraphicsFromItsColumn) {
    vicii_testbed_start(VICII_TEST_PAL);
    mem_ram[0x3fff] = 0x81;
    vicii_store(0xd011, 0x1f);
    vicii_store(0xd016, 0x08);
    vicii_store(0xd018, 0x18);
    vicii_store(0xd020, BORDER);
    vicii_store(0xd021, BACKGROUND);
    vicii_testbed_next_frame();
    vicii_testbed_run_until(vicii_testbed_clk(52, 29));
    maincpu_clk = vicii_testbed_clk(52, 30);
    vicii_mem_vbank_3fxx_store(0x3fff, 0xff);
    EXPECT_EQ(mem_ram[0x3fff], 0xff);
    draw_through(52);
    // Column 30 - 15 = 15 on shows the new byte: every pixel set, black.
    EXPECT_EQ(vicii_testbed_pixel(52, 32 + 8 * 14 + 1), BACKGROUND);
    EXPECT_EQ(vicii_testbed_pixel(52, 32 + 8 * 15 + 1), 0);
    EXPECT_EQ(vicii_testbed_pixel(52, 32 + 8 * 39 + 1), 0);
}

TEST(MidLineTest, VerticalBorderFollowsRowSelectAndDisplayEnable) {
    blank_screen();
    draw_through(251);
    EXPECT_EQ(vicii_testbed_pixel(50, 100), BORDER);
    EXPECT_EQ(vicii_testbed_pixel(51, 100), BACKGROUND);
    EXPECT_EQ(vicii_testbed_pixel(250, 100), BACKGROUND);
    EXPECT_EQ(vicii_testbed_pixel(251, 100), BORDER);

    // 24 rows chosen on line 249, after the 24-row compare at 247 and before the
    // 25-row one at 251: the border does not close at the bottom.
    blank_screen();
    vicii_testbed_store(vicii_testbed_clk(249, 20), 0xd011, 0x13);
    draw_through(260);
    EXPECT_EQ(vicii_testbed_pixel(251, 100), BACKGROUND);
    EXPECT_EQ(vicii_testbed_pixel(260, 100), BACKGROUND);

    // The same on every line between the 24-row compare of line 247 and the 25-row one
    // of line 251: the lower border opens. Up to line 247 the 24-row compare still
    // sees the change and closes the border there; on line 251 it has closed already.
    for (unsigned int line = 246; line <= 251; line++) {
        SCOPED_TRACE(line);
        blank_screen();
        vicii_testbed_store(vicii_testbed_clk(line, 20), 0xd011, 0x13);
        draw_through(260);
        const bool open = line >= 248 && line <= 250;
        EXPECT_EQ(vicii_testbed_pixel(260, 100), open ? BACKGROUND : BORDER);
        EXPECT_EQ(vicii_testbed_pixel(251, 100), open ? BACKGROUND : BORDER);
        EXPECT_EQ(vicii_testbed_pixel(247, 100), line <= 247 ? BORDER : BACKGROUND);
    }

    // Display off: the whole line is border.
    blank_screen();
    vicii_testbed_store(vicii_testbed_clk(20, 20), 0xd011, 0x0b);
    draw_through(100);
    EXPECT_EQ(vicii_testbed_pixel(100, 100), BORDER);
}

} // namespace
