// The desktop menus: the table rows, the settings behind the check and radio items,
// the storage operations the media menus call, the shell runner and the small dialogs
// shared by every menu unit.
#pragma once

#include <cstdint>

#include "ui.h"

// ---------------------------------------------------------------------------
// table rows (a table ends with a row without a label)

#define UI_MENU_ITEM(label, callback, data)                                                        \
    { label, callback, (ui_callback_data_t)(intptr_t)(data), nullptr, 0, 0 }
#define UI_MENU_SUB(label, sub_menu)                                                               \
    { label, nullptr, nullptr, sub_menu, 0, 0 }
#define UI_MENU_SUB_CB(label, callback, sub_menu)                                                  \
    { label, callback, nullptr, sub_menu, 0, 0 }
#define UI_MENU_SEPARATOR_ROW                                                                      \
    { "--", nullptr, nullptr, nullptr, 0, 0 }
#define UI_MENU_END                                                                                \
    { nullptr, nullptr, nullptr, nullptr, 0, 0 }

// The marker between two groups handed to ui_menu_create: a separator line.
extern ui_menu_entry_t ui_menu_separator[];

// An item's value as a number, and as a text.
inline int uimenu_int(ui_callback_data_t data) {
    return static_cast<int>(reinterpret_cast<intptr_t>(data));
}
inline const char *uimenu_text(ui_callback_data_t data) {
    return static_cast<const char *>(data);
}

// ---------------------------------------------------------------------------
// check and radio items: the setting each callback drives (uimenu.cpp)

enum uimenu_kind_e {
    UIMENU_TOGGLE,       // switches an integer setting between 0 and 1
    UIMENU_RADIO,        // sets an integer setting to the item's value
    UIMENU_RADIO_STRING, // sets a text setting to the item's value
    UIMENU_RADIO_BIT0    // sets bit 0 of an integer setting to the item's value
};
typedef enum uimenu_kind_e uimenu_kind_t;

struct uimenu_binding_s {
    ui_callback_t callback;
    const char *setting;
    uimenu_kind_t kind;
};
typedef struct uimenu_binding_s uimenu_binding_t;

void uimenu_binding_add(ui_callback_t callback, const char *setting, uimenu_kind_t kind);
// The setting behind a callback, or nullptr for a command.
const uimenu_binding_t *uimenu_binding_find(ui_callback_t callback);

struct uimenu_binding_registrar_s {
    uimenu_binding_registrar_s(ui_callback_t callback, const char *setting, uimenu_kind_t kind) {
        uimenu_binding_add(callback, setting, kind);
    }
};

// A widget marks the call that only refreshes the item's tick; without one the item
// was chosen.
#define UI_MENU_DEFINE_TOGGLE(res)                                                                 \
    static void toggle_##res(void *widget, ui_callback_data_t data) {                              \
        (void)data;                                                                                \
        _ui_menu_toggle_helper(widget != nullptr, #res);                                           \
    }                                                                                              \
    static const uimenu_binding_registrar_s toggle_##res##_binding{toggle_##res, #res,             \
                                                                   UIMENU_TOGGLE};
#define UI_MENU_DEFINE_RADIO(res)                                                                  \
    static void radio_##res(void *widget, ui_callback_data_t data) {                               \
        _ui_menu_radio_helper(widget != nullptr, data, #res);                                      \
    }                                                                                              \
    static const uimenu_binding_registrar_s radio_##res##_binding{radio_##res, #res, UIMENU_RADIO};
#define UI_MENU_DEFINE_STRING_RADIO(res)                                                           \
    static void radio_##res(void *widget, ui_callback_data_t data) {                               \
        _ui_menu_string_radio_helper(widget != nullptr, data, #res);                               \
    }                                                                                              \
    static const uimenu_binding_registrar_s radio_##res##_binding{radio_##res, #res,               \
                                                                  UIMENU_RADIO_STRING};

// The own radio callbacks: set the setting to the item's value only when it differs,
// then update the menus. 0 when it was set.
int uimenu_set_if_different(const char *setting, int value);

