// The ROM and ROM-set menus: single ROM files, the set type, the archive and the file.
#include <cstdio>
#include <cstring>
#include <libintl.h>

#include "arch/unix/uimenu.h"
#include "lib.h"
#include "machine.h"
#include "resources.h"
#include "romset.h"
#include "util.h"
#include "vsync.h"

namespace {

// Lets the user load, save, list and edit ROM sets, held either in an archive or in a single file,
// and load single ROM files. The menu callbacks share a few helpers: one runs a file dialog and a
// loader, one asks for a name and one shows a listing. File-level variables carry state from one
// dialog to the next, namely the last directory for each kind of file and the names typed for
// deleting and selecting an item. Actions that can change what the menus display end with a menu
// update.
UI_MENU_DEFINE_RADIO(RomsetSourceFile)

char *last_rom_dir = nullptr;
// Each directory slot owns its string, which is replaced through remember(); null means that
// nothing has been chosen yet.
char *last_archive_dir = nullptr;
char *last_file_dir = nullptr;
// Both name fields outlive their dialogs, so the next opening shows the previous text. They hold
// 31 characters and the terminator.
char delete_name[32];
char select_name[32];
bool select_filled = false;

// Puts the directory part of filename into the slot and releases the string that was there. The
// slot takes over the new string; filename stays with the caller.
void remember(char **dir_slot, const char *filename) {
    char *dir = nullptr;
    util_fname_split(filename, &dir, nullptr);
    lib_free(*dir_slot);
    *dir_slot = dir;
}

// A file dialog that loads what was chosen; "failure" names the file.
void load_with_dialog(const char *title, const char *pattern, char **dir_slot,
                      int (*load)(const char *), const char *failure) {
    vsync_suspend_speed_eval();
    ui_button_t button = UI_BUTTON_NONE;
    char *filename = ui_select_file(title, nullptr, 0, *dir_slot, pattern, &button, 0, nullptr);
    if (button == UI_BUTTON_OK && filename != nullptr) {
        // A negative result from the loader counts as failure. The message must contain one %s,
        // which receives the file name.
        if (load(filename) < 0) {
            ui_error(failure, filename);
        }
        // This runs after a failed load too, so the next dialog opens in the directory the user
        // last picked from.
        remember(dir_slot, filename);
    }
    lib_free(filename);
    ui_update_menus();
}

// A text dialog with a fresh field of 512 characters; the text on OK, else nullptr.
char *ask_name(const char *title, const char *prompt) {
    // The zeroed buffer makes the field start out empty. On OK the buffer passes to the caller,
    // who must free it; on any other button it is freed here.
    char *buf = static_cast<char *>(lib_calloc(512, 1));
    if (ui_input_string(title, prompt, buf, 512) != UI_BUTTON_OK) {
        lib_free(buf);
        return nullptr;
    }
    return buf;
}

// Fixes the second argument at 0 so that the function fits the one-argument loader pointer of
// load_with_dialog().
int load_archive(const char *filename) {
    return romset_archive_load(filename, 0);
}

void uiromset_archive_load(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    load_with_dialog(gettext("Load custom ROM set archive"), "*.zbk", &last_archive_dir,
                     load_archive, gettext("Could not load ROM set archive\n'%s'"));
}

void uiromset_archive_save(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    vsync_suspend_speed_eval();
    char *name = ask_name(gettext("File to save ROM set archive to"), gettext("ROM set archive:"));
    if (name != nullptr) {
        romset_archive_save(name);
    }
    lib_free(name);
}

// Takes ownership of text and frees it after display. A null listing is shown as an empty text.
void show_listing(const char *title, char *text) {
    ui_show_text(title, text != nullptr ? text : "", -1, -1);
    lib_free(text);
}

void uiromset_archive_list(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    show_listing(gettext("Current ROM set archive"), romset_archive_list());
}

void uiromset_archive_item_create(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    vsync_suspend_speed_eval();
    char *name = ask_name(gettext("ROM set item name to create"), gettext("ROM set name:"));
    if (name != nullptr) {
        machine_romset_archive_item_create(name);
    }
    lib_free(name);
}

void uiromset_archive_item_delete(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    vsync_suspend_speed_eval();
    if (ui_input_string(gettext("Delete configuration"), gettext("Enter name"), delete_name,
                        sizeof(delete_name)) == UI_BUTTON_OK) {
        romset_archive_item_delete(delete_name);
        ui_update_menus();
    }
}

void uiromset_archive_item_select(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    vsync_suspend_speed_eval();
    // The field is seeded with the active item the first time the dialog opens. Later openings
    // keep what was typed last, even if that dialog was cancelled or the active item has changed
    // since.
    if (!select_filled) {
        const char *active = nullptr;
        if (resources_get_value("RomsetArchiveActive", &active) == 0 && active != nullptr) {
            // A longer name is cut to 31 characters and is still terminated.
            snprintf(select_name, sizeof(select_name), "%s", active);
        }
        select_filled = true;
    }
    if (ui_input_string(gettext("Active configuration"), gettext("Enter name"), select_name,
                        sizeof(select_name)) == UI_BUTTON_OK) {
        // Selecting an item means writing its name to this resource; there is no separate call for
        // it.
        resources_set_value_string("RomsetArchiveActive", select_name);
        ui_update_menus();
    }
}

void uiromset_file_load(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    load_with_dialog(gettext("Load custom ROM set file"), "*.zbn", &last_file_dir,
                     machine_romset_file_load, gettext("Could not load ROM set file\n'%s'"));
}

void uiromset_file_save(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    vsync_suspend_speed_eval();
    char *name = ask_name(gettext("File to save ROM set definition to"), gettext("ROM set file:"));
    if (name != nullptr) {
        machine_romset_file_save(name);
    }
    lib_free(name);
}

void uiromset_file_list(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    show_listing(gettext("Current ROM set"), machine_romset_file_list());
}

} // namespace

