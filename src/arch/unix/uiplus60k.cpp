// The +60K menu.
#include <libintl.h>

#include "arch/unix/uiexpansion.h"

namespace {

// Offers an enable toggle, an image name and two base addresses, whose row values are the decimal
// forms of the labels: $D040 is 53312 and $D100 is 53504.
UI_MENU_DEFINE_TOGGLE(PLUS60K)
UI_MENU_DEFINE_RADIO(PLUS60Kbase)
UI_EXPANSION_IMAGE_NAME(set_plus60k_image_name, "+60K image name")

ui_menu_entry_t plus60k_base_submenu[] = {
    UI_MENU_ITEM("*$D040", radio_PLUS60Kbase, 53312),
    UI_MENU_ITEM("*$D100", radio_PLUS60Kbase, 53504),
    UI_MENU_END,
};

} // namespace

ui_menu_entry_t plus60k_submenu[] = {
    UI_MENU_ITEM("*Enable +60K", toggle_PLUS60K, 0),
    UI_MENU_SUB("+60K base address", plus60k_base_submenu),
    UI_MENU_ITEM("+60K image name...", set_plus60k_image_name, "PLUS60Kfilename"),
    UI_MENU_END,
};
