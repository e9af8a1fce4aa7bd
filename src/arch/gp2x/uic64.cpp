// The machine's user-interface start and stop: the desktop menu bar composed from the
// menu tables. On the handheld the menu entry points only trace.
#include <libintl.h>

#include "arch/unix/uimenu.h"
#include "ui.h"

// Builds each menu from a list of group tables and hands it to the setter for its place. This is
// one more such table, put between groups to divide them, so a recorded menu lists it like the
// others. It doesn't end a list; only nullptr does.
#define SEP ui_menu_separator

int c64ui_init(void) {
    ui_set_application_icon(nullptr);
    // Its counterpart is uivicii_menu_shutdown, called from c64ui_shutdown.
    uivicii_menu_create();

    // The inner call runs first, so a recording shows "create LeftMenu" and then "left".
    ui_set_left_menu(ui_menu_create(
        "LeftMenu", uiattach_disk_menu, SEP, uiattach_tape_menu, ui_datasette_commands_menu, SEP,
        uiattach_smart_attach_menu, SEP, ui_c64cart_commands_menu, SEP, ui_directory_commands_menu,
        SEP, ui_snapshot_commands_menu, ui_screenshot_commands_menu, ui_sound_record_commands_menu,
        SEP, ui_tool_commands_menu, SEP, ui_help_commands_menu, SEP, ui_run_commands_menu, SEP,
        ui_exit_commands_menu, nullptr));

    ui_set_right_menu(ui_menu_create(
        "RightMenu", ui_performance_settings_menu, SEP, uikeyboard_settings_menu,
        ui_sound_settings_menu, ui_drivec64vic20_settings_menu, ui_peripheraliec_settings_menu,
        joystick_settings_menu, SEP, c64_menu, SEP, ui_settings_settings_menu, nullptr));

    // The bar's menus are kept in variables because ui_set_topmenu takes them all in one call.
    ui_menu_t file = ui_menu_create(gettext("File"), uiattach_smart_attach_menu, SEP,
                                    uiattach_disk_menu, SEP, uiattach_tape_menu,
                                    ui_datasette_commands_menu, SEP, ui_c64cart_commands_menu, SEP,
                                    ui_directory_commands_menu, SEP, ui_tool_commands_menu, SEP,
                                    ui_run_commands_menu, SEP, ui_exit_commands_menu, nullptr);
    ui_menu_t snapshot =
        ui_menu_create(gettext("Snapshot"), ui_snapshot_commands_submenu, SEP,
                       ui_screenshot_commands_menu, ui_sound_record_commands_menu, nullptr);
    ui_menu_t options = ui_menu_create(
        gettext("Options"), ui_performance_settings_menu, SEP, joystick_options_submenu, SEP,
        sid_options_submenu, SEP, ui_drive_options_submenu, SEP, io_extensions_submenu, nullptr);
    ui_menu_t settings = ui_menu_create(gettext("Settings"), uikeyboard_settings_menu,
                                        ui_sound_settings_menu, ui_drivec64vic20_settings_menu,
                                        ui_peripheraliec_settings_menu, joystick_settings_menu, SEP,
                                        c64_menu, SEP, ui_settings_settings_menu, nullptr);
    ui_menu_t help = ui_menu_create(gettext("Help"), ui_help_commands_menu, nullptr);
    // The first argument names the bar and is no title; five pairs follow, then the null title
    // that ends them. A pair must stay whole, or a menu would be read as a title. The help menu is
    // created as "Help" but its title is looked up as "RJHelp".
    ui_set_topmenu("TopLevelMenu", gettext("File"), file, gettext("Snapshot"), snapshot,
                   gettext("Options"), options, gettext("Settings"), settings, gettext("RJHelp"),
                   help, nullptr);

    ui_set_speedmenu(ui_menu_create("SpeedMenu", ui_performance_settings_menu, SEP, SEP, nullptr));
    ui_set_tape_menu(
        ui_menu_create("TapeMenu", uiattach_tape_menu, SEP, datasette_control_submenu, nullptr));
    // Comes last, when all the menus above have been created and set.
    ui_update_menus();
    return 0;
}

void c64ui_shutdown(void) {
    uivicii_menu_shutdown();
}
