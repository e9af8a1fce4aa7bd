// The cartridge menu: attach by type, detach, freeze, mode and saving the image.
#include <libintl.h>

#include "arch/unix/uimenu.h"
#include "c64/cart/c64cart.h"
#include "lib.h"
#include "util.h"
#include "vsync.h"

namespace {

// Runs the cartridge menu: a row's number picks the cartridge type, a file dialog picks the image,
// and the cartridge code does the attaching. The directory of the last confirmed image is kept in
// last_dir, which starts the next dialog and is lent out through uicartridge_last_dir. Detaching
// and attaching end with a menu refresh, while freeze and set-default just forward the request.
char *last_dir = nullptr;

UI_MENU_DEFINE_RADIO(CartridgeMode)

void attach_cartridge(void *widget, ui_callback_data_t data) {
    (void)widget;
    // The type comes from the menu row: the generic 8KB row passes -3, the Action Replay row 1,
    // and smart attach 0.
    int type = uimenu_int(data);
    vsync_suspend_speed_eval();
    ui_button_t button = UI_BUTTON_NONE;
    char *filename = ui_select_file(gettext("Attach cartridge image"), nullptr, 0, last_dir,
                                    "*.[cCbB][rRiI][tTnN]", &button, 0, nullptr);
    if (button == UI_BUTTON_OK && filename != nullptr) {
        if (cartridge_attach_image(type, filename) < 0) {
            ui_error("%s", gettext("Cannot attach cartridge"));
        }
        // The directory is remembered even when the attach failed, so the next dialog opens where
        // the user was last looking. The old string is freed before last_dir takes over the new
        // one.
        char *dir = nullptr;
        util_fname_split(filename, &dir, nullptr);
        lib_free(last_dir);
        last_dir = dir;
    }
    // Reached after a cancelled dialog too, when last_dir is left as it was.
    lib_free(filename);
    ui_update_menus();
}

void detach_cartridge(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    cartridge_detach_image();
    ui_update_menus();
}

void default_cartridge(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    cartridge_set_default();
}

void freeze_cartridge(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    cartridge_trigger_freeze();
}

void control_cartridge(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    // Changes no cartridge state; it only refreshes the menus when the control submenu's row is
    // activated.
    ui_update_menus();
}

void save_cartridge(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    ui_cartridge_dialog();
}

// The mode numbers do not follow the row order: Prg is 1, Off is 0 and On is 2.
ui_menu_entry_t cartridge_control_submenu[] = {
    UI_MENU_ITEM("*Prg", radio_CartridgeMode, 1),
    UI_MENU_ITEM("*Off", radio_CartridgeMode, 0),
    UI_MENU_ITEM("*On", radio_CartridgeMode, 2),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("Save cartridge image...", save_cartridge, 0),
    UI_MENU_END,
};

ui_menu_entry_t attach_cartridge_image_submenu[] = {
    UI_MENU_ITEM("Smart attach CRT image...", attach_cartridge, 0),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("Attach generic 8KB image...", attach_cartridge, -3),
    UI_MENU_ITEM("Attach generic 16KB image...", attach_cartridge, -2),
    UI_MENU_ITEM("Attach Action Replay image...", attach_cartridge, 1),
    UI_MENU_ITEM("Attach Atomic Power image...", attach_cartridge, 9),
    UI_MENU_ITEM("Attach Epyx fastload image...", attach_cartridge, 10),
    UI_MENU_ITEM("Attach IEEE488 interface image...", attach_cartridge, -11),
    UI_MENU_ITEM("Attach Retro Replay image...", attach_cartridge, -5),
    UI_MENU_ITEM("Attach IDE64 interface image...", attach_cartridge, -7),
    UI_MENU_ITEM("Attach Super Snapshot 4 image...", attach_cartridge, -4),
    UI_MENU_ITEM("Attach Super Snapshot 5 image...", attach_cartridge, 20),
    UI_MENU_ITEM("Attach Structured Basic image...", attach_cartridge, 22),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("Enable Expert Cartridge...", attach_cartridge, 6),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("Set cartridge as default", default_cartridge, 0),
    UI_MENU_END,
};

} // namespace

ui_menu_entry_t ui_c64cart_commands_menu[] = {
    UI_MENU_SUB("Attach a cartridge image", attach_cartridge_image_submenu),
    UI_MENU_ITEM("Detach cartridge image", detach_cartridge, 0),
    UI_MENU_ITEM("Cartridge freeze", freeze_cartridge, 0),
    UI_MENU_SUB_CB("*Cartridge control", control_cartridge, cartridge_control_submenu),
    UI_MENU_END,
};

const char *uicartridge_last_dir(void) {
    // The string still belongs to this menu: it is null until an image has been chosen, and the
    // next confirmed choice frees it, so a caller must not free it or hold on to it.
    return last_dir;
}
