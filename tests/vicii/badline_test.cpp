// VIC-II bus steals: bad lines at cycle 11, sprite DMA groups, bad lines made in the
// middle of a line by a $D011 write, and the sprite DMA table.
#include <gtest/gtest.h>

#include <ostream>

#include "maincpu.h"
#include "mem.h"
#include "vicii_testbed.h"

namespace {

// Cycles the main clock jumped past target while the alarms up to target ran.
CLOCK stolen_at(CLOCK target) {
    vicii_testbed_run_until(target - 1);
    vicii_testbed_run_until(target);
    return maincpu_clk - target;
}

TEST(BadLineTest, BadLineStealsFortyThreeCycles) {
    vicii_testbed_start(VICII_TEST_PAL);
    vicii_testbed_text_screen();
    vicii_testbed_next_frame(); // y-scroll 3: lines 51, 59, ... are bad
    for (int i = 0; i < 40; i++) {
        mem_ram[0x0400 + i] = static_cast<BYTE>(i + 1);
        mem_color_ram[i] = static_cast<BYTE>(i & 15);
    }
    EXPECT_EQ(stolen_at(vicii_testbed_clk(50, 11)), 0u);
    EXPECT_EQ(stolen_at(vicii_testbed_clk(51, 11)), 43u);
    EXPECT_EQ(vicii.bad_line, 1);
    EXPECT_EQ(vicii.vbuf[0], 1);
    EXPECT_EQ(vicii.vbuf[39], 40);
    EXPECT_EQ(vicii.cbuf[17], 1);
    EXPECT_EQ(stolen_at(vicii_testbed_clk(52, 11)), 0u);
    EXPECT_EQ(stolen_at(vicii_testbed_clk(59, 11)), 43u);
}

TEST(BadLineTest, StoreOverlappingTheCheckDelaysTheSteal) {
    vicii_testbed_start(VICII_TEST_PAL);
    vicii_testbed_text_screen();
    vicii_testbed_next_frame();
    // An STA abs ($8D, one write cycle) that ended one cycle after the check: the
    // write cycle cannot be stolen, so the steal starts one cycle later.
    vicii_testbed_run_until(vicii_testbed_clk(51, 10));
    last_opcode_info = 0x8d;
    maincpu_clk = vicii_testbed_clk(51, 12);
    vicii_testbed_run_until(maincpu_clk);
    EXPECT_EQ(maincpu_clk, vicii_testbed_clk(51, 12) + 42);
    last_opcode_info = 0xea;
}

struct sprite_steal_case {
    BYTE enable;
    std::vector<std::pair<unsigned int, CLOCK>> steals; // cycle, cycles stolen
};

void PrintTo(const sprite_steal_case &c, std::ostream *os) {
    *os << "sprites " << int(c.enable);
}

class SpriteStealTest : public ::testing::TestWithParam<sprite_steal_case> {};

TEST_P(SpriteStealTest, StealsPerGroup) {
    const sprite_steal_case &sc = GetParam();
    vicii_testbed_start(VICII_TEST_PAL);
    vicii_testbed_text_screen();
    vicii_testbed_next_frame();
    for (int n = 0; n < 8; n++) {
        vicii_testbed_store(vicii_testbed_clk(20, 20 + 4 * n), static_cast<WORD>(0xd001 + 2 * n),
                            100);
    }
    vicii_testbed_store(vicii_testbed_clk(21, 20), 0xd015, sc.enable);
    // Line 100 is no bad line; its DMA check at cycle 54 starts the sprites.
    CLOCK total = 0;
    for (const auto &st : sc.steals) {
        EXPECT_EQ(stolen_at(vicii_testbed_clk(100, st.first)), st.second) << "cycle " << st.first;
        total += st.second;
    }
    // The next line steals the same again (the sprites stay displayed).
    for (const auto &st : sc.steals) {
        EXPECT_EQ(stolen_at(vicii_testbed_clk(101, st.first)), st.second);
    }
    (void)total;
}

INSTANTIATE_TEST_SUITE_P(Groups, SpriteStealTest,
                         ::testing::Values(sprite_steal_case{0x01, {{54, 5}}},
                                           sprite_steal_case{0x05, {{54, 9}}},
                                           sprite_steal_case{0x09, {{54, 5}, {60, 5}}},
                                           // three groups; the last one in the next line
                                           sprite_steal_case{0x49, {{54, 5}, {60, 5}, {66, 5}}},
                                           // sprite 7 alone: cycle 5 of the next line
                                           sprite_steal_case{0x80, {{68, 5}}},
                                           sprite_steal_case{0xff, {{54, 19}}}));

TEST(BadLineTest, SpriteDmaTableRows) {
    struct row_case {
        unsigned int mask;
        std::vector<vicii_sprites_fetch_t> groups;
    } const cases[] = {
        {0x00, {}},
        {0x01, {{0, 5, 0, 0}}},
        {0x05, {{0, 9, 0, 2}}},
        {0x09, {{0, 5, 0, 0}, {6, 5, 3, 3}}},
        {0x49, {{0, 5, 0, 0}, {6, 5, 3, 3}, {12, 5, 6, 6}}},
        {0xff, {{0, 19, 0, 7}}},
        {0x80, {{14, 5, 7, 7}}},
        {0xa4, {{4, 5, 2, 2}, {10, 9, 5, 7}}},
    };
    for (const auto &rc : cases) {
        const auto &row = vicii_sprites_fetch_table[rc.mask];
        size_t i = 0;
        for (; i < rc.groups.size(); i++) {
            EXPECT_EQ(row[i].cycle, rc.groups[i].cycle) << "mask " << rc.mask;
            EXPECT_EQ(row[i].num, rc.groups[i].num) << "mask " << rc.mask;
            EXPECT_EQ(row[i].first, rc.groups[i].first) << "mask " << rc.mask;
            EXPECT_EQ(row[i].last, rc.groups[i].last) << "mask " << rc.mask;
        }
        EXPECT_EQ(row[i].cycle, -1) << "mask " << rc.mask;
        EXPECT_EQ(row[i].num, -1) << "mask " << rc.mask;
        // Entries after the end are zero.
        for (size_t j = i + 1; j < 4; j++) {
            EXPECT_EQ(row[j].cycle, 0) << "mask " << rc.mask << " entry " << j;
            EXPECT_EQ(row[j].num, 0) << "mask " << rc.mask << " entry " << j;
            EXPECT_EQ(row[j].first, 0u) << "mask " << rc.mask << " entry " << j;
            EXPECT_EQ(row[j].last, 0u) << "mask " << rc.mask << " entry " << j;
        }
    }
}

TEST(BadLineTest, D011WriteAtCycle20MakesALateBadLine) {
    vicii_testbed_start(VICII_TEST_PAL);
    vicii_testbed_text_screen();
    vicii_testbed_next_frame();
    for (int i = 0; i < 40; i++) {
        mem_ram[0x0400 + i] = static_cast<BYTE>(0x40 + i);
    }
    reg_pc = 0x1234;
    mem_ram[0x1234] = 0xab;
    vicii_testbed_run_until(vicii_testbed_clk(52, 19)); // display state after line 51
    ASSERT_EQ(vicii.idle_state, 0);
    std::fill(vicii.vbuf, vicii.vbuf + 40, 0x11);
    vicii_testbed_store(vicii_testbed_clk(52, 20), 0xd011, 0x1c); // 52 & 7 = 4
    EXPECT_EQ(maincpu_clk, vicii_testbed_clk(52, 20) + 34);
    EXPECT_EQ(vicii.vbuf[5], 0x11); // earlier columns keep the row's data
    for (int k = 6; k <= 8; k++) {
        EXPECT_EQ(vicii.vbuf[k], 0xff) << k;
        EXPECT_EQ(vicii.cbuf[k], 0x0b) << k;
    }
    EXPECT_EQ(vicii.vbuf[9], 0x49);
    EXPECT_EQ(vicii.vbuf[39], 0x67);
    EXPECT_EQ(vicii.buf_offset, 0);
    reg_pc = 0;
}

TEST(BadLineTest, D011WriteBeforeCycle11CancelsTheBadLine) {
    vicii_testbed_start(VICII_TEST_PAL);
    vicii_testbed_text_screen();
    vicii_testbed_next_frame(); // y-scroll 3: line 51 is bad
    // y-scroll 4 from cycle 10 of line 51: no longer bad at the check; line 52 is.
    vicii_testbed_store(vicii_testbed_clk(51, 10), 0xd011, 0x1c);
    EXPECT_EQ(stolen_at(vicii_testbed_clk(51, 11)), 0u);
    EXPECT_EQ(stolen_at(vicii_testbed_clk(52, 11)), 43u);
}

TEST(BadLineTest, D011WriteAtCycle12MakesALateBadLineWithOneFFColumn) {
    vicii_testbed_start(VICII_TEST_PAL);
    vicii_testbed_text_screen();
    vicii_testbed_next_frame();
    for (int i = 0; i < 40; i++) {
        mem_ram[0x0400 + i] = static_cast<BYTE>(0x40 + i);
    }
    reg_pc = 0x1234;
    mem_ram[0x1234] = 0xab;
    vicii_testbed_run_until(vicii_testbed_clk(52, 11)); // display state after line 51
    ASSERT_EQ(vicii.idle_state, 0);
    std::fill(vicii.vbuf, vicii.vbuf + 40, 0x11);
    vicii_testbed_store(vicii_testbed_clk(52, 12), 0xd011, 0x1c); // 52 & 7 = 4
    EXPECT_EQ(maincpu_clk, vicii_testbed_clk(52, 12) + 42);
    // The CPU still had the bus for the first matrix fetch: $FF, with the colour
    // nibble of the byte at its program counter.
    EXPECT_EQ(vicii.vbuf[0], 0xff);
    EXPECT_EQ(vicii.cbuf[0], 0x0b);
    EXPECT_EQ(vicii.vbuf[1], 0x41);
    EXPECT_EQ(vicii.vbuf[39], 0x67);
    reg_pc = 0;
}

TEST(BadLineTest, LateBadLineOutOfIdleStateShiftsTheRow) {
    vicii_testbed_start(VICII_TEST_PAL);
    vicii_testbed_text_screen();
    vicii_testbed_next_frame();
    vicii_testbed_run_until(vicii_testbed_clk(50, 19)); // idle since the top border
    ASSERT_EQ(vicii.idle_state, 1);
    vicii_testbed_store(vicii_testbed_clk(50, 20), 0xd011, 0x1a); // 50 & 7 = 2
    EXPECT_EQ(maincpu_clk, vicii_testbed_clk(50, 20) + 34);
    EXPECT_EQ(vicii.buf_offset, 6);
    EXPECT_EQ(vicii.mem_counter_inc, 34);
    vicii_testbed_run_until(vicii_testbed_clk(51, 1));
    EXPECT_EQ(vicii.mem_counter, 34);
    EXPECT_EQ(vicii.idle_state, 0);
}

TEST(BadLineTest, BadLineMadeAtCycle58GivesDisplayStateNextLine) {
    vicii_testbed_start(VICII_TEST_PAL);
    vicii_testbed_text_screen();
    vicii_testbed_next_frame();
    vicii_testbed_run_until(vicii_testbed_clk(50, 57));
    ASSERT_EQ(vicii.idle_state, 1);
    vicii_testbed_store(vicii_testbed_clk(50, 58), 0xd011, 0x1a);
    EXPECT_EQ(maincpu_clk, vicii_testbed_clk(50, 58)); // nothing stolen
    EXPECT_EQ(vicii.force_display_state, 1);
    vicii_testbed_run_until(vicii_testbed_clk(51, 1));
    EXPECT_EQ(vicii.idle_state, 0);
}

} // namespace
