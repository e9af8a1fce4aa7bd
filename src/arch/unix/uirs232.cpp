// The RS-232 menu: the ACIA cartridge, the user-port interface and the host channels.
#include <libintl.h>

#include "arch/unix/uimenu.h"
#include "lib.h"
#include "resources.h"
#include "vsync.h"

namespace {

// Connects two emulated RS-232 interfaces, the ACIA cartridge and the user port, with four host
// channels. Each interface has an enable toggle and a radio menu that picks a channel by number.
// The channels themselves are set up further down the exported menu: two serial devices with their
// baud rates, a dump file and a command. The callbacks for these rows are shared and receive the
// name of the resource to change as the row's data.
UI_MENU_DEFINE_TOGGLE(Acia1Enable)
UI_MENU_DEFINE_RADIO(Acia1Dev)
UI_MENU_DEFINE_RADIO(Acia1Irq)
UI_MENU_DEFINE_TOGGLE(RsUserEnable)
UI_MENU_DEFINE_RADIO(RsUserDev)
UI_MENU_DEFINE_RADIO(RsUserBaud)
UI_MENU_DEFINE_RADIO(RsDevice1Baud)
UI_MENU_DEFINE_RADIO(RsDevice2Baud)

void set_rs232_device_file(void *widget, ui_callback_data_t data) {
    (void)widget;
    vsync_suspend_speed_eval();
    ui_button_t button = UI_BUTTON_NONE;
    // The dialog starts in /dev and lists names matching "ttyS*", so serial ports under other
    // names do not match the initial pattern.
    char *filename = ui_select_file(gettext("Select RS232 device file"), nullptr, 0, "/dev",
                                    "ttyS*", &button, 0, nullptr);
    // The resource is written on OK with a chosen file; otherwise the previous device stays set.
    if (button == UI_BUTTON_OK && filename != nullptr) {
        resources_set_value_string(uimenu_text(data), filename);
    }
    lib_free(filename);
}

void set_rs232_exec_file(void *widget, ui_callback_data_t data) {
    (void)widget;
    // The data names the resource to edit, which is "RsDevice4" for the row in this menu.
    uilib_select_string(uimenu_text(data),
                        gettext("Command to execute for RS232 (preceed with '|')"),
                        gettext("Command:"));
}

void set_rs232_dump_file(void *widget, ui_callback_data_t data) {
    (void)widget;
    uilib_select_string(uimenu_text(data), gettext("File to dump RS232 to"), gettext("Dump file:"));
}

// The values 0 to 3 run in the same order as the resources RsDevice1 to RsDevice4 in the main
// menu, so each value is one less than the resource number: "Dump to file" carries 2 and its file
// name is kept in RsDevice3. Keep both sequences in step when changing either.
#define DEVICE_MENU(name, cb)                                                                      \
    ui_menu_entry_t name[] = {                                                                     \
        UI_MENU_ITEM("*Serial 1", cb, 0),                                                          \
        UI_MENU_ITEM("*Serial 2", cb, 1),                                                          \
        UI_MENU_ITEM("*Dump to file", cb, 2),                                                      \
        UI_MENU_ITEM("*Exec process", cb, 3),                                                      \
        UI_MENU_END,                                                                               \
    };

// The interfaces need separate tables because a row holds its callback; they may both be set to
// the same channel number.
DEVICE_MENU(uiacia1_device_submenu, radio_Acia1Dev)
DEVICE_MENU(rs232user_device_submenu, radio_RsUserDev)

ui_menu_entry_t uiacia1_irq_submenu[] = {
    UI_MENU_ITEM("*No IRQ/NMI", radio_Acia1Irq, 0),
    UI_MENU_ITEM("*IRQ", radio_Acia1Irq, 1),
    UI_MENU_ITEM("*NMI", radio_Acia1Irq, 2),
    UI_MENU_END,
};

// The row value is the baud rate itself, not an index, so it has to agree with the label.
ui_menu_entry_t rs232user_baudrate_submenu[] = {
    UI_MENU_ITEM("*300 baud", radio_RsUserBaud, 300),
    UI_MENU_ITEM("*600 baud", radio_RsUserBaud, 600),
    UI_MENU_ITEM("*1200 baud", radio_RsUserBaud, 1200),
    UI_MENU_ITEM("*2400 baud", radio_RsUserBaud, 2400),
    UI_MENU_ITEM("*4800 baud", radio_RsUserBaud, 4800),
    UI_MENU_ITEM("*9600 baud", radio_RsUserBaud, 9600),
    UI_MENU_END,
};

// The host ports get a different list from the user port: 600 and 4800 are missing and 19200 is
// added. A rate chosen for the user port may therefore have no counterpart here.
#define BAUD_MENU(name, cb)                                                                        \
    ui_menu_entry_t name[] = {                                                                     \
        UI_MENU_ITEM("*300", cb, 300),     UI_MENU_ITEM("*1200", cb, 1200),                        \
        UI_MENU_ITEM("*2400", cb, 2400),   UI_MENU_ITEM("*9600", cb, 9600),                        \
        UI_MENU_ITEM("*19200", cb, 19200), UI_MENU_END,                                            \
    };

// One table per serial port, so that each rate goes to its own radio callback.
BAUD_MENU(ser1_baud_submenu, radio_RsDevice1Baud)
BAUD_MENU(ser2_baud_submenu, radio_RsDevice2Baud)

} // namespace

// The rows run from the emulated side to the host side: first the two interfaces and their channel
// choice, then the settings of the channels. A channel's settings are shared by whichever
// interface selects it.
ui_menu_entry_t uirs232c64c128_submenu[] = {
    UI_MENU_ITEM("*ACIA $DExx RS232 interface emulation", toggle_Acia1Enable, 0),
    UI_MENU_SUB("ACIA $DExx device", uiacia1_device_submenu),
    UI_MENU_SUB("ACIA $DExx Interrupt", uiacia1_irq_submenu),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("*Userport RS232 emulation", toggle_RsUserEnable, 0),
    UI_MENU_SUB("Userport RS232 baud rate", rs232user_baudrate_submenu),
    UI_MENU_SUB("Userport RS232 device", rs232user_device_submenu),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("Serial 1 device...", set_rs232_device_file, "RsDevice1"),
    UI_MENU_SUB("Serial 1 baudrate", ser1_baud_submenu),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("Serial 2 device...", set_rs232_device_file, "RsDevice2"),
    UI_MENU_SUB("Serial 2 baudrate", ser2_baud_submenu),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("Dump filename...", set_rs232_dump_file, "RsDevice3"),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("Program name to exec...", set_rs232_exec_file, "RsDevice4"),
    UI_MENU_END,
};
