// The desktop menus on the real machine: the composition the handheld start traces, the
// tables it records, the settings behind every check and radio item, and the callbacks
// with scripted dialog answers, a recording shell, cc1541 disks and a stand-in fliplist.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "arch/gp2x/uiseam.h"
#include "arch/unix/uimenu.h"
#include "attach.h"
#include "lib.h"
#include "machine_testenv.h"
#include "mem.h"
#include "drive/drive.h"
#include "fliplist.h"
#include "framework_testutil.h"
#include "interrupt.h"
#include "printerdrv/printerdrv.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "tape_encoder.h"
#include "ui.h"
#include "util.h"

namespace {

// Works the desktop menus on one machine that is started for the whole suite. SetUp composes the
// menus under a recorder and keeps that record; a test then finds an item by its labels, queues
// the answers its dialogs will get, and calls the item's callback. The outcome is read from the
// settings, the recorded messages and the commands that a substitute shell collected. Settings,
// drives and memory outlive a single test, so a value changed by one test stays until something
// sets it again.
std::vector<std::string> shell_commands;
// What the substitute shell answers next; SetUp puts it back to 0, and a test sets it to play a
// failing command.
int shell_status = 0;

// Takes the place of the shell: the command is noted and nothing is run, so tests can compare the
// exact command line and choose the status the menu code sees.
int recording_shell(const char *command) {
    shell_commands.emplace_back(command);
    return shell_status;
}

// The static members belong to the suite and hold the one running machine; `composed` belongs to
// the single test. The helpers look up items in `composed` but read messages from the recorder,
// which starts afresh after composition.
class DesktopMenus : public ::testing::Test {
  protected:
    static machine_testenv_dir_t *dir;
    // Set when all three free ROMs are present; it picks the way the machine is started and lets
    // the quicksave test skip itself.
    static bool free_roms;
    static int start_result;

    // Fills the directory before the machine starts, because the start looks there for the files
    // named by its options. Its result is only stored here and is asserted by SetUp, so a failed
    // start shows up in each test.
    static void SetUpTestSuite() {
        dir = new machine_testenv_dir_t;
        const std::string open_dir = std::string(ZELM_OPEN_ROMS_DIR);
        // All three files are needed together; if one is missing, the machine starts from the
        // written system files instead.
        free_roms = std::filesystem::exists(open_dir + "/kernal_generic.rom") &&
                    std::filesystem::exists(open_dir + "/basic_generic.rom") &&
                    std::filesystem::exists(open_dir + "/chargen_openroms.rom");
        testing::internal::CaptureStderr();
        // The system files and the keymaps in one directory.
        const std::string keymaps = open_dir + "/../../data/C64";
        for (const char *keymap : {"x11_sym.zbd", "x11_pos.zbd"}) {
            // A keymap that is absent is passed over, which avoids leaving a dangling link in the
            // directory.
            if (std::filesystem::exists(keymaps + "/" + keymap)) {
                std::filesystem::create_symlink(keymaps + "/" + keymap, dir->file(keymap));
            }
        }
        if (free_roms) {
            for (const char *rom :
                 {"kernal_generic.rom", "basic_generic.rom", "chargen_openroms.rom"}) {
                std::filesystem::create_symlink(open_dir + "/" + rom, dir->file(rom));
            }
            // The options give bare file names, which are found through the links made just above.
            start_result = machine_testenv_start(dir->path, {"-kernal", "kernal_generic.rom",
                                                             "-basic", "basic_generic.rom",
                                                             "-chargen", "chargen_openroms.rom"});
        } else {
            dir->write_system_files(machine_testenv_kernal_running({0x4c, 0x00, 0xe0}));
            start_result = machine_testenv_start(dir->path, {});
        }
        testing::internal::GetCapturedStderr();
    }
    // Shuts down the menus before the machine they act on, and deletes the directory last, when
    // the machine that was started from it is gone.
    static void TearDownTestSuite() {
        ui_record_stop();
        testing::internal::CaptureStderr();
        ui_common_shutdown();
        machine_testenv_shutdown();
        testing::internal::GetCapturedStderr();
        delete dir;
        dir = nullptr;
    }

    // The order matters: old answers and storage are cleared and the shell is replaced before
    // composing, and the recorder runs before c64ui_init so that the composition is caught.
    void SetUp() override {
        // A fatal failure here keeps the test body from running on a machine that did not start;
        // TearDown still runs.
        ASSERT_EQ(start_result, 0);
        ui_script_clear();
        uimenu_storage_reset();
        shell_commands.clear();
        shell_status = 0;
        uilib_set_shell_runner(recording_shell);
        ui_record_start();
        testing::internal::CaptureStderr();
        ASSERT_EQ(c64ui_init(), 0);
        testing::internal::GetCapturedStderr();
        // The record is copied before the recorder starts again. From here on messages and update
        // counts begin at zero, and the composition is found only in `composed`.
        composed = ui_record();
        ui_record_start();
    }
    void TearDown() override {
        ui_record_stop();
        ui_script_clear();
        uilib_set_shell_runner(nullptr);
        // DriveMenuCutsTheFliplistAt247 swaps functions in this storage; the reset here and in
        // SetUp stands between it and the tests that use the real fliplist.
        uimenu_storage_reset();
    }

    // The item reached from a recorded menu through the labels of its sub-menus.
    const ui_menu_entry_t *item(const std::string &menu, const std::vector<std::string> &path) {
        // Goes through the groups of the named menu in order and returns the first match. The
        // result points into the program's own tables, not into a copy; an unknown menu or path
        // gives null.
        for (const auto &m : composed.menus) {
            if (m.name != menu) {
                continue;
            }
            for (ui_menu_entry_t *group : m.groups) {
                const ui_menu_entry_t *found = find_in(group, path, 0);
                if (found != nullptr) {
                    return found;
                }
            }
        }
        return nullptr;
    }
    // Searches depth first, with `at` as the index of the label wanted on this level. For {"Drive
    // settings", "Drive #9 model"} the first label leads into its sub-menu with `at` 1, and the
    // second, being the last, is returned. The path must not be empty, since path[at] is read at
    // once.
    static const ui_menu_entry_t *find_in(const ui_menu_entry_t *table,
                                          const std::vector<std::string> &path, size_t at) {
        for (; table->string != nullptr; table++) {
            if (path[at] != table->string) {
                continue;
            }
            if (at + 1 == path.size()) {
                return table;
            }
            if (table->sub_menu != nullptr) {
                // A label that matches but does not lead to the rest of the path does not end the
                // search; a later row may carry the same label.
                const ui_menu_entry_t *found = find_in(table->sub_menu, path, at + 1);
                if (found != nullptr) {
                    return found;
                }
            }
        }
        return nullptr;
    }
    // Chooses an item (no widget: the item was chosen, not redrawn).
    void choose(const std::string &menu, const std::vector<std::string> &path) {
        // A failed assertion leaves only this helper, not the test that called it, so the caller's
        // own checks still run. The path needs at least one label, because its last one is the
        // failure text.
        const ui_menu_entry_t *e = item(menu, path);
        ASSERT_NE(e, nullptr) << path.back();
        ASSERT_NE(e->callback, nullptr) << path.back();
        e->callback(nullptr, e->callback_data);
    }
    static int int_setting(const char *name) {
        // The odd starting value shows up in a failed comparison when the setting could not be
        // read.
        int v = -12345;
        resources_get_value(name, &v);
        return v;
    }
    static std::string text_setting(const char *name) {
        const char *v = nullptr;
        resources_get_value(name, &v);
        // An unset text and an empty one both come back as "", so tests cannot tell them apart
        // through this helper.
        return v != nullptr ? v : "";
    }
    // Returns a copy, which stays as it is when the recorder is started again or notes further
    // messages.
    static std::vector<std::string> messages() { return ui_record().messages; }

