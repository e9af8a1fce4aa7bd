// The fliplist menus: the unit-8 commands and the drive menus of units 8 to 11, built
// at run time from each unit's list.
#include <array>
#include <cstring>
#include <libintl.h>
#include <string>

#include "arch/unix/uimenu.h"
#include "lib.h"
#include "log.h"
#include "resources.h"
#include "util.h"
#include "vsync.h"

namespace {

// Builds a menu for a drive unit out of its fliplist and carries out the commands in that menu and
// in the fixed unit-8 menu. A callback that steps through or changes a list takes its unit,
// direction or image from the item's value, calls the matching operation of uimenu_storage() and
// then runs rebuild, so the menu follows the list. rebuild refills the unit's slot in drive_menus,
// hands the table to the UI and only then frees the strings of the build before.
// uifliplist_shutdown releases what the last builds still hold.
constexpr int UNITS = 4;
constexpr int DRIVE_MENU_SIZE = 256;
// Entries 8 to 254 hold images; entry 255 closes the table.
constexpr int FIRST_IMAGE_ENTRY = 8;
// 256 - 1 - 8 = 247 images, so the last one lands in entry 254.
constexpr int MAX_IMAGE_ENTRIES = DRIVE_MENU_SIZE - 1 - FIRST_IMAGE_ENTRY;

// A drive-menu item's value: the unit and a direction or an image name (owned).
struct cb_data_s {
    int unit;
    // 1 steps to the next image, 0 to the previous one; the other rows carry a 0 that is not read.
    intptr_t direction;
    // Null in the next and previous records; elsewhere a copy that free_build releases, or null
    // when the unit has no disk name.
    char *image;
};
typedef struct cb_data_s cb_data_t;

// What one unit's menu points into. The entries hold addresses of commands and images, so the
// struct has to stay in place and is refilled rather than moved.
struct drive_menu_s {
    std::array<ui_menu_entry_t, DRIVE_MENU_SIZE> entries{};
    std::array<cb_data_t, 4> commands{};               // next, previous, add, remove
    std::array<cb_data_t, MAX_IMAGE_ENTRIES> images{}; // one per image entry
    // Indexed like entries; a separator row leaves its slot null.
    std::array<char *, DRIVE_MENU_SIZE> labels{};      // the labels composed for this build
    bool built = false;
};

// Slot 0 is unit 8 and slot 3 is unit 11.
std::array<drive_menu_s, UNITS> drive_menus;
// Owned: the directory of the last file confirmed in the load or save dialog, null until then.
char *last_dir = nullptr;
// Shared by the units and not reset at shutdown, so a later build gets a different menu name.
int menu_counter = 0;

// Returns a pointer into path, not a copy: "/d/a.d64" gives "a.d64", and a path without a slash
// comes back whole.
const char *file_part(const char *path) {
    if (path == nullptr) {
        return nullptr;
    }
    const char *slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Nulls each pointer after freeing it, so a second call on the same slot finds nothing left to
// free.
void free_build(drive_menu_s &menu) {
    for (auto &label : menu.labels) {
        lib_free(label);
        label = nullptr;
    }
    for (auto &c : menu.commands) {
        lib_free(c.image);
        c.image = nullptr;
    }
    for (auto &c : menu.images) {
        lib_free(c.image);
        c.image = nullptr;
    }
}

// With true drive emulation on, a unit is active when its drive type is not 0, even without a
// disk. With it off, or when that setting cannot be read, having a disk name decides.
bool unit_is_active(int unit) {
    int true_drive = 0;
    if (resources_get_value("DriveTrueEmulation", &true_drive) == 0 && true_drive) {
        int type = 0;
        return resources_get_sprintf("Drive%dType", &type, unit) == 0 && type != 0;
    }
    return uimenu_storage()->disk_name(static_cast<unsigned int>(unit)) != nullptr;
}

// Declared early because the callbacks call rebuild and rebuild puts the callbacks into the table.
void rebuild(int unit);

void attach_from_fliplist(void *widget, ui_callback_data_t data) {
    (void)widget;
    auto *cb = static_cast<cb_data_t *>(data);
    int unit = cb->unit;
    uimenu_storage()->fliplist_attach_head(static_cast<unsigned int>(unit),
                                           static_cast<int>(cb->direction));
    // This overwrites the record cb points to, so cb must not be read afterwards.
    rebuild(unit);
}

void attach_from_fliplist2(void *widget, ui_callback_data_t data) {
    (void)widget;
    auto *cb = static_cast<cb_data_t *>(data);
    int unit = cb->unit;
    uimenu_storage()->fliplist_attach_entry(static_cast<unsigned int>(unit), cb->image);
    rebuild(unit);
}

void add2fliplist2(void *widget, ui_callback_data_t data) {
    (void)widget;
    auto *cb = static_cast<cb_data_t *>(data);
    int unit = cb->unit;
    uimenu_storage_t *ops = uimenu_storage();
    // The image has to be made current first, since fliplist_add_image takes only the unit.
    ops->fliplist_set_current(static_cast<unsigned int>(unit), cb->image);
    ops->fliplist_add_image(static_cast<unsigned int>(unit));
    rebuild(unit);
}

void remove_from_fliplist2(void *widget, ui_callback_data_t data) {
    (void)widget;
    auto *cb = static_cast<cb_data_t *>(data);
    int unit = cb->unit;
    // cb->image belongs to the present build and is freed by rebuild, so the removal comes first.
    uimenu_storage()->fliplist_remove(static_cast<unsigned int>(unit), cb->image);
    rebuild(unit);
}

// Attach and detach of the drive menus reach the disk-attach menu's items.
ui_callback_t find_callback(const ui_menu_entry_t *menu, const char *label) {
    // Compares with the label as written in the table, before translation; a changed label there
    // is no longer found here.
    for (; menu->string != nullptr; menu++) {
        if (strcmp(menu->string, label) == 0) {
            return menu->callback;
        }
    }
    return nullptr;
}

ui_menu_entry_t *sub_menu_of(const char *label) {
    for (ui_menu_entry_t *e = uiattach_disk_menu; e->string != nullptr; e++) {
        if (strcmp(e->string, label) == 0) {
            return e->sub_menu;
        }
    }
    return nullptr;
}

// The index must be the row's own, still unused slot: labels[index] takes ownership, and a pointer
// overwritten there would never be freed. A null path reads as "<empty>".
char *compose(drive_menu_s &menu, int index, const char *prefix, const char *path) {
    const char *part = file_part(path);
    char *label = util_concat(prefix, part != nullptr ? part : gettext("<empty>"), nullptr);
    menu.labels[static_cast<size_t>(index)] = label;
    return label;
}

char *copy_or_null(const char *text) {
    return text != nullptr ? lib_stralloc(text) : nullptr;
}

void rebuild(int unit) {
    // Keeps the slot index within 0 to 3.
    if (unit < 8 || unit > 11) {
        return;
    }
    drive_menu_s &menu = drive_menus[static_cast<size_t>(unit - 8)];
    uimenu_storage_t *ops = uimenu_storage();
    auto u = static_cast<unsigned int>(unit);
    // The labels of the previous build stay valid until the new menu replaces it.
    drive_menu_s old_labels;
    // Only the pointers are copied. Clearing them in the slot afterwards leaves old_labels as
    // their single owner, so the new build cannot free or reuse them.
    old_labels.labels = menu.labels;
    old_labels.commands = menu.commands;
    old_labels.images = menu.images;
    menu.labels.fill(nullptr);
    for (auto &c : menu.commands) {
        c.image = nullptr;
    }
    for (auto &c : menu.images) {
        c.image = nullptr;
    }

    int n = 0;
    char *label = lib_msprintf(gettext("Attach #%d"), unit);
    menu.labels[0] = label;
    // The callback of the unit 8 row is used for the other units too; the unit travels as the
    // item's value.
    menu.entries[n++] = {label,
                         find_callback(sub_menu_of("Attach a disk image"), "Unit #8..."),
                         reinterpret_cast<ui_callback_data_t>(static_cast<intptr_t>(unit)),
                         nullptr,
                         0,
                         0};
    label = lib_msprintf(gettext("Detach #%d"), unit);
    menu.labels[1] = label;
    menu.entries[n++] = {label,
                         find_callback(sub_menu_of("Detach disk image"), "Unit #8"),
                         reinterpret_cast<ui_callback_data_t>(static_cast<intptr_t>(unit)),
                         nullptr,
                         0,
                         0};

    // An inactive unit gets just the attach and detach rows.
    if (unit_is_active(unit)) {
        const char *current = ops->disk_name(u);
        // Add and Remove get a copy each, because free_build frees the image of each record
        // separately.
        menu.commands = {cb_data_t{unit, 1, nullptr}, cb_data_t{unit, 0, nullptr},
                         cb_data_t{unit, 0, copy_or_null(current)},
                         cb_data_t{unit, 0, copy_or_null(current)}};
        menu.entries[n++] = UI_MENU_SEPARATOR_ROW;
        // The commands fill rows 3 to 6 and a separator row 7, which puts the first image in row
        // 8. A row added here also needs a larger FIRST_IMAGE_ENTRY.
        menu.entries[n] = {compose(menu, n, gettext("Next: "), ops->fliplist_get_next(u)),
                           attach_from_fliplist,
                           &menu.commands[0],
                           nullptr,
                           0,
                           0};
        n++;
        menu.entries[n] = {compose(menu, n, gettext("Previous: "), ops->fliplist_get_prev(u)),
                           attach_from_fliplist,
                           &menu.commands[1],
                           nullptr,
                           0,
                           0};
        n++;
        menu.entries[n] = {compose(menu, n, gettext("Add: "), current),
                           add2fliplist2,
                           &menu.commands[2],
                           nullptr,
                           0,
                           0};
        n++;
        menu.entries[n] = {compose(menu, n, gettext("Remove: "), current),
                           remove_from_fliplist2,
                           &menu.commands[3],
                           nullptr,
                           0,
                           0};
        n++;
        menu.entries[n++] = UI_MENU_SEPARATOR_ROW;

        int images = 0;
        for (const char *image = ops->fliplist_iterate(u, 1); image != nullptr;
             image = ops->fliplist_iterate(u, 0)) {
            // Tested before the row is written: after 247 images n is 255, the entry kept for
            // UI_MENU_END.
            if (images == MAX_IMAGE_ENTRIES) {
                log_message(LOG_DEFAULT,
                            "Number of fliplist menu entries exceeded.Cutting after %d entries.",
                            MAX_IMAGE_ENTRIES);
                break;
            }
            // The row keeps its own copy, so it does not depend on how long the list's string
            // lives.
            menu.images[static_cast<size_t>(images)] = {unit, 0, lib_stralloc(image)};
            // "no-trans" keeps the image name out of the message catalogue.
            menu.entries[n] = {compose(menu, n, "no-trans", image),
                               attach_from_fliplist2,
                               &menu.images[static_cast<size_t>(images)],
                               nullptr,
                               0,
                               0};
            n++;
            images++;
        }
    }
    menu.entries[static_cast<size_t>(n)] = UI_MENU_END;
    menu.built = true;

    // The new menu is created before the old one is destroyed, hence a new name for each build:
    // "LeftDrive8Menu0" when unit 8 is built first.
    char *name = lib_msprintf("LeftDrive%iMenu%i", unit, menu_counter++);
    ui_menu_t handle = ui_menu_create(name, menu.entries.data(), nullptr);
    lib_free(name);
    if (unit == 8) {
        ui_destroy_drive8_menu();
        ui_set_drive8_menu(handle);
    } else {
        ui_destroy_drive9_menu();
        ui_set_drive9_menu(handle);
    }
    // Comes last: the old menu used these labels until it was destroyed, and the callback that led
    // here may have taken its image name from them.
    free_build(old_labels);
}

void add2fliplist(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    uimenu_storage()->fliplist_add_image(8);
    rebuild(8);
}

void remove_from_fliplist(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    uimenu_storage()->fliplist_remove(8, nullptr);
    rebuild(8);
}

// Stepping moves the ring's head, so the drive menu is built again.
void attach_from_fliplist3(void *widget, ui_callback_data_t data) {
    (void)widget;
    uimenu_storage()->fliplist_attach_head(8, uimenu_int(data));
    rebuild(8);
}

// 0 saves the lists of all units, 1 loads a list file.
void load_save_fliplist(void *widget, ui_callback_data_t data) {
    (void)widget;
    bool save = uimenu_int(data) == 0;
    vsync_suspend_speed_eval();
    char *title = util_concat(save ? gettext("Save") : gettext("Load"), " ",
                              gettext("Fliplist File"), nullptr);
    ui_button_t button = UI_BUTTON_NONE;
    char *filename = ui_select_file(title, nullptr, 0, last_dir, "*.zdk", &button, 0, nullptr);
    lib_free(title);
    // Cancelling leaves the lists and last_dir as they were.
    if (button == UI_BUTTON_OK && filename != nullptr) {
        uimenu_storage_t *ops = uimenu_storage();
        if (save) {
            if (ops->fliplist_save_list(-1, filename) == 0) {
                ui_message(gettext("Successfully wrote `%s'."), filename);
            } else {
                ui_error(gettext("Error writing `%s'."), filename);
            }
        } else {
            if (ops->fliplist_load_list(-1, filename, 0) == 0) {
                ui_message(gettext("Successfully read `%s'."), filename);
                // Loading can change the list of any unit, so the four menus are built again;
                // saving changes none.
                uifliplist_update_menus(8, 11);
            } else {
                ui_error(gettext("Error reading `%s'."), filename);
            }
        }
        // The directory is remembered even when reading or writing failed. last_dir takes over the
        // string from util_fname_split, so the one before is freed first.
        char *dir = nullptr;
        util_fname_split(filename, &dir, nullptr);
        lib_free(last_dir);
        last_dir = dir;
    }
    lib_free(filename);
}

} // namespace

ui_menu_entry_t fliplist_submenu[] = {
    UI_MENU_ITEM("Add current image (Unit 8)", add2fliplist, 0),
    UI_MENU_ITEM("Remove current image (Unit 8)", remove_from_fliplist, 0),
    UI_MENU_ITEM("Attach next image (Unit 8)", attach_from_fliplist3, 1),
    UI_MENU_ITEM("Attach previous image (Unit 8)", attach_from_fliplist3, 0),
    UI_MENU_ITEM("Load fliplist file", load_save_fliplist, 1),
    UI_MENU_ITEM("Save fliplist file", load_save_fliplist, 0),
    UI_MENU_END,
};

// Both ends are included, so 9 to 9 rebuilds one menu; rebuild skips units outside 8 to 11.
void uifliplist_update_menus(int from_unit, int to_unit) {
    for (int unit = from_unit; unit <= to_unit; unit++) {
        rebuild(unit);
    }
}

void uifliplist_shutdown(void) {
    lib_free(last_dir);
    last_dir = nullptr;
    for (auto &menu : drive_menus) {
        free_build(menu);
        // The rows still point to the labels just freed, so they are blanked, and clearing built
        // makes uifliplist_drive_menu return nullptr until the next build.
        menu.entries.fill(ui_menu_entry_t{nullptr, nullptr, nullptr, nullptr, 0, 0});
        menu.built = false;
    }
}

// The table belongs to this unit's slot, and the next rebuild of the unit overwrites it in place.
const ui_menu_entry_t *uifliplist_drive_menu(int unit) {
    if (unit < 8 || unit > 11 || !drive_menus[static_cast<size_t>(unit - 8)].built) {
        return nullptr;
    }
    return drive_menus[static_cast<size_t>(unit - 8)].entries.data();
}
