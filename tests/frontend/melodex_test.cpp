// The tune player's display on the handheld: the facts in the log and the tune menu built
// from the loaded tune.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/psid.h"
#include "machine_testenv.h"
#include "main.h"
#include "psid_testenv.h"
#include "psid_testfile.h"
#include "sched_logcapture.h"
#include "ui.h"

namespace {

class Melodex : public psid_testenv_suite {
  protected:
    static void TearDownTestSuite() {
        melodex_ui_close();
        psid_testenv_suite::TearDownTestSuite();
    }
    void SetUp() override { psid_set_tune(-1); }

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
    console_mode = 0;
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
    const case_s cases[] = {{-1, 1}, {1, 2}, {12, 13}, {254, 255}, {300, 255}, {65535, 255}};
    for (const case_s &c : cases) {
        SCOPED_TRACE(c.songs);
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
            EXPECT_EQ(reinterpret_cast<intptr_t>(menu[i].callback_data), i);
            EXPECT_NE(menu[i].callback, nullptr);
            EXPECT_EQ(menu[i].hotkey_keysym, i <= 9 ? static_cast<unsigned int>('0' + i) : 0u);
        }
        EXPECT_EQ(menu[c.entries].string, nullptr) << "the list ends after the last tune";
    }
}

} // namespace
