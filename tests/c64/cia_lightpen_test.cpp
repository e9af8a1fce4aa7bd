// The light pen input from CIA 1: a key held in column 4 and a falling edge on PB4, on
// the running machine (the VIC-II latches the pen position only when it is running).

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "c64/c64.h"
#include "c64/c64cia.h"
#include "keyboard.h"
#include "machine_testenv.h"
#include "maincpu.h"
#include "vicii/viciitypes.h"

namespace {

class CiaLightPenTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static machine_testenv_dir_t dir;
        // SEI; JMP $E001
        dir.write_system_files(machine_testenv_kernal_running({0x78, 0x4c, 0x01, 0xe0}));
        ASSERT_EQ(machine_testenv_start(dir.path, {}), 0);
        machine_testenv_run(1000);
    }
    static void TearDownTestSuite() { machine_testenv_shutdown(); }
    void SetUp() override {
        keyboard_clear_keymatrix();
        keyboard_latch_matrix(0);
    }
    static void store(WORD addr, BYTE v) {
        maincpu_clk += 4;
        cia1_store(addr, v);
    }
    static void hold_key(int row, int col) {
        keyboard_set_latch_keyarr(row, col, 1);
        keyboard_latch_matrix(0);
    }
};

TEST_F(CiaLightPenTest, KeyInColumn4TriggersTheLightPenOnceWhenItGoesDown) {
    vicii.light_pen.triggered = 0;
    hold_key(2, 4);
    EXPECT_EQ(vicii.light_pen.triggered, 1);
    // Still held at the next latch: no new edge.
    vicii.light_pen.triggered = 0;
    keyboard_latch_matrix(0);
    EXPECT_EQ(vicii.light_pen.triggered, 0);
    // Released, then pressed again: a new edge.
    keyboard_set_latch_keyarr(2, 4, 0);
    keyboard_latch_matrix(0);
    EXPECT_EQ(vicii.light_pen.triggered, 0);
    hold_key(5, 4);
    EXPECT_EQ(vicii.light_pen.triggered, 1);
    // A key in another column does nothing.
    keyboard_clear_keymatrix();
    keyboard_latch_matrix(0);
    vicii.light_pen.triggered = 0;
    hold_key(2, 3);
    EXPECT_EQ(vicii.light_pen.triggered, 0);
}

TEST_F(CiaLightPenTest, PortBBit4FallingEdgeTriggersTheLightPen) {
    store(0xdc03, 0x10);
    store(0xdc01, 0x10);
    vicii.light_pen.triggered = 0;
    store(0xdc01, 0x00);
    EXPECT_EQ(vicii.light_pen.triggered, 1);
    vicii.light_pen.triggered = 0;
    store(0xdc01, 0x10);
    EXPECT_EQ(vicii.light_pen.triggered, 0);
}

} // namespace
