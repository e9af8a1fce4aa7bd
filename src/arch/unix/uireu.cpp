// The REU menu.
#include <libintl.h>

#include "arch/unix/uiexpansion.h"

namespace {

// Offers an enable toggle, an image name kept under "REUfilename", and eight sizes that double
// from 128 to 16384. The row values are kilobytes, as in the labels, so a new size needs the same
// number in both places.
UI_MENU_DEFINE_TOGGLE(REU)
UI_MENU_DEFINE_RADIO(REUsize)
UI_EXPANSION_IMAGE_NAME(set_reu_image_name, "REU image name")

ui_menu_entry_t reu_size_submenu[] = {
    UI_MENU_ITEM("*128KB", radio_REUsize, 128),
    UI_MENU_ITEM("*256KB", radio_REUsize, 256),
    UI_MENU_ITEM("*512KB", radio_REUsize, 512),
    UI_MENU_ITEM("*1024KB", radio_REUsize, 1024),
    UI_MENU_ITEM("*2048KB", radio_REUsize, 2048),
    UI_MENU_ITEM("*4096KB", radio_REUsize, 4096),
    UI_MENU_ITEM("*8192KB", radio_REUsize, 8192),
    UI_MENU_ITEM("*16384KB", radio_REUsize, 16384),
    UI_MENU_END,
};

} // namespace

ui_menu_entry_t reu_submenu[] = {
    UI_MENU_ITEM("*Enable REU", toggle_REU, 0),
    UI_MENU_SUB("REU size", reu_size_submenu),
    UI_MENU_ITEM("REU image name...", set_reu_image_name, "REUfilename"),
    UI_MENU_END,
};
