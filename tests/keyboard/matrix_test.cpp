// The keyboard matrix: bounds of the pending matrix, the random latch delay that joins
// presses, shift handling of mapped keys, and the "KEYBOARD" snapshot module.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "c64io_testenv.h"
#include "keyboard.h"
#include "resources.h"
#include "snapshot.h"

using c64io_test::scratch_dir;

namespace {

class MatrixTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        c64io_test::ensure_maincpu_contexts();
        resources_init("C64");
        keyboard_init();
    }
    static void TearDownTestSuite() {
        keyboard_shutdown();
        resources_shutdown();
        log_close_all();
    }
    void SetUp() override {
        keyboard_set_keyname_functions(c64io_test::test_keyname_to_keynum,
                                       c64io_test::test_keynum_to_keyname);
        maincpu_clk = 1000;
        keyboard_key_clear();
        c64io_test::run_alarms_until(CLOCK_MAX - 1);
        const std::string map =
            dir.write("m.zbd", "!CLEAR\n!LSHIFT 1 7\n!RSHIFT 6 4\n!VSHIFT LSHIFT\n"
                               "a 1 2 0\ns 1 5 0\nk1 7 1 1\nk2 7 2 4\nk3 0 1 16\n");
        ASSERT_EQ(keyboard_parse_keymap(map.c_str()), 0);
    }
    void TearDown() override { keyboard_set_keyname_functions(nullptr, nullptr); }

    scratch_dir dir;
};

TEST_F(MatrixTest, PendingMatrixRefusesPositionsOutsideIt) {
    const int cases[][2] = {{-1, 0}, {0, -1}, {16, 0}, {0, 8}, {1000, 1000}};
    for (const auto &c : cases) {
        EXPECT_EQ(keyboard_set_latch_keyarr(c[0], c[1], 1), -1) << c[0] << "/" << c[1];
    }
    EXPECT_EQ(keyboard_set_latch_keyarr(15, 7, 1), 0);
    EXPECT_EQ(latch_keyarr[15], 0x80);
    EXPECT_EQ(latch_rev_keyarr[7], 0x8000);
    EXPECT_EQ(keyboard_set_latch_keyarr(15, 7, 0), 0);
    EXPECT_EQ(latch_keyarr[15], 0);
}

// Two presses 100 cycles apart become visible together, at the second press's clock plus
// its own random delay.
TEST_F(MatrixTest, PressesBeforeTheLatchAreLatchedTogether) {
    srand(4242);
    rand();
    const CLOCK delay2 = static_cast<CLOCK>(rand()) & 0x3fff;
    srand(4242);

    maincpu_clk = 5000;
    keyboard_key_pressed(1001); // a: row 1, column 2
    maincpu_clk = 5100;
    keyboard_key_pressed(1002); // s: row 1, column 5
    EXPECT_EQ(keyarr[1], 0);
    EXPECT_EQ(latch_keyarr[1], (1 << 2) | (1 << 5));
    ASSERT_EQ(maincpu_alarm_context->next_pending_alarm_clk, 5100 + delay2);

    c64io_test::run_alarms_until(5100 + delay2 - 1);
    EXPECT_EQ(keyarr[1], 0);
    c64io_test::run_alarms_until(5100 + delay2);
    EXPECT_EQ(keyarr[1], (1 << 2) | (1 << 5));
    EXPECT_EQ(rev_keyarr[2], 1 << 1);
    EXPECT_EQ(rev_keyarr[5], 1 << 1);
}

// A press let go before its latch is latched all the same, and every latched state stays
// 20,000 cycles (more than a whole Kernal scan) before the next one.
TEST_F(MatrixTest, APressLetGoBeforeItsLatchStaysLatchedForAWholeScan) {
    maincpu_clk = 5000;
    keyboard_key_pressed(1001); // a: row 1, column 2
    keyboard_key_released(1001);
    EXPECT_EQ(latch_keyarr[1], 0);
    const CLOCK first = maincpu_alarm_context->next_pending_alarm_clk;
    ASSERT_LE(first, CLOCK{5000 + 0x3fff});
    maincpu_clk = first;
    c64io_test::run_alarms_until(first);
    EXPECT_EQ(keyarr[1], 1 << 2);
    ASSERT_EQ(maincpu_alarm_context->next_pending_alarm_clk, first + 20000);
    // A press of another key in the meantime waits as well; the two changes come together.
    maincpu_clk = first + 100;
    keyboard_key_pressed(1002); // s: row 1, column 5
    EXPECT_EQ(maincpu_alarm_context->next_pending_alarm_clk, first + 20000);
    maincpu_clk = first + 19999;
    c64io_test::run_alarms_until(first + 19999);
    EXPECT_EQ(keyarr[1], 1 << 2);
    maincpu_clk = first + 20000;
    c64io_test::run_alarms_until(first + 20000);
    EXPECT_EQ(keyarr[1], 1 << 5);
    EXPECT_EQ(rev_keyarr[2], 0);
    EXPECT_EQ(rev_keyarr[5], 1 << 1);
    // Three taps of one key at one moment are three presses, each latched on its own (the
    // release of s joins the first).
    keyboard_key_released(1002);
    for (int i = 0; i < 3; i++) {
        keyboard_key_pressed(1001);
        keyboard_key_released(1001);
    }
    std::vector<int> seen;
    for (int i = 0; i < 8 && maincpu_alarm_context->next_pending_alarm_clk != CLOCK_MAX; i++) {
        const CLOCK at = maincpu_alarm_context->next_pending_alarm_clk;
        maincpu_clk = at;
        c64io_test::run_alarms_until(at);
        seen.push_back(keyarr[1]);
    }
    EXPECT_EQ(seen, (std::vector<int>{1 << 2, 0, 1 << 2, 0, 1 << 2, 0}));
}

