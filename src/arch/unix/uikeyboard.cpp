// The keyboard menu: mapping type, keymap files and the keymap dump.
#include <cerrno>
#include <cstring>
#include <libintl.h>

#include "arch/unix/uimenu.h"
#include "ioutil.h"
#include "keyboard.h"
#include "lib.h"
#include "machine.h"
#include "resources.h"
#include "util.h"
#include "vsync.h"

namespace {

// Switches between symbolic and positional mapping, assigns a keymap file to either and writes the
// current keymap to a file. Bit 0 of KeymapIndex holds the mapping type, 0 for symbolic and 1 for
// positional, and the callbacks keep the other bits. The directory of the last chosen keymap file
// is kept here for the next dialog.
char *last_keymap_dir = nullptr;

void set_keymap_type(void *widget, ui_callback_data_t data) {
    if (widget != nullptr) {
        return;
    }
    int value = uimenu_int(data) & 1;
    int index = 0;
    // Choosing the type already in use changes nothing and skips the menu update.
    if (resources_get_value("KeymapIndex", &index) < 0 || (index & 1) == value) {
        return;
    }
    // Only bit 0 is replaced: index 2 with value 1 becomes 3, and index 3 with value 0 becomes 2.
    resources_set_value("KeymapIndex", (index & ~1) | value);
    ui_update_menus();
}
const uimenu_binding_registrar_s keymap_binding{set_keymap_type, "KeymapIndex", UIMENU_RADIO_BIT0};

void select_user_keymap(void *widget, ui_callback_data_t data) {
    (void)widget;
    int index = 0;
    if (resources_get_value("KeymapIndex", &index) < 0) {
        return;
    }
    // Picks the name of the setting to fill; KeymapIndex itself stays as it is, so a file can be
    // set for the type not in use.
    index = (index & ~1) | (uimenu_int(data) & 1);
    int count = 0;
    while (machine_keymap_res_name_list[count] != nullptr) {
        count++;
    }
    // The list's length is known only from its closing null, so the index is checked against the
    // count before use.
    if (index < 0 || index >= count) {
        return;
    }
    const char *resname = machine_keymap_res_name_list[index];
    vsync_suspend_speed_eval();
    ui_button_t button = UI_BUTTON_NONE;
    char *filename = ui_select_file(gettext("Read Keymap File"), nullptr, 0, last_keymap_dir,
                                    "*.zbd", &button, 0, nullptr);
    if (button == UI_BUTTON_OK && filename != nullptr) {
        resources_set_value_string(resname, filename);
        // last_keymap_dir takes over the new string, so the one before is freed first.
        char *dir = nullptr;
        util_fname_split(filename, &dir, nullptr);
        lib_free(last_keymap_dir);
        last_keymap_dir = dir;
    }
    lib_free(filename);
}

void dump_keymap(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    unsigned int len = ioutil_maxpathlen();
    // Zeroed, so the field starts empty when the current directory is not known.
    char *buf = static_cast<char *>(lib_calloc(len + 1, 1));
    char *cwd = ioutil_current_dir();
    if (cwd != nullptr) {
        snprintf(buf, len, "%s", cwd);
    }
    lib_free(cwd);
    if (ui_input_string(gettext("Zelm setting"), gettext("Write to Keymap File:"), buf, len) ==
        UI_BUTTON_OK) {
        // Cleared so that the message cannot report an error left by an earlier call.
        errno = 0;
        if (keyboard_keymap_dump(buf) < 0) {
            ui_error("%s", strerror(errno));
        }
    }
    lib_free(buf);
}

ui_menu_entry_t keyboard_maptype_submenu[] = {
    UI_MENU_ITEM("*Symbolic mapping", set_keymap_type, 0),
    UI_MENU_ITEM("*Positional mapping (US)", set_keymap_type, 1),
    UI_MENU_END,
};

ui_menu_entry_t keyboard_settings_submenu[] = {
    UI_MENU_SUB("Keyboard mapping type", keyboard_maptype_submenu),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("Set symbolic keymap file", select_user_keymap, 0),
    UI_MENU_ITEM("Set positional keymap file", select_user_keymap, 1),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("Dump keymap to file", dump_keymap, 0),
    UI_MENU_END,
};

} // namespace

ui_menu_entry_t uikeyboard_settings_menu[] = {
    UI_MENU_SUB("Keyboard settings", keyboard_settings_submenu),
    UI_MENU_END,
};
