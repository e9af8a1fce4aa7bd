// The SID menus: engine, second chip and its address, filters, chip model and the
// Quarn engine's sampling.
#include <cstdio>
#include <libintl.h>

#include "arch/unix/uimenu.h"
#include "resources.h"
#include "vsync.h"

namespace {

// Builds the SID menu tree out of static tables whose entries carry the value to store in a
// resource. Nearly all choices run through callbacks generated by the macros below, each bound to
// the resource it is named after. The passband is the exception: it is typed into a dialog,
// clamped and written by its own function. The address menus are nested two deep, first by page
// and then by 32-byte step within the page.
UI_MENU_DEFINE_RADIO(SidEngine)
UI_MENU_DEFINE_RADIO(SidModel)
UI_MENU_DEFINE_RADIO(SidQuarnSampling)
UI_MENU_DEFINE_TOGGLE(SidStereo)
UI_MENU_DEFINE_TOGGLE(SidFilters)
UI_MENU_DEFINE_RADIO(SidStereoAddressStart)

char passband_text[32];

// The address serves directly as the resource value, so label and number have to be kept in step
// by hand.
#define SID_ADDRESS(label, address) UI_MENU_ITEM(label, radio_SidStereoAddressStart, address)

// Written out instead of using SID_PAGE because this page has seven entries: $D400 is left out,
// being the base address of the first SID.
ui_menu_entry_t set_sid_stereo_address_d4xx_submenu[] = {
    SID_ADDRESS("*$D420", 0xd420), SID_ADDRESS("*$D440", 0xd440),
    SID_ADDRESS("*$D460", 0xd460), SID_ADDRESS("*$D480", 0xd480),
    SID_ADDRESS("*$D4A0", 0xd4a0), SID_ADDRESS("*$D4C0", 0xd4c0),
    SID_ADDRESS("*$D4E0", 0xd4e0), UI_MENU_END,
};

// Defines a whole page of eight addresses, $20 apart. P must be a string literal, since the label
// is made by joining adjacent literals: with page 0xd500 and P "D5", the second entry becomes
// "*$D520" with the value 0xd520.
#define SID_PAGE(name, page, P)                                                                    \
    ui_menu_entry_t name[] = {                                                                     \
        SID_ADDRESS("*$" P "00", page + 0x00),                                                     \
        SID_ADDRESS("*$" P "20", page + 0x20),                                                     \
        SID_ADDRESS("*$" P "40", page + 0x40),                                                     \
        SID_ADDRESS("*$" P "60", page + 0x60),                                                     \
        SID_ADDRESS("*$" P "80", page + 0x80),                                                     \
        SID_ADDRESS("*$" P "A0", page + 0xa0),                                                     \
        SID_ADDRESS("*$" P "C0", page + 0xc0),                                                     \
        SID_ADDRESS("*$" P "E0", page + 0xe0),                                                     \
        UI_MENU_END,                                                                               \
    };

// The macro already ends in a semicolon, so none follows these uses.
SID_PAGE(set_sid_stereo_address_d5xx_submenu, 0xd500, "D5")
SID_PAGE(set_sid_stereo_address_d6xx_submenu, 0xd600, "D6")
SID_PAGE(set_sid_stereo_address_d7xx_submenu, 0xd700, "D7")
SID_PAGE(set_sid_stereo_address_dexx_submenu, 0xde00, "DE")
SID_PAGE(set_sid_stereo_address_dfxx_submenu, 0xdf00, "DF")

} // namespace

// The passband as a percentage of the bandwidth, clamped to 0..90.
void set_sid_quarn_passband(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    vsync_suspend_speed_eval();
    int current = 0;
    // Without a readable current value there is nothing to offer as a default, so no dialog opens.
    if (resources_get_value("SidQuarnPassband", &current) < 0) {
        return;
    }
    // The text is rewritten from the resource on every call, so a rejected or clamped entry does
    // not come back the next time.
    snprintf(passband_text, sizeof(passband_text), "%d", current);
    long n = 0;
    int answer = uilib_input_number(
        gettext("Passband percentage"),
        gettext("Enter passband in percentage of total bandwidth\n(0 - 90, lower is faster, "
                "higher is better)"),
        passband_text, sizeof(passband_text), &n);
    if (answer == 0) {
        // Out-of-range numbers are pulled to the nearest limit without a message: 95 is stored as
        // 90 and -3 as 0. Clamping while n is still a long also keeps the cast below from losing
        // digits.
        n = n < 0 ? 0 : n > 90 ? 90 : n;
        resources_set_value("SidQuarnPassband", static_cast<int>(n));
    } else if (answer > 0) {
        // Reached when the text was not accepted as a number; the buffer is shown so the user sees
        // what was refused. A negative answer matches neither branch and leaves the resource
        // alone.
        ui_error(gettext("Invalid value: %s"), passband_text);
    }
    ui_update_menus();
}

ui_menu_entry_t set_sid_stereo_address_submenu[] = {
    UI_MENU_SUB("$D4xx", set_sid_stereo_address_d4xx_submenu),
    UI_MENU_SUB("$D5xx", set_sid_stereo_address_d5xx_submenu),
    UI_MENU_SUB("$D6xx", set_sid_stereo_address_d6xx_submenu),
    UI_MENU_SUB("$D7xx", set_sid_stereo_address_d7xx_submenu),
    UI_MENU_SUB("$DExx", set_sid_stereo_address_dexx_submenu),
    UI_MENU_SUB("$DFxx", set_sid_stereo_address_dfxx_submenu),
    UI_MENU_END,
};

// The numbers in this table and in the model and sampling tables below are stored as they stand,
// so reordering rows is harmless but renumbering them changes the meaning of saved settings.
ui_menu_entry_t sid_engine_submenu[] = {
    UI_MENU_ITEM("*Kemlo", radio_SidEngine, 0),
    UI_MENU_ITEM("*Quarn", radio_SidEngine, 1),
    UI_MENU_END,
};

ui_menu_entry_t sid_model_submenu[] = {
    UI_MENU_ITEM("*6581 (old)", radio_SidModel, 0),
    UI_MENU_ITEM("*8580 (new)", radio_SidModel, 1),
    UI_MENU_ITEM("*8580 + digi boost", radio_SidModel, 2),
    UI_MENU_END,
};

ui_menu_entry_t sid_quarn_sampling_submenu[] = {
    UI_MENU_ITEM("*Fast", radio_SidQuarnSampling, 0),
    UI_MENU_ITEM("*Interpolating", radio_SidQuarnSampling, 1),
    UI_MENU_ITEM("*Resampling", radio_SidQuarnSampling, 2),
    UI_MENU_ITEM("*Fast Resampling", radio_SidQuarnSampling, 3),
    UI_MENU_END,
};

// The address submenu and the passband entry stay reachable whatever the second-SID toggle and the
// engine are set to; nothing in this table ties one entry to another.
ui_menu_entry_t sid_submenu[] = {
    UI_MENU_SUB("SID engine", sid_engine_submenu),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("*Second SID", toggle_SidStereo, 0),
    UI_MENU_SUB("*Second SID base address", set_sid_stereo_address_submenu),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_ITEM("*Emulate filters", toggle_SidFilters, 0),
    UI_MENU_SUB("Chip model", sid_model_submenu),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_SUB("Quarn sampling method", sid_quarn_sampling_submenu),
    UI_MENU_ITEM("Quarn resampling passband...", set_sid_quarn_passband, 0),
    UI_MENU_END,
};
