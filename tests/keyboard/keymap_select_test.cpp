// Keymap selection: before the keyboard starts an index is only remembered; the start
// loads the selected keymap; a later selection loads its file or reports it.

#include <gtest/gtest.h>

#include "c64/c64-cmdline-options.h"
#include "c64/c64-resources.h"
#include "cmdline.h"
#include "c64io_testenv.h"
#include "keyboard.h"
#include "resources.h"

namespace {

// The C64's settings and options with the test key names; each test starts the keyboard
// itself, and everything is released after it.
class KeymapSelect : public ::testing::Test {
  protected:
    c64io_test::scratch_dir dir;

    void SetUp() override {
        c64io_test::ensure_maincpu_contexts();
        keyboard_set_keyname_functions(c64io_test::test_keyname_to_keynum,
                                       c64io_test::test_keynum_to_keyname);
        resources_init("C64");
        ASSERT_EQ(c64_resources_init(), 0);
        ASSERT_EQ(cmdline_init(), 0);
        ASSERT_EQ(c64_cmdline_options_init(), 0);
        resources_set_defaults();
    }
    void TearDown() override {
        keyboard_shutdown();
        keyboard_set_keyname_functions(nullptr, nullptr);
        cmdline_shutdown();
        c64_resources_shutdown();
        resources_shutdown();
        log_close_all();
    }
};

TEST_F(KeymapSelect, IndexBeforeStartIsRememberedThenLoaded) {
    const std::string sym = dir.write("sym.zbd", "a 1 2 0\n");
    const std::string de = dir.write("de.zbd", "a 1 2 0\ns 1 5 0\n");
    ASSERT_EQ(resources_set_value_string("KeymapSymFile", sym.c_str()), 0);
    ASSERT_EQ(resources_set_value_string("KeymapSymDeFile", de.c_str()), 0);
    ASSERT_EQ(resources_set_value_string("KeymapPosFile", dir.file("absent.zbd").c_str()), 0);

    EXPECT_EQ(keyboard_set_keymap_index(1, nullptr), 0);
    EXPECT_EQ(machine_keymap_index, 1);
    EXPECT_EQ(keyboard_keyconvmap_count(), 0);

    keyboard_init();
    EXPECT_EQ(keyboard_keyconvmap_count(), 2);

    EXPECT_EQ(keyboard_set_keymap_index(0, nullptr), 0);
    EXPECT_EQ(machine_keymap_index, 0);
    EXPECT_EQ(keyboard_keyconvmap_count(), 1);

    {
        c64io_test::log_capture log;
        EXPECT_EQ(keyboard_set_keymap_index(2, nullptr), -1);
        EXPECT_TRUE(log.contains("Cannot load keymap `" + dir.file("absent.zbd") + "'."))
            << log.text();
        EXPECT_EQ(machine_keymap_index, 0);
    }
}

// "-keymap" is checked against the three keymap settings before it names one; a new file
// name for the selected keymap loads it at once.
TEST_F(KeymapSelect, OptionIsRangeCheckedAndFileChangeReloads) {
    const std::string one = dir.write("one.zbd", "a 1 2 0\n");
    const std::string two = dir.write("two.zbd", "a 1 2 0\ns 1 5 0\nReturn 0 1 0\n");
    ASSERT_EQ(resources_set_value_string("KeymapPosFile", one.c_str()), 0);
    keyboard_init();

    const char *bad[] = {"7", "-1", "3", "99999999999"};
    for (const char *value : bad) {
        SCOPED_TRACE(value);
        char arg0[] = "zelm", arg1[] = "-keymap";
        std::string v(value);
        char *argv[] = {arg0, arg1, v.data(), nullptr};
        int argc = 3;
        c64io_test::log_capture log;
        EXPECT_NE(cmdline_parse(&argc, argv), 0);
        EXPECT_EQ(machine_keymap_index, 0);
    }
    {
        char arg0[] = "zelm", arg1[] = "-keymap", arg2[] = "2";
        char *argv[] = {arg0, arg1, arg2, nullptr};
        int argc = 3;
        EXPECT_EQ(cmdline_parse(&argc, argv), 0);
        EXPECT_EQ(machine_keymap_index, 2);
        EXPECT_EQ(keyboard_keyconvmap_count(), 1);
    }
    // Another file for the selected keymap is loaded at once.
    ASSERT_EQ(resources_set_value_string("KeymapPosFile", two.c_str()), 0);
    EXPECT_EQ(keyboard_keyconvmap_count(), 3);
}

} // namespace
