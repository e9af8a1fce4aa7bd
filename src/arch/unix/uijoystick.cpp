// The joystick menu: the device of each port and the port swap.
#include "arch/unix/uimenu.h"
#include "resources.h"
#include "vsync.h"

namespace {

// Lets the user pick a device for each of the two joystick ports and swap them. The choice is
// stored in JoyDevice1 and JoyDevice2; the radio callbacks write one setting through
// uimenu_set_if_different, while the swap writes both and then updates the menus itself. The
// registrars record at start-up which setting belongs to which radio callback.
void set_joystick_device_1(void *widget, ui_callback_data_t data) {
    // A call with a widget only refreshes the tick and must not write the setting.
    if (widget == nullptr) {
        uimenu_set_if_different("JoyDevice1", uimenu_int(data));
    }
}

void set_joystick_device_2(void *widget, ui_callback_data_t data) {
    if (widget == nullptr) {
        uimenu_set_if_different("JoyDevice2", uimenu_int(data));
    }
}

// Needed because these callbacks are written by hand; UI_MENU_DEFINE_RADIO would have registered
// them itself.
const uimenu_binding_registrar_s joy1_binding{set_joystick_device_1, "JoyDevice1", UIMENU_RADIO};
const uimenu_binding_registrar_s joy2_binding{set_joystick_device_2, "JoyDevice2", UIMENU_RADIO};

void swap_joystick_ports(void *widget, ui_callback_data_t data) {
    (void)data;
    if (widget == nullptr) {
        vsync_suspend_speed_eval();
    }
    int port1 = 0;
    int port2 = 0;
    // Both settings are read before either is written, so a failed read leaves the ports
    // unchanged. With devices 1 and 3 the ports end up with 3 and 1.
    if (resources_get_value("JoyDevice1", &port1) < 0 ||
        resources_get_value("JoyDevice2", &port2) < 0) {
        return;
    }
    resources_set_value("JoyDevice1", port2);
    resources_set_value("JoyDevice2", port1);
    // One update after both writes moves the ticks in the two port menus together.
    ui_update_menus();
}

// The item's value is the number stored in the setting, so reordering rows is harmless but
// renumbering them changes what saved settings mean.
#define JOY_DEVICE_MENU(name, cb)                                                                  \
    ui_menu_entry_t name[] = {                                                                     \
        UI_MENU_ITEM("*None", cb, 0),                                                              \
        UI_MENU_ITEM("*Numpad", cb, 1),                                                            \
        UI_MENU_ITEM("*Custom Keys", cb, 2),                                                       \
        UI_MENU_ITEM("*Analog Joystick 0", cb, 3),                                                 \
        UI_MENU_ITEM("*Analog Joystick 1", cb, 4),                                                 \
        UI_MENU_ITEM("*Analog Joystick 2", cb, 5),                                                 \
        UI_MENU_ITEM("*Analog Joystick 3", cb, 6),                                                 \
        UI_MENU_ITEM("*Analog Joystick 4", cb, 7),                                                 \
        UI_MENU_ITEM("*Analog Joystick 5", cb, 8),                                                 \
        UI_MENU_END,                                                                               \
    };

JOY_DEVICE_MENU(set_joystick_device_1_submenu, set_joystick_device_1)
JOY_DEVICE_MENU(set_joystick_device_2_submenu, set_joystick_device_2)

ui_menu_entry_t joystick_settings_submenu[] = {
    UI_MENU_SUB("Joystick device in port 1", set_joystick_device_1_submenu),
    UI_MENU_SUB("Joystick device in port 2", set_joystick_device_2_submenu),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("Swap joystick ports", swap_joystick_ports, 0),
    UI_MENU_END,
};

} // namespace

ui_menu_entry_t joystick_settings_menu[] = {
    UI_MENU_SUB("Joystick settings", joystick_settings_submenu),
    UI_MENU_END,
};

// Offers the swap on its own, through the same callback as the settings menu.
ui_menu_entry_t joystick_options_submenu[] = {
    UI_MENU_ITEM("Swap joystick ports", swap_joystick_ports, 0),
    UI_MENU_END,
};
