// VIC-II register reads and writes: unused bits, mirrors, the collision registers,
// interrupt acknowledge by read-modify-write, the raster compare and the phi1 bus.
#include <gtest/gtest.h>

#include <ostream>

#include "interrupt.h"
#include "maincpu.h"
#include "mem.h"
#include "resources.h"
#include "vicii_testbed.h"

namespace {

constexpr CLOCK T = 20 * 63 + 20; // line 20, cycle 20: no bad line, no sprite work

// The read field is the whole byte expected back, with bits the chip does not store reading as
// ones: $D020 keeps four bits, so a written $00 comes back as $F0.
struct readback_case {
    WORD addr;
    BYTE written;
    BYTE read;
};

// GoogleTest picks this overload by argument type when it describes a parameter. The address comes
// out in decimal, and int() keeps the written byte from being printed as a character.
void PrintTo(const readback_case &c, std::ostream *os) {
    *os << "register " << c.addr << " written " << int(c.written);
}

class RegisterReadbackTest : public ::testing::TestWithParam<readback_case> {};

TEST_P(RegisterReadbackTest, WriteThenReadAndPeek) {
    const readback_case &rc = GetParam();
    vicii_testbed_start(VICII_TEST_PAL);
    vicii_testbed_store(T, rc.addr, rc.written);
    EXPECT_EQ(vicii_testbed_read(T + 4, rc.addr), rc.read);
    // The peek must give the same byte as the CPU read, for unused bits and mirrored addresses
    // too.
    EXPECT_EQ(vicii_peek(rc.addr), rc.read);
}

INSTANTIATE_TEST_SUITE_P(
    UnusedBits, RegisterReadbackTest,
    ::testing::Values(readback_case{0xd016, 0x00, 0xc0}, readback_case{0xd018, 0x00, 0x01},
                      readback_case{0xd01a, 0x00, 0xf0}, readback_case{0xd020, 0x00, 0xf0},
                      readback_case{0xd02e, 0x07, 0xf7}, readback_case{0xd017, 0x5a, 0x5a},
                      readback_case{0xd000, 0x99, 0x99}, readback_case{0xd00f, 0x42, 0x42},
                      readback_case{0xd02f, 0x00, 0xff}, readback_case{0xd030, 0x00, 0xff},
                      readback_case{0xd03f, 0x12, 0xff},
                      // $D040 and $D3FF reach registers $00 and $3F.
                      readback_case{0xd040, 0x33, 0x33}, readback_case{0xd3ff, 0x00, 0xff}));

TEST(RegisterTest, MirrorsReachTheSameRegister) {
    vicii_testbed_start(VICII_TEST_PAL);
    // The low six address bits choose the register: $D040 & $3F is $00, and $D3E0 & $3F is $20,
    // the border colour, whose upper four bits read as ones.
    vicii_testbed_store(T, 0xd040, 0x77);
    EXPECT_EQ(vicii_testbed_read(T + 4, 0xd000), 0x77);
    vicii_testbed_store(T + 8, 0xd3e0, 0x05);
    EXPECT_EQ(vicii_testbed_read(T + 12, 0xd020), 0xf5);
}

TEST(RegisterTest, InterruptFlagsReadWithUnusedBitsSet) {
    vicii_testbed_start(VICII_TEST_PAL);
    // The compare line 0 of reset has matched at cycle 1: acknowledge it first.
    EXPECT_EQ(vicii_testbed_read(T - 4, 0xd019), 0x71);
    // A one written to a flag clears it, so $71 drops to $70, which is the unused bits alone.
    vicii_testbed_store(T - 2, 0xd019, 0x0f);
    EXPECT_EQ(vicii_testbed_read(T, 0xd019), 0x70);
    // Sets bit 3. Nothing is enabled in $D01A yet, so bit 7 stays clear and the read gives $78.
    vicii_irq_lightpen_set(maincpu_clk);
    EXPECT_EQ(vicii_testbed_read(T + 4, 0xd019), 0x78);
    // Enabled, the flag drives the IRQ line: bit 7.
    vicii_testbed_store(T + 8, 0xd01a, 0x08);
    EXPECT_EQ(vicii_testbed_read(T + 12, 0xd019), 0xf8);
    EXPECT_NE(maincpu_int_status->global_pending_int & IK_IRQ, 0u);
    // Clearing the one flag that is both set and enabled also drops bit 7 and releases the CPU's
    // IRQ line.
    vicii_testbed_store(T + 16, 0xd019, 0x08);
    EXPECT_EQ(vicii_testbed_read(T + 20, 0xd019), 0x70);
    EXPECT_EQ(maincpu_int_status->global_pending_int & IK_IRQ, 0u);
}

TEST(RegisterTest, CollisionRegisterClearedByReadNotByPeek) {
    vicii_testbed_start(VICII_TEST_PAL);
    // The latches are filled directly, so the test needs no overlapping sprites on the screen.
    vicii.sprite_sprite_collisions = 0x03;
    vicii.sprite_background_collisions = 0x10;
    EXPECT_EQ(vicii_peek(0xd01e), 0x03);
    EXPECT_EQ(vicii_peek(0xd01e), 0x03);
    EXPECT_EQ(vicii_testbed_read(T, 0xd01e), 0x03);
    EXPECT_EQ(vicii_testbed_read(T + 4, 0xd01e), 0x00);
    EXPECT_EQ(vicii_testbed_read(T + 8, 0xd01f), 0x10);
    EXPECT_EQ(vicii_testbed_read(T + 12, 0xd01f), 0x00);
}

TEST(RegisterTest, CollisionChecksOffReadZeroButMonitorSeesBits) {
    vicii_testbed_start(VICII_TEST_PAL);
    resources_set_value("VICIICheckSsColl", 0);
    vicii.sprite_sprite_collisions = 0x05;
    EXPECT_EQ(vicii_peek(0xd01e), 0x05);
    EXPECT_EQ(vicii_testbed_read(T, 0xd01e), 0x00);
    // The CPU read returned 0 because the check is off, yet it still emptied the latch, as this
    // peek shows.
    EXPECT_EQ(vicii_peek(0xd01e), 0x00);
    // Switches the check on again so that the setting does not outlast this test.
    resources_set_value("VICIICheckSsColl", 1);
}

TEST(RegisterTest, IncOfInterruptFlagsAcknowledgesExactlyWhatItRead) {
    vicii_testbed_start(VICII_TEST_PAL);
    vicii_testbed_store(T, 0xd01a, 0x0f);
    vicii_irq_raster_set(maincpu_clk);
    vicii_irq_lightpen_set(maincpu_clk);
    // INC $D019: read, write back the value read, write the value plus one.
    const BYTE read = vicii_testbed_read(T + 4, 0xd019);
    EXPECT_EQ(read & 0x0f, 0x09);
    vicii_irq_sscoll_set(); // arrives between the read and the writes
    // With this flag set, one store call stands for both writes of INC. The read gave $F9, so the
    // first write clears bits 0 and 3, and the second, $FA, clears bits 1 and 3. Bit 2, which
    // arrived in between, is in neither value and survives.
    maincpu_rmw_flag = 1;
    vicii_testbed_store(T + 6, 0xd019, static_cast<BYTE>(read + 1));
    maincpu_rmw_flag = 0;
    EXPECT_EQ(vicii.irq_status & 0x0f, 0x04);
    EXPECT_EQ(vicii_testbed_read(T + 10, 0xd019), 0xf4);
}

TEST(RegisterTest, RasterCompareOnTheCurrentLineFiresAtOnceAndOnlyOnce) {
    vicii_testbed_start(VICII_TEST_PAL);
    vicii_testbed_store(T, 0xd01a, 0x01);
    vicii_testbed_store(T + 4, 0xd012, 20);
    EXPECT_EQ(vicii.irq_status & 0x01, 0x01);
    vicii_testbed_store(T + 8, 0xd019, 0x01);
    EXPECT_EQ(vicii.irq_status & 0x01, 0x00);
    // Storing the compare line that is already set is not a new match, so the flag acknowledged
    // above stays clear.
    vicii_testbed_store(T + 12, 0xd012, 20);
    EXPECT_EQ(vicii.irq_status & 0x01, 0x00);
}

TEST(RegisterTest, RasterCompareFiresAtItsLineAndLineZeroOneCycleLate) {
    vicii_testbed_start(VICII_TEST_PAL);
    vicii_testbed_store(T - 4, 0xd019, 0x0f);
    vicii_testbed_store(T, 0xd012, 100);
    vicii_testbed_run_until(vicii_testbed_clk(100, 0) - 1);
    EXPECT_EQ(vicii.irq_status & 0x01, 0x00);
    vicii_testbed_run_until(vicii_testbed_clk(100, 0));
    EXPECT_EQ(vicii.irq_status & 0x01, 0x01);

    vicii_testbed_store(vicii_testbed_clk(101, 5), 0xd019, 0x01);
    vicii_testbed_store(vicii_testbed_clk(101, 9), 0xd012, 0);
    vicii_testbed_run_until(312 * 63);
    EXPECT_EQ(vicii.irq_status & 0x01, 0x00);
    vicii_testbed_run_until(312 * 63 + 1);
    EXPECT_EQ(vicii.irq_status & 0x01, 0x01);
}

TEST(RegisterTest, CompareLinePastTheFrameNeverFires) {
    vicii_testbed_start(VICII_TEST_PAL);
    vicii_testbed_store(T - 4, 0xd019, 0x0f);
    vicii_testbed_store(T, 0xd012, 0x40);
    vicii_testbed_store(T + 4, 0xd011, 0x80); // line $140 = 320 >= 312
    // CLOCK_MAX means that no match is scheduled; the run over three frames then confirms it.
    EXPECT_EQ(vicii.raster_irq_clk, CLOCK_MAX);
    vicii_testbed_run_until(3 * 312 * 63);
    EXPECT_EQ(vicii.irq_status & 0x01, 0x00);
}

TEST(RegisterTest, IncOfRasterRegisterMatchesThroughItsFirstWrite) {
    vicii_testbed_start(VICII_TEST_PAL);
    vicii_testbed_store(T, 0xd01a, 0x01);
    vicii_testbed_store(T + 4, 0xd012, 200);
    // INC $D012 on line 20: the first write stores 20, the compare line of this line.
    const BYTE read = vicii_testbed_read(T + 10, 0xd012);
    // Reading $D012 gives the line being drawn, not the compare value 200 stored above.
    EXPECT_EQ(read, 20);
    maincpu_rmw_flag = 1;
    vicii_testbed_store(T + 12, 0xd012, static_cast<BYTE>(read + 1));
    maincpu_rmw_flag = 0;
    EXPECT_EQ(vicii.irq_status & 0x01, 0x01);
    // The second write of the INC is the one that lasts, so the compare line ends at 21.
    EXPECT_EQ(vicii.raster_irq_line, 21u);
}

TEST(RegisterTest, Phi1BusFollowsTheLineSchedule) {
    vicii_testbed_start(VICII_TEST_PAL);
    vicii_testbed_store(T, 0xd018, 0x10); // matrix at $0400, sprite pointers at $07F8
    for (int n = 0; n < 8; n++) {
        mem_ram[0x07f8 + n] = static_cast<BYTE>(0xa0 + n);
    }
    mem_ram[0x3fff] = 0x5c;
    const CLOCK line = vicii_testbed_clk(30, 0);
    // The pointer of sprite n is on the bus at cycle 57 + 2n, wrapping after 62: sprite 2 at 61,
    // sprite 3 at 63, which is cycle 0, and sprite 7 at 71, which is cycle 8. The other cycles
    // listed show the idle byte from $3FFF.
    struct {
        unsigned int cycle;
        BYTE expected;
    } const cases[] = {
        {0, 0xa3}, {1, 0x5c}, {8, 0xa7}, {55, 0x5c}, {57, 0xa0}, {58, 0x5c}, {61, 0xa2},
    };
    // The table is in ascending order of cycles because the clock is run forward from one case to
    // the next.
    for (const auto &c : cases) {
        vicii_testbed_run_until(line + c.cycle);
        EXPECT_EQ(vicii_read_phi1(), c.expected) << "cycle " << c.cycle;
    }
    // Refresh of line 30, cycle 10: offset $3F00 + (255 - (150 & 255)).
    mem_ram[0x3f00 + 255 - 150] = 0x3a;
    vicii_testbed_run_until(vicii_testbed_clk(30, 10) + 312 * 63);
    EXPECT_EQ(vicii_read_phi1(), 0x3a);
}

} // namespace
