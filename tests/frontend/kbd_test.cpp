// Host key names of the desktop window: the names and numbers keymap files use, the
// shipped keymaps read with them, and the keys the pad keeps for itself.
#include <gtest/gtest.h>

#include <string>

#include "arch/gp2x/kbd.h"
#include "c64io_testenv.h"
#include "keyboard.h"
#include "resources.h"
#include "ui.h"

namespace {

TEST(HostKeyNames, NamesAndNumbersAreOneLookupBothWays) {
    const struct {
        const char *name;
        signed long num;
    } cases[] = {
        {"a", 0x61},         {"Z", 0x5a},         {"0", 0x30},           {"space", 0x20},
        {"semicolon", 0x3b}, {"sterling", 0xa3},  {"Return", 0xff0d},    {"BackSpace", 0xff08},
        {"Shift_L", 0xffe1}, {"Shift_R", 0xffe2}, {"Control_L", 0xffe3}, {"Next", 0xff56},
        {"F1", 0xffbe},      {"F12", 0xffc9},     {"KP_8", 0xffb8},      {"Delete", 0xffff}};
    for (const auto &c : cases) {
        EXPECT_EQ(kbd_arch_keyname_to_keynum(c.name), c.num) << c.name;
        EXPECT_STREQ(kbd_arch_keynum_to_keyname(c.num), c.name) << c.num;
    }
    // Unknown names are negative, unknown numbers have no name; names are case-sensitive.
    for (const char *bad : {"", "return", "Shift", "Volume Up", "F13"}) {
        EXPECT_LT(kbd_arch_keyname_to_keynum(bad), 0) << bad;
    }
    EXPECT_LT(kbd_arch_keyname_to_keynum(nullptr), 0);
    EXPECT_EQ(kbd_arch_keynum_to_keyname(0), nullptr);
    EXPECT_EQ(kbd_arch_keynum_to_keyname(54 + 0x10000), nullptr);

    EXPECT_STREQ(gp2x_kbd_shifted_name("2"), "at");
    EXPECT_STREQ(gp2x_kbd_shifted_name("semicolon"), "colon");
    EXPECT_STREQ(gp2x_kbd_shifted_name("apostrophe"), "quotedbl");
    EXPECT_EQ(gp2x_kbd_shifted_name("a"), nullptr) << "letters keep their name";
    EXPECT_EQ(gp2x_kbd_shifted_name("Return"), nullptr);
}

class ShippedKeymaps : public ::testing::TestWithParam<const char *> {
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
};

// Every line of the shipped keymaps names a host key and a matrix position; the shift
// keys, RESTORE and every C64 key are there, and none of the pad's keys (or F12) is taken.
TEST_P(ShippedKeymaps, ReadCleanlyAndLeaveThePadKeysFree) {
    const std::string file = std::string(ZELM_SYSFILE_DIR) + "/" + GetParam();
    c64io_test::log_capture log;
    ASSERT_EQ(keyboard_parse_keymap(file.c_str()), 0);
    const std::string text = log.text();
    EXPECT_EQ(text.find("Could not find key"), std::string::npos) << text;
    EXPECT_EQ(text.find("Bad row/column"), std::string::npos) << text;

    int lrow, lcol, rrow, rcol, vshift;
    keyboard_get_shift_keys(&lrow, &lcol, &rrow, &rcol, &vshift);
    EXPECT_EQ(lrow * 8 + lcol, 1 * 8 + 7);
    EXPECT_EQ(rrow * 8 + rcol, 6 * 8 + 4);
    SDWORD restore1, restore2, column4080, caps;
    keyboard_get_ctrl_keys(&restore1, &restore2, &column4080, &caps);
    EXPECT_EQ(restore1, kbd_arch_keyname_to_keynum("Next"));

    bool have[64] = {};
    for (int i = 0; i < keyboard_keyconvmap_count(); i++) {
        const keyboard_conv_t *e = keyboard_keyconvmap_entry(i);
        ASSERT_TRUE(e->row >= 0 && e->row < 8 && e->column >= 0 && e->column < 8)
            << kbd_arch_keynum_to_keyname(e->sym);
        have[e->row * 8 + e->column] = true;
        const std::string name = kbd_arch_keynum_to_keyname(e->sym);
        EXPECT_TRUE(name.rfind("KP_", 0) != 0 && name != "F9" && name != "F10" && name != "F11" &&
                    name != "F12" && name != "Insert" && name != "Prior")
            << name << " belongs to the pad or stays free";
    }
    // Every key of the C64's matrix can be pressed.
    for (int row = 0; row < 8; row++) {
        for (int col = 0; col < 8; col++) {
            EXPECT_TRUE(have[row * 8 + col]) << "row " << row << " column " << col;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Both, ShippedKeymaps, ::testing::Values("x11_sym.zbd", "x11_pos.zbd"));

} // namespace
