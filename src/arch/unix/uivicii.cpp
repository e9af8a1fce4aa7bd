// The VIC-II menu: display options, palettes and the PAL emulation.
#include <cstdio>
#include <libintl.h>

#include "arch/unix/uimenu.h"
#include "lib.h"
#include "resources.h"
#include "util.h"
#include "vsync.h"

namespace {

// Connects the VIC-II menu entries to resources, mostly through generated toggles and radio
// callbacks. Three entries need more than that: the PAL switch has a callback named differently
// from its resource, a custom palette goes through a file dialog, and shade and blur share one
// number dialog that converts between percent and tenths. The directory of the last chosen palette
// is kept between calls so that the file dialog reopens there.
UI_MENU_DEFINE_TOGGLE(VICIIDoubleSize)
UI_MENU_DEFINE_TOGGLE(VICIIDoubleScan)
UI_MENU_DEFINE_TOGGLE(VICIIVideoCache)
UI_MENU_DEFINE_TOGGLE(VICIINewLuminances)
UI_MENU_DEFINE_TOGGLE(VICIIExternalPalette)
UI_MENU_DEFINE_TOGGLE(VICIIHwScale)
UI_MENU_DEFINE_TOGGLE(VICIIScale2x)
UI_MENU_DEFINE_TOGGLE(VICIICheckSsColl)
UI_MENU_DEFINE_TOGGLE(VICIICheckSbColl)
UI_MENU_DEFINE_TOGGLE(UseXSync)
UI_MENU_DEFINE_STRING_RADIO(VICIIPaletteFile)
UI_MENU_DEFINE_RADIO(PALMode)

char *last_palette_dir = nullptr;

// Written by hand because the toggle macro derives the resource name from the callback name, and
// here the two differ. The helper is told whether a widget came with the call.
void toggle_DelayLoopEmulation(void *widget, ui_callback_data_t data) {
    (void)data;
    _ui_menu_toggle_helper(widget != nullptr, "PALEmulation");
}
const uimenu_binding_registrar_s pal_emulation_binding{toggle_DelayLoopEmulation, "PALEmulation",
                                                       UIMENU_TOGGLE};

// Changes no resource; opening the color set entry merely brings the check marks up to date.
void color_set(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    ui_update_menus();
}

void ui_load_palette(void *widget, ui_callback_data_t data) {
    (void)widget;
    // The entry's data is the name of the resource to set, so the same function can load a palette
    // into any string resource.
    const char *resname = uimenu_text(data);
    vsync_suspend_speed_eval();
    ui_button_t button = UI_BUTTON_NONE;
    char *filename = ui_select_file(gettext("Load custom palette"), nullptr, 0, last_palette_dir,
                                    "*.zcr", &button, 0, nullptr);
    // The button alone is not enough, since the dialog may also return no name.
    if (button == UI_BUTTON_OK && filename != nullptr) {
        if (resources_set_value_string(resname, filename) < 0) {
            ui_error(gettext("Could not load palette file\n'%s'"), filename);
        }
        // The directory is remembered even when the palette was refused, so the next attempt
        // starts in the same place. The split allocates the string, and last_palette_dir takes
        // ownership once the old one is freed.
        char *dir = nullptr;
        util_fname_split(filename, &dir, nullptr);
        lib_free(last_palette_dir);
        last_palette_dir = dir;
    }
    // The name belongs to this function and is released on the cancelled path as well.
    lib_free(filename);
    ui_update_menus();
}

// 0: the scanline shade, 1: the blur; both shown in percent and kept in tenths.
void PAL_control_cb(void *widget, ui_callback_data_t data) {
    (void)widget;
    bool shade = uimenu_int(data) == 0;
    const char *resname = shade ? "PALScanLineShade" : "PALBlur";
    vsync_suspend_speed_eval();
    int current = 0;
    if (resources_get_value(resname, &current) < 0) {
        return;
    }
    // Integer division drops the tenth: a stored 667 is shown as 66.
    int shown = current / 10;
    char buf[50];
    snprintf(buf, sizeof(buf), "%d", shown);
    long n = 0;
    int answer =
        uilib_input_number(gettext(shade ? "PAL Scanline shade" : "PAL Blurredness"),
                           gettext(shade ? "Scanline Shade in percent" : "Blurredness in percent"),
                           buf, sizeof(buf), &n);
    if (answer > 0) {
        ui_error(gettext("Invalid value: %s"), buf);
    } else if (answer == 0 && n >= 0 && n <= 100 && n != shown) {
        // Comparing with the shown figure protects the hidden tenth: confirming 66 unchanged
        // leaves 667 in place, while entering 75 stores 750. Numbers outside 0 to 100 are ignored
        // without a message.
        resources_set_value(resname, static_cast<int>(n * 10));
    }
}

// Entries carry the palette's name as the string to store, except the last, whose string is the
// resource that ui_load_palette should set.
ui_menu_entry_t palette_submenu[] = {
    UI_MENU_ITEM("*Default", radio_VICIIPaletteFile, "default"),
    UI_MENU_ITEM("*C64S", radio_VICIIPaletteFile, "c64s"),
    UI_MENU_ITEM("*CCS64", radio_VICIIPaletteFile, "ccs64"),
    UI_MENU_ITEM("*Frodo", radio_VICIIPaletteFile, "frodo"),
    UI_MENU_ITEM("*GoDot", radio_VICIIPaletteFile, "godot"),
    UI_MENU_ITEM("*PC64", radio_VICIIPaletteFile, "pc64"),
    UI_MENU_ITEM("*C64HQ", radio_VICIIPaletteFile, "c64hq"),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("Load custom", ui_load_palette, "VICIIPaletteFile"),
    UI_MENU_END,
};

// In the last two entries the number is not a value but the selector PAL_control_cb uses: 0 for
// the shade, 1 for the blur.
ui_menu_entry_t PALMode_submenu[] = {
    UI_MENU_ITEM("*Activate PAL emulation", toggle_DelayLoopEmulation, 0),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("*Fast PAL Emulation", radio_PALMode, 0),
    UI_MENU_ITEM("*Exact PAL Emulation", radio_PALMode, 1),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("PAL Scanline Shade", PAL_control_cb, 0),
    UI_MENU_ITEM("PAL Blurredness", PAL_control_cb, 1),
    UI_MENU_END,
};

} // namespace

ui_menu_entry_t vicii_submenu[] = {
    UI_MENU_ITEM("*Double size", toggle_VICIIDoubleSize, 0),
    UI_MENU_ITEM("*Double scan", toggle_VICIIDoubleScan, 0),
    UI_MENU_ITEM("*Video cache", toggle_VICIIVideoCache, 0),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("*New Luminances", toggle_VICIINewLuminances, 0),
    UI_MENU_ITEM("*External color set", toggle_VICIIExternalPalette, 0),
    UI_MENU_SUB_CB("*Color set", color_set, palette_submenu),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("*Hardware scaling", toggle_VICIIHwScale, 0),
    UI_MENU_SUB("PAL Emulation", PALMode_submenu),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("*Scale 2x render", toggle_VICIIScale2x, 0),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_SUB("Video standard", set_video_standard_submenu),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("*Sprite-sprite collisions", toggle_VICIICheckSsColl, 0),
    UI_MENU_ITEM("*Sprite-background collisions", toggle_VICIICheckSbColl, 0),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("*Use XSync()", toggle_UseXSync, 0),
    UI_MENU_END,
};

// Nothing to build or tear down, as the menu consists of static tables.
void uivicii_menu_create(void) {}

void uivicii_menu_shutdown(void) {}
