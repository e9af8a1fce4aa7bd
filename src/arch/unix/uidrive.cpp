// The drive menus: true drive emulation and, per unit 8 to 11, the model, RAM
// expansions, parallel cable, 40-track policy and idle method; the drive ROMs.
#include "arch/unix/uimenu.h"

namespace {

// Generates the drive menus for four units from macros, so that each unit gets the same callbacks,
// submenus and rows. Two numberings run side by side: d counts 0 to 3 and names the tables, u is
// the unit number 8 to 11 and names the resources and labels. The callbacks are expanded first,
// then the tables that point to them, then the settings table that collects the rows, and this
// order must hold for the names to be known. The drive type has its own radio callback, tied to
// its resource by a registrar object built at program start.
UI_MENU_DEFINE_TOGGLE(DriveTrueEmulation)

#define DRIVE_UNIT_CALLBACKS(u)                                                                    \
    UI_MENU_DEFINE_TOGGLE(Drive##u##ParallelCable)                                                 \
    UI_MENU_DEFINE_TOGGLE(Drive##u##RAM2000)                                                       \
    UI_MENU_DEFINE_TOGGLE(Drive##u##RAM4000)                                                       \
    UI_MENU_DEFINE_TOGGLE(Drive##u##RAM6000)                                                       \
    UI_MENU_DEFINE_TOGGLE(Drive##u##RAM8000)                                                       \
    UI_MENU_DEFINE_TOGGLE(Drive##u##RAMA000)                                                       \
    UI_MENU_DEFINE_RADIO(Drive##u##ExtendImagePolicy)                                              \
    UI_MENU_DEFINE_RADIO(Drive##u##IdleMethod)                                                     \
    void radio_Drive##u##Type(void *widget, ui_callback_data_t data) {                             \
        if (widget == nullptr) {                                                                   \
            uimenu_set_if_different("Drive" #u "Type", uimenu_int(data));                          \
        }                                                                                          \
    }                                                                                              \
    const uimenu_binding_registrar_s drive##u##_type_binding{radio_Drive##u##Type,                 \
                                                             "Drive" #u "Type", UIMENU_RADIO};

DRIVE_UNIT_CALLBACKS(8)
DRIVE_UNIT_CALLBACKS(9)
DRIVE_UNIT_CALLBACKS(10)
DRIVE_UNIT_CALLBACKS(11)

ui_menu_entry_t set_drive0_type_submenu[] = {
    UI_MENU_ITEM("*None", radio_Drive8Type, 0),       UI_MENU_ITEM("*1541", radio_Drive8Type, 1541),
    UI_MENU_ITEM("*1541-II", radio_Drive8Type, 1542), UI_MENU_ITEM("*1570", radio_Drive8Type, 1570),
    UI_MENU_ITEM("*1571", radio_Drive8Type, 1571),    UI_MENU_ITEM("*1581", radio_Drive8Type, 1581),
    UI_MENU_ITEM("*2031", radio_Drive8Type, 2031),    UI_MENU_ITEM("*2040", radio_Drive8Type, 2040),
    UI_MENU_ITEM("*3040", radio_Drive8Type, 3040),    UI_MENU_ITEM("*4040", radio_Drive8Type, 4040),
    UI_MENU_ITEM("*1001", radio_Drive8Type, 1001),    UI_MENU_ITEM("*8050", radio_Drive8Type, 8050),
    UI_MENU_ITEM("*8250", radio_Drive8Type, 8250),    UI_MENU_END,
};

// Units 9 to 11 offer no IEEE-488 dual drive but the 1001.
#define DRIVE_TYPE_MENU(name, cb)                                                                  \
    ui_menu_entry_t name[] = {                                                                     \
        UI_MENU_ITEM("*None", cb, 0),                                                              \
        UI_MENU_ITEM("*1541", cb, 1541),                                                           \
        UI_MENU_ITEM("*1541-II", cb, 1542),                                                        \
        UI_MENU_ITEM("*1570", cb, 1570),                                                           \
        UI_MENU_ITEM("*1571", cb, 1571),                                                           \
        UI_MENU_ITEM("*1581", cb, 1581),                                                           \
        UI_MENU_ITEM("*2031", cb, 2031),                                                           \
        UI_MENU_ITEM("*1001", cb, 1001),                                                           \
        UI_MENU_END,                                                                               \
    };

// Each line pairs a table index with the unit one row further on: drive1 belongs to unit 9, drive2
// to 10 and drive3 to 11, the same pairs as in the DRIVE_UNIT_MENUS lines. A wrong callback here
// would still compile but would change another unit's drive. The number in a row is the value
// stored: choosing "*1541-II" for unit 9 passes 1542 to uimenu_set_if_different for "Drive9Type".
// That happens only when the widget is null; with a widget the callback does nothing. Unit 8 has a
// table of its own above because it offers more models.
DRIVE_TYPE_MENU(set_drive1_type_submenu, radio_Drive9Type)
DRIVE_TYPE_MENU(set_drive2_type_submenu, radio_Drive10Type)
DRIVE_TYPE_MENU(set_drive3_type_submenu, radio_Drive11Type)

#define DRIVE_UNIT_MENUS(d, u)                                                                     \
    ui_menu_entry_t set_drive##d##_expansion_submenu[] = {                                         \
        UI_MENU_ITEM("*$2000-$3FFF RAM expansion", toggle_Drive##u##RAM2000, 0),                   \
        UI_MENU_ITEM("*$4000-$5FFF RAM expansion", toggle_Drive##u##RAM4000, 0),                   \
        UI_MENU_ITEM("*$6000-$7FFF RAM expansion", toggle_Drive##u##RAM6000, 0),                   \
        UI_MENU_ITEM("*$8000-$9FFF RAM expansion", toggle_Drive##u##RAM8000, 0),                   \
        UI_MENU_ITEM("*$A000-$BFFF RAM expansion", toggle_Drive##u##RAMA000, 0),                   \
        UI_MENU_END,                                                                               \
    };                                                                                             \
    ui_menu_entry_t set_drive##d##_extend_image_policy_submenu[] = {                               \
        UI_MENU_ITEM("*Never extend", radio_Drive##u##ExtendImagePolicy, 0),                       \
        UI_MENU_ITEM("*Ask on extend", radio_Drive##u##ExtendImagePolicy, 1),                      \
        UI_MENU_ITEM("*Extend on access", radio_Drive##u##ExtendImagePolicy, 2),                   \
        UI_MENU_END,                                                                               \
    };                                                                                             \
    ui_menu_entry_t set_drive##d##_idle_method_submenu[] = {                                       \
        UI_MENU_ITEM("*No traps", radio_Drive##u##IdleMethod, 0),                                  \
        UI_MENU_ITEM("*Skip cycles", radio_Drive##u##IdleMethod, 1),                               \
        UI_MENU_ITEM("*Trap idle", radio_Drive##u##IdleMethod, 2),                                 \
        UI_MENU_END,                                                                               \
    };

DRIVE_UNIT_MENUS(0, 8)
DRIVE_UNIT_MENUS(1, 9)
DRIVE_UNIT_MENUS(2, 10)
DRIVE_UNIT_MENUS(3, 11)

#define DRIVE_UNIT_ROWS(d, u)                                                                      \
    UI_MENU_SUB("Drive #" #u " model", set_drive##d##_type_submenu),                               \
        UI_MENU_SUB("Drive #" #u " RAM expansion", set_drive##d##_expansion_submenu),              \
        UI_MENU_ITEM("*Drive #" #u " enable parallel cable", toggle_Drive##u##ParallelCable, 0),   \
        UI_MENU_SUB("Drive #" #u " 40-track image support",                                        \
                    set_drive##d##_extend_image_policy_submenu),                                   \
        UI_MENU_SUB("Drive #" #u " idle method", set_drive##d##_idle_method_submenu)

ui_menu_entry_t drivec64vic20_settings_submenu[] = {
    UI_MENU_ITEM("*Enable true drive emulation", toggle_DriveTrueEmulation, 0),
    UI_MENU_SEPARATOR_ROW,
    DRIVE_UNIT_ROWS(0, 8),
    UI_MENU_SEPARATOR_ROW,
    DRIVE_UNIT_ROWS(1, 9),
    UI_MENU_SEPARATOR_ROW,
    DRIVE_UNIT_ROWS(2, 10),
    UI_MENU_SEPARATOR_ROW,
    DRIVE_UNIT_ROWS(3, 11),
    UI_MENU_END,
};

// Serves all rows of the drive ROM table, because the row's text says which ROM resource is meant.
// A further drive ROM needs just another row with its resource name, not another function.
void load_drive_rom(void *widget, ui_callback_data_t data) {
    (void)widget;
    ui_load_rom_file(uimenu_text(data));
}

} // namespace

// Offers the true drive emulation switch on its own. The settings submenu has a row with the same
// callback, so both rows act on the one DriveTrueEmulation setting, and a new callback in one
// place would have to go into the other.
ui_menu_entry_t ui_drive_options_submenu[] = {
    UI_MENU_ITEM("*Enable true drive emulation", toggle_DriveTrueEmulation, 0),
    UI_MENU_END,
};

// Wraps the large settings table in a single row. That table takes five rows per unit from
// DRIVE_UNIT_ROWS: model, RAM expansion, parallel cable, 40-track support and idle method. The
// macro ends without a comma, so the comma after each use is needed to separate it from the next
// row. A change to the macro reaches all four units at once, while a further unit would need its
// callbacks, its type table, its other submenus and its rows added in that order.
ui_menu_entry_t ui_drivec64vic20_settings_menu[] = {
    UI_MENU_SUB("Drive settings", drivec64vic20_settings_submenu),
    UI_MENU_END,
};

// Stands outside the unnamed namespace because the C64 ROM menu links it as its drive ROM submenu.
// The strings are resource names and must match exactly, including the lower-case "ii" of
// "DosName1541ii"; the type menus identify the same model by the number 1542 instead. The ROMs are
// chosen per drive model and not per unit, so two units set to the same model are served by the
// same row.
ui_menu_entry_t ui_drivec64vic20_romset_submenu[] = {
    UI_MENU_ITEM("Load new 1541 ROM", load_drive_rom, "DosName1541"),
    UI_MENU_ITEM("Load new 1541-II ROM", load_drive_rom, "DosName1541ii"),
    UI_MENU_ITEM("Load new 1570 ROM", load_drive_rom, "DosName1570"),
    UI_MENU_ITEM("Load new 1571 ROM", load_drive_rom, "DosName1571"),
    UI_MENU_ITEM("Load new 1581 ROM", load_drive_rom, "DosName1581"),
    UI_MENU_ITEM("Load new 2031 ROM", load_drive_rom, "DosName2031"),
    UI_MENU_END,
};
