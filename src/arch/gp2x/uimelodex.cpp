// The tune player's display and menus on the handheld: the tune's facts go to the log and
// to the inert display entry points; the desktop menus are built for the inert menu hooks.
#include <array>
#include <libintl.h>

#include "arch/unix/uimenu.h"
#include "c64/psid.h"
#include "lib.h"
#include "log.h"
#include "machine.h"
#include "resources.h"
#include "ui.h"
#include "vsync.h"

namespace {

// The default tune, at most 254 tunes and the closing entry.
constexpr int TUNE_MENU_SIZE = 256;
// Two of the 256 slots are set aside: index 0 for the default tune and the slot after the last
// tune for the closing entry, which leaves 254.
constexpr int TUNE_MENU_MAX_TUNES = TUNE_MENU_SIZE - 2;

// The label strings are heap memory owned by this table. melodex_create_menus puts them in and
// free_tune_labels releases them, so no entry may be given a string literal.
std::array<ui_menu_entry_t, TUNE_MENU_SIZE> tune_menu{};
// Tells free_tune_labels how far the labels reach, so it may change only after the old labels have
// been freed.
int tunes = 0; // tunes in the last build
unsigned int time_shown = 0;
log_t melodex_log = LOG_ERR;

// The entry's data carries the tune number that goes to the PSIDTune resource, with 0 for the
// default tune.
void radio_PSIDTune(void *widget, ui_callback_data_t data) {
    _ui_menu_radio_helper(widget != nullptr, data, "PSIDTune");
}

void radio_MachineVideoStandard(void *widget, ui_callback_data_t data) {
    _ui_menu_radio_helper(widget != nullptr, data, "MachineVideoStandard");
}

void toggle_PSIDKeepEnv(void *widget, ui_callback_data_t data) {
    (void)data;
    _ui_menu_toggle_helper(widget != nullptr, "PSIDKeepEnv");
}

void load_psid_file(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    ui_button_t button;
    // The name belongs to this function and is released on both ways out, including the one where
    // the dialog was not confirmed but still gave a name.
    char *name = ui_select_file(gettext("Load PSID file"), nullptr, 0, nullptr, "*.[psPS]*",
                                &button, 0, nullptr);
    vsync_suspend_speed_eval();
    if (button != UI_BUTTON_OK || name == nullptr) {
        lib_free(name);
        return;
    }
    // A negative result means the file was refused. The function then only logs, and the menus
    // keep the tunes of the last build.
    if (machine_autodetect_psid(name) < 0) {
        log_error(melodex_log, "`%s' is not a valid PSID file.", name);
    } else {
        // The driver is set up first, then tune 0 is selected, and then the soft reset is
        // requested. The menus come last because the number of tunes may have changed with the
        // file.
        psid_init_driver();
        machine_play_psid(0);
        machine_trigger_reset(MACHINE_RESET_MODE_SOFT);
        melodex_create_menus();
    }
    lib_free(name);
}

ui_menu_entry_t ui_load_commands_menu[] = {
    {"Load PSID file...", load_psid_file, nullptr, nullptr, 0, 0},
    {nullptr, nullptr, nullptr, nullptr, 0, 0},
};

ui_menu_entry_t ui_tune_menu[] = {
    {"Tunes", nullptr, nullptr, nullptr, 0, 0},
    {nullptr, nullptr, nullptr, nullptr, 0, 0},
};

// The data values -1, -2 and -3 are integers carried in a pointer-sized field and passed on for
// MachineVideoStandard. They are not addresses and must not be dereferenced.
ui_menu_entry_t set_video_standard_submenu_melodex[] = {
    {"*PAL-G", radio_MachineVideoStandard, reinterpret_cast<ui_callback_data_t>(-1), nullptr, 0, 0},
    {"*NTSC-M", radio_MachineVideoStandard, reinterpret_cast<ui_callback_data_t>(-2), nullptr, 0,
     0},
    {"*Old NTSC-M", radio_MachineVideoStandard, reinterpret_cast<ui_callback_data_t>(-3), nullptr,
     0, 0},
    {nullptr, nullptr, nullptr, nullptr, 0, 0},
};

ui_menu_entry_t psid_menu[] = {
    {"*Override PSID settings", toggle_PSIDKeepEnv, nullptr, nullptr, 0, 0},
    {"SID settings", nullptr, nullptr, sid_submenu, 0, 0},
    {"Video standard", nullptr, nullptr, set_video_standard_submenu_melodex, 0, 0},
    {nullptr, nullptr, nullptr, nullptr, 0, 0},
};

void free_tune_labels() {
    // The bound is inclusive because the default tune sits at index 0: with 3 tunes, entries 0 to
    // 3 hold four labels.
    for (int i = 0; i <= tunes && i < TUNE_MENU_SIZE; i++) {
        lib_free(const_cast<char *>(tune_menu[i].string));
        // Clearing the pointer keeps a later pass from freeing the same string twice, as when
        // closing is followed by a new build.
        tune_menu[i].string = nullptr;
    }
}

} // namespace

