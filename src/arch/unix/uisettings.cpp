// The settings menu (save, load, factory values) and the performance menu: refresh
// rate, maximum speed and warp mode.
#include <cstdio>
#include <libintl.h>

#include "arch/unix/uimenu.h"
#include "archdep.h"
#include "lib.h"
#include "resources.h"
#include "vsync.h"

namespace {

// Turns menu choices into reads and writes of named resources, with the entry tables tying labels
// to callbacks. Fixed rates and speeds go straight to uimenu_set_if_different, while the two
// custom entries ask for a number, check it against the partner resource and store it themselves.
// Refresh rate and speed are checked together because 0 means automatic for one and unlimited for
// the other. The two on-exit flags live here as resources, so uisettings_resources_init has to
// register them before their toggles can work by name.
UI_MENU_DEFINE_TOGGLE(SaveResourcesOnExit)
UI_MENU_DEFINE_TOGGLE(ConfirmOnExit)
UI_MENU_DEFINE_TOGGLE(WarpMode)

// The custom inputs keep their last text for the whole run.
char custom_refresh[32];
// False until the first dialog has put the current value in the buffer; after that the buffer is
// left to hold whatever was typed.
bool custom_refresh_filled = false;
char custom_speed[32];
bool custom_speed_filled = false;

void save_resources(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    vsync_suspend_speed_eval();
    if (resources_save(nullptr) < 0) {
        ui_error("%s", gettext("Cannot save settings."));
    } else {
        ui_message("%s", gettext("Settings saved successfully."));
    }
    // The flip list is written whether or not the settings could be saved. The file name comes
    // back as an allocated string that this function must free.
    char *fliplist = archdep_default_fliplist_file_name();
    uimenu_storage()->fliplist_save_list(-1, fliplist);
    lib_free(fliplist);
    ui_update_menus();
}

void load_resources(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    vsync_suspend_speed_eval();
    int result = resources_load(nullptr);
    // -2 has to be tested before the general negative case, which would otherwise catch it and
    // report a missing file instead of an invalid one.
    if (result == -2) {
        ui_error("%s", gettext("Cannot load settings:\nresource file not valid."));
    } else if (result < 0) {
        ui_error("%s", gettext("Cannot load settings:\nresource file not found."));
    }
    // Menus are refreshed after a failure too, so the check marks match whatever values are now in
    // force.
    ui_update_menus();
}

void set_default_resources(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    vsync_suspend_speed_eval();
    resources_set_defaults();
    ui_update_menus();
}

void set_refresh_rate(void *widget, ui_callback_data_t data) {
    // Acts on calls without a widget; a call that carries one changes nothing here.
    if (widget == nullptr) {
        uimenu_set_if_different("RefreshRate", uimenu_int(data));
    }
}

void set_maximum_speed(void *widget, ui_callback_data_t data) {
    if (widget == nullptr) {
        uimenu_set_if_different("Speed", uimenu_int(data));
    }
}

void set_custom_refresh_rate(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    vsync_suspend_speed_eval();
    int current = 0;
    int speed = 0;
    resources_get_value("RefreshRate", &current);
    resources_get_value("Speed", &speed);
    // The buffer is seeded once from the resource. If the rate is later changed from the fixed
    // entries, the dialog still offers the last typed text, not the new rate.
    if (!custom_refresh_filled) {
        snprintf(custom_refresh, sizeof(custom_refresh), "%d", current);
        custom_refresh_filled = true;
    }
    long n = 0;
    if (uilib_input_number(gettext("Refresh rate"), gettext("Enter refresh rate"), custom_refresh,
                           sizeof(custom_refresh), &n) != 0) {
        // A cancelled dialog and unreadable input are treated alike here: both leave the rate as
        // it was and show no message.
        return;
    }
    // Automatic refresh with unlimited speed is refused without a word.
    if (n >= 0 && n <= 0x7fffffff && n != current && (n > 0 || speed > 0)) {
        // The range test above makes the cast lossless. With a speed of 100, entering 0 is stored
        // as automatic refresh; with a speed of 0, the same entry is dropped.
        resources_set_value("RefreshRate", static_cast<int>(n));
        ui_update_menus();
    }
}

void set_custom_maximum_speed(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    vsync_suspend_speed_eval();
    int current = 0;
    int refresh = 0;
    resources_get_value("Speed", &current);
    resources_get_value("RefreshRate", &refresh);
    if (!custom_speed_filled) {
        snprintf(custom_speed, sizeof(custom_speed), "%d", current);
        custom_speed_filled = true;
    }
    long n = 0;
    int answer = uilib_input_number(gettext("Maximum run speed"), gettext("Enter speed"),
                                    custom_speed, sizeof(custom_speed), &n);
    // A negative answer leaves quietly, while a positive one falls through to the error message
    // below, so the two must stay apart.
    if (answer < 0) {
        return;
    }
    // The answer is tested first because n is meaningful only when the input was read as a number.
    // Entering 0 (no limit) passes with a refresh rate of 2 but is refused with a refresh rate of
    // 0.
    if (answer > 0 || n < 0 || n > 0x7fffffff || n == current || (n == 0 && refresh <= 0)) {
        ui_error("%s", gettext("Invalid speed value"));
        return;
    }
    resources_set_value("Speed", static_cast<int>(n));
    ui_update_menus();
}

// These two callbacks are written by hand instead of coming from the UI_MENU_DEFINE macros, so
// they are bound to their resource names here.
const uimenu_binding_registrar_s refresh_binding{set_refresh_rate, "RefreshRate", UIMENU_RADIO};
const uimenu_binding_registrar_s speed_binding{set_maximum_speed, "Speed", UIMENU_RADIO};

// The number in an entry is the RefreshRate value itself: 3 for 1/3, 0 for automatic. The custom
// entry ignores its number.
ui_menu_entry_t set_refresh_rate_submenu[] = {
    UI_MENU_ITEM("*Auto", set_refresh_rate, 0),
    UI_MENU_ITEM("*1/1", set_refresh_rate, 1),
    UI_MENU_ITEM("*1/2", set_refresh_rate, 2),
    UI_MENU_ITEM("*1/3", set_refresh_rate, 3),
    UI_MENU_ITEM("*1/4", set_refresh_rate, 4),
    UI_MENU_ITEM("*1/5", set_refresh_rate, 5),
    UI_MENU_ITEM("*1/6", set_refresh_rate, 6),
    UI_MENU_ITEM("*1/7", set_refresh_rate, 7),
    UI_MENU_ITEM("*1/8", set_refresh_rate, 8),
    UI_MENU_ITEM("*1/9", set_refresh_rate, 9),
    UI_MENU_ITEM("*1/10", set_refresh_rate, 10),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("*Custom...", set_custom_refresh_rate, 0),
    UI_MENU_END,
};

// Values are percentages, with 0 standing for no limit.
ui_menu_entry_t set_maximum_speed_submenu[] = {
    UI_MENU_ITEM("*200%", set_maximum_speed, 200),
    UI_MENU_ITEM("*100%", set_maximum_speed, 100),
    UI_MENU_ITEM("*50%", set_maximum_speed, 50),
    UI_MENU_ITEM("*20%", set_maximum_speed, 20),
    UI_MENU_ITEM("*10%", set_maximum_speed, 10),
    UI_MENU_ITEM("*No limit", set_maximum_speed, 0),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("*Custom...", set_custom_maximum_speed, 0),
    UI_MENU_END,
};

// Whether the settings are saved when the program ends and whether ending it asks first;
// only this menu reads or sets them.
int save_resources_on_exit = 0;
int confirm_on_exit = 0;

// Any nonzero value is stored as 1, so 5 becomes 1. No value is refused, and param must point to
// an int.
int set_flag(resource_value_t v, void *param) {
    *static_cast<int *>(param) = v ? 1 : 0;
    return 0;
}

// Each flag's address appears twice: once as the place the value is read from and once as the
// param through which set_flag writes it. The two must name the same variable.
const resource_t resources[] = {
    {"SaveResourcesOnExit", RES_INTEGER, 0, &save_resources_on_exit, set_flag,
     &save_resources_on_exit},
    {"ConfirmOnExit", RES_INTEGER, 0, &confirm_on_exit, set_flag, &confirm_on_exit},
    RESOURCE_LIST_END};

} // namespace

int uisettings_resources_init(void) {
    return resources_register(resources);
}

ui_menu_entry_t ui_settings_settings_menu[] = {
    UI_MENU_ITEM("Save settings", save_resources, 0),
    UI_MENU_ITEM("Load settings", load_resources, 0),
    UI_MENU_ITEM("Restore default settings", set_default_resources, 0),
    UI_MENU_ITEM("*Save settings on exit", toggle_SaveResourcesOnExit, 0),
    UI_MENU_ITEM("*Confirm on exit", toggle_ConfirmOnExit, 0),
    UI_MENU_END,
};

ui_menu_entry_t ui_performance_settings_menu[] = {
    UI_MENU_SUB("Refresh rate", set_refresh_rate_submenu),
    UI_MENU_SUB("Maximum speed", set_maximum_speed_submenu),
    UI_MENU_ITEM("*Enable warp mode", toggle_WarpMode, 0),
    UI_MENU_END,
};