    // The record of the composition made for this test, with its calls, menus and titles; item()
    // searches it.
    ui_record_t composed;
};

machine_testenv_dir_t *DesktopMenus::dir = nullptr;
bool DesktopMenus::free_roms = false;
// Stays -1 unless the suite's start has run, so SetUp cannot take a missing start for a good one.
int DesktopMenus::start_result = -1;

// The settings file as it would be written now.
std::string settings_text(const std::string &file) {
    // Writes the current settings to the file and returns its whole text, so two calls can be
    // compared to see whether anything changed in between.
    resources_save(file.c_str());
    std::ifstream f(file);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST_F(DesktopMenus, HandheldStartTracesTheCompositionAndChangesNoSetting) {
    // SetUp left the recorder on; with it stopped, composing takes the handheld's way and traces
    // each call to standard error.
    ui_record_stop();
    const std::string before = settings_text(dir->file("before.rc"));
    testing::internal::CaptureStderr();
    ASSERT_EQ(c64ui_init(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // Compares the complete settings files, so a change to any saved setting is noticed, not just
    // to those the menus show.
    EXPECT_EQ(settings_text(dir->file("after.rc")), before);

    std::vector<std::string> names;
    std::istringstream lines(err);
    const std::string prefix = "calling undefined function ";
    for (std::string line; std::getline(lines, line);) {
        // Each line has to be a trace; any other output while composing fails here and is shown.
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        names.push_back(line.substr(prefix.size()));
    }
    // The sixteen calls in order. The five creations between the right menu and the top menu are
    // File, Snapshot, Options, Settings and Help, as the recorded calls in
    // RecordedMenusHoldTheirGroups show.
    const std::vector<std::string> want = {
        "ui_set_application_icon", "ui_menu_create", "ui_set_left_menu", "ui_menu_create",
        "ui_set_right_menu",       "ui_menu_create", "ui_menu_create",   "ui_menu_create",
        "ui_menu_create",          "ui_menu_create", "ui_set_topmenu",   "ui_menu_create",
        "ui_set_speedmenu",        "ui_menu_create", "ui_set_tape_menu", "ui_update_menus"};
    EXPECT_EQ(names, want);
}

// The settings only the menus read are the program's own: factory values at start, and
// a settings file that names them is read without complaint.
TEST_F(DesktopMenus, MenuOnlySettingsAreRegisteredAndReadFromTheSettingsFile) {
    const char *browser = nullptr;
    // The -1 presets prove that the zeros below were really read and are not left over.
    int save = -1, confirm = -1, xsync = -1;
    ASSERT_EQ(resources_get_value("HTMLBrowserCommand", &browser), 0);
    ASSERT_EQ(resources_get_value("SaveResourcesOnExit", &save), 0);
    ASSERT_EQ(resources_get_value("ConfirmOnExit", &confirm), 0);
    ASSERT_EQ(resources_get_value("UseXSync", &xsync), 0);
    EXPECT_STREQ(browser, "");
    EXPECT_EQ(save, 0);
    EXPECT_EQ(confirm, 0);
    EXPECT_EQ(xsync, 0);

    const std::string rc = dir->file("menus.rc");
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // load below sees the whole file.
    std::ofstream(rc) << "[C64]\nConfirmOnExit=1\nSaveResourcesOnExit=1\n"
                         "HTMLBrowserCommand=\"firefox %s\"\nUseXSync=1\n";
    sched_logcapture_t log;
    EXPECT_EQ(resources_load(rc.c_str()), 0);
    EXPECT_FALSE(log.contains("Unknown resource")) << log.text();
    // The text is fetched again, because the pointer from before the load may no longer hold the
    // current value.
    resources_get_value("HTMLBrowserCommand", &browser);
    resources_get_value("SaveResourcesOnExit", &save);
    resources_get_value("ConfirmOnExit", &confirm);
    resources_get_value("UseXSync", &xsync);
    EXPECT_STREQ(browser, "firefox %s");
    EXPECT_EQ(save, 1);
    EXPECT_EQ(confirm, 1);
    EXPECT_EQ(xsync, 1);

    // Puts the factory values back, since the machine and its settings are shared with the tests
    // that follow.
    resources_set_value_string("HTMLBrowserCommand", "");
    for (const char *name : {"SaveResourcesOnExit", "ConfirmOnExit", "UseXSync"}) {
        resources_set_value(name, 0);
    }
}

TEST_F(DesktopMenus, RecordedMenusHoldTheirGroups) {
    const std::vector<std::string> want_calls = {
        "icon",        "create LeftMenu",  "left",           "create RightMenu", "right",
        "create File", "create Snapshot",  "create Options", "create Settings",  "create Help",
        "top",         "create SpeedMenu", "speed",          "create TapeMenu",  "tape",
        "update"};
    EXPECT_EQ(composed.calls, want_calls);
    // A short name for the separator, which is one and the same table wherever it appears in the
    // lists below.
    ui_menu_entry_t *S = ui_menu_separator;
    // The groups are compared as pointers, so each must be the very table named here and stand in
    // the same place. The list follows the order of creation: the side menus first, then the five
    // top menus, then speed and tape.
    const std::vector<std::pair<std::string, std::vector<ui_menu_entry_t *>>> want = {
        {"LeftMenu",
         {uiattach_disk_menu,
          S,
          uiattach_tape_menu,
          ui_datasette_commands_menu,
          S,
          uiattach_smart_attach_menu,
          S,
          ui_c64cart_commands_menu,
          S,
          ui_directory_commands_menu,
          S,
          ui_snapshot_commands_menu,
          ui_screenshot_commands_menu,
          ui_sound_record_commands_menu,
          S,
          ui_tool_commands_menu,
          S,
          ui_help_commands_menu,
          S,
          ui_run_commands_menu,
          S,
          ui_exit_commands_menu}},
        {"RightMenu",
         {ui_performance_settings_menu, S, uikeyboard_settings_menu, ui_sound_settings_menu,
          ui_drivec64vic20_settings_menu, ui_peripheraliec_settings_menu, joystick_settings_menu, S,
          c64_menu, S, ui_settings_settings_menu}},
        {"File",
         {uiattach_smart_attach_menu, S, uiattach_disk_menu, S, uiattach_tape_menu,
          ui_datasette_commands_menu, S, ui_c64cart_commands_menu, S, ui_directory_commands_menu, S,
          ui_tool_commands_menu, S, ui_run_commands_menu, S, ui_exit_commands_menu}},
        {"Snapshot",
         {ui_snapshot_commands_submenu, S, ui_screenshot_commands_menu,
          ui_sound_record_commands_menu}},
        {"Options",
         {ui_performance_settings_menu, S, joystick_options_submenu, S, sid_options_submenu, S,
          ui_drive_options_submenu, S, io_extensions_submenu}},
        {"Settings",
         {uikeyboard_settings_menu, ui_sound_settings_menu, ui_drivec64vic20_settings_menu,
          ui_peripheraliec_settings_menu, joystick_settings_menu, S, c64_menu, S,
          ui_settings_settings_menu}},
        {"Help", {ui_help_commands_menu}},
        {"SpeedMenu", {ui_performance_settings_menu, S, S}},
        {"TapeMenu", {uiattach_tape_menu, S, datasette_control_submenu}},
    };
    ASSERT_EQ(composed.menus.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(composed.menus[i].name, want[i].first);
        EXPECT_EQ(composed.menus[i].groups, want[i].second) << want[i].first;
    }
    // The titles are checked apart from the menus' names, because the last title is "RJHelp" while
    // its menu is called "Help".
    EXPECT_EQ(composed.top_titles,
              (std::vector<std::string>{"File", "Snapshot", "Options", "Settings", "RJHelp"}));
    ASSERT_EQ(composed.top_menus.size(), 5u);
    for (size_t i = 0; i < 5; i++) {
        // Handles are the menus' numbers in the record.
        const auto handle = reinterpret_cast<uintptr_t>(composed.top_menus[i]);
        // Numbering starts at 1, so a handle of 0 would name no menu, and the lookup below
        // subtracts 1.
        ASSERT_GE(handle, 1u);
        ASSERT_LE(handle, composed.menus.size());
        // The offset 2 passes over LeftMenu and RightMenu: top menu 0 is want[2], File, and top
        // menu 4 is want[6], Help.
        EXPECT_EQ(composed.menus[handle - 1].name, want[2 + i].first);
    }
}

// Every table reachable from the menus ends with a row without a label, and each check
// and radio item's setting accepts the item's value. Settings not registered in this
// build are listed, not failed.
TEST_F(DesktopMenus, EveryTableEndsAndEverySettingAcceptsItsItems) {
    // Tables already visited. Several menus share the same tables, and a table met again, even
    // inside itself, must not be walked a second time.
    std::set<const ui_menu_entry_t *> seen;
    std::set<std::string> unregistered;
    int checked = 0;
    // Held as a std::function because the walk has to call itself for sub-menus.
    std::function<void(const ui_menu_entry_t *, const std::string &)> walk =
        [&](const ui_menu_entry_t *table, const std::string &where) {
            if (!seen.insert(table).second) {
                return;
            }
            int rows = 0;
            for (const ui_menu_entry_t *e = table; e->string != nullptr; e++) {
                // A table without its closing row would send the loop on into other memory; the
                // limit stops it after 299 rows. The assertion leaves just this call of the walk.
                ASSERT_LT(++rows, 300) << where << ": no closing row";
                const std::string label = where + " > " + e->string;
                if (e->sub_menu != nullptr) {
                    walk(e->sub_menu, label);
                }
                // Rows without a callback, and callbacks not tied to a setting, have no binding
                // and are passed over; their sub-menu has already been walked above.
                const uimenu_binding_t *b =
                    e->callback != nullptr ? uimenu_binding_find(e->callback) : nullptr;
                if (b == nullptr) {
                    continue;
                }
                if (resources_query_type(b->setting) < 0) {
                    unregistered.insert(b->setting);
                    continue;
                }
                checked++;
                if (b->kind == UIMENU_RADIO_STRING) {
                    // Copied into a string of its own, because the pointer behind it may not
                    // survive the new value set next.
                    const std::string before = text_setting(b->setting);
                    EXPECT_EQ(resources_set_value_string(b->setting, uimenu_text(e->callback_data)),
                              0)
                        << label;
                    resources_set_value_string(b->setting, before.c_str());
                    continue;
                }
                const int before = int_setting(b->setting);
                std::vector<int> values;
                if (b->kind == UIMENU_TOGGLE) {
                    // Both states are tried, on and then off, whichever the setting holds now.
                    values = {1, 0};
                } else if (b->kind == UIMENU_RADIO_BIT0) {
                    // This kind of item owns just the lowest bit: with 5 stored and an item value
                    // of 0 the result is (5 & ~1) | 0 = 4, so the other bits survive.
                    values = {(before & ~1) | uimenu_int(e->callback_data)};
                } else {
                    values = {uimenu_int(e->callback_data)};
                }
                for (int v : values) {
                    // The GEORAM menu offers 64 KB, which the unit itself refuses ("Unknown
                    // GEORAM size 64."): the unit's own sizes hold.
                    if (std::string(b->setting) == "GEORAMsize" && v == 64) {
                        EXPECT_EQ(resources_set_value(b->setting, v), -1) << label;
                        continue;
                    }
                    // Raw device access is refused while the block device can't be opened
                    // (there is no floppy device here).
                    if (std::string(b->setting).rfind("FileSystemDevice", 0) == 0 && v == 3) {
                        continue;
                    }
                    EXPECT_EQ(resources_set_value(b->setting, v), 0) << label << " = " << v;
                    // An IEEE-488 drive needs the bus its cartridge brings; without it the
                    // unit falls back to a 1541.
                    const std::string name = b->setting;
                    const bool ieee_type = v == 2031 || v == 2040 || v == 3040 || v == 4040 ||
                                           v == 1001 || v == 8050 || v == 8250;
                    // True for names that begin with "Drive" and end with "Type". For
                    // "Drive8Type", ten characters long, the last four are compared from position
                    // 6.
                    const bool drive_type = name.rfind("Drive", 0) == 0 &&
                                            name.size() > 4 &&
                                            name.compare(name.size() - 4, 4, "Type") == 0;
                    // For example 8050 is accepted by the setter, yet reads back as 1541 when no
                    // IEEE-488 bus is available; with the bus it reads back as 8050.
                    const int expected =
                        drive_type && ieee_type && !(iec_available_busses() & IEC_BUS_IEEE)
                            ? 1541
                            : v;
                    EXPECT_EQ(int_setting(b->setting), expected) << label;
                }
                // Restores the setting after each item, so that the next item is tried from the
                // same state and later tests find the machine as it was.
                resources_set_value(b->setting, before);
            }
        };
    testing::internal::CaptureStderr();
    for (const auto &m : composed.menus) {
        for (ui_menu_entry_t *group : m.groups) {
            walk(group, m.name);
        }
    }
    testing::internal::GetCapturedStderr();
    // Guards against a walk that meets no bound item and would pass without having tested
    // anything.
    EXPECT_GT(checked, 0);
    std::string list;
    for (const auto &name : unregistered) {
        list += " " + name;
    }
    // The names are printed and kept as a test property, so a setting that drops out of the build
    // can be noticed although it fails nothing.
    std::cout << "settings not registered in this build (" << unregistered.size() << "):" << list
              << "\n";
    RecordProperty("unregistered_settings", list);
}

TEST_F(DesktopMenus, UnitsNineToElevenOfferNoDualDriveButThe1001) {
    for (int unit = 8; unit <= 11; unit++) {
        const std::string model = "Drive #" + std::to_string(unit) + " model";
        // The path ends at the row for the model; the choices themselves are in that row's
        // sub-menu.
        const ui_menu_entry_t *menu = item("RightMenu", {"Drive settings", model});
        ASSERT_NE(menu, nullptr) << model;
        std::set<std::string> labels;
        for (const ui_menu_entry_t *e = menu->sub_menu; e->string != nullptr; e++) {
            labels.insert(e->string);
        }
        EXPECT_TRUE(labels.count("*1001")) << unit;
        for (const char *dual : {"*2040", "*3040", "*4040", "*8050", "*8250"}) {
            // Unit 8 must offer each of these models exactly once in the set, units 9 to 11 not at
            // all; the 1001 is wanted on all four.
            EXPECT_EQ(labels.count(dual), unit == 8 ? 1u : 0u) << unit << " " << dual;
        }
    }
}

// One row of the callback table: prepare, choose one item with scripted answers, then compare the
// messages and run a last check.
struct callback_case_s {
    const char *name;
    // May be empty, in which case the row starts from what the rows before it left behind.
    std::function<void()> setup;
    std::vector<std::string> menu; // the menu's name, then the labels down to the item
    // Given in order with the OK button, one for each text dialog the item opens; empty when it
    // should open none.
    std::vector<std::string> answers;
    std::vector<std::string> want_messages;
    // May be empty when the messages say enough.
    std::function<void()> check;
};

// The rows run in order on the same machine, and some build on the one before: "shade abc" expects
// the 1000 that "shade 100" stored. Moving a row can therefore break others.
TEST_F(DesktopMenus, CallbacksAnswerAsTheUserExpects) {
    // With " &" appended this gives 16383 characters, the longest command that still runs; one
    // more character and the user gets a message instead.
    const std::string long_command(16381, 'x');
    const std::string too_long(16382, 'x');
    // The command comes from a setting: %s is replaced by the path of the manual, any other %
    // stays as written, and " &" is appended so the browser runs in the background.
    const std::vector<std::string> browse = {"LeftMenu", "Browse manuals"};
    // The shell's status picks the message: 127 means no shell, -1 no xterm, and another failure
    // such as 3 the general text.
    const std::vector<std::string> zdisk = {"LeftMenu", "Run Zdisk"};
    // The text must be a number to its end, so "12x" is refused and not read as 12; 0 is accepted
    // only when the refresh rate is fixed.
    const std::vector<std::string> speed = {"RightMenu", "Maximum speed", "*Custom..."};
    // A typed 100 is stored as 1000. 101 leaves the stored 500 alone without a message, while
    // "abc" brings a message and also changes nothing.
    const std::vector<std::string> shade = {"RightMenu", "VIC-II settings", "PAL Emulation",
                                            "PAL Scanline Shade"};
    // Values out of range are moved to the nearest limit: 95 becomes 90 and -5 becomes 0, with no
    // message.
    const std::vector<std::string> passband = {"RightMenu", "SID settings",
                                               "Quarn resampling passband..."};
    // Here a value out of range is dropped and not moved to a limit: 17 leaves the 4 in place,
    // while 16 is taken.
    const std::vector<std::string> heads = {"RightMenu", "I/O extensions", "IDE64 emulation",
                                            "*Heads..."};
    auto browser = [](const std::string &command) {
        // The command is captured by value, since the returned function runs later, when the
        // argument is gone.
        return [command] { resources_set_value_string("HTMLBrowserCommand", command.c_str()); };
    };
    auto ran = [](const std::vector<std::string> &want) {
        // Compares the full list, so a command too many fails as well; with an empty list it
        // checks that the shell was not reached.
        return [want] { EXPECT_EQ(shell_commands, want); };
    };
    const std::vector<callback_case_s> cases = {
        {"speed 0 with automatic refresh",
         [] {
             // Refresh rate 0 is the automatic one; together with speed 0 it is the pair the menu
             // refuses, and the speed has to stay at 100.
             resources_set_value("RefreshRate", 0);
             resources_set_value("Speed", 100);
         },
         speed,
         {"0"},
         {"Invalid speed value"},
         [] { EXPECT_EQ(int_setting("Speed"), 100); }},
        {"speed 12x is no number",
         [] { resources_set_value("RefreshRate", 1); },
         speed,
         {"12x"},
         {"Invalid speed value"},
         [] { EXPECT_EQ(int_setting("Speed"), 100); }},
        {"speed 0 with a fixed refresh",
         [] { resources_set_value("RefreshRate", 1); },
         speed,
         {"0"},
         {},
         [] {
             EXPECT_EQ(int_setting("Speed"), 0);
             resources_set_value("Speed", 100);
         }},
        {"refresh 0 with unlimited speed",
         [] {
             // The refresh rate is fixed before the speed goes to 0, so the two zeros do not meet
             // while preparing the case.
             resources_set_value("RefreshRate", 2);
             resources_set_value("Speed", 0);
         },
         {"RightMenu", "Refresh rate", "*Custom..."},
         {"0"},
         {},
         [] {
             // The refusal is silent here: the rate stays at 2, no message is shown and the menus
             // are not updated.
             EXPECT_EQ(int_setting("RefreshRate"), 2);
             EXPECT_EQ(ui_record().updates, 0);
             // Undone in the opposite order, speed first, again so that both values are not 0 at
             // once.
             resources_set_value("Speed", 100);
             resources_set_value("RefreshRate", 0);
         }},
        {"radio item equal to the setting",
         [] { resources_set_value("Speed", 100); },
         {"RightMenu", "Maximum speed", "*100%"},
         {},
         {},
         [] { EXPECT_EQ(ui_record().updates, 0); }},
        {"radio item other than the setting",
         [] { resources_set_value("Speed", 100); },
         {"RightMenu", "Maximum speed", "*50%"},
         {},
         {},
         [] {
             // One update for one change; the item equal to the setting, in the case before,
             // causes none.
             EXPECT_EQ(ui_record().updates, 1);
             EXPECT_EQ(int_setting("Speed"), 50);
             resources_set_value("Speed", 100);
         }},
        {"no browser", browser(""), browse, {}, {"No HTML browser is defined."}, ran({})},
        {"browser with %s",
         browser("fx %s"),
         browse,
         {},
         {},
         ran({"fx ./lib/zelm/doc/zelm_toc.html &"})},
        {"browser without %s", browser("fx"), browse, {}, {}, ran({"fx &"})},
        {"other % kept", browser("a %d %n b"), browse, {}, {}, ran({"a %d %n b &"})},
        {"longest browser command",
         browser(long_command),
         browse,
         {},
         {},
         ran({long_command + " &"})},
        {"browser command too long",
         browser(too_long),
         browse,
         {},
         {"Browser command too long."},
         ran({})},
        {"browser fails",
         [] {
             resources_set_value_string("HTMLBrowserCommand", "fx");
             // Takes effect because the loop resets the status before it runs the setup.
             shell_status = 1;
         },
         browse,
         {},
         {"Cannot run HTML browser."},
         nullptr},
        {"zdisk runs", nullptr, zdisk, {}, {}, ran({"xterm -sb -e zdisk &"})},
        {"zdisk without shell",
         [] { shell_status = 127; },
         zdisk,
         {},
         {"Couldn't run /bin/sh???"},
         nullptr},
        {"zdisk without xterm",
         [] { shell_status = -1; },
         zdisk,
         {},
         {"Couldn't run xterm"},
         nullptr},
        {"zdisk fails",
         [] { shell_status = 3; },
         zdisk,
         {},
         {"Unknown error while running zdisk"},
         nullptr},
        {"shade 101",
         [] { resources_set_value("PALScanLineShade", 500); },
         shade,
         {"101"},
         {},
         [] { EXPECT_EQ(int_setting("PALScanLineShade"), 500); }},
        {"shade 100",
         nullptr,
         shade,
         {"100"},
         {},
         [] { EXPECT_EQ(int_setting("PALScanLineShade"), 1000); }},
        {"shade abc",
         nullptr,
         shade,
         {"abc"},
         {"Invalid value: abc"},
         [] { EXPECT_EQ(int_setting("PALScanLineShade"), 1000); }},
        {"passband 95",
         nullptr,
         passband,
         {"95"},
         {},
         [] { EXPECT_EQ(int_setting("SidQuarnPassband"), 90); }},
        {"passband -5",
         nullptr,
         passband,
         {"-5"},
         {},
         [] {
             // -5 ends at the lower limit; the line after it brings back 90, the value the case
             // before had stored.
             EXPECT_EQ(int_setting("SidQuarnPassband"), 0);
             resources_set_value("SidQuarnPassband", 90);
         }},
        {"17 heads",
         [] { resources_set_value("IDE64Heads", 4); },
         heads,
         {"17"},
         {},
         [] { EXPECT_EQ(int_setting("IDE64Heads"), 4); }},
        {"16 heads",
         nullptr,
         heads,
         {"16"},
         {},
         [] {
             EXPECT_EQ(int_setting("IDE64Heads"), 16);
             resources_set_value("IDE64Heads", 4);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        shell_commands.clear();
        // The shell is reset before the setup, which may choose another status, and the recorder
        // starts after it, so updates caused by preparing the case are not counted.
        shell_status = 0;
        testing::internal::CaptureStderr();
        if (c.setup) {
            c.setup();
        }
        ui_record_start();
        for (const auto &a : c.answers) {
            // Answers must be queued before the item is chosen, because the callback asks its
            // dialog within that call.
            ui_script_input_string(UI_BUTTON_OK, a.c_str());
        }
        // The first entry names the menu; only the rest are labels.
        std::vector<std::string> path(c.menu.begin() + 1, c.menu.end());
        choose(c.menu[0], path);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(messages(), c.want_messages);
        if (c.check) {
            c.check();
        }
        // Drops answers that no dialog asked for, so they cannot reach the next case.
        ui_script_clear();
    }
}

TEST_F(DesktopMenus, SoundRecordStartsAndStops) {
    // An empty device name means that nothing is being recorded, so the first choice starts a
    // recording.
    resources_set_value_string("SoundRecordDeviceName", "");
    // The name is given without an ending; the ".wav" expected below is added by the menu item.
    ui_script_select_file(UI_BUTTON_OK, dir->file("out").c_str());
    testing::internal::CaptureStderr();
    choose("LeftMenu", {"Sound record..."});
    EXPECT_EQ(text_setting("SoundRecordDeviceArg"), dir->file("out.wav"));
    EXPECT_EQ(text_setting("SoundRecordDeviceName"), "wav");
    EXPECT_EQ(int_setting("Sound"), 1);
    // Counted between the two choices: the second one has to stop the recording without opening
    // another file dialog.
    const size_t dialogs = ui_record().select_file_titles.size();
    choose("LeftMenu", {"Sound record..."});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(text_setting("SoundRecordDeviceName"), "");
    EXPECT_EQ(ui_record().select_file_titles.size(), dialogs);
}

TEST_F(DesktopMenus, DetachAllEmptiesEveryUnitAndCancelRemembersNothing) {
    // 174848 bytes are 683 blocks of 256, the size of a 35-track D64 image; zeros are enough for
    // attaching it.
    dir->write("blank.d64", std::vector<BYTE>(174848, 0));
    testing::internal::CaptureStderr();
    const char *before = uiattach_last_dir(0);
    // Kept as a copy, with "(none)" for null, so that the state before can be compared even if the
    // pointer changes.
    const std::string before_dir = before != nullptr ? before : "(none)";
    // The cancelled dialog still carries a path; its directory must not be remembered as the last
    // one used.
    ui_script_select_file(UI_BUTTON_CANCEL, "/nowhere/else/x.d64");
    choose("LeftMenu", {"Attach a disk image", "Unit #8..."});
    const char *after = uiattach_last_dir(0);
    EXPECT_EQ(after != nullptr ? after : "(none)", before_dir);

    for (const char *unit : {"Unit #8...", "Unit #9...", "Unit #10...", "Unit #11..."}) {
        ui_script_select_file(UI_BUTTON_OK, dir->file("blank.d64").c_str());
        choose("LeftMenu", {"Attach a disk image", unit});
    }
    const std::vector<std::string> shown = messages();
    // Has to be asserted first, as building a string from a null pointer on the next line would
    // not be valid.
    ASSERT_NE(uiattach_last_dir(0), nullptr);
    EXPECT_EQ(std::string(uiattach_last_dir(0)), dir->path);
    for (unsigned int u = 8; u <= 11; u++) {
        EXPECT_NE(file_system_get_disk_name(u), nullptr) << u;
    }
    choose("LeftMenu", {"Detach disk image", "All"});
    testing::internal::GetCapturedStderr();
    // The first message is read only when the check fails, that is, when there is one; on an empty
    // list it is not touched.
    EXPECT_TRUE(shown.empty()) << shown.front();
    for (unsigned int u = 8; u <= 11; u++) {
        EXPECT_EQ(file_system_get_disk_name(u), nullptr) << u;
    }
}

// Outside names and texts show literally in the messages and never reach the shell.
TEST_F(DesktopMenus, OutsideTextShowsLiterally) {
    // Conversion characters, a very long name, bytes that are not valid UTF-8, and two texts that
    // a shell would act on.
    const std::vector<std::string> texts = {"%s%n", std::string(2000, 'n'), "\xff\xfe\xc3(",
                                            "; rm x", "$(x)"};
    testing::internal::CaptureStderr();
    for (const auto &t : texts) {
        // Starts a new record for each text, so the four messages below belong to this text alone.
        ui_record_start();
        ui_script_select_file(UI_BUTTON_OK, t.c_str());
        choose("LeftMenu", {"Attach a disk image", "Unit #8..."});
        ui_script_select_file(UI_BUTTON_OK, t.c_str());
        choose("LeftMenu", {"Attach a cartridge image", "Attach generic 8KB image..."});
        ui_script_input_string(UI_BUTTON_OK, t.c_str());
        choose("RightMenu", {"VIC-II settings", "PAL Emulation", "PAL Scanline Shade"});
        ui_script_select_file(UI_BUTTON_OK, t.c_str());
        choose("RightMenu", {"ROM settings", "ROM set file", "Load custom ROM set from file"});
        // The typed value is cut to 49 characters in its message, while the ROM set message shows
        // the name in full: of 2000 letters, 49 appear in one and all 2000 in the other.
        const std::string field = t.substr(0, 49);
        EXPECT_EQ(messages(),
                  (std::vector<std::string>{"Invalid Disk Image", "Cannot attach cartridge",
                                            "Invalid value: " + field,
                                            "Could not load ROM set file\n'" + t + "'"}));
    }
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(shell_commands.empty());
}

// A stand-in fliplist of images with long names.
std::vector<std::string> fake_list;
// The place in the list is kept between calls, so only one walk can be under way at a time.
size_t fake_at = 0;
// Gives one name per call and null after the last, without moving further. The pointer belongs to
// the string in fake_list, so it holds only until that list changes.
const char *fake_iterate(unsigned int unit, int restart) {
    (void)unit;
    if (restart) {
        fake_at = 0;
    }
    return fake_at < fake_list.size() ? fake_list[fake_at++].c_str() : nullptr;
}
const char *fake_disk(unsigned int unit) {
    // Only unit 8 has an image attached, which is what fills the "Add:" row checked below.
    return unit == 8 ? "/disks/current.d64" : nullptr;
}

TEST_F(DesktopMenus, DriveMenuCutsTheFliplistAt247) {
    uimenu_storage()->fliplist_iterate = fake_iterate;
    uimenu_storage()->disk_name = fake_disk;
    resources_set_value("DriveTrueEmulation", 0);
    // One count below the limit of 247 and one above it, so both the full list and the cut one are
    // seen.
    for (size_t count : {size_t{10}, size_t{300}}) {
        fake_list.clear();
        for (size_t i = 0; i < count; i++) {
            fake_list.push_back("/images/" + std::to_string(i) + std::string(4096, 'd'));
        }
        sched_logcapture_t log;
        testing::internal::CaptureStderr();
        // The long list is rebuilt a thousand times, so trouble from repeated building with long
        // names has a chance to show.
        for (int i = 0; i < (count == 300 ? 1000 : 1); i++) {
            uifliplist_update_menus(8, 8);
        }
        testing::internal::GetCapturedStderr();
        const ui_menu_entry_t *menu = uifliplist_drive_menu(8);
        ASSERT_NE(menu, nullptr);
        size_t rows = 0;
        while (menu[rows].string != nullptr) {
            rows++;
        }
        // The menu has eight fixed rows before the images: 10 images give 18 rows, and 300 are cut
        // to 247 and give 255.
        const size_t shown = count < 247 ? count : 247;
        EXPECT_EQ(rows, 8 + shown);
        EXPECT_EQ(std::string(menu[0].string), "Attach #8");
        EXPECT_EQ(std::string(menu[5].string), "Add: current.d64");
        // "/images/" is eight characters long, so substr(8) leaves the bare file name; the label
        // carries "no-trans" in front of it.
        EXPECT_EQ(std::string(menu[8].string), "no-trans" + fake_list[0].substr(8));
        const bool warned = log.text().find("Cutting after 247 entries.") != std::string::npos;
        EXPECT_EQ(warned, count > 247) << count;
    }
    uifliplist_shutdown();
}

// A cc1541 disk `image` named `name` holding one program `file`; "" without cc1541.
std::string cc1541_disk(const machine_testenv_dir_t &dir, const std::string &image,
                        const std::string &name, const std::string &file) {
    dir.write(file + ".prg", {0x01, 0x08, 0x60});
    const std::string path = dir.file(image);
    const std::string command = "cc1541 -q -n " + name + " -f " + file + " -w " +
                                dir.file(file + ".prg") + " " + path + " >/dev/null 2>&1";
    // A missing program or a failed run makes the status non-zero, and the empty path tells the
    // caller to skip its test.
    return system(command.c_str()) == 0 ? path : "";
}

// The labels of a drive menu's rows.
std::vector<std::string> drive_menu_labels(int unit) {
    std::vector<std::string> labels;
    const ui_menu_entry_t *menu = uifliplist_drive_menu(unit);
    // A unit without a menu gives an empty list. In a full one, rows 3 to 6 are Next, Previous,
    // Add and Remove, and the images start at row 8.
    for (; menu != nullptr && menu->string != nullptr; menu++) {
        labels.emplace_back(menu->string);
    }
    return labels;
}

// The fliplist items on real disks. Adding A, B and C makes C the head; "next" attaches
// B, then A, and "previous" goes back to B. Unit 8's drive menu lists the ring from its
// head and attaches the image chosen from it; removing takes the head out; the file
// items save the ring and load it back as it was.
TEST_F(DesktopMenus, FliplistItemsStepThroughCc1541Disks) {
    std::vector<std::string> disks;
    for (const std::string n : {"a", "b", "c"}) {
        disks.push_back(cc1541_disk(*dir, "flip_" + n + ".d64", "disk" + n, n));
        if (disks.back().empty()) {
            GTEST_SKIP() << "cc1541 not available";
        }
    }
    resources_set_value("DriveTrueEmulation", 0);
    // Unit -1 clears the lists of all units, so images left by another test cannot join the ring.
    fliplist_clear_list(-1);
    testing::internal::CaptureStderr();
    for (const auto &d : disks) {
        // Each image is attached first, because the Add item takes whatever image the unit holds
        // at that moment.
        ui_script_select_file(UI_BUTTON_OK, d.c_str());
        choose("LeftMenu", {"Attach a disk image", "Unit #8..."});
        choose("LeftMenu", {"Fliplist", "Add current image (Unit 8)"});
    }
    const std::vector<std::string> built = drive_menu_labels(8);
    std::vector<std::string> attached, labels;
    for (const char *step : {"Attach next image (Unit 8)", "Attach next image (Unit 8)",
                             "Attach previous image (Unit 8)"}) {
        choose("LeftMenu", {"Fliplist", step});
        const char *name = file_system_get_disk_name(8);
        attached.emplace_back(name != nullptr ? name : "(none)");
        // Row 3 names the image that would come next, which shows where the head stands after each
        // step: with A at the head the ring wraps round to C.
        labels.push_back(drive_menu_labels(8)[3]);
    }
    EXPECT_EQ(attached, (std::vector<std::string>{disks[1], disks[0], disks[1]}));
    // The drive menu follows the head.
    EXPECT_EQ(labels, (std::vector<std::string>{"Next: flip_a.d64", "Next: flip_c.d64",
                                                "Next: flip_a.d64"}));

    // The ring's entry for C, chosen in the drive menu, attaches C and keeps the head.
    const ui_menu_entry_t *menu = uifliplist_drive_menu(8);
    ASSERT_NE(menu, nullptr);
    const ui_menu_entry_t *entry_c = nullptr;
    for (const ui_menu_entry_t *e = menu; e->string != nullptr; e++) {
        if (std::string(e->string) == "no-transflip_c.d64") {
            entry_c = e;
        }
    }
    ASSERT_NE(entry_c, nullptr);
    // The drive menus are not among the composed menus, so the entry's callback is called directly
    // instead of through choose().
    entry_c->callback(nullptr, entry_c->callback_data);
    EXPECT_EQ(file_system_get_disk_name(8), disks[2]);
    // The head is still B although C is attached, so the next image is A.
    EXPECT_STREQ(fliplist_get_next(8), disks[0].c_str());

    // Removes the head, B, and not the attached C; the lists below show A and C left over.
    choose("LeftMenu", {"Fliplist", "Remove current image (Unit 8)"});
    const std::vector<std::string> after_remove = drive_menu_labels(8);
    const std::string list = dir->file("flip.zdk");
    ui_script_select_file(UI_BUTTON_OK, list.c_str());
    choose("LeftMenu", {"Fliplist", "Save fliplist file"});
    const std::string saved = framework_read_file(list);
    // Emptied before loading, so that the menu afterwards can only come from the file.
    fliplist_clear_list(-1);
    ui_script_select_file(UI_BUTTON_OK, list.c_str());
    choose("LeftMenu", {"Fliplist", "Load fliplist file"});
    const std::vector<std::string> after_load = drive_menu_labels(8);
    // A program file is no fliplist: the load has to report an error and leave the ring as it was.
    const std::string not_a_list = dir->file("flip_a.prg");
    ui_script_select_file(UI_BUTTON_OK, not_a_list.c_str());
    choose("LeftMenu", {"Fliplist", "Load fliplist file"});
    const std::vector<std::string> after_bad_load = drive_menu_labels(8);
    // The cleaning up comes before the size assertions, which may end the test early and would
    // otherwise leave the image and the ring behind.
    file_system_detach_disk(-1);
    fliplist_clear_list(-1);
    uifliplist_shutdown();
    testing::internal::GetCapturedStderr();

    ASSERT_EQ(built.size(), 11u);
    // With C at the head, B is next and A, reached by wrapping round, is previous; Add and Remove
    // both name the current image.
    EXPECT_EQ(std::vector<std::string>(built.begin() + 3, built.begin() + 7),
              (std::vector<std::string>{"Next: flip_b.d64", "Previous: flip_a.d64",
                                        "Add: flip_c.d64", "Remove: flip_c.d64"}));
    EXPECT_EQ(std::vector<std::string>(built.begin() + 8, built.end()),
              (std::vector<std::string>{"no-transflip_c.d64", "no-transflip_b.d64",
                                        "no-transflip_a.d64"}));
    // B was the head: A is the new head, followed by C.
    ASSERT_EQ(after_remove.size(), 10u);
    EXPECT_EQ(after_remove[3], "Next: flip_c.d64");
    EXPECT_EQ(std::vector<std::string>(after_remove.begin() + 8, after_remove.end()),
              (std::vector<std::string>{"no-transflip_a.d64", "no-transflip_c.d64"}));
    // The file lists the ring from its head, so A comes before C, and loading it gives the same
    // order back.
    EXPECT_EQ(saved, "# Zelm fliplist file\n\nUNIT 8\n" + disks[0] + "\n" + disks[2] + "\n");
    EXPECT_EQ(std::vector<std::string>(after_load.begin() + 2, after_load.end()),
              std::vector<std::string>(after_remove.begin() + 2, after_remove.end()));
    EXPECT_EQ(after_bad_load, after_load);
    EXPECT_EQ(messages(), (std::vector<std::string>{"Successfully wrote `" + list + "'.",
                                                    "Successfully read `" + list + "'.",
                                                    "Error reading `" + not_a_list + "'."}));
}

// The file dialogs of the disk, tape and smart-attach items are handed the previews that
// list an image's directory as text.
TEST_F(DesktopMenus, AttachDialogsPreviewTheImageListing) {
    const std::string disk = cc1541_disk(*dir, "preview.d64", "previewdisk", "game");
    if (disk.empty()) {
        GTEST_SKIP() << "cc1541 not available";
    }
    tape_encoder::t64_entry_t file;
    file.name = "TAPEGAME";
    // 0x0c00 - 0x0801 is 1023 bytes. At 254 data bytes a block, four blocks hold 1016, so the
    // listing must show 5.
    file.data = tape_encoder::pattern(0x0c00 - 0x0801);
    dir->write("preview.t64", tape_encoder::t64_file({file}));
    const std::string tape = dir->file("preview.t64");
    typedef char *(*preview_t)(const char *, unsigned int);
    std::vector<preview_t> previews;
    for (const std::vector<std::string> &path :
         {std::vector<std::string>{"Attach a disk image", "Unit #8..."},
          std::vector<std::string>{"Attach a tape image..."},
          std::vector<std::string>{"Smart-attach disk/tape..."}}) {
        // The dialog is cancelled, since only the preview handed to it is wanted; nothing is
        // attached.
        ui_script_select_file(UI_BUTTON_CANCEL, "");
        choose("LeftMenu", path);
        ASSERT_FALSE(ui_record().select_file_previews.empty());
        // The record keeps the preview as a plain pointer, so it is cast back to its real type
        // before being called.
        previews.push_back(reinterpret_cast<preview_t>(ui_record().select_file_previews.back()));
        ASSERT_NE(previews.back(), nullptr);
    }
    auto listing = [](preview_t preview, const std::string &image) {
        // The preview allocates its text for the caller, so it is copied and then released; null,
        // meaning no listing, becomes "(none)".
        char *text = preview(image.c_str(), 8);
        const std::string shown = text != nullptr ? text : "(none)";
        lib_free(text);
        return shown;
    };
    testing::internal::CaptureStderr();
    const std::string disk_listing = listing(previews[0], disk);
    const std::string tape_listing = listing(previews[1], tape);
    const std::string smart_disk = listing(previews[2], disk);
    const std::string smart_tape = listing(previews[2], tape);
    const std::string tape_as_disk = listing(previews[0], tape);
    const std::string missing = listing(previews[2], dir->file("missing.d64"));
    testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the start, so the listing has to begin
    // with this header.
    EXPECT_EQ(disk_listing.rfind("\n0 \"previewdisk", 0), 0u) << disk_listing;
    EXPECT_NE(disk_listing.find("\n1     \"game\" "), std::string::npos) << disk_listing;
    EXPECT_NE(disk_listing.find(" prg"), std::string::npos) << disk_listing;
    // An empty disk of this kind offers 664 blocks; the one-block program leaves 663.
    EXPECT_NE(disk_listing.find("\n663 BLOCKS FREE.\n"), std::string::npos) << disk_listing;
    EXPECT_NE(tape_listing.find("\n5     \"tapegame "), std::string::npos) << tape_listing;
    // The smart-attach preview must give the same text as the preview made for the kind of image,
    // for disk and tape alike.
    EXPECT_EQ(smart_disk, disk_listing);
    EXPECT_EQ(smart_tape, tape_listing);
    EXPECT_EQ(tape_as_disk, "(none)");
    EXPECT_EQ(missing, "(none)");
}

// "Reset" > "Unit #9" asks the drive processor of unit 9, and only that one, for a reset.
TEST_F(DesktopMenus, DriveResetItemsReachTheirDriveProcessor) {
    auto pending = [](unsigned int dnr) {
        return (drive_context[dnr]->cpu->int_status->global_pending_int & IK_RESET) != 0;
    };
    for (unsigned int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        ASSERT_NE(drive_context[dnr], nullptr);
        // A reset already waiting would make the checks below pass or fail for the wrong reason.
        ASSERT_FALSE(pending(dnr)) << dnr;
    }
    const char *const units[] = {"Unit #8", "Unit #9", "Unit #10", "Unit #11"};
    for (unsigned int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        choose("LeftMenu", {"Reset", units[dnr]});
        for (unsigned int other = 0; other < DRIVE_NUM; other++) {
            // All units are looked at after each choice, so a request that reached the wrong
            // drive, or more than one, is caught.
            EXPECT_EQ(pending(other), other == dnr) << units[dnr] << " " << other;
        }
        // The drives sleep without true drive emulation; the request is taken back.
        drive_context[dnr]->cpu->int_status->global_pending_int &=
            ~static_cast<unsigned int>(IK_RESET);
    }
}

// A printer driver that only counts form feeds.
std::vector<unsigned int> form_feeds;
int feed_open(unsigned int, unsigned int) {
    return 0;
}
void feed_close(unsigned int, unsigned int) {}
int feed_putc(unsigned int, unsigned int, BYTE) {
    return 0;
}
int feed_getc(unsigned int, unsigned int, BYTE *) {
    return 0x80;
}
int feed_flush(unsigned int, unsigned int) {
    return 0;
}
int feed_formfeed(unsigned int prnr) {
    // Notes which printer was fed, in order: 0 for printer 4, 1 for printer 5 and 2 for the user
    // port.
    form_feeds.push_back(prnr);
    return 0;
}

// The three form-feed items feed the page of printer 4, printer 5 and the user-port
// printer through the driver each has chosen.
TEST_F(DesktopMenus, FormFeedItemsFeedTheirPrinter) {
    // Static, so the table is still there after the test for a driver list that is used as long as
    // the machine runs.
    static const driver_select_t counter = {"feedcount", feed_open,  feed_close,   feed_putc,
                                            feed_getc,   feed_flush, feed_formfeed};
    static bool registered = false;
    // Keeps the driver from being registered twice when the test is repeated in one process.
    if (!registered) {
        driver_select_register(&counter);
        registered = true;
    }
    const char *const drivers[] = {"Printer4Driver", "Printer5Driver", "PrinterUserportDriver"};
    form_feeds.clear();
    const std::vector<std::string> printers = {"Peripheral settings", "Printer settings"};
    const char *const items[] = {"IEC printer #4 formfeed", "IEC printer #5 formfeed",
                                 "Userport printer formfeed"};
    for (unsigned int prnr = 0; prnr < 3; prnr++) {
        ASSERT_EQ(resources_set_value_string(drivers[prnr], "feedcount"), 0);
        std::vector<std::string> path = printers;
        path.emplace_back(items[prnr]);
        choose("RightMenu", path);
        // Back to the text driver, so that the extra form feed after the loop goes to "ascii" and
        // not to the counter.
        ASSERT_EQ(resources_set_value_string(drivers[prnr], "ascii"), 0);
    }
    // With the text driver a form feed has nothing to eject and says nothing.
    choose("RightMenu", {"Peripheral settings", "Printer settings", "IEC printer #4 formfeed"});
    // Exactly three entries, so the last choice, made with the text driver, did not reach the
    // counter.
    EXPECT_EQ(form_feeds, (std::vector<unsigned int>{0, 1, 2}));
    EXPECT_TRUE(messages().empty());
}

TEST_F(DesktopMenus, QuicksaveWritesBelowHomeAndQuickloadUndoesLaterChanges) {
    if (!free_roms) {
        GTEST_SKIP() << "free replacement ROMs are absent";
    }
    // With a null buffer getcwd allocates the text itself, which is why it is released with free
    // at the end.
    char *cwd = getcwd(nullptr, 0);
    // The quicksave is looked for in .zelm below this directory, so the process moves there first
    // and goes back at the end.
    ASSERT_EQ(chdir(dir->path.c_str()), 0);
    testing::internal::CaptureStderr();
    machine_testenv_run(2000000);
    mem_ram[0xc000] = 0x12;
    choose("LeftMenu", {"Snapshot commands", "Quicksave snapshot"});
    // The machine runs on after the choice before the file is looked for and before the memory is
    // changed.
    machine_testenv_run(20000);
    const bool saved = std::filesystem::exists(dir->file(".zelm/C64.zmx"));
    // Changed after saving: reading 0x12 again below shows that the quickload really brought the
    // old memory back.
    mem_ram[0xc000] = 0x34;
    choose("LeftMenu", {"Snapshot commands", "Quickload snapshot"});
    machine_testenv_run(20000);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(saved);
    EXPECT_EQ(mem_ram[0xc000], 0x12);
    const std::vector<std::string> shown = messages();
    EXPECT_TRUE(shown.empty()) << shown.front();
    ASSERT_EQ(chdir(cwd), 0);
    free(cwd);
}

} // namespace
