// VIC-II sprites in the frame buffer: X positions, priority between sprites and
// against graphics, collisions with their interrupts, multicolour and expansion.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

#include "maincpu.h"
#include "mem.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "vicii_testbed.h"

namespace {

constexpr BYTE BORDER = 14;
constexpr BYTE BACKGROUND = 6;
constexpr WORD SPRITE_BLOCK = 192; // $3000

// A blank text screen; sprite n uses block 13 + n, filled with the given row.
void sprite_screen(std::array<BYTE, 3> row, BYTE glyph = 0x00, BYTE colour = 1) {
    vicii_testbed_start(VICII_TEST_PAL);
    std::memset(mem_ram + 0x0400, 0x20, 1000);
    std::memset(mem_color_ram, colour, 1000);
    std::memset(mem_ram + 0x2000 + 0x20 * 8, glyph, 8);
    for (int n = 0; n < 8; n++) {
        mem_ram[0x07f8 + n] = static_cast<BYTE>(SPRITE_BLOCK + n);
        for (int r = 0; r < 21; r++) {
            std::memcpy(mem_ram + (SPRITE_BLOCK + n) * 64 + 3 * r, row.data(), 3);
        }
    }
    vicii_testbed_text_screen();
    vicii_store(0xd020, BORDER);
    vicii_store(0xd021, BACKGROUND);
    vicii_store(0xd019, 0x0f);
    vicii_testbed_next_frame();
}

// Sprite n at register X x (9 bits) and Y 100, colour c, set at line 20.
void place_sprite(int n, int x, BYTE colour) {
    const CLOCK t = vicii_testbed_clk(20, 4 + 8 * static_cast<unsigned int>(n));
    vicii_testbed_store(t, static_cast<WORD>(0xd000 + 2 * n), static_cast<BYTE>(x & 0xff));
    BYTE msb = static_cast<BYTE>(vicii_peek(0xd010) & ~(1 << n));
    if (x & 0x100) {
        msb |= static_cast<BYTE>(1 << n);
    }
    vicii_testbed_store(t + 1, 0xd010, msb);
    vicii_testbed_store(t + 2, static_cast<WORD>(0xd001 + 2 * n), 100);
    vicii_testbed_store(t + 3, static_cast<WORD>(0xd027 + n), colour);
}

void enable(BYTE mask) {
    vicii_testbed_store(vicii_testbed_clk(21, 10), 0xd015, mask);
}

void draw_through(unsigned int y) {
    vicii_testbed_run_until(vicii_testbed_clk(y + 1, 1));
}

struct x_case {
    int reg;
    int raster_x;
};

void PrintTo(const x_case &c, std::ostream *os) {
    *os << "X " << c.reg;
}

class SpriteXTest : public ::testing::TestWithParam<x_case> {};

TEST_P(SpriteXTest, RegisterToRasterPixel) {
    sprite_screen({0xff, 0xff, 0xff});
    place_sprite(0, GetParam().reg, 1);
    vicii_testbed_run_until(vicii_testbed_clk(22, 0));
    EXPECT_EQ(vicii.raster.sprite_status->sprites[0].x, GetParam().raster_x);
}

INSTANTIATE_TEST_SUITE_P(Positions, SpriteXTest,
                         ::testing::Values(x_case{0, 8}, x_case{24, 32}, x_case{343, 351},
                                           x_case{391, 399}, x_case{392, -104}, x_case{400, -96},
                                           x_case{503, 7}, x_case{504, 504}, x_case{510, 504}));

TEST(SpriteTest, ShownFromTheLineAfterItsYAtItsPixel) {
    sprite_screen({0xff, 0xff, 0xff});
    place_sprite(0, 24, 1);
    enable(0x01);
    draw_through(121);
    EXPECT_EQ(vicii_testbed_pixel(100, 32), BACKGROUND);
    EXPECT_EQ(vicii_testbed_pixel(101, 31), BORDER);
    EXPECT_EQ(vicii_testbed_pixel(101, 32), 1);
    EXPECT_EQ(vicii_testbed_pixel(101, 55), 1);
    EXPECT_EQ(vicii_testbed_pixel(101, 56), BACKGROUND);
    EXPECT_EQ(vicii_testbed_pixel(121, 40), 1); // 21 lines: 101 to 121
    draw_through(122);
    EXPECT_EQ(vicii_testbed_pixel(122, 40), BACKGROUND);
}

TEST(SpriteTest, OverlapShowsTheLowerSpriteAndCollidesOnce) {
    sprite_screen({0xff, 0xff, 0xff});
    place_sprite(0, 100, 1);
    place_sprite(1, 100, 2);
    vicii_testbed_store(vicii_testbed_clk(21, 2), 0xd01a, 0x04);
    enable(0x03);
    draw_through(101);
    EXPECT_EQ(vicii_testbed_pixel(101, 108), 1);
    EXPECT_EQ(vicii_peek(0xd01e), 0x03);
    EXPECT_EQ(vicii.irq_status & 0x84, 0x84);

    // Acknowledged, the flag is not raised again while $D01E is still unread.
    vicii_testbed_store(vicii_testbed_clk(102, 20), 0xd019, 0x04);
    draw_through(110);
    EXPECT_EQ(vicii.irq_status & 0x04, 0x00);
    EXPECT_EQ(vicii_testbed_read(vicii_testbed_clk(111, 20), 0xd01e), 0x03);
    EXPECT_EQ(vicii_peek(0xd01e), 0x00);
    draw_through(111);
    EXPECT_EQ(vicii.irq_status & 0x04, 0x04);
}

TEST(SpriteTest, SpriteSpriteCollisionsOffGiveNoInterruptButStillCollect) {
    sprite_screen({0xff, 0xff, 0xff});
    ASSERT_EQ(resources_set_value("VICIICheckSsColl", 0), 0);
    place_sprite(0, 100, 1);
    place_sprite(1, 100, 2);
    vicii_testbed_store(vicii_testbed_clk(21, 2), 0xd01a, 0x04);
    enable(0x03);
    draw_through(101);
    EXPECT_EQ(vicii_testbed_pixel(101, 108), 1);
    EXPECT_EQ(vicii.irq_status & 0x84, 0x00) << "no interrupt";
    EXPECT_EQ(vicii.sprite_sprite_collisions, 0x03) << "the collision byte collects";
    EXPECT_EQ(vicii_testbed_read(vicii_testbed_clk(102, 20), 0xd01e), 0x00) << "reads give 0";
    ASSERT_EQ(resources_set_value("VICIICheckSsColl", 1), 0);
}

TEST(SpriteTest, BehindGraphicsKeepsTheGraphicsAndStillCollides) {
    sprite_screen({0xff, 0xff, 0xff}, 0xf0, 5);
    place_sprite(0, 24, 2);
    vicii_testbed_store(vicii_testbed_clk(21, 2), 0xd01b, 0x01);
    enable(0x01);
    draw_through(101);
    EXPECT_EQ(vicii_testbed_pixel(101, 32), 5);
    EXPECT_EQ(vicii_testbed_pixel(101, 35), 5);
    EXPECT_EQ(vicii_testbed_pixel(101, 36), 2);
    EXPECT_EQ(vicii_testbed_pixel(101, 39), 2);
    EXPECT_EQ(vicii_testbed_pixel(101, 40), 5);
    EXPECT_EQ(vicii_peek(0xd01f), 0x01);
}

TEST(SpriteTest, InFrontCoversTheGraphics) {
    sprite_screen({0xff, 0xff, 0xff}, 0xf0, 5);
    place_sprite(0, 24, 2);
    enable(0x01);
    draw_through(101);
    EXPECT_EQ(vicii_testbed_pixel(101, 32), 2);
    EXPECT_EQ(vicii_testbed_pixel(101, 36), 2);
    EXPECT_EQ(vicii_peek(0xd01f), 0x01);
}

TEST(SpriteTest, BehindSpriteStillHidesAHigherSprite) {
    sprite_screen({0xff, 0xff, 0xff}, 0xf0, 5);
    place_sprite(0, 24, 2);
    place_sprite(1, 24, 3);
    vicii_testbed_store(vicii_testbed_clk(21, 2), 0xd01b, 0x01);
    enable(0x03);
    draw_through(101);
    EXPECT_EQ(vicii_testbed_pixel(101, 32), 5); // graphics over sprite 0, sprite 1 hidden
    EXPECT_EQ(vicii_testbed_pixel(101, 36), 2);
}

TEST(SpriteTest, MulticolourPairs) {
    sprite_screen({0x1b, 0x00, 0x00});
    place_sprite(0, 24, 2);
    vicii_testbed_store(vicii_testbed_clk(21, 2), 0xd01c, 0x01);
    vicii_testbed_store(vicii_testbed_clk(21, 3), 0xd025, 3);
    vicii_testbed_store(vicii_testbed_clk(21, 4), 0xd026, 4);
    enable(0x01);
    draw_through(101);
    const BYTE expected[8] = {BACKGROUND, BACKGROUND, 3, 3, 2, 2, 4, 4};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(vicii_testbed_pixel(101, 32 + i), expected[i]) << i;
    }
}

