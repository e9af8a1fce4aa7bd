// The command menus: reset and pause, snapshots, event history, the monitor, the disk
// tool, the manual, sound recording, the working directory and exit.
#include <cstring>
#include <libintl.h>
#include <string>

#include "arch/unix/uimenu.h"
#include "archdep.h"
#include "event.h"
#include "interrupt.h"
#include "ioutil.h"
#include "lib.h"
#include "log.h"
#include "machine.h"
#include "resources.h"
#include "sound.h"
#include "util.h"
#include "vsync.h"

namespace {

// Carries out the general commands of the menu bar, from reset and snapshots to the manual and
// sound recording. Snapshot work is handed to trap functions on the main CPU, with a pointer that
// is either an allocated file name or null to ask the user. Settings such as the browser command
// and the recording device go through the resource system, so uicommands_resources_init has to run
// before the browser command can be looked up. The snapshot directory and the browser string are
// held here and released by two separate shutdown functions.
constexpr const char MANUAL_PATH[] = "./lib/zelm/doc/zelm_toc.html";
// Counts the whole line including the final " &" and leaves room for a terminator: 16383
// characters pass, 16384 are refused.
constexpr size_t BROWSER_COMMAND_SIZE = 16384;

// Owned here and null until a file has been confirmed in the load dialog; quick snapshots do not
// touch it.
char *last_snapshot_dir = nullptr;
int menu_pause = 0;

// "HTMLBrowserCommand": a shell command line; "%s" in it stands for the manual's path.
// Empty: no browser is defined.
char *html_browser_command = nullptr;

int set_html_browser_command(resource_value_t v, void *param) {
    (void)param;
    // No value is refused, so the setter reports success every time; whether the command is usable
    // is decided later in browse_manual.
    util_string_set(&html_browser_command, reinterpret_cast<const char *>(v));
    return 0;
}

// Ties the resource name to the variable and its setter. The closing RESOURCE_LIST_END has to stay
// last, because registration gets no row count.
const resource_t resources[] = {{"HTMLBrowserCommand", RES_STRING,
                                 reinterpret_cast<resource_value_t>(""), &html_browser_command,
                                 set_html_browser_command, nullptr},
                                RESOURCE_LIST_END};

UI_MENU_DEFINE_RADIO(EventStartMode)

char *quicksnap_file_name() {
    // The pieces join to <home>/.zelm/C64.zmx, and the final null ends the argument list. The
    // result is allocated: whoever receives it must free it, which the trap functions do at their
    // end.
    return util_concat(archdep_home_path(), "/", ".zelm", "/", "C64", ".zmx", nullptr);
}

void reset(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    vsync_suspend_speed_eval();
    machine_trigger_reset(MACHINE_RESET_MODE_SOFT);
}

void powerup_reset(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    vsync_suspend_speed_eval();
    machine_trigger_reset(MACHINE_RESET_MODE_HARD);
}

void drive_reset(void *widget, ui_callback_data_t data) {
    (void)widget;
    vsync_suspend_speed_eval();
    // The row passes an index counted from zero, not the unit number: "Unit #8" sends 0 and "Unit
    // #11" sends 3.
    uimenu_storage()->drive_cpu_trigger_reset(static_cast<unsigned int>(uimenu_int(data)));
}

void toggle_pause(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    menu_pause = !menu_pause;
    ui_update_menus();
    // Gets the flag after the flip, so the first click passes 1 and the second passes 0.
    ui_pause_emulation(menu_pause);
}

void do_exit(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    ui_exit();
}

// The load step; `data` is the quick-snapshot name (owned) or null for the dialog.
void load_snapshot_trap(WORD addr, void *data) {
    (void)addr;
    vsync_suspend_speed_eval();
    char *filename = static_cast<char *>(data);
    if (filename != nullptr) {
        log_debug("Quickloading file %s.", filename);
    } else {
        ui_button_t button = UI_BUTTON_NONE;
        filename = ui_select_file(gettext("Load snapshot"), nullptr, 0, last_snapshot_dir, "*.zmx",
                                  &button, 0, nullptr);
        if (button != UI_BUTTON_OK || filename == nullptr) {
            // A cancelled dialog leaves both the machine and the remembered directory as they
            // were.
            lib_free(filename);
            return;
        }
        // Stored before the snapshot is read, so a file that fails to load still sets the starting
        // directory for the next dialog. Ownership of dir moves to last_snapshot_dir.
        char *dir = nullptr;
        util_fname_split(filename, &dir, nullptr);
        lib_free(last_snapshot_dir);
        last_snapshot_dir = dir;
    }
    if (machine_read_snapshot(filename, 0) < 0) {
        ui_error(gettext("Cannot load snapshot file\n`%s'"), filename);
    }
    ui_update_menus();
    // Frees the name from either source, the quick-snapshot path or the dialog. It comes last
    // because the error message above still prints it.
    lib_free(filename);
}

// Loading normally waits for a trap, so that the machine state is replaced at a point the main CPU
// has reached. With emulation paused the load step is called directly instead, and the address 0
// is a filler it ignores. Either way the name now belongs to load_snapshot_trap, and the caller
// must not use or free it.
void request_load(char *name) {
    if (ui_emulation_is_paused()) {
        load_snapshot_trap(0, name);
    } else {
        interrupt_maincpu_trigger_trap(load_snapshot_trap, name);
    }
}

void load_snapshot(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    // Null makes the load step open the file dialog.
    request_load(nullptr);
}

void load_quicksnap(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    request_load(quicksnap_file_name());
}

void save_snapshot_trap(WORD addr, void *data) {
    (void)addr;
    char *filename = static_cast<char *>(data);
    if (filename != nullptr) {
        log_debug("Quicksaving file %s.", filename);
        // The quick-snapshot directory is made on first use.
        char *dir = nullptr;
        util_fname_split(filename, &dir, nullptr);
        if (dir != nullptr) {
            // The result is not checked, since the directory already exists on every save after
            // the first. If it really could not be made, the write below fails and reports that.
            // Mode 0700 gives access to the owner alone.
            ioutil_mkdir(dir, 0700);
        }
        lib_free(dir);
        if (machine_write_snapshot(filename, 1, 1, 0) < 0) {
            ui_error(gettext("Cannot write snapshot file\n`%s'\n"), filename);
        }
        // Frees the name built by quicksnap_file_name; the other branch has none to free, as its
        // dialog is called without one.
        lib_free(filename);
    } else {
        ui_snapshot_dialog();
    }
    vsync_suspend_speed_eval();
}

void save_snapshot(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    // Null sends the trap to the snapshot dialog, whereas save_quicksnap passes a path and no
    // question is asked.
    interrupt_maincpu_trigger_trap(save_snapshot_trap, nullptr);
}

void save_quicksnap(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    interrupt_maincpu_trigger_trap(save_snapshot_trap, quicksnap_file_name());
}

// A directory dialog prefilled with the current directory.
bool ask_directory(const char *prompt, char **answer) {
    unsigned int len = ioutil_maxpathlen();
    // One byte more than the length given to the dialog, and zero-filled, so the text is a valid
    // empty string when the current directory cannot be read.
    char *buf = static_cast<char *>(lib_calloc(len + 1, 1));
    char *cwd = ioutil_current_dir();
    if (cwd != nullptr) {
        snprintf(buf, len, "%s", cwd);
    }
    lib_free(cwd);
    bool ok = ui_input_string(gettext("Zelm setting"), prompt, buf, len) == UI_BUTTON_OK;
    *answer = buf;
    // The buffer is handed over on cancel as well, so callers free it whatever the return value.
    return ok;
}

void events_select_dir(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    vsync_suspend_speed_eval();
    char *dir = nullptr;
    if (ask_directory(gettext("Select history directory"), &dir)) {
        unsigned int isdir = 0;
        unsigned int len = 0;
        // The path must exist and be a directory. An ordinary file passes the first test but
        // leaves isdir at 0, and so gets the same message as a missing path. The size in len is
        // fetched only because the call wants a place for it.
        if (ioutil_stat(dir, &len, &isdir) == 0 && isdir) {
            resources_set_value_string("EventSnapshotDir", dir);
        } else {
            ui_error("%s", gettext("Directory not found"));
        }
    }
    lib_free(dir);
}

void record_events_start(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    event_record_start();
}

void record_events_stop(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    event_record_stop();
}

void playback_events_start(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    event_playback_start();
}

void playback_events_stop(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    event_playback_stop();
}

void events_set_ms(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    event_record_set_milestone();
}

void events_return_ms(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    event_record_reset_milestone();
}

// The pad's monitor key already runs inside the event dispatcher; the menu reaches the
// same start after restoring key repeat and the pointer.
void activate_monitor_cb(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    ui_autorepeat_on();
    ui_restore_mouse();
    activate_monitor();
}

void run_zdisk(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    vsync_suspend_speed_eval();
    sound_close();
    // The "&" puts xterm in the background, so the emulator does not wait for zdisk to end, and
    // the cases below judge the launch rather than how zdisk finished.
    switch (uilib_shell_run("xterm -sb -e zdisk &")) {
    case 0:
        break;
    case 127:
        ui_error("%s", gettext("Couldn't run /bin/sh???"));
        break;
    case -1:
        ui_error("%s", gettext("Couldn't run xterm"));
        break;
    default:
        ui_error("%s", gettext("Unknown error while running zdisk"));
        break;
    }
}

// A file name goes into a shell command as typed only when it is made of letters,
// digits and "./_-"; anything else becomes one single-quoted word.
std::string shell_word(const char *name) {
    // An empty name starts out as not plain and so becomes '' in the command; left bare, it would
    // vanish and the words after it would move up by one.
    bool plain = *name != '\0';
    for (const char *p = name; *p != '\0'; p++) {
        // Bytes above 127 match none of the ranges, so names with accented UTF-8 letters take the
        // quoted form.
        unsigned char c = static_cast<unsigned char>(*p);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '/' || c == '_' || c == '-')) {
            plain = false;
        }
    }
    if (plain) {
        return name;
    }
    std::string word = "'";
    for (const char *p = name; *p != '\0'; p++) {
        if (*p == '\'') {
            // Nothing can be escaped inside single quotes, so the word is closed, an escaped quote
            // is added and the word is opened again: it's becomes 'it'\''s'.
            word += "'\\''";
        } else {
            word += *p;
        }
    }
    return word + "'";
}