TEST_F(MatrixTest, ShiftFlagsPressAndReleaseTheShiftPositions) {
    const int lshift = 1 << 7; // left shift at row 1, column 7
    const int rshift = 1 << 4; // right shift at row 6, column 4

    keyboard_key_pressed(1); // k1: virtual shift, left shift by !VSHIFT
    EXPECT_EQ(latch_keyarr[7], 1 << 1);
    EXPECT_EQ(latch_keyarr[1] & lshift, lshift);
    EXPECT_EQ(latch_keyarr[6] & rshift, 0);

    keyboard_key_pressed(2); // k2: right shift
    EXPECT_EQ(latch_keyarr[6] & rshift, rshift);

    keyboard_key_released(1);
    EXPECT_EQ(latch_keyarr[7], 1 << 2);
    EXPECT_EQ(latch_keyarr[1] & lshift, 0);
    EXPECT_EQ(latch_keyarr[6] & rshift, rshift);

    keyboard_key_pressed(3); // k3: deshifted key releases both shifts
    EXPECT_EQ(latch_keyarr[6] & rshift, 0);
    EXPECT_EQ(latch_keyarr[0], 1 << 1);

    keyboard_key_pressed(999); // unmapped: nothing changes
    EXPECT_EQ(latch_keyarr[0], 1 << 1);
}

TEST_F(MatrixTest, SnapshotModuleHoldsBothArraysIn96Bytes) {
    keyboard_set_latch_keyarr(1, 2, 1);
    keyboard_set_latch_keyarr(7, 4, 1);
    keyboard_set_latch_keyarr(15, 0, 1);
    keyboard_latch_matrix(0);
    int saved_rows[KBD_ROWS];
    int saved_cols[KBD_COLUMNS];
    memcpy(saved_rows, keyarr, sizeof(saved_rows));
    memcpy(saved_cols, rev_keyarr, sizeof(saved_cols));

    const std::string name = dir.file("k.zsn");
    snapshot_t *s = snapshot_create(name.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(keyboard_snapshot_write_module(s), 0);
    ASSERT_EQ(snapshot_close(s), 0);

    keyboard_clear_keymatrix();
    BYTE major, minor;
    s = snapshot_open(name.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_open(s, "KEYBOARD", &major, &minor);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(m->size, static_cast<DWORD>(SNAPSHOT_MODULE_HEADER_SIZE + 96));
    snapshot_module_close(m);
    ASSERT_EQ(keyboard_snapshot_read_module(s), 0);
    snapshot_close(s);
    EXPECT_EQ(memcmp(keyarr, saved_rows, sizeof(saved_rows)), 0);
    EXPECT_EQ(memcmp(rev_keyarr, saved_cols, sizeof(saved_cols)), 0);
    EXPECT_EQ(keyarr[1], 1 << 2);
    EXPECT_EQ(rev_keyarr[0], 1 << 15);
}

TEST_F(MatrixTest, SnapshotWithoutModuleReadsAsNoErrorAndShortModuleFails) {
    const std::string name = dir.file("none.zsn");
    snapshot_t *s = snapshot_create(name.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, "OTHER", 1, 0);
    ASSERT_NE(m, nullptr);
    snapshot_module_close(m);
    m = snapshot_module_create(s, "KEYBOARD", 1, 0);
    ASSERT_NE(m, nullptr);
    snapshot_module_write_dword(m, 5); // 4 bytes of the 96
    snapshot_module_close(m);
    snapshot_close(s);

    BYTE major, minor;
    s = snapshot_open(name.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(keyboard_snapshot_read_module(s), -1);
    snapshot_close(s);

    const std::string empty = dir.file("empty.zsn");
    s = snapshot_create(empty.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_close(s);
    s = snapshot_open(empty.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(keyboard_snapshot_read_module(s), 0);
    snapshot_close(s);
}

} // namespace
