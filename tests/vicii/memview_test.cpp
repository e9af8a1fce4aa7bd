// VIC-II memory view: where $D018 and the bank put the matrix and the character
// generator (with the character ROM and the Ultimax ROMH showing through), when a
// pointer or mode change takes hold within a line, and the line cache's compare.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

#include "c64/c64memrom.h"
#include "c64/cart/c64cartmem.h"
#include "maincpu.h"
#include "mem.h"
#include "raster/raster.h"
#include "vicii_testbed.h"

namespace {

struct view_case {
    int bank;
    BYTE d018;
    long screen; // offset into RAM, or into the character ROM when in_rom
    bool screen_in_rom;
    long chargen;
    bool chargen_in_rom;
};

void PrintTo(const view_case &c, std::ostream *os) {
    *os << "bank " << c.bank << " D018 " << int(c.d018);
}

class MemoryViewTest : public ::testing::TestWithParam<view_case> {};

TEST_P(MemoryViewTest, PointersOfBankAndD018) {
    const view_case &vc = GetParam();
    vicii_testbed_start(VICII_TEST_PAL);
    vicii_set_vbank(vc.bank);
    vicii_store(0xd018, vc.d018);
    BYTE *screen_base = vc.screen_in_rom ? mem_chargen_rom_ptr : mem_ram;
    BYTE *chargen_base = vc.chargen_in_rom ? mem_chargen_rom_ptr : mem_ram;
    EXPECT_EQ(vicii.screen_ptr, screen_base + vc.screen);
    EXPECT_EQ(vicii.screen_base_phi1, screen_base + vc.screen);
    EXPECT_EQ(vicii.chargen_ptr, chargen_base + vc.chargen);
}

INSTANTIATE_TEST_SUITE_P(
    Banks, MemoryViewTest,
    ::testing::Values(
        // The Kernal's default: matrix $0400 in RAM, characters from the ROM's first 2 KB.
        view_case{0, 0x14, 0x0400, false, 0x0000, true},
        view_case{0, 0x16, 0x0400, false, 0x0800, true},
        view_case{0, 0x18, 0x0400, false, 0x2000, false},
        // A matrix inside the ROM area reads the ROM's 1 KB block.
        view_case{0, 0x54, 0x0400, true, 0x0000, true},
        // Bank 1 never shows the ROM.
        view_case{1, 0x14, 0x4400, false, 0x5000, false},
        // Bank 2 shows it at $9000-$9FFF.
        view_case{2, 0x14, 0x8400, false, 0x0000, true},
        view_case{3, 0x14, 0xc400, false, 0xd000, false}));

TEST(MemoryViewTest, UltimaxPhi1ShowsRomhAboveBankOffset3000) {
    vicii_testbed_start(VICII_TEST_PAL);
    cart_ultimax_phi1 = 1;
    cart_ultimax_phi2 = 1;
    vicii_store(0xd018, 0xc4); // matrix at $3000, characters at $1000
    EXPECT_EQ(vicii.screen_base_phi1, vicii_romh_high_half() + 0x000);
    EXPECT_EQ(vicii.screen_ptr, vicii_romh_high_half() + 0x000);
    EXPECT_EQ(vicii.chargen_ptr, mem_ram + 0x1000); // no character ROM in Ultimax
    vicii_store(0xd018, 0xbe);                      // matrix $2C00 in RAM, chars $3800
    EXPECT_EQ(vicii.screen_ptr, mem_ram + 0x2c00);
    EXPECT_EQ(vicii.chargen_ptr, vicii_romh_high_half() + 0x800);
    cart_ultimax_phi1 = 0;
    cart_ultimax_phi2 = 0;
    vicii_store(0xd018, 0x14);
}

struct timing_case {
    unsigned int cycle;
    int first_new_column; // -1: from the next line
};

void PrintTo(const timing_case &c, std::ostream *os) {
    *os << "cycle " << c.cycle;
}

class PointerTimingTest : public ::testing::TestWithParam<timing_case> {};

TEST_P(PointerTimingTest, D018WriteTakesHoldAtItsColumn) {
    vicii_testbed_start(VICII_TEST_PAL);
    std::memset(mem_ram + 0x0400, 0x20, 1000);
    std::memset(mem_color_ram, 1, 1000);
    std::memset(mem_ram + 0x2800 + 0x20 * 8, 0xff, 8);
    vicii_testbed_text_screen();
    vicii_store(0xd021, 6);
    vicii_testbed_next_frame();
    vicii_testbed_store(vicii_testbed_clk(100, GetParam().cycle), 0xd018, 0x1a);
    vicii_testbed_run_until(vicii_testbed_clk(101, 1));
    for (int c = 0; c < 40; c++) {
        const bool is_new = GetParam().first_new_column >= 0 && c >= GetParam().first_new_column;
        EXPECT_EQ(vicii_testbed_pixel(100, 32 + 8 * c), is_new ? 1 : 6) << "column " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Cycles, PointerTimingTest,
                         ::testing::Values(timing_case{15, 0}, timing_case{16, 1},
                                           timing_case{40, 25}, timing_case{54, 39},
                                           timing_case{55, -1}));

TEST(MemoryViewTest, MulticolourSwitchTakesHoldOneColumnEarlier) {
    // Multicolour characters (colour bit 3) show pair 01 as $D022 instead of the
    // hires pixels; a switch at cycle 20 that toggles MCM acts from column 4.
    vicii_testbed_start(VICII_TEST_PAL);
    std::memset(mem_ram + 0x0400, 0x20, 1000);
    std::memset(mem_color_ram, 0x09, 1000);
    std::memset(mem_ram + 0x2000 + 0x20 * 8, 0x55, 8);
    vicii_testbed_text_screen();
    vicii_store(0xd021, 6);
    vicii_store(0xd022, 7);
    vicii_testbed_next_frame();
    vicii_testbed_store(vicii_testbed_clk(100, 20), 0xd016, 0x18);
    vicii_testbed_run_until(vicii_testbed_clk(101, 1));
    EXPECT_EQ(vicii_testbed_pixel(100, 32 + 8 * 3), 6);     // hires: 0 bit, background
    EXPECT_EQ(vicii_testbed_pixel(100, 32 + 8 * 3 + 1), 9); // hires: 1 bit, colour RAM
    EXPECT_EQ(vicii_testbed_pixel(100, 32 + 8 * 4), 7);     // multicolour pair 01
    EXPECT_EQ(vicii_testbed_pixel(100, 32 + 8 * 4 + 1), 7);
}

TEST(MemoryViewTest, SameModeAgainQueuesNothing) {
    vicii_testbed_start(VICII_TEST_PAL);
    vicii_testbed_text_screen();
    vicii_testbed_run_until(vicii_testbed_clk(100, 30));
    const unsigned int fg = vicii.raster.changes->foreground->count;
    const unsigned int bg = vicii.raster.changes->background->count;
    vicii_store(0xd011, 0x1b);
    vicii_store(0xd016, 0x08);
    EXPECT_EQ(vicii.raster.changes->foreground->count, fg);
    EXPECT_EQ(vicii.raster.changes->background->count, bg);
}

TEST(LineCacheTest, OneColourChangeReportsOneColumn) {
    vicii_testbed_start(VICII_TEST_PAL);
    std::memset(mem_ram + 0x0400, 0x20, 1000);
    vicii_testbed_text_screen();
    vicii_testbed_next_frame();
    vicii_testbed_run_until(vicii_testbed_clk(60, 20)); // after the bad line of row 1
    raster_cache_t entry;
    std::memset(&entry, 0, sizeof entry);
    BYTE msk[256] = {};
    entry.gfx_msk = msk;
    const raster_modes_def_t &text = vicii.raster.modes->modes[0];
    unsigned int xs = 0;
    unsigned int xe = 39;
    ASSERT_NE(text.fill_cache(&entry, &xs, &xe, 1), 0);
    EXPECT_EQ(xs, 0u);
    EXPECT_EQ(xe, 39u);

    xs = 40;
    xe = 0;
    EXPECT_EQ(text.fill_cache(&entry, &xs, &xe, 0), 0);
    vicii.cbuf[17] = 5;
    EXPECT_NE(text.fill_cache(&entry, &xs, &xe, 0), 0);
    EXPECT_EQ(xs, 17u);
    EXPECT_EQ(xe, 17u);

    // A new background colour or character generator refills the whole line.
    xs = 40;
    xe = 0;
    vicii.raster.background_color = 3;
    EXPECT_NE(text.fill_cache(&entry, &xs, &xe, 0), 0);
    EXPECT_EQ(xs, 0u);
    EXPECT_EQ(xe, 39u);
    xs = 40;
    xe = 0;
    vicii.chargen_ptr = mem_chargen_rom;
    EXPECT_NE(text.fill_cache(&entry, &xs, &xe, 0), 0);
    EXPECT_EQ(xs, 0u);
    EXPECT_EQ(xe, 39u);
}

// Rows from the character ROM: a new character with the same row bytes changes nothing,
// a write into the ROM (the monitor's) or another row of the glyphs is seen.
TEST(LineCacheTest, RomRowsFollowTheMatrixTheRowAndTheRomContents) {
    vicii_testbed_start(VICII_TEST_PAL);
    std::memset(mem_ram + 0x0400, 0x20, 1000);
    vicii_testbed_text_screen();
    vicii_testbed_next_frame();
    vicii_testbed_run_until(vicii_testbed_clk(60, 20));
    raster_cache_t entry;
    std::memset(&entry, 0, sizeof entry);
    BYTE msk[256] = {};
    entry.gfx_msk = msk;
    const raster_modes_def_t &text = vicii.raster.modes->modes[0];
    vicii.chargen_ptr = mem_chargen_rom;
    const unsigned int y = vicii.raster.ycounter;
    unsigned int xs = 0;
    unsigned int xe = 39;
    ASSERT_NE(text.fill_cache(&entry, &xs, &xe, 1), 0);

    xs = 40;
    xe = 0;
    vicii.vbuf[5] = 0x41; // a glyph as empty as the space
    EXPECT_EQ(text.fill_cache(&entry, &xs, &xe, 0), 0);
    c64memrom_rom64_store(static_cast<WORD>(0xd000 + 0x41 * 8 + y), 0xff);
    EXPECT_NE(text.fill_cache(&entry, &xs, &xe, 0), 0);
    EXPECT_EQ(xs, 5u);
    EXPECT_EQ(xe, 5u);
    EXPECT_EQ(entry.foreground_data[5], 0xff);

    xs = 40;
    xe = 0;
    EXPECT_EQ(text.fill_cache(&entry, &xs, &xe, 0), 0);
    c64memrom_rom64_store(static_cast<WORD>(0xd000 + 0x20 * 8 + ((y + 1) & 7)), 0x81);
    vicii.raster.ycounter = (y + 1) & 7;
    EXPECT_NE(text.fill_cache(&entry, &xs, &xe, 0), 0);
    EXPECT_EQ(xs, 0u);
    EXPECT_EQ(xe, 39u);
    EXPECT_EQ(entry.foreground_data[0], 0x81);
    EXPECT_EQ(entry.foreground_data[5], 0x00);
    vicii.raster.ycounter = y;
}

} // namespace