// The browser command is the user's own shell command line; only "%s" in it is
// replaced (by the manual's path), every other "%" stays as written.
void browse_manual(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    const char *browser = nullptr;
    // The pointer is borrowed from the resource, which is why no path of this function frees it.
    if (resources_get_value("HTMLBrowserCommand", &browser) < 0 || browser == nullptr ||
        *browser == '\0') {
        ui_error("%s", gettext("No HTML browser is defined."));
        return;
    }
    // The present path holds only plain characters and goes in without quotes; a path with a space
    // in it would be inserted as one quoted word.
    const std::string path = shell_word(MANUAL_PATH);
    std::string command;
    for (const char *p = browser; *p != '\0'; p++) {
        // Looking at p[1] stays inside the string, since after the last character it finds the
        // terminating zero. Each "%s" is replaced, and the extra p++ steps over the "s". For
        // example, "browser -n %s" becomes "browser -n ./lib/zelm/doc/zelm_toc.html". Doubling the
        // sign is no escape: "%%s" yields a "%" followed by the path. A command without "%s" runs
        // without the path.
        if (p[0] == '%' && p[1] == 's') {
            command += path;
            p++;
        } else {
            command += *p;
        }
    }
    // Lets the shell return while the browser stays open, so the check after the launch does not
    // see the browser's own exit status.
    command += " &";
    if (command.size() >= BROWSER_COMMAND_SIZE) {
        ui_error("%s", gettext("Browser command too long."));
        return;
    }
    log_debug("Executing `%s'...", command.c_str());
    if (uilib_shell_run(command.c_str()) != 0) {
        ui_error("%s", gettext("Cannot run HTML browser."));
    }
}

