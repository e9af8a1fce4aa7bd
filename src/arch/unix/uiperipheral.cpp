// The peripheral menu: devices 8 to 11 (type, IEC, read-only, host directory and its
// file-name options), the printers and the virtual devices.
#include <libintl.h>

#include "arch/unix/uimenu.h"
#include "lib.h"

namespace {

// Builds the menu tables for device units 8 to 11 by expanding one macro per unit, then hangs
// them, the printer menu and the virtual device toggle under a single exported root. The toggle
// and radio definitions supply the callbacks that the table rows name, so they have to come before
// the tables. Choosing a row hands its data value to its callback; the directory row uses this to
// tell one shared callback which unit it is for.
UI_MENU_DEFINE_TOGGLE(VirtualDevices)

void uiperipheral_set_fsdevice_directory(void *widget, ui_callback_data_t data) {
    (void)widget;
    // The unit number arrives as the row's data and goes into both the dialog title and the
    // resource name; unit 8 gives "FSDevice8Dir".
    int unit = uimenu_int(data);
    char *title = lib_msprintf(gettext("Attach file system directory to device #%d"), unit);
    char *resname = lib_msprintf("FSDevice%dDir", unit);
    uilib_select_string(resname, title, gettext("Path:"));
    // Both strings were allocated here and are released once the dialog call has returned.
    lib_free(resname);
    lib_free(title);
}

// The argument is pasted into identifiers, so it must be a bare number: with 8, the P00 row gets
// toggle_FSDevice8ConvertP00. The same number is also passed as plain data to the directory row.
// In the type submenu the third choice carries 3, not 2, so these values do not follow the row
// position and must not be renumbered.
#define PERIPHERAL_UNIT(u)                                                                         \
    UI_MENU_DEFINE_TOGGLE(IECDevice##u)                                                            \
    UI_MENU_DEFINE_TOGGLE(AttachDevice##u##Readonly)                                               \
    UI_MENU_DEFINE_TOGGLE(FSDevice##u##ConvertP00)                                                 \
    UI_MENU_DEFINE_TOGGLE(FSDevice##u##SaveP00)                                                    \
    UI_MENU_DEFINE_TOGGLE(FSDevice##u##HideCBMFiles)                                               \
    UI_MENU_DEFINE_RADIO(FileSystemDevice##u)                                                      \
    ui_menu_entry_t uiperipheral_set_device##u##_type_submenu[] = {                                \
        UI_MENU_ITEM("*None", radio_FileSystemDevice##u, 0),                                       \
        UI_MENU_ITEM("*File system access", radio_FileSystemDevice##u, 1),                         \
        UI_MENU_ITEM("*Raw device access", radio_FileSystemDevice##u, 3),                          \
        UI_MENU_END,                                                                               \
    };                                                                                             \
    ui_menu_entry_t fsdevice_drive##u##_submenu[] = {                                              \
        UI_MENU_SUB("Device type", uiperipheral_set_device##u##_type_submenu),                     \
        UI_MENU_SEPARATOR_ROW,                                                                     \
        UI_MENU_ITEM("*Enable IEC device", toggle_IECDevice##u, 0),                                \
        UI_MENU_ITEM("*Read only access", toggle_AttachDevice##u##Readonly, 0),                    \
        UI_MENU_SEPARATOR_ROW,                                                                     \
        UI_MENU_ITEM("File system directory...", uiperipheral_set_fsdevice_directory, u),          \
        UI_MENU_ITEM("*Convert P00 file names", toggle_FSDevice##u##ConvertP00, 0),                \
        UI_MENU_ITEM("*Create P00 files on save", toggle_FSDevice##u##SaveP00, 0),                 \
        UI_MENU_ITEM("*Hide raw CBM files", toggle_FSDevice##u##HideCBMFiles, 0),                  \
        UI_MENU_END,                                                                               \
    };

// These expansions define the fsdevice_drive arrays that the next table refers to, so they must
// stay above it. The macro body ends with its own semicolon, which is why none follows here. A
// further unit needs an expansion here and a row in that table.
PERIPHERAL_UNIT(8)
PERIPHERAL_UNIT(9)
PERIPHERAL_UNIT(10)
PERIPHERAL_UNIT(11)

ui_menu_entry_t peripheraliec_settings_submenu[] = {
    UI_MENU_SUB("Device #8", fsdevice_drive8_submenu),
    UI_MENU_SUB("Device #9", fsdevice_drive9_submenu),
    UI_MENU_SUB("Device #10", fsdevice_drive10_submenu),
    UI_MENU_SUB("Device #11", fsdevice_drive11_submenu),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_SUB("Printer settings", printeriec_settings_menu),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("*Enable Virtual Devices", toggle_VirtualDevices, 0),
    UI_MENU_END,
};

} // namespace

// This root lies outside the unnamed namespace so that other sources can link to it; the tables
// beneath it are reached through its one submenu row.
ui_menu_entry_t ui_peripheraliec_settings_menu[] = {
    UI_MENU_SUB("Peripheral settings", peripheraliec_settings_submenu),
    UI_MENU_END,
};