TEST(SpriteTest, ExpansionDoublesWidthAndHeight) {
    sprite_screen({0x80, 0x00, 0x01});
    place_sprite(0, 24, 1);
    vicii_testbed_store(vicii_testbed_clk(21, 2), 0xd01d, 0x01);
    vicii_testbed_store(vicii_testbed_clk(21, 3), 0xd017, 0x01);
    enable(0x01);
    draw_through(142);
    EXPECT_EQ(vicii_testbed_pixel(101, 32), 1);
    EXPECT_EQ(vicii_testbed_pixel(101, 33), 1);
    EXPECT_EQ(vicii_testbed_pixel(101, 34), BACKGROUND);
    EXPECT_EQ(vicii_testbed_pixel(101, 32 + 46), 1);
    EXPECT_EQ(vicii_testbed_pixel(101, 32 + 47), 1);
    EXPECT_EQ(vicii_testbed_pixel(101, 32 + 48), BACKGROUND);
    EXPECT_EQ(vicii_testbed_pixel(142, 32), 1); // 42 lines: 101 to 142
    draw_through(143);
    EXPECT_EQ(vicii_testbed_pixel(143, 32), BACKGROUND);
}

// Expanding a sprite while the beam is inside it shifts the rest of that line only:
// the lines after it show the expanded sprite at its own X again.
TEST(SpriteTest, ExpansionSwitchedBehindTheBeamShiftsOnlyThatLine) {
    sprite_screen({0xff, 0xff, 0xff});
    place_sprite(0, 24, 1);
    enable(0x01);
    draw_through(104);
    vicii_testbed_store(vicii_testbed_clk(105, 19), 0xd01d, 0x01);
    draw_through(110);
    for (unsigned int y = 107; y <= 110; y++) {
        EXPECT_EQ(vicii_testbed_pixel(y, 32), 1) << "line " << y;
        EXPECT_EQ(vicii_testbed_pixel(y, 32 + 47), 1) << "line " << y;
        EXPECT_EQ(vicii_testbed_pixel(y, 32 + 48), BACKGROUND) << "line " << y;
    }
    // Switched back behind the beam, and again the following lines are plain.
    vicii_testbed_store(vicii_testbed_clk(112, 19), 0xd01d, 0x00);
    draw_through(118);
    for (unsigned int y = 114; y <= 118; y++) {
        EXPECT_EQ(vicii_testbed_pixel(y, 32), 1) << "line " << y;
        EXPECT_EQ(vicii_testbed_pixel(y, 32 + 23), 1) << "line " << y;
        EXPECT_EQ(vicii_testbed_pixel(y, 32 + 24), BACKGROUND) << "line " << y;
    }
}

