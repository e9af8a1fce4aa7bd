// Seams of the user-interface entry points for tests: scripted answers of the dialogs,
// a record of the menus created and placed and of the messages shown, and the shell
// runner. Without a script or a record the entry points stay inert.
#pragma once

#include <string>
#include <vector>

#include "ui.h"

struct ui_record_menu_s {
    std::string name;
    std::vector<ui_menu_entry_t *> groups; // separator markers included
};
typedef struct ui_record_menu_s ui_record_menu_t;

struct ui_record_s {
    // "icon", "create <name>", "left", "right", "top", "speed", "tape", "drive8",
    // "drive9", "update" in call order
    std::vector<std::string> calls;
    std::vector<ui_record_menu_t> menus;         // in creation order; handle = index + 1
    std::vector<std::string> top_titles;         // titles given to ui_set_topmenu
    std::vector<ui_menu_t> top_menus;            // menus given to ui_set_topmenu
    std::vector<std::string> messages;           // ui_error and ui_message, formatted
    std::vector<std::string> select_file_titles; // titles of the file dialogs opened
    std::vector<std::string> select_file_dirs;   // their starting directories ("" none)
    std::vector<void *> select_file_previews;    // their directory previews (or nullptr)
    std::vector<std::string> input_titles;       // titles of the text dialogs opened
    std::vector<std::string> input_prefills;     // the texts they were opened with
    int updates = 0;                             // ui_update_menus calls
};
typedef struct ui_record_s ui_record_t;

// Starts a fresh record (and keeps recording until ui_record_stop).
void ui_record_start(void);
void ui_record_stop(void);
ui_record_t &ui_record(void);
// The menu behind a handle given out while recording, or nullptr.
const ui_record_menu_t *ui_record_menu(ui_menu_t handle);

// Answers of the next dialogs, first in first out; a dialog without a scripted answer
// answers as the inert one (no file, cancel).
void ui_script_select_file(ui_button_t button, const char *name, int write_protect = 0);
void ui_script_input_string(ui_button_t button, const char *text);
void ui_script_empty_disk(int result, const char *name);
void ui_script_clear(void);
