// Joystick values and keyset joysticks: opposite directions, diagonals against held
// straight keys, centre, the port map, the latch, the snapshot module and the mouse port.

#include <gtest/gtest.h>

#include <cstring>

#include "arch/unix/joy.h"
#include "c64io_testenv.h"
#include "cmdline.h"
#include "joystick.h"
#include "keyboard.h"
#include "log.h"
#include "mouse.h"
#include "resources.h"
#include "snapshot.h"

namespace {

// Keyset 1: keys 100 + direction.
constexpr SDWORD KEY = 100;

// Drives the joystick code with simulated key events and checks the resulting port values.
// Directions are numbered like a numeric keypad: 8 up, 2 down, 4 left, 6 right, odd corners for
// diagonals, 5 for centre and 0 for fire. Key changes show at once in joystick_get_value_absolute,
// whereas joystick_value follows when an alarm fires. Since key tables, port map and values are
// globals, SetUp resets them before each test; the mouse test stands outside the fixture and does
// its own setup and shutdown.
class KeysetTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        c64io_test::ensure_maincpu_contexts();
        joystick_init();
    }
    static void TearDownTestSuite() { log_close_all(); }
    void SetUp() override {
        for (int d = 0; d < 10; d++) {
            joykeys[0][d].sym = KEY + d;
            // Keyset 2 gets -1 throughout, which matches none of the keys pressed here.
            joykeys[1][d].sym = -1;
        }
        joystick_port_map[0] = 1; // keyset 1 drives port 1
        joystick_port_map[1] = 0;
        joystick_joypad_clear();
        joystick_clear_all();
    }
    // A return of 1 means the keyset took the key, so a press that is ignored fails right here.
    static void press(int d) { EXPECT_EQ(joystick_check_set(KEY + d, 1), 1); }
    static void release(int d) { EXPECT_EQ(joystick_check_clr(KEY + d, 1), 1); }
    static BYTE port1() { return joystick_get_value_absolute(1); }
};

TEST_F(KeysetTest, UpThenDownLeavesOnlyDown) {
    press(8);
    EXPECT_EQ(port1(), JOYSTICK_UP);
    press(2);
    EXPECT_EQ(port1(), JOYSTICK_DOWN);
    // Down has replaced up, and letting go of it does not bring up back, although key 8 was never
    // released.
    release(2);
    EXPECT_EQ(port1(), 0);
}

// For held 8 and diagonal 9, the port goes from up to up and right; releasing 9 drops right but
// keeps up, because 8 still holds that line. The last row shows that fire is left alone too.
TEST_F(KeysetTest, DiagonalsKeepLinesOfHeldStraightKeys) {
    const struct {
        int held;
        int diagonal;
        BYTE after_release;
    } cases[] = {
        {8, 9, JOYSTICK_UP},   {6, 9, JOYSTICK_RIGHT}, {4, 7, JOYSTICK_LEFT},
        {8, 7, JOYSTICK_UP},   {2, 1, JOYSTICK_DOWN},  {4, 1, JOYSTICK_LEFT},
        {2, 3, JOYSTICK_DOWN}, {6, 3, JOYSTICK_RIGHT}, {0, 9, JOYSTICK_FIRE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "held " << c.held << " diagonal " << c.diagonal);
        // The framework runs SetUp once per test, not per row. Without this call the held key of
        // one row, which is never released, would leak into the next.
        SetUp();
        press(c.held);
        press(c.diagonal);
        release(c.diagonal);
        EXPECT_EQ(port1(), c.after_release);
    }
}

TEST_F(KeysetTest, CentreClearsThePortAndTheHeldKeys) {
    press(0);
    press(9);
    EXPECT_EQ(port1(), JOYSTICK_FIRE | JOYSTICK_UP | JOYSTICK_RIGHT);
    press(5);
    EXPECT_EQ(port1(), 0);
    // The held-key table must be emptied along with the port, or a later diagonal release would
    // still count 0 and 9 as held.
    for (int d = 0; d < 10; d++) {
        EXPECT_EQ(joypad_status[0][d], 0);
    }
}

