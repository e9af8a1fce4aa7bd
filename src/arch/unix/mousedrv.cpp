// Host mouse driver: keeps the host pointer's position and hands the emulation a position
// that follows it by at most 16 units per read.
#include "arch/unix/mousedrv.h"

#include "mouse.h"
#include "ui.h"

int mouse_accelx = 0;
int mouse_accely = 0;

namespace {

int mouse_x = 0;
int mouse_y = 0;
int last_mouse_x = 0;
int last_mouse_y = 0;

constexpr int max_step = 16;

// Moves the reported position towards the host's by at most max_step and scales it.
BYTE follow(int current, int &last, int accel) {
    if (current < last - max_step) {
        current = last - max_step;
    } else if (current > last + max_step) {
        current = last + max_step;
    }
    last = current;
    return static_cast<BYTE>(((current * accel) >> 1) & 0x7e);
}

} // namespace

int mousedrv_resources_init(void) {
    return 0;
}

int mousedrv_cmdline_options_init(void) {
    return 0;
}

void mousedrv_init(void) {}

void mousedrv_mouse_changed(void) {
    ui_check_mouse_cursor();
}

void mouse_button(int bnumber, int state) {
    if (bnumber == 1) {
        mouse_button_left(state);
    }
}

void mouse_move(int x, int y) {
    if (_mouse_enabled) {
        mouse_x = x;
        mouse_y = 256 - y;
    }
}

BYTE mousedrv_get_x(void) {
    return follow(mouse_x, last_mouse_x, mouse_accelx);
}

BYTE mousedrv_get_y(void) {
    return follow(mouse_y, last_mouse_y, mouse_accely);
}

void mousedrv_reset(void) {
    mouse_x = mouse_y = last_mouse_x = last_mouse_y = 0;
}
