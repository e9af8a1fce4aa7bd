// The RAMCART menu.
#include <libintl.h>

#include "arch/unix/uiexpansion.h"

namespace {

// Offers enable and read-only toggles, an image name kept under "RAMCARTfilename", and two sizes
// whose row values are the kilobyte counts from the labels, so 128KB carries 128 and not a byte
// count.
UI_MENU_DEFINE_TOGGLE(RAMCART)
UI_MENU_DEFINE_TOGGLE(RAMCART_RO)
UI_MENU_DEFINE_RADIO(RAMCARTsize)
UI_EXPANSION_IMAGE_NAME(set_ramcart_image_name, "RAMCART image name")

ui_menu_entry_t ramcart_size_submenu[] = {
    UI_MENU_ITEM("*64KB", radio_RAMCARTsize, 64),
    UI_MENU_ITEM("*128KB", radio_RAMCARTsize, 128),
    UI_MENU_END,
};

} // namespace

ui_menu_entry_t ramcart_submenu[] = {
    UI_MENU_ITEM("*Enable RAMCART", toggle_RAMCART, 0),
    UI_MENU_ITEM("*Readonly", toggle_RAMCART_RO, 0),
    UI_MENU_SUB("RAMCART size", ramcart_size_submenu),
    UI_MENU_ITEM("RAMCART image name...", set_ramcart_image_name, "RAMCARTfilename"),
    UI_MENU_END,
};
