// The GEORAM menu.
#include <libintl.h>

#include "arch/unix/uiexpansion.h"

namespace {

// Ties the GEORAM switch, size and image name to their settings; a size item's value is its number
// of kilobytes, so 512 stands for "*512KB".
UI_MENU_DEFINE_TOGGLE(GEORAM)
UI_MENU_DEFINE_RADIO(GEORAMsize)
UI_EXPANSION_IMAGE_NAME(set_georam_image_name, "GEORAM image name")

ui_menu_entry_t georam_size_submenu[] = {
    UI_MENU_ITEM("*64KB", radio_GEORAMsize, 64),
    UI_MENU_ITEM("*128KB", radio_GEORAMsize, 128),
    UI_MENU_ITEM("*256KB", radio_GEORAMsize, 256),
    UI_MENU_ITEM("*512KB", radio_GEORAMsize, 512),
    UI_MENU_ITEM("*1024KB", radio_GEORAMsize, 1024),
    UI_MENU_ITEM("*2048KB", radio_GEORAMsize, 2048),
    UI_MENU_ITEM("*4096KB", radio_GEORAMsize, 4096),
    UI_MENU_END,
};

} // namespace

// The image item's value is the name of the setting that its dialog edits.
ui_menu_entry_t georam_submenu[] = {
    UI_MENU_ITEM("*Enable GEORAM", toggle_GEORAM, 0),
    UI_MENU_SUB("GEORAM size", georam_size_submenu),
    UI_MENU_ITEM("GEORAM image name...", set_georam_image_name, "GEORAMfilename"),
    UI_MENU_END,
};