void about(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    ui_about();
}

void sound_record(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    vsync_suspend_speed_eval();
    const char *device = nullptr;
    // The menu item works as a switch: when the device is already "wav", choosing it again clears
    // the device name and returns before any dialog opens.
    if (resources_get_value("SoundRecordDeviceName", &device) == 0 && device != nullptr &&
        strcmp(device, "wav") == 0) {
        resources_set_value_string("SoundRecordDeviceName", "");
        return;
    }
    ui_button_t button = UI_BUTTON_NONE;
    char *filename = ui_select_file(gettext("Record sound to file"), nullptr, 0, nullptr, "*.wav",
                                    &button, 0, nullptr);
    if (button == UI_BUTTON_OK && filename != nullptr && *filename != '\0') {
        // Takes the address of filename because adding the extension may need a new, longer
        // string; the pointer used and freed afterwards is the updated one.
        util_add_extension(&filename, "wav");
        // The file name is set before the device name, so it is already in place when "wav" is
        // selected. Sound is switched on last, whatever its setting was before.
        resources_set_value_string("SoundRecordDeviceArg", filename);
        resources_set_value_string("SoundRecordDeviceName", "wav");
        resources_set_value("Sound", 1);
    }
    lib_free(filename);
}

void change_working_directory(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    vsync_suspend_speed_eval();
    char *dir = nullptr;
    if (ask_directory(gettext("Change current working directory"), &dir)) {
        // Applies to the whole process, so relative paths resolve from the new directory
        // afterwards, and the next ask_directory starts with it filled in.
        if (ioutil_chdir(dir) < 0) {
            ui_error("%s", gettext("Directory not found"));
        }
    }
    lib_free(dir);
}