// ---------------------------------------------------------------------------
// shared dialogs (uimenu.cpp)

// A whole decimal number, surrounding blanks allowed; 0 on success. "12x" and ""
// are refused.
int uilib_parse_number(const char *text, long *value);
// A text dialog editing a text setting (see uilib_select_string in the menus).
void uilib_select_string(const char *resname, const char *title, const char *name);
// A text dialog for a number; 0 and the number on OK with a whole number, 1 on OK with
// anything else (the text in `bad_text` when given, 64 characters), -1 on cancel.
// `buf` (at least 32 characters) holds the field's text and keeps it between uses.
int uilib_input_number(const char *title, const char *prompt, char *buf, unsigned int buflen,
                       long *value);

// The shell: runs a command line and gives its exit status (127 when no shell could
// run it, -1 when the command could not be started).
typedef int (*uilib_shell_runner_t)(const char *command);
int uilib_shell_run(const char *command);
// Replaces the runner (nullptr: the host shell); returns the one before.
uilib_shell_runner_t uilib_set_shell_runner(uilib_shell_runner_t runner);

// ---------------------------------------------------------------------------
// storage operations the media menus call, filled with the entry points of the attach
// layer, autostart, the image listings, the fliplists, the drives and the printers;
// tests replace them (uiattach.cpp)

struct uimenu_storage_s {
    int (*attach_disk)(unsigned int unit, const char *name);
    void (*detach_disk)(int unit);
    int (*autostart_disk)(const char *name, const char *program, unsigned int number,
                          unsigned int mode);
    int (*autostart_tape)(const char *name, const char *program, unsigned int number,
                          unsigned int mode);
    int (*autostart_prg)(const char *name, unsigned int mode);
    int (*autostart_autodetect)(const char *name, const char *program, unsigned int number,
                                unsigned int mode);
    // directory listings as text (owned by the caller), nullptr when none
    char *(*disk_contents)(const char *name, unsigned int unit);
    char *(*tape_contents)(const char *name, unsigned int unit);
    // fliplists of units 8 to 11
    void (*fliplist_add_image)(unsigned int unit);
    void (*fliplist_remove)(unsigned int unit, const char *image);
    void (*fliplist_attach_head)(unsigned int unit, int direction);
    const char *(*fliplist_get_next)(unsigned int unit);
    const char *(*fliplist_get_prev)(unsigned int unit);
    void (*fliplist_set_current)(unsigned int unit, const char *image);
    // the images of a unit's list in order: first call with restart 1, then 0, until null
    const char *(*fliplist_iterate)(unsigned int unit, int restart);
    // an entry's image and unit (entries are what fliplist_iterate hands out)
    int (*fliplist_attach_entry)(unsigned int unit, const char *image);
    int (*fliplist_save_list)(int unit, const char *file);
    int (*fliplist_load_list)(int unit, const char *file, int autoattach);
    // the image last attached to a unit, or nullptr
    const char *(*disk_name)(unsigned int unit);
    // drives and printers
    void (*drive_cpu_trigger_reset)(unsigned int dnr);
    void (*printer_formfeed)(unsigned int prnr);
};
typedef struct uimenu_storage_s uimenu_storage_t;

uimenu_storage_t *uimenu_storage(void);
// Puts the default operations back.
void uimenu_storage_reset(void);

// ---------------------------------------------------------------------------
// menu tables and their units

// uiattach.cpp
extern ui_menu_entry_t uiattach_disk_menu[];
extern ui_menu_entry_t uiattach_tape_menu[];
extern ui_menu_entry_t uiattach_smart_attach_menu[];
void ui_set_selected_file(int num);
void uiattach_shutdown(void);
// The last directories of the disk, tape and smart-attach dialogs (nullptr: none).
const char *uiattach_last_dir(int which);

// uicartridge.cpp
extern ui_menu_entry_t ui_c64cart_commands_menu[];
const char *uicartridge_last_dir(void);

// uidatasette.cpp
extern ui_menu_entry_t ui_datasette_commands_menu[];
extern ui_menu_entry_t datasette_control_submenu[];

