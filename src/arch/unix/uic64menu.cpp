// The C64 machine menu: ROMs, VIC-II, SID, I/O extensions and RS-232, the video
// standard and the SID options of the menu bar.
#include "arch/unix/uimenu.h"

namespace {

// Describes the C64 part of the menu bar as static tables whose rows pair a label with a callback
// and a value, or with a nested table. The toggle and radio macros supply the toggle_ and radio_
// callbacks that the rows name, so a macro line has to stand before the tables that use it. Only
// the two ROM loaders are written by hand, and they pass straight on to the ROM functions of the
// UI. The tables outside the unnamed namespace can be linked from other menu code.
UI_MENU_DEFINE_TOGGLE(EmuID)
UI_MENU_DEFINE_TOGGLE(Mouse)
UI_MENU_DEFINE_TOGGLE(Sound)
UI_MENU_DEFINE_TOGGLE(SidStereo)
UI_MENU_DEFINE_TOGGLE(SidFilters)
UI_MENU_DEFINE_RADIO(MachineVideoStandard)

void load_default_roms(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    ui_set_romset("default.zbn");
}

void load_rom(void *widget, ui_callback_data_t data) {
    (void)widget;
    // The row's value is text here, not a number: the kernal row hands over "KernalName", which
    // picks the ROM to replace.
    ui_load_rom_file(uimenu_text(data));
}

ui_menu_entry_t c64ui_main_romset_submenu[] = {
    UI_MENU_ITEM("Load new kernal ROM", load_rom, "KernalName"),
    UI_MENU_ITEM("Load new BASIC ROM", load_rom, "BasicName"),
    UI_MENU_ITEM("Load new character ROM", load_rom, "ChargenName"),
    UI_MENU_END,
};

ui_menu_entry_t c64_romset_submenu[] = {
    UI_MENU_ITEM("Load default ROMs", load_default_roms, 0),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_SUB("Load new computer ROM", c64ui_main_romset_submenu),
    UI_MENU_SUB("Load new drive ROM", ui_drivec64vic20_romset_submenu),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_SUB("ROM set type", uiromset_type_submenu),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_SUB("ROM set archive", uiromset_archive_submenu),
    UI_MENU_SUB("ROM set file", uiromset_file_submenu),
    UI_MENU_END,
};

} // namespace

// The values are negative and are what the radio callback receives, so a label can be reworded
// freely but its number must stay with it.
ui_menu_entry_t set_video_standard_submenu[] = {
    UI_MENU_ITEM("*PAL-G", radio_MachineVideoStandard, -1),
    UI_MENU_ITEM("*NTSC-M", radio_MachineVideoStandard, -2),
    UI_MENU_ITEM("*Old NTSC-M", radio_MachineVideoStandard, -3),
    UI_MENU_END,
};

ui_menu_entry_t io_extensions_submenu[] = {
    UI_MENU_SUB("RAM Expansion Unit", reu_submenu),
    UI_MENU_SUB("GEORAM Expansion Unit", georam_submenu),
    UI_MENU_SUB("RAM Expansion Cart", ramcart_submenu),
    UI_MENU_SUB("+60K RAM Expansion Hack", plus60k_submenu),
    UI_MENU_SUB("IDE64 emulation", ide64_submenu),
    UI_MENU_ITEM("*Emulator identification", toggle_EmuID, 0),
    UI_MENU_ITEM("*1351 Mouse Emulation", toggle_Mouse, 0),
    UI_MENU_END,
};

// c64_menu opens sid_submenu rather than this table, so a row added here does not appear under
// "SID settings" there.
ui_menu_entry_t sid_options_submenu[] = {
    UI_MENU_SUB("SID engine", sid_engine_submenu),
    UI_MENU_ITEM("*Enable sound playback", toggle_Sound, 0),
    UI_MENU_ITEM("*Second SID", toggle_SidStereo, 0),
    UI_MENU_SUB("*Second SID base address", set_sid_stereo_address_submenu),
    UI_MENU_ITEM("*Emulate filters", toggle_SidFilters, 0),
    UI_MENU_SUB("Chip model", sid_model_submenu),
    UI_MENU_END,
};

ui_menu_entry_t c64_menu[] = {
    UI_MENU_SUB("ROM settings", c64_romset_submenu),
    UI_MENU_SUB("VIC-II settings", vicii_submenu),
    UI_MENU_SUB("SID settings", sid_submenu),
    UI_MENU_SUB("I/O extensions", io_extensions_submenu),
    UI_MENU_SUB("RS232 settings", uirs232c64c128_submenu),
    UI_MENU_END,
};
