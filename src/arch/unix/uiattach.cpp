// The disk, tape and smart-attach menus, with the storage operations they call.
#include <cstdio>
#include <cstring>
#include <libintl.h>

#include "arch/unix/uimenu.h"
#include "attach.h"
#include "autostart.h"
#include "drive/drive.h"
#include "fliplist.h"
#include "imagecontents/imagecontents.h"
#include "lib.h"
#include "log.h"
#include "printer.h"
#include "resources.h"
#include "tape/tape.h"
#include "util.h"
#include "ioutil.h"
#include "vsync.h"

namespace {

// Directory previews: the image's listing as text, converted from PETSCII.
constexpr unsigned int preview_conversion = 1;
char *disk_contents(const char *name, unsigned int unit) {
    return image_contents_read_string(IMAGE_CONTENTS_DISK, name, unit, preview_conversion);
}
char *tape_contents(const char *name, unsigned int unit) {
    return image_contents_read_string(IMAGE_CONTENTS_TAPE, name, unit, preview_conversion);
}
// The images of a unit's fliplist, from its head around the ring.
const char *fliplist_images(unsigned int unit, int restart) {
    // The position in the ring is kept by the fliplist code, so a walk must begin with a non-zero
    // restart, which goes to the unit's head; later calls with 0 go one image further.
    return fliplist_get_image(restart ? fliplist_init_iterate(unit) : fliplist_next_iterate(unit));
}
int attach_fliplist_entry(unsigned int unit, const char *image) {
    return file_system_attach_disk(unit, image);
}
void printer_feed(unsigned int prnr) {
    // The table's entry returns nothing, so a failure can only be reported here, in the log.
    if (printer_formfeed(prnr) < 0) {
        log_error(LOG_DEFAULT, "Printer %u cannot feed a page.", prnr);
    }
}
// Autostart of one kind goes through the general detection, which knows them all.
int autostart_kind(const char *name, const char *program, unsigned int number, unsigned int mode) {
    // Both the disk and the tape entry of the table lead here, so the kind of image is decided by
    // the file and not by the dialog it was chosen in.
    return autostart_autodetect(name, program, number, mode);
}
int autostart_program(const char *name, unsigned int mode) {
    return autostart_autodetect(name, nullptr, 0, mode);
}
const char *attached_disk(unsigned int unit) {
    return file_system_get_disk_name(unit);
}

// The untouched master copy, from which uimenu_storage_reset restores the working table.
constexpr uimenu_storage_t default_storage = {
    .attach_disk = file_system_attach_disk,
    .detach_disk = file_system_detach_disk,
    .autostart_disk = autostart_kind,
    .autostart_tape = autostart_kind,
    .autostart_prg = autostart_program,
    .autostart_autodetect = autostart_autodetect,
    .disk_contents = disk_contents,
    .tape_contents = tape_contents,
    .fliplist_add_image = fliplist_add_image,
    .fliplist_remove = fliplist_remove,
    .fliplist_attach_head = fliplist_attach_head,
    .fliplist_get_next = fliplist_get_next,
    .fliplist_get_prev = fliplist_get_prev,
    .fliplist_set_current = fliplist_set_current,
    .fliplist_iterate = fliplist_images,
    .fliplist_attach_entry = attach_fliplist_entry,
    .fliplist_save_list = fliplist_save_list,
    .fliplist_load_list = fliplist_load_list,
    .disk_name = attached_disk,
    .drive_cpu_trigger_reset = drivecpu_trigger_reset,
    .printer_formfeed = printer_feed,
};

// The working table, which callers of uimenu_storage may change. The callbacks look up their
// operation in it at each call, so a replaced entry counts from the next use.
uimenu_storage_t storage = default_storage;

// The last directories of the disk, tape and smart-attach dialogs.
char *last_dir[3] = {nullptr, nullptr, nullptr};
// Number of the program picked in a dialog's preview, stored by ui_set_selected_file. Each file
// dialog sets it to 0 before opening, so a choice made in an earlier dialog cannot leak into this
// autostart.
int selection_from_image = 0;

// Keeps the directory part of filename in the given slot: 0 disk, 1 tape, 2 smart-attach. The slot
// owns the string, so the former one is freed here and pointers obtained earlier from
// uiattach_last_dir become stale.
void remember_dir(int which, const char *filename) {
    char *dir = nullptr;
    util_fname_split(filename, &dir, nullptr);
    lib_free(last_dir[which]);
    last_dir[which] = dir;
}

// The preview callbacks of the file dialogs.
char *read_disk_image_contents(const char *name, unsigned int unit) {
    // Going through the table here, instead of giving its entry to the dialog, lets a replaced
    // preview take effect.
    return storage.disk_contents(name, unit);
}

char *read_tape_image_contents(const char *name, unsigned int unit) {
    return storage.tape_contents(name, unit);
}

char *read_disk_or_tape_image_contents(const char *name, unsigned int unit) {
    // The tape reader is tried only when the disk reader finds no listing, so a file readable as
    // both shows as a disk.
    char *text = read_disk_image_contents(name, unit);
    return text != nullptr ? text : read_tape_image_contents(name, unit);
}

// Serves all units: the menu row carries the unit number in data. The button that closed the
// dialog decides between attaching and autostarting; any other result leaves the drive and the
// remembered directory alone.
void attach_disk(void *widget, ui_callback_data_t data) {
    (void)widget;
    int unit = uimenu_int(data);
    vsync_suspend_speed_eval();
    char *title = lib_msprintf(gettext("Attach Disk Image as unit #%d"), unit);
    ui_button_t button = UI_BUTTON_NONE;
    int attach_wp = 0;
    selection_from_image = 0;
    // The pattern goes by the first letter after a dot, in either case: game.d64 and GAME.G64
    // match, game.t64 does not. The returned name belongs to this function and is freed at its
    // end, whichever button was used.
    char *filename = ui_select_file(title, reinterpret_cast<void *>(read_disk_image_contents),
                                    unit == 8, last_dir[0], "*.[gdxGDX]*", &button, 1, &attach_wp);
    lib_free(title);
    if (attach_wp) {
        printf("Write protect attach requested.\n");
        // The unit completes the setting's name, so unit 9 sets AttachDevice9Readonly. This comes
        // before the switch, so that the setting is in place when the image is attached.
        resources_set_sprintf("AttachDevice%dReadonly", attach_wp, unit);
    }
    switch (button) {
    case UI_BUTTON_OK:
        if (storage.attach_disk(static_cast<unsigned int>(unit), filename) < 0) {
            ui_error("%s", gettext("Invalid Disk Image"));
        }
        // Remembered even after a failed attach, so the next dialog opens where the user was
        // looking.
        remember_dir(0, filename);
        break;
    case UI_BUTTON_AUTOSTART:
        // No program name is given; the number from the preview selects the program, and it is 0
        // when none was picked there.
        if (storage.autostart_disk(filename, nullptr,
                                   static_cast<unsigned int>(selection_from_image),
                                   AUTOSTART_MODE_RUN) < 0) {
            ui_error("%s", gettext("Invalid Disk Image or Filename"));
        }
        remember_dir(0, filename);
        break;
    default:
        break;
    }
    lib_free(filename);
}

void attach_empty_disk(void *widget, ui_callback_data_t data) {
    (void)widget;
    int unit = uimenu_int(data);
    vsync_suspend_speed_eval();
    char filename[1024];
    // Cleared first, so that a dialog that returns without writing a name is seen as an empty name
    // below.
    memset(filename, 0, sizeof(filename));
    // The dialog creates the image; an empty name means nothing was made.
    if (ui_empty_disk_dialog(filename) < 0 || filename[0] == '\0') {
        return;
    }
    if (storage.attach_disk(static_cast<unsigned int>(unit), filename) < 0) {
        ui_error("%s", gettext("Invalid Disk Image"));
    }
}

void detach_disk(void *widget, ui_callback_data_t data) {
    (void)widget;
    vsync_suspend_speed_eval();
    // The "All" row passes -1 in place of a unit, which goes on to the detach operation unchanged.
    storage.detach_disk(uimenu_int(data));
}

void attach_tape(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    vsync_suspend_speed_eval();
    ui_button_t button = UI_BUTTON_NONE;
    selection_from_image = 0;
    // The last argument is null because this dialog has no write-protect choice to hand back,
    // unlike the disk one.
    char *filename = ui_select_file(gettext("Attach a tape image"),
                                    reinterpret_cast<void *>(read_tape_image_contents), 1,
                                    last_dir[1], "*.[tT]*", &button, 1, nullptr);
    switch (button) {
    case UI_BUTTON_OK:
        // Attaching and detaching a tape call the tape code directly. Only the preview and the
        // autostart go through the storage table, so replacing table entries does not redirect
        // this call.
        if (tape_image_attach(1, filename) < 0) {
            ui_error("%s", gettext("Invalid Tape Image"));
        }
        remember_dir(1, filename);
        break;
    case UI_BUTTON_AUTOSTART:
        if (storage.autostart_tape(filename, nullptr,
                                   static_cast<unsigned int>(selection_from_image),
                                   AUTOSTART_MODE_RUN) < 0) {
            ui_error("%s", gettext("Invalid Tape Image"));
        }
        remember_dir(1, filename);
        break;
    default:
        break;
    }
    lib_free(filename);
}

void detach_tape(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    tape_image_detach(1);
}

void smart_attach(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    vsync_suspend_speed_eval();
    ui_button_t button = UI_BUTTON_NONE;
    selection_from_image = 0;
    // The current directory is fetched only while no directory has been remembered. It is kept
    // apart from last_dir[2] because this string is freed right after the dialog, while the
    // remembered one must live on.
    char *cwd = last_dir[2] == nullptr ? ioutil_current_dir() : nullptr;
    char *filename = ui_select_file(
        gettext("Smart-attach a file"), reinterpret_cast<void *>(read_disk_or_tape_image_contents),
        1, last_dir[2] != nullptr ? last_dir[2] : cwd, nullptr, &button, 1, nullptr);
    lib_free(cwd);
    switch (button) {
    case UI_BUTTON_OK:
        // The order matters, since the first success ends the chain: a disk image goes to unit 8,
        // else a tape image is attached, else the file is started as a program. So OK on a file
        // that neither attach accepts runs it, and the error appears only after all three have
        // failed.
        if (storage.attach_disk(8, filename) < 0 && tape_image_attach(1, filename) < 0 &&
            storage.autostart_prg(filename, AUTOSTART_MODE_RUN) < 0) {
            ui_error("%s", gettext("Unknown image type"));
        }
        remember_dir(2, filename);
        break;
    case UI_BUTTON_AUTOSTART:
        // Autostart needs no such chain, as the general detection finds the kind of file itself.
        if (storage.autostart_autodetect(filename, nullptr,
                                         static_cast<unsigned int>(selection_from_image),
                                         AUTOSTART_MODE_RUN) < 0) {
            ui_error("%s", gettext("Unknown image type"));
        }
        remember_dir(2, filename);
        break;
    default:
        break;
    }
    lib_free(filename);
}

// The unit number travels as the pointer-sized callback data and is read back with uimenu_int.
// Three rows are written out in full because they also set the field after the submenu, for which
// UI_MENU_ITEM takes no argument here.
ui_menu_entry_t attach_disk_image_submenu[] = {
    {"Unit #8...", attach_disk, reinterpret_cast<ui_callback_data_t>(8), nullptr, 8, 0},
    {"Unit #9...", attach_disk, reinterpret_cast<ui_callback_data_t>(9), nullptr, 9, 0},
    UI_MENU_ITEM("Unit #10...", attach_disk, 10),
    {"Unit #11...", attach_disk, reinterpret_cast<ui_callback_data_t>(11), nullptr, 1, 0},
    UI_MENU_END,
};

ui_menu_entry_t attach_empty_disk_image_submenu[] = {
    UI_MENU_ITEM("Unit #8...", attach_empty_disk, 8),
    UI_MENU_ITEM("Unit #9...", attach_empty_disk, 9),
    UI_MENU_ITEM("Unit #10...", attach_empty_disk, 10),
    UI_MENU_ITEM("Unit #11...", attach_empty_disk, 11),
    UI_MENU_END,
};

// Unit numbers are passed as they are, and -1 stands for every unit.
ui_menu_entry_t detach_disk_image_submenu[] = {
    UI_MENU_ITEM("Unit #8", detach_disk, 8),
    UI_MENU_ITEM("Unit #9", detach_disk, 9),
    UI_MENU_ITEM("Unit #10", detach_disk, 10),
    UI_MENU_ITEM("Unit #11", detach_disk, 11),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("All", detach_disk, -1),
    UI_MENU_END,
};

} // namespace