// uifliplist.cpp
extern ui_menu_entry_t fliplist_submenu[];
void uifliplist_update_menus(int from_unit, int to_unit);
void uifliplist_shutdown(void);
// The drive menu of a unit as last built (nullptr before the first build).
const ui_menu_entry_t *uifliplist_drive_menu(int unit);

// uicommands.cpp
extern ui_menu_entry_t ui_run_commands_menu[];
extern ui_menu_entry_t ui_exit_commands_menu[];
extern ui_menu_entry_t ui_help_commands_menu[];
extern ui_menu_entry_t ui_tool_commands_menu[];
extern ui_menu_entry_t ui_sound_record_commands_menu[];
extern ui_menu_entry_t ui_snapshot_commands_menu[];
extern ui_menu_entry_t ui_snapshot_commands_submenu[];
extern ui_menu_entry_t ui_directory_commands_menu[];
void uicommands_shutdown(void);
// "HTMLBrowserCommand", the command the manual is shown with.
int uicommands_resources_init(void);
void uicommands_resources_shutdown(void);

// uiscreenshot.cpp
extern ui_menu_entry_t ui_screenshot_commands_menu[];

// uisettings.cpp
extern ui_menu_entry_t ui_settings_settings_menu[];
// "SaveResourcesOnExit" and "ConfirmOnExit".
int uisettings_resources_init(void);
extern ui_menu_entry_t ui_performance_settings_menu[];

// uic64menu.cpp
extern ui_menu_entry_t c64_menu[];
extern ui_menu_entry_t sid_options_submenu[];
extern ui_menu_entry_t io_extensions_submenu[];
extern ui_menu_entry_t set_video_standard_submenu[];

// uisid.cpp
extern ui_menu_entry_t sid_submenu[];
extern ui_menu_entry_t sid_engine_submenu[];
extern ui_menu_entry_t sid_model_submenu[];
extern ui_menu_entry_t set_sid_stereo_address_submenu[];
extern ui_menu_entry_t sid_quarn_sampling_submenu[];
void set_sid_quarn_passband(void *widget, ui_callback_data_t data);

// uisound.cpp
extern ui_menu_entry_t ui_sound_settings_menu[];
extern ui_menu_entry_t ui_sound_settings_menu_melodex[];

// uivicii.cpp
extern ui_menu_entry_t vicii_submenu[];
void uivicii_menu_create(void);
void uivicii_menu_shutdown(void);

// uireu.cpp, uigeoram.cpp, uiramcart.cpp, uiplus60k.cpp, uiide64.cpp
extern ui_menu_entry_t reu_submenu[];
extern ui_menu_entry_t georam_submenu[];
extern ui_menu_entry_t ramcart_submenu[];
extern ui_menu_entry_t plus60k_submenu[];
extern ui_menu_entry_t ide64_submenu[];

// uiromset.cpp
extern ui_menu_entry_t uiromset_type_submenu[];
extern ui_menu_entry_t uiromset_archive_submenu[];
extern ui_menu_entry_t uiromset_file_submenu[];
void ui_load_rom_file(const char *resname);
void ui_unload_rom_file(const char *resname);
void ui_set_romset(const char *romset_file);
void uiromset_menu_init(void);

// uidrive.cpp
extern ui_menu_entry_t ui_drive_options_submenu[];
extern ui_menu_entry_t ui_drivec64vic20_settings_menu[];
extern ui_menu_entry_t ui_drivec64vic20_romset_submenu[];

// uiperipheral.cpp, uiprinter.cpp
extern ui_menu_entry_t ui_peripheraliec_settings_menu[];
extern ui_menu_entry_t printeriec_settings_menu[];

// uirs232.cpp
extern ui_menu_entry_t uirs232c64c128_submenu[];

// uikeyboard.cpp
extern ui_menu_entry_t uikeyboard_settings_menu[];

// uijoystick.cpp
extern ui_menu_entry_t joystick_settings_menu[];
extern ui_menu_entry_t joystick_options_submenu[];
