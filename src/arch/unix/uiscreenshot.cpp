// The screenshot command.
#include <cstring>

#include "arch/unix/uimenu.h"
#include "machine.h"
#include "vsync.h"

namespace {

void save_screenshot(void *widget, ui_callback_data_t data) {
    (void)widget;
    (void)data;
    vsync_suspend_speed_eval();
    // The dialog of the first canvas fills this name buffer.
    char filename[1024];
    memset(filename, 0, sizeof(filename));
    (void)machine_video_canvas_get(0);
    ui_screenshot_dialog();
}

} // namespace

ui_menu_entry_t ui_screenshot_commands_menu[] = {
    UI_MENU_ITEM("Screenshot...", save_screenshot, 0),
    UI_MENU_END,
};