TEST_F(KeysetTest, KeysetWithoutPortTakesNoKeys) {
    // Neither entry names keyset 1 now, so its keys are refused. The index is the port number
    // minus one, which is why setting entry 1 below moves the keys to port 2.
    joystick_port_map[0] = 2;
    joystick_port_map[1] = 3;
    EXPECT_EQ(joystick_check_set(KEY + 8, 1), 0);
    EXPECT_EQ(joystick_check_clr(KEY + 8, 1), 0);
    EXPECT_EQ(port1(), 0);
    // Keyset 1 on port 2 through the second entry.
    joystick_port_map[1] = 1;
    EXPECT_EQ(joystick_check_set(KEY + 8, 1), 1);
    EXPECT_EQ(joystick_get_value_absolute(2), JOYSTICK_UP);
    // A key not in the keyset.
    EXPECT_EQ(joystick_check_set(KEY + 20, 1), 0);
}

TEST_F(KeysetTest, ChangesReachThePortThroughTheLatch) {
    maincpu_clk = 2000;
    joystick_set_value_or(2, JOYSTICK_FIRE);
    EXPECT_EQ(joystick_value[2], 0);
    // The change waits for an alarm at most 0x3fff cycles ahead, so between clock 2000 and 18383.
    // Running alarms up to that clock copies the value into joystick_value.
    const CLOCK due = maincpu_alarm_context->next_pending_alarm_clk;
    EXPECT_GE(due, 2000u);
    EXPECT_LE(due, 2000u + 0x3fff);
    c64io_test::run_alarms_until(due);
    EXPECT_EQ(joystick_value[2], JOYSTICK_FIRE);
    // Out-of-range ports are ignored.
    joystick_set_value_absolute(3, 0xff);
    joystick_set_value_or(1000, 0xff);
    EXPECT_EQ(joystick_get_value_absolute(3), 0);
}

TEST_F(KeysetTest, SnapshotModuleHoldsTheThreeValues) {
    c64io_test::scratch_dir dir;
    joystick_value[0] = 0;
    joystick_value[1] = 0x11;
    joystick_value[2] = 0x0a;
    const std::string name = dir.file("j.zsn");
    snapshot_t *s = snapshot_create(name.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(joystick_snapshot_write_module(s), 0);
    ASSERT_EQ(snapshot_close(s), 0);
    // Wiped so that the values checked below can only come from the snapshot.
    memset(joystick_value, 0, sizeof(joystick_value));
    BYTE major, minor;
    s = snapshot_open(name.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(joystick_snapshot_read_module(s), 0);
    snapshot_close(s);
    EXPECT_EQ(joystick_value[1], 0x11);
    EXPECT_EQ(joystick_value[2], 0x0a);
}

TEST(MouseTest, PortOtherThanOneOrTwoIsRefused) {
    c64io_test::ensure_maincpu_contexts();
    resources_init("C64");
    ASSERT_EQ(mouse_resources_init(), 0);
    ASSERT_EQ(cmdline_init(), 0);
    ASSERT_EQ(mouse_cmdline_options_init(), 0);
    // Defaults are applied after the mouse resources are registered; they put the mouse on port 1,
    // the value the refused option must leave in place.
    resources_set_defaults();
    {
        char arg0[] = "zelm", arg1[] = "-mouseport", arg2[] = "3";
        char *argv[] = {arg0, arg1, arg2, nullptr};
        int argc = 3;
        c64io_test::log_capture log;
        EXPECT_NE(cmdline_parse(&argc, argv), 0);
        EXPECT_EQ(mouse_port, 1);
        EXPECT_TRUE(log.contains("Invalid mouse port 3")) << log.text();
    }
    {
        char arg0[] = "zelm", arg1[] = "-mouseport", arg2[] = "2";
        char *argv[] = {arg0, arg1, arg2, nullptr};
        int argc = 3;
        EXPECT_EQ(cmdline_parse(&argc, argv), 0);
        EXPECT_EQ(mouse_port, 2);
    }
    // The buttons drive fire and up on the mouse's port.
    joystick_clear_all();
    // Left gives fire and right gives up, on port 2 as chosen by the option just parsed. Releasing
    // one button must not disturb the other's line.
    mouse_button_left(1);
    mouse_button_right(1);
    EXPECT_EQ(joystick_get_value_absolute(2), JOYSTICK_FIRE | JOYSTICK_UP);
    mouse_button_left(0);
    EXPECT_EQ(joystick_get_value_absolute(2), JOYSTICK_UP);
    cmdline_shutdown();
    resources_shutdown();
    log_close_all();
}

} // namespace
