// The machine's user-interface start and stop. The desktop menus are not
// built on the handheld; the start only announces the application icon and
// a menu update through the inert hooks.
#include "ui.h"

int c64ui_init(void) {
    ui_set_application_icon(nullptr);
    ui_update_menus();
    return 0;
}

void c64ui_shutdown(void) {}