ui_menu_entry_t reset_submenu[] = {
    UI_MENU_ITEM("Soft", reset, 0),
    UI_MENU_ITEM("Hard", powerup_reset, 0),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("Unit #8", drive_reset, 0),
    UI_MENU_ITEM("Unit #9", drive_reset, 1),
    UI_MENU_ITEM("Unit #10", drive_reset, 2),
    UI_MENU_ITEM("Unit #11", drive_reset, 3),
    UI_MENU_END,
};

// The number in each row is the value handed to the EventStartMode callback, so rows may be moved
// but not renumbered.
ui_menu_entry_t set_event_start_mode_submenu[] = {
    UI_MENU_ITEM("*Save new snapshot", radio_EventStartMode, 0),
    UI_MENU_ITEM("*Load existing snapshot", radio_EventStartMode, 1),
    UI_MENU_ITEM("*Start with reset", radio_EventStartMode, 2),
    UI_MENU_ITEM("*Overwrite running playback", radio_EventStartMode, 3),
    UI_MENU_END,
};

} // namespace

ui_menu_entry_t ui_run_commands_menu[] = {
    UI_MENU_SUB("Reset", reset_submenu),
    UI_MENU_ITEM("*Pause", toggle_pause, 0),
    UI_MENU_END,
};

ui_menu_entry_t ui_exit_commands_menu[] = {
    UI_MENU_ITEM("Exit emulator", do_exit, 0),
    UI_MENU_END,
};

ui_menu_entry_t ui_help_commands_menu[] = {
    UI_MENU_ITEM("Browse manuals", browse_manual, 0),
    UI_MENU_ITEM("About Zelm...", about, 0),
    UI_MENU_END,
};

ui_menu_entry_t ui_tool_commands_menu[] = {
    UI_MENU_ITEM("Activate monitor", activate_monitor_cb, 0),
    UI_MENU_ITEM("Run Zdisk", run_zdisk, 0),
    UI_MENU_END,
};

ui_menu_entry_t ui_sound_record_commands_menu[] = {
    UI_MENU_ITEM("Sound record...", sound_record, 0),
    UI_MENU_END,
};

ui_menu_entry_t ui_snapshot_commands_submenu[] = {
    UI_MENU_ITEM("Load snapshot...", load_snapshot, 0),
    UI_MENU_ITEM("Save snapshot...", save_snapshot, 0),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("Quickload snapshot", load_quicksnap, 0),
    UI_MENU_ITEM("Quicksave snapshot", save_quicksnap, 0),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("Select history directory", events_select_dir, 0),
    UI_MENU_ITEM("Start recording events", record_events_start, 0),
    UI_MENU_ITEM("Stop recording events", record_events_stop, 0),
    UI_MENU_ITEM("Start playing back events", playback_events_start, 0),
    UI_MENU_ITEM("Stop playing back events", playback_events_stop, 0),
    UI_MENU_ITEM("Set recording milestone", events_set_ms, 0),
    UI_MENU_ITEM("Return to milestone", events_return_ms, 0),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_SUB("Recording start mode", set_event_start_mode_submenu),
    UI_MENU_END,
};

ui_menu_entry_t ui_snapshot_commands_menu[] = {
    UI_MENU_SUB("Snapshot commands", ui_snapshot_commands_submenu),
    UI_MENU_END,
};

ui_menu_entry_t ui_directory_commands_menu[] = {
    UI_MENU_ITEM("Change working directory...", change_working_directory, 0),
    UI_MENU_END,
};

void uicommands_shutdown(void) {
    lib_free(last_snapshot_dir);
    // Cleared so that a repeated call, or a later load dialog, does not meet a freed pointer.
    last_snapshot_dir = nullptr;
}

int uicommands_resources_init(void) {
    // Passes the registration result on, leaving it to the caller to deal with a failure.
    return resources_register(resources);
}

void uicommands_resources_shutdown(void) {
    // The resource table keeps the address of this variable, not of the string, so setting it to
    // null afterwards leaves no stale pointer behind.
    lib_free(html_browser_command);
    html_browser_command = nullptr;
}