// This menu and the two below have external linkage, unlike the submenus above, so that other code
// can place them. Each list must end with UI_MENU_END, as an array carries no length.
ui_menu_entry_t uiattach_disk_menu[] = {
    UI_MENU_SUB("Attach a disk image", attach_disk_image_submenu),
    UI_MENU_SUB("Create and attach an empty disk", attach_empty_disk_image_submenu),
    UI_MENU_SUB("Detach disk image", detach_disk_image_submenu),
    UI_MENU_SUB("Fliplist", fliplist_submenu),
    UI_MENU_END,
};

ui_menu_entry_t uiattach_tape_menu[] = {
    UI_MENU_ITEM("Attach a tape image...", attach_tape, 0),
    UI_MENU_ITEM("Detach tape image", detach_tape, 0),
    UI_MENU_END,
};

ui_menu_entry_t uiattach_smart_attach_menu[] = {
    UI_MENU_ITEM("Smart-attach disk/tape...", smart_attach, 0),
    UI_MENU_END,
};

// To be called while a file dialog is open: a number set before it opens is overwritten with 0,
// and one set after it closes comes too late for the autostart.
void ui_set_selected_file(int num) {
    selection_from_image = num;
}

// The slots are emptied as well as freed, so a second call frees nothing twice and a later dialog
// starts as on first use.
void uiattach_shutdown(void) {
    for (auto &dir : last_dir) {
        lib_free(dir);
        dir = nullptr;
    }
}

// Gives nullptr for an index outside 0 to 2 and for a slot not yet used. The string still belongs
// to the slot, so callers must not free it or keep it past the next dialog.
const char *uiattach_last_dir(int which) {
    return which >= 0 && which < 3 ? last_dir[which] : nullptr;
}

// Hands out the live table, not a copy; changes last until uimenu_storage_reset.
uimenu_storage_t *uimenu_storage(void) {
    return &storage;
}

void uimenu_storage_reset(void) {
    storage = default_storage;
}
