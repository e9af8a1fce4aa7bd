// The printer menu: printers 4 and 5 on the serial bus and the user-port printer, their
// drivers and text devices, form feeds and the commands of the text devices.
#include <libintl.h>

#include "arch/unix/uimenu.h"

namespace {

// Describes the settings of two serial printers and a user-port printer as menu tables. A macro
// generates the type, driver and text device submenus for printers 4 and 5, while the user-port
// ones are written out by hand because that printer is switched by a toggle and has no type
// submenu. The exported table at the end joins them and adds the form feed rows and the three text
// device commands. Both action callbacks are shared between rows and learn their target from the
// row's data.
UI_MENU_DEFINE_RADIO(Printer4)
UI_MENU_DEFINE_RADIO(Printer5)
UI_MENU_DEFINE_TOGGLE(IECDevice4)
UI_MENU_DEFINE_TOGGLE(IECDevice5)
UI_MENU_DEFINE_TOGGLE(PrinterUserport)
UI_MENU_DEFINE_STRING_RADIO(Printer4Driver)
UI_MENU_DEFINE_STRING_RADIO(Printer5Driver)
UI_MENU_DEFINE_STRING_RADIO(PrinterUserportDriver)
UI_MENU_DEFINE_RADIO(Printer4TextDevice)
UI_MENU_DEFINE_RADIO(Printer5TextDevice)
UI_MENU_DEFINE_RADIO(PrinterUserportTextDevice)

void uiprinter_formfeed(void *widget, ui_callback_data_t data) {
    (void)widget;
    // The data is a printer index counted from 0, not a device number: printer 4 passes 0, printer
    // 5 passes 1 and the user-port printer passes 2.
    uimenu_storage()->printer_formfeed(static_cast<unsigned int>(uimenu_int(data)));
}

void uiprinter_set_printer_exec_file(void *widget, ui_callback_data_t data) {
    (void)widget;
    // The row's data is the name of the resource to edit, for example "PrinterTextDevice1", so one
    // callback serves the three text devices.
    uilib_select_string(uimenu_text(data),
                        gettext("Command to execute for printing (preceed with '|')"),
                        gettext("Command:"));
}

// Here p is pasted into the array names, while the callbacks come in as separate arguments. The
// driver rows carry strings such as "ascii" as their data, so driver_cb has to be a string radio;
// type_cb and device_cb take numbers.
#define PRINTER_MENUS(p, type_cb, driver_cb, device_cb)                                            \
    ui_menu_entry_t uiprinter_set_printer##p##_type_submenu[] = {                                  \
        UI_MENU_ITEM("*None", type_cb, 0),                                                         \
        UI_MENU_ITEM("*File system access", type_cb, 1),                                           \
        UI_MENU_END,                                                                               \
    };                                                                                             \
    ui_menu_entry_t uiprinter_pr##p##_driver_submenu[] = {                                         \
        UI_MENU_ITEM("*ASCII", driver_cb, "ascii"),                                                \
        UI_MENU_ITEM("*MPS803", driver_cb, "mps803"),                                              \
        UI_MENU_ITEM("*NL10", driver_cb, "nl10"),                                                  \
        UI_MENU_END,                                                                               \
    };                                                                                             \
    ui_menu_entry_t uiprinter_pr##p##_device_submenu[] = {                                         \
        UI_MENU_ITEM("*Printer 1 (file dump)", device_cb, 0),                                      \
        UI_MENU_ITEM("*Printer 2 (exec)", device_cb, 1),                                           \
        UI_MENU_ITEM("*Printer 3 (exec)", device_cb, 2),                                           \
        UI_MENU_END,                                                                               \
    };

// The radio callbacks must belong to the same printer as the first argument, since the macro does
// not tie them together; a mix-up would still compile and change the other printer's setting.
PRINTER_MENUS(4, radio_Printer4, radio_Printer4Driver, radio_Printer4TextDevice)
PRINTER_MENUS(5, radio_Printer5, radio_Printer5Driver, radio_Printer5TextDevice)

ui_menu_entry_t uiprinter_pruser_driver_submenu[] = {
    UI_MENU_ITEM("*ASCII", radio_PrinterUserportDriver, "ascii"),
    UI_MENU_ITEM("*MPS803", radio_PrinterUserportDriver, "mps803"),
    UI_MENU_ITEM("*NL10", radio_PrinterUserportDriver, "nl10"),
    UI_MENU_END,
};

// The values count from 0 while the labels count from 1, so "Printer 3 (exec)" carries 2.
ui_menu_entry_t uiprinter_pruser_device_submenu[] = {
    UI_MENU_ITEM("*Printer 1 (file dump)", radio_PrinterUserportTextDevice, 0),
    UI_MENU_ITEM("*Printer 2 (exec)", radio_PrinterUserportTextDevice, 1),
    UI_MENU_ITEM("*Printer 3 (exec)", radio_PrinterUserportTextDevice, 2),
    UI_MENU_END,
};

} // namespace

// The form feed rows are written as plain initialisers, with the printer index cast to the
// callback data type; the null pointer in the row for printer 4 stands for index 0. The text
// device rows at the end pass resource names instead, which are numbered from 1.
ui_menu_entry_t printeriec_settings_menu[] = {
    UI_MENU_SUB("*IEC printer #4 emulation", uiprinter_set_printer4_type_submenu),
    UI_MENU_ITEM("*IEC printer #4 enable IEC device", toggle_IECDevice4, 0),
    UI_MENU_SUB("IEC printer #4 driver", uiprinter_pr4_driver_submenu),
    UI_MENU_SUB("IEC printer #4 text output device", uiprinter_pr4_device_submenu),
    {"IEC printer #4 formfeed", uiprinter_formfeed, nullptr, nullptr, 1, 0},
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_SUB("*IEC printer #5 emulation", uiprinter_set_printer5_type_submenu),
    UI_MENU_ITEM("*IEC printer #5 enable IEC device", toggle_IECDevice5, 0),
    UI_MENU_SUB("IEC printer #5 driver", uiprinter_pr5_driver_submenu),
    UI_MENU_SUB("IEC printer #5 text output device", uiprinter_pr5_device_submenu),
    {"IEC printer #5 formfeed", uiprinter_formfeed, reinterpret_cast<ui_callback_data_t>(1),
     nullptr, 1, 0},
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("*Userport printer emulation", toggle_PrinterUserport, 0),
    UI_MENU_SUB("Userport printer driver", uiprinter_pruser_driver_submenu),
    UI_MENU_SUB("Userport printer text output device", uiprinter_pruser_device_submenu),
    {"Userport printer formfeed", uiprinter_formfeed, reinterpret_cast<ui_callback_data_t>(2),
     nullptr, 1, 0},
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("Printer text device 1...", uiprinter_set_printer_exec_file, "PrinterTextDevice1"),
    UI_MENU_ITEM("Printer text device 2...", uiprinter_set_printer_exec_file, "PrinterTextDevice2"),
    UI_MENU_ITEM("Printer text device 3...", uiprinter_set_printer_exec_file, "PrinterTextDevice3"),
    UI_MENU_END,
};