TEST(SpriteTest, XWrittenBehindTheBeamMovesOnTheNextLine) {
    sprite_screen({0xff, 0xff, 0xff});
    place_sprite(0, 24, 1);
    enable(0x01);
    // Beam at cycle 30 (pixel 136) is past the sprite at 32: it stays this line.
    vicii_testbed_store(vicii_testbed_clk(105, 30), 0xd000, 200);
    draw_through(106);
    EXPECT_EQ(vicii_testbed_pixel(105, 32), 1);
    EXPECT_EQ(vicii_testbed_pixel(105, 208), BACKGROUND);
    EXPECT_EQ(vicii_testbed_pixel(106, 32), BACKGROUND);
    EXPECT_EQ(vicii_testbed_pixel(106, 208), 1);
    // Written ahead of the beam, it moves at once.
    vicii_testbed_store(vicii_testbed_clk(107, 10), 0xd000, 100);
    draw_through(107);
    EXPECT_EQ(vicii_testbed_pixel(107, 108), 1);
    EXPECT_EQ(vicii_testbed_pixel(107, 208), BACKGROUND);
}

TEST(SpriteTest, IllegalModeIsBlackButStillHidesABehindSprite) {
    sprite_screen({0xff, 0xff, 0xff}, 0xf0, 5);
    place_sprite(0, 24, 2);
    vicii_testbed_store(vicii_testbed_clk(21, 2), 0xd01b, 0x01);
    vicii_testbed_store(vicii_testbed_clk(21, 3), 0xd011, 0x5b); // ECM
    vicii_testbed_store(vicii_testbed_clk(21, 4), 0xd016, 0x18); // + MCM: illegal text
    enable(0x01);
    draw_through(101);
    EXPECT_EQ(vicii_testbed_pixel(100, 32), 0);
    EXPECT_EQ(vicii_testbed_pixel(100, 36), 0);
    EXPECT_EQ(vicii_testbed_pixel(101, 32), 0); // mask set: graphics in front, black
    EXPECT_EQ(vicii_testbed_pixel(101, 36), 2);
    EXPECT_EQ(vicii_peek(0xd01f), 0x01);
}

