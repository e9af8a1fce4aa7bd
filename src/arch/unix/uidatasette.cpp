// The datasette menu: reset with the CPU, the two tuning numbers and the tape keys.
#include <cstdio>
#include <libintl.h>

#include "arch/unix/uimenu.h"
#include "datasette.h"
#include "resources.h"
#include "vsync.h"

namespace {

// Connects the tape menu to the datasette code: the key rows send a number straight to
// datasette_control, and two rows edit numeric settings. Both settings share one callback, which
// reads the current value, offers it in a dialog and writes it back once it has been accepted as a
// number.
UI_MENU_DEFINE_TOGGLE(DatasetteResetWithCPU)

void ui_datasette_control(void *widget, ui_callback_data_t data) {
    (void)widget;
    // The row's number is the command itself, from 0 for Stop to 5 for Reset, so the rows can be
    // reordered without changing what they do.
    datasette_control(uimenu_int(data));
}

// 0: the zero gap delay, 1: the speed tuning; a number dialog for that setting.
void datasette_settings(void *widget, ui_callback_data_t data) {
    (void)widget;
    const char *resname = uimenu_int(data) == 0 ? "DatasetteZeroGapDelay" : "DatasetteSpeedTuning";
    const char *title =
        gettext(uimenu_int(data) == 0 ? "Datasette zero gap delay" : "Datasette speed tuning");
    vsync_suspend_speed_eval();
    int current = 0;
    // Without a current value there is nothing to prefill, so the dialog is skipped without a
    // message.
    if (resources_get_value(resname, &current) < 0) {
        return;
    }
    char buf[50];
    snprintf(buf, sizeof(buf), "%d", current);
    long value = 0;
    int answer = uilib_input_number(title, title, buf, sizeof(buf), &value);
    // Above zero means the text was not a valid number, and buf still holds it for the message;
    // zero means value is filled in. A negative answer falls through both tests and changes
    // nothing.
    if (answer > 0) {
        ui_error(gettext("Invalid value: %s"), buf);
    } else if (answer == 0) {
        resources_set_value(resname, static_cast<int>(value));
    }
}

} // namespace

ui_menu_entry_t datasette_control_submenu[] = {
    UI_MENU_ITEM("*Reset Datasette on CPU Reset", toggle_DatasetteResetWithCPU, 0),
    UI_MENU_ITEM("Datasette zero gap delay", datasette_settings, 0),
    UI_MENU_ITEM("Datasette speed tuning", datasette_settings, 1),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("Stop", ui_datasette_control, 0),
    UI_MENU_ITEM("Play", ui_datasette_control, 1),
    UI_MENU_ITEM("Forward", ui_datasette_control, 2),
    UI_MENU_ITEM("Rewind", ui_datasette_control, 3),
    UI_MENU_ITEM("Record", ui_datasette_control, 4),
    UI_MENU_ITEM("Reset", ui_datasette_control, 5),
    UI_MENU_END,
};

ui_menu_entry_t ui_datasette_commands_menu[] = {
    UI_MENU_SUB("Datassette control", datasette_control_submenu),
    UI_MENU_END,
};
