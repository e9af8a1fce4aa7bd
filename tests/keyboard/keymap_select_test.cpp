// Keymap selection: before the keyboard starts an index is only remembered; the start
// loads the selected keymap; a later selection loads its file or reports it.

#include <gtest/gtest.h>

#include "c64/c64-resources.h"
#include "c64io_testenv.h"
#include "keyboard.h"
#include "resources.h"

namespace {

TEST(KeymapSelect, IndexBeforeStartIsRememberedThenLoaded) {
    c64io_test::ensure_maincpu_contexts();
    c64io_test::scratch_dir dir;
    keyboard_set_keyname_functions(c64io_test::test_keyname_to_keynum,
                                   c64io_test::test_keynum_to_keyname);
    resources_init("C64");
    ASSERT_EQ(c64_resources_init(), 0);
    resources_set_defaults();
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
    keyboard_shutdown();
    keyboard_set_keyname_functions(nullptr, nullptr);
    resources_shutdown();
    log_close_all();
}

} // namespace