// A sprite near the fetch of its next row is cut: P = 16n + 363 - x data pixels, then
// copies of the last one up to P + 7 pixels. The right border is opened (38 columns at
// cycle 56) to see them.
struct cut_case {
    std::array<BYTE, 3> row;
    std::array<BYTE, 11> pixels; // from raster pixel 360; 1 = sprite colour, 0 = not
};

void PrintTo(const cut_case &c, std::ostream *os) {
    *os << "row " << int(c.row[0]) << " " << int(c.row[1]) << " " << int(c.row[2]);
}

class SpriteCutTest : public ::testing::TestWithParam<cut_case> {};

TEST_P(SpriteCutTest, HiresSpriteAtPixel360) {
    sprite_screen(GetParam().row);
    place_sprite(0, 352, 1); // raster x 360: P = 3
    enable(0x01);
    vicii_testbed_store(vicii_testbed_clk(101, 56), 0xd016, 0x00);
    draw_through(101);
    for (int i = 0; i < 11; i++) {
        const BYTE got = vicii_testbed_pixel(101, 360 + i);
        EXPECT_EQ(got == 1, GetParam().pixels[i] == 1) << "pixel " << 360 + i << " is " << int(got);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SpriteCutTest,
    ::testing::Values(cut_case{{0xa0, 0x00, 0x00}, {1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
                      cut_case{{0xc0, 0xff, 0xff}, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}}));

// While a sprite is shown, every write to $3FFF of the bank is recorded for the sprite's
// idle fetch; more writes in one line than the record list holds keep the newest ones.
TEST(SpriteTest, IdleByteRecordsOfALineAreBounded) {
    sprite_screen({0xff, 0xff, 0xff});
    place_sprite(0, 24, 1);
    enable(0x01);
    vicii_testbed_run_until(vicii_testbed_clk(105, 1));
    constexpr unsigned int STORES = 100; // two per cycle, cycles 2 to 51 of line 105
    sched_logcapture_t log;
    for (unsigned int i = 0; i < STORES; i++) {
        maincpu_clk = vicii_testbed_clk(105, 2 + i / 2);
        vicii_mem_vbank_3fxx_store(0x3fff, static_cast<BYTE>(i));
        ASSERT_LE(vicii.num_idle_3fff, VICII_IDLE_3FFF_MAX) << "store " << i;
    }
    EXPECT_EQ(mem_ram[0x3fff], STORES - 1);
    ASSERT_EQ(vicii.num_idle_3fff, VICII_IDLE_3FFF_MAX);
    EXPECT_EQ(vicii.idle_3fff[0].value, STORES - VICII_IDLE_3FFF_MAX);
    EXPECT_EQ(vicii.idle_3fff[VICII_IDLE_3FFF_MAX - 1].value, STORES - 1);
    EXPECT_EQ(vicii.idle_3fff[VICII_IDLE_3FFF_MAX - 1].cycle, vicii_testbed_clk(105, 51));
    EXPECT_TRUE(log.contains("Too many writes to $3FFF in one line; oldest dropped."))
        << log.text();
    // The DMA check of the line hands the records on and starts the next line empty.
    vicii_testbed_run_until(vicii_testbed_clk(105, 55));
    EXPECT_EQ(vicii.num_idle_3fff_old, VICII_IDLE_3FFF_MAX);
    EXPECT_EQ(vicii.num_idle_3fff, 0u);
}

} // namespace