ui_menu_entry_t uiromset_type_submenu[] = {
    UI_MENU_ITEM("*Archive", radio_RomsetSourceFile, 0),
    UI_MENU_ITEM("*File", radio_RomsetSourceFile, 1),
    UI_MENU_END,
};

ui_menu_entry_t uiromset_archive_submenu[] = {
    UI_MENU_ITEM("Load ROM set archive", uiromset_archive_load, 0),
    UI_MENU_ITEM("Save ROM set archive", uiromset_archive_save, 0),
    UI_MENU_ITEM("List current ROM set archive", uiromset_archive_list, 0),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("Create ROM set item", uiromset_archive_item_create, 0),
    UI_MENU_ITEM("Delete ROM set item", uiromset_archive_item_delete, 0),
    UI_MENU_ITEM("Select ROM set item", uiromset_archive_item_select, 0),
    UI_MENU_END,
};

ui_menu_entry_t uiromset_file_submenu[] = {
    UI_MENU_ITEM("Load custom ROM set from file", uiromset_file_load, 0),
    UI_MENU_ITEM("Dump ROM set definition to file", uiromset_file_save, 0),
    UI_MENU_ITEM("List current ROM set", uiromset_file_list, 0),
    UI_MENU_END,
};

// Follows the same steps as load_with_dialog(), but loads by setting the resource named by resname
// to the chosen path, which a plain one-argument loader could not do. A negative result brings up
// the error message, and the directory is remembered either way.
void ui_load_rom_file(const char *resname) {
    vsync_suspend_speed_eval();
    ui_button_t button = UI_BUTTON_NONE;
    char *filename = ui_select_file(gettext("Load ROM file"), nullptr, 0, last_rom_dir, "*",
                                    &button, 0, nullptr);
    if (button == UI_BUTTON_OK && filename != nullptr) {
        if (resources_set_value_string(resname, filename) < 0) {
            ui_error(gettext("Could not load ROM file\n'%s'"), filename);
        }
        remember(&last_rom_dir, filename);
    }
    lib_free(filename);
    ui_update_menus();
}

void ui_unload_rom_file(const char *resname) {
    resources_set_value_string(resname, "");
}

// Uses the same loader as the file menu but takes the path from the caller, so no dialog appears
// and last_file_dir keeps its value.
void ui_set_romset(const char *romset_file) {
    machine_romset_file_load(romset_file);
    ui_update_menus();
}

void uiromset_menu_init(void) {}
