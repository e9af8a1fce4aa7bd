// The tune player's display on the handheld: the facts in the log, the tune menu built
// from the loaded tune, and the desktop menus its start composes (traced and recorded,
// without a display).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "arch/gp2x/uiseam.h"
#include "arch/unix/uimenu.h"
#include "c64/psid.h"
#include "machine_testenv.h"
#include "main.h"
#include "psid_testenv.h"
#include "psid_testfile.h"
#include "sched_logcapture.h"
#include "ui.h"

namespace {

// Runs the tune display without a screen: load_tune feeds a generated tune with a chosen number of
// songs to the PSID loader, and the tests then read the captured log, the tune menu or the
// recorded menu calls. The loaded tune and console_mode are global, so each test begins with no
// tune, and one that turns the display on has to turn it off again.
class Melodex : public psid_testenv_suite {
  protected:
    static void TearDownTestSuite() {
        // The display is closed while the suite's environment still exists; the base class takes
        // that down next.
        melodex_ui_close();
        psid_testenv_suite::TearDownTestSuite();
    }
    void SetUp() override { psid_set_tune(-1); }

    // The file image lives just for this call. An ASSERT here leaves the helper, not the test that
    // called it.
    static void load_tune(WORD songs) {
        psid_testfile_t t;
        t.songs = songs;
        const std::vector<BYTE> f = t.bytes();
        ASSERT_EQ(psid_load_buffer(f.data(), f.size()), 0);
    }
};

TEST_F(Melodex, TheSyncLineSaysPalOnlyForPal) {
    const struct {
        int sync;
        const char *line;
    } cases[] = {{-1, "Using PAL sync"},
                 {-2, "Using NTSC sync"},
                 {-3, "Using NTSC sync"},
                 {0, "Using NTSC sync"},
                 {1, "Using NTSC sync"}};
    for (const auto &c : cases) {
        // A new capture for each case, so a line logged for an earlier sync value cannot satisfy
        // this one.
        sched_logcapture_t log;
        melodex_ui_display_sync(c.sync);
        EXPECT_TRUE(log.contains(c.line)) << c.sync << ": " << log.text();
    }
    sched_logcapture_t log;
    melodex_ui_display_sid_model(1);
    melodex_ui_display_sid_model(0);
    EXPECT_TRUE(log.contains("Using MOS8580 emulation"));
    EXPECT_TRUE(log.contains("Using MOS6581 emulation"));
}

TEST_F(Melodex, WithTheDisplayTheTuneStartShowsItsFacts) {
    load_tune(3);
    psid_init_driver();
    // Zero lets psid_init_tune show the tune's facts. It goes back to 1 right after the call,
    // before the checks, so later tests run without the display.
    console_mode = 0;
    // Capturing starts after the load and the driver set-up, so the lines found below come from
    // the tune start alone.
    sched_logcapture_t log;
    psid_init_tune();
    console_mode = 1;
    for (const char *line : {"Name: Test Tune", "Author: Test Author", "Copyright: 2026 Test",
                             "Using PAL sync", "Using MOS6581 emulation", "Using VICII interrupt",
                             "Playing tune: 1", "Default tune: 1", "Number of tunes: 3"}) {
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.text();
    }
    EXPECT_FALSE(log.contains("Melodex: Name:")) << "the display logs on the default channel";
    EXPECT_EQ(melodex_ui_time_shown(), 0u);
}

TEST_F(Melodex, TheTuneMenuListsTheDefaultTuneAndEachTune) {
    struct case_s {
        int songs; // -1: no tune
        int entries;
    };
    // The menu has one entry for the default tune plus one for each song, with songs capped at
    // 254: 12 songs give 13 entries, 300 and 65535 both give 255, and no tune leaves the default
    // entry alone.
    const case_s cases[] = {{-1, 1}, {1, 2}, {12, 13}, {254, 255}, {300, 255}, {65535, 255}};
    for (const case_s &c : cases) {
        SCOPED_TRACE(c.songs);
        // Drops the tune of the previous case; the case without a tune depends on it.
        psid_set_tune(-1);
        if (c.songs >= 0) {
            load_tune(static_cast<WORD>(c.songs));
        }
        melodex_create_menus();
        const ui_menu_entry_t *menu = melodex_tune_menu();
        for (int i = 0; i < c.entries; i++) {
            ASSERT_NE(menu[i].string, nullptr) << i;
            const std::string want = i == 0 ? "*Default Tune" : "*Tune " + std::to_string(i);
            EXPECT_EQ(std::string(menu[i].string), want);
            // The callback data carries the tune number itself in the pointer, not an address; 0
            // stands for the default tune.
            EXPECT_EQ(reinterpret_cast<intptr_t>(menu[i].callback_data), i);
            EXPECT_NE(menu[i].callback, nullptr);
            // The digits cover entries 0 to 9; entry 10 and those after it have no hotkey.
            EXPECT_EQ(menu[i].hotkey_keysym, i <= 9 ? static_cast<unsigned int>('0' + i) : 0u);
        }
        // A null string ends the list. With 254 tunes it sits at index 255, so the menu array
        // needs room for 256 entries.
        EXPECT_EQ(menu[c.entries].string, nullptr) << "the list ends after the last tune";
    }
}

TEST_F(Melodex, TheStartComposesTheLeftAndRightMenus) {
    load_tune(2);
    // Recording and the stderr capture both begin before the start, because the checks compare the
    // complete sequence of calls.
    ui_record_start();
    testing::internal::CaptureStderr();
    ASSERT_EQ(melodex_ui_init(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // Copied before recording stops, so the checks work on their own record.
    const ui_record_t composed = ui_record();
    ui_record_stop();

    std::vector<std::string> names;
    std::istringstream lines(err);
    const std::string prefix = "calling undefined function ";
    for (std::string line; std::getline(lines, line);) {
        // Each line on stderr must begin with the prefix, so any other output fails the test. What
        // follows the prefix is the function's name.
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        names.push_back(line.substr(prefix.size()));
    }
    // The trace has seven names but the record below has six calls: video_add_handlers is traced
    // and leaves no entry there.
    EXPECT_EQ(names,
              (std::vector<std::string>{"video_add_handlers", "ui_set_application_icon",
                                        "ui_menu_create", "ui_set_left_menu", "ui_menu_create",
                                        "ui_set_right_menu", "ui_update_menus"}));
    EXPECT_EQ(composed.calls, (std::vector<std::string>{"icon", "create LeftMenu", "left",
                                                        "create RightMenu", "right", "update"}));
    ASSERT_EQ(composed.menus.size(), 2u);

    // The groups by their first labels; separators as "--".
    const auto labels = [](const ui_record_menu_t &m) {
        std::vector<std::string> first;
        for (const ui_menu_entry_t *g : m.groups) {
            // Separators are recognised by their address, so their label is not read.
            first.push_back(g == ui_menu_separator ? "--" : g[0].string);
        }
        return first;
    };
    const ui_record_menu_t &left = composed.menus[0];
    EXPECT_EQ(left.name, "LeftMenu");
    EXPECT_EQ(labels(left), (std::vector<std::string>{"Load PSID file...", "Tunes", "--",
                                                      ui_tool_commands_menu[0].string, "--",
                                                      ui_help_commands_menu[0].string, "--",
                                                      ui_run_commands_menu[0].string, "--",
                                                      ui_exit_commands_menu[0].string}));
    // Five command groups, four separators and the Tunes group make ten; the size is asserted
    // first because the lines below index up to 9.
    ASSERT_EQ(left.groups.size(), 10u);
    EXPECT_EQ(left.groups[1][0].sub_menu, melodex_tune_menu());
    EXPECT_EQ(left.groups[3], ui_tool_commands_menu);
    EXPECT_EQ(left.groups[5], ui_help_commands_menu);
    EXPECT_EQ(left.groups[7], ui_run_commands_menu);
    EXPECT_EQ(left.groups[9], ui_exit_commands_menu);

    const ui_record_menu_t &right = composed.menus[1];
    EXPECT_EQ(right.name, "RightMenu");
    ASSERT_EQ(right.groups.size(), 3u);
    EXPECT_EQ(right.groups[0], ui_sound_settings_menu_melodex);
    EXPECT_EQ(std::string(right.groups[0][0].string), "Sound settings");
    // The same sound menu as the machine's desktop.
    EXPECT_EQ(right.groups[0][0].sub_menu, ui_sound_settings_menu[0].sub_menu);
    EXPECT_EQ(right.groups[1], ui_menu_separator);
    const ui_menu_entry_t *psid = right.groups[2];
    // Asserted before the comparison, as building a std::string from a null pointer is undefined;
    // a null here would also mean the menu ended early.
    ASSERT_NE(psid[0].string, nullptr);
    EXPECT_EQ(std::string(psid[0].string), "*Override PSID settings");
    ASSERT_NE(psid[1].string, nullptr);
    EXPECT_EQ(std::string(psid[1].string), "SID settings");
    EXPECT_EQ(psid[1].sub_menu, sid_submenu);
    ASSERT_NE(psid[2].string, nullptr);
    EXPECT_EQ(std::string(psid[2].string), "Video standard");
    ASSERT_NE(psid[2].sub_menu, nullptr);
    EXPECT_EQ(std::string(psid[2].sub_menu[0].string), "*PAL-G");
    EXPECT_EQ(psid[3].string, nullptr);
}

} // namespace