int melodex_ui_init(void) {
    if (melodex_log == LOG_ERR) {
        melodex_log = log_open("Melodex");
    }
    video_add_handlers();
    ui_set_application_icon(nullptr);
    melodex_create_menus();
    return 0;
}

void melodex_ui_close(void) {
    free_tune_labels();
    // The count is reset only after the labels are gone, since free_tune_labels reads it.
    tunes = 0;
}

void melodex_create_menus(void) {
    // One label is always prepared ahead of the entry that takes it. The loop stores the current
    // label and then makes the next, so one is left over at the end.
    char *label = lib_stralloc(gettext("*Default Tune"));
    // This has to run before tunes is overwritten below, because the old count tells how many
    // labels to free.
    free_tune_labels();
    int default_tune = 0;
    int n = psid_tunes(&default_tune);
    // The menu holds at most 254 tunes, whatever the file claims.
    if (n > TUNE_MENU_MAX_TUNES) {
        n = TUNE_MENU_MAX_TUNES;
    }
    // A negative count is stored as 0. The loop then does not run at all, and the menu consists of
    // the closing entry alone at index 0.
    tunes = n < 0 ? 0 : n;
    int i = 0;
    for (; i <= n; i++) {
        // The entry takes over the label. Entries 0 to 9 get the digit keys '0' to '9', and from
        // 10 on the key field is 0.
        tune_menu[i] = {label,
                        radio_PSIDTune,
                        reinterpret_cast<ui_callback_data_t>(i),
                        nullptr,
                        i <= 9 ? static_cast<unsigned int>('0' + i) : 0u,
                        0};
        // The label made here belongs to the next entry: at i = 0 it becomes "*Tune 1", which is
        // stored at index 1.
        label = lib_msprintf(gettext("*Tune %d"), i + 1);
    }
    // The label made after the last entry was never stored, so it is freed here.
    lib_free(label);
    // Here i is n + 1. With the full 254 tunes that is 255, the last slot of the table.
    tune_menu[i] = {nullptr, nullptr, nullptr, nullptr, 0, 0};
    ui_tune_menu[0].sub_menu = tune_menu.data();

    ui_menu_entry_t *S = ui_menu_separator;
    ui_set_left_menu(ui_menu_create("LeftMenu", ui_load_commands_menu, ui_tune_menu, S,
                                    ui_tool_commands_menu, S, ui_help_commands_menu, S,
                                    ui_run_commands_menu, S, ui_exit_commands_menu, nullptr));
    ui_set_right_menu(
        ui_menu_create("RightMenu", ui_sound_settings_menu_melodex, S, psid_menu, nullptr));
    ui_update_menus();
}

const ui_menu_entry_t *melodex_tune_menu(void) {
    return tune_menu.data();
}

void melodex_ui_display_name(const char *name) {
    log_message(LOG_DEFAULT, "Name: %s", name);
    ui_melodex_setpsid(name);
}

void melodex_ui_display_author(const char *author) {
    log_message(LOG_DEFAULT, "Author: %s", author);
    ui_melodex_setauthor(author);
}

void melodex_ui_display_copyright(const char *copyright) {
    log_message(LOG_DEFAULT, "Copyright: %s", copyright);
    ui_melodex_setcopyright(copyright);
}

void melodex_ui_display_sync(int sync) {
    // Only -1 reads as PAL, and every other value is shown as NTSC. The line is freed at the end,
    // so ui_melodex_setsync must not keep the pointer.
    char *line = lib_msprintf("Using %s sync", sync == -1 ? "PAL" : "NTSC");
    log_message(LOG_DEFAULT, "%s", line);
    ui_melodex_setsync(line);
    lib_free(line);
}

void melodex_ui_display_sid_model(int model) {
    const char *name = model != 0 ? "MOS8580" : "MOS6581";
    log_message(LOG_DEFAULT, "Using %s emulation", name);
    ui_melodex_setmodel(name);
}

void melodex_ui_set_default_tune(int nr) {
    log_message(LOG_DEFAULT, "Default tune: %i", nr);
}

void melodex_ui_display_tune_nr(int nr) {
    log_message(LOG_DEFAULT, "Playing tune: %i", nr);
    ui_melodex_settune(nr);
}

void melodex_ui_display_nr_of_tunes(int count) {
    log_message(LOG_DEFAULT, "Number of tunes: %i", count);
}

void melodex_ui_display_irqtype(const char *irq) {
    log_message(LOG_DEFAULT, "Using %s interrupt", irq);
    ui_melodex_setirq(irq);
}

void melodex_ui_display_time(unsigned int sec) {
    // The time is only remembered, without a log line, and melodex_ui_time_shown hands it back.
    time_shown = sec;
}

unsigned int melodex_ui_time_shown(void) {
    return time_shown;
}
