// The IDE64 menu: the image and its geometry.
#include <cstdio>
#include <libintl.h>

#include "arch/unix/uiexpansion.h"
#include "resources.h"
#include "vsync.h"

namespace {

// Edits the IDE64 image name, the autodetect switch and the three geometry numbers. The geometry
// callbacks differ only in the row of geometry they pass to set_geometry, which reads the setting,
// asks for a number and stores it if it fits the row's limits.
UI_MENU_DEFINE_TOGGLE(IDE64AutodetectSize)
UI_EXPANSION_IMAGE_NAME(set_ide64_image_name, "IDE64 image name")

struct geometry_s {
    const char *setting;
    const char *title;
    const char *prompt;
    long min;
    long max;
    char text[32]; // kept between uses
};

geometry_s geometry[3] = {
    {"IDE64Cylinders", "IDE64 cylinders", "Enter number of cylinders", 1, 1024, ""},
    {"IDE64Heads", "IDE64 heads", "Enter number of heads", 1, 16, ""},
    {"IDE64Sectors", "IDE64 sectors", "Enter number of sectors", 0, 63, ""},
};

// A number out of range, or not a number, is ignored without a message.
void set_geometry(geometry_s &g) {
    vsync_suspend_speed_eval();
    int current = 0;
    if (resources_get_value(g.setting, &current) < 0) {
        return;
    }
    // The field starts from the present setting, whatever was typed last time.
    snprintf(g.text, sizeof(g.text), "%d", current);
    long n = 0;
    // Not 0 covers both a cancelled dialog and text that is no whole number.
    if (uilib_input_number(gettext(g.title), gettext(g.prompt), g.text, sizeof(g.text), &n) != 0) {
        return;
    }
    // Both limits are allowed: 1024 cylinders pass, 1025 do not. Testing the long first means the
    // cast to int cannot cut it. An unchanged number skips the menu update.
    if (n >= g.min && n <= g.max && n != current) {
        resources_set_value(g.setting, static_cast<int>(n));
        ui_update_menus();
    }
}

void set_cylinders(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    set_geometry(geometry[0]);
}

void set_heads(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    set_geometry(geometry[1]);
}

void set_sectors(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    set_geometry(geometry[2]);
}

} // namespace

ui_menu_entry_t ide64_submenu[] = {
    UI_MENU_ITEM("IDE64 image name...", set_ide64_image_name, "IDE64Image"),
    UI_MENU_ITEM("*Autodetect image size", toggle_IDE64AutodetectSize, 0),
    UI_MENU_ITEM("*Cylinders...", set_cylinders, 0),
    UI_MENU_ITEM("*Heads...", set_heads, 0),
    UI_MENU_ITEM("*Sectors...", set_sectors, 0),
    UI_MENU_END,
};
