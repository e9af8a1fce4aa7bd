// The 1351 proportional mouse: its buttons drive joystick lines on the selected port,
// its position comes from the host mouse driver through the SID's POT registers.

#include "mouse.h"

#include "arch/unix/mousedrv.h"

#include "cmdline.h"
#include "joystick.h"
#include "log.h"
#include "resources.h"

int _mouse_enabled = 0;
int mouse_port = 1;

namespace {

// The new value is stored before mousedrv_mouse_changed() runs, so a driver that reads
// _mouse_enabled during that call sees the new state.
int set_mouse_enabled(resource_value_t v, void *param) {
    (void)param;
    _mouse_enabled = static_cast<int>(v);
    mousedrv_mouse_changed();
    return 0;
}

int set_mouse_port(resource_value_t v, void *param) {
    (void)param;
    // The range check works on the long, before the narrowing to int. A refused value leaves
    // mouse_port as it was, so this setter never stores anything but 1 or 2.
    const long port = static_cast<long>(v);
    if (port != 1 && port != 2) {
        log_error(LOG_DEFAULT, "Invalid mouse port %ld; the mouse can be attached to port 1 or 2.",
                  port);
        return -1;
    }
    mouse_port = static_cast<int>(port);
    return 0;
}

const resource_t resources[] = {
    {"Mouse", RES_INTEGER, 0, &_mouse_enabled, set_mouse_enabled, nullptr},
    {"Mouseport", RES_INTEGER, 1, &mouse_port, set_mouse_port, nullptr},
    RESOURCE_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-mouse", SET_RESOURCE, 0, nullptr, nullptr, "Mouse", 1, nullptr,
     "Enable emulation of the 1351 proportional mouse"},
    {"+mouse", SET_RESOURCE, 0, nullptr, nullptr, "Mouse", 0, nullptr,
     "Disable emulation of the 1351 proportional mouse"},
    {"-mouseport", SET_RESOURCE, 1, nullptr, nullptr, "Mouseport", 0, "<value>",
     "Select the joystick port the mouse is attached to"},
    CMDLINE_LIST_END};

// A button drives one joystick line of the mouse's port while it is held.
void set_button_line(BYTE line, int pressed) {
    const unsigned int port = static_cast<unsigned int>(mouse_port);
    if (pressed) {
        joystick_set_value_or(port, line);
    } else {
        // ORing the line in and masking it out leaves the port's other lines alone. For a line of
        // 0x10 the complement is computed as an int and cut back to the byte 0xEF.
        joystick_set_value_and(port, static_cast<BYTE>(~line));
    }
}

} // namespace

int mouse_resources_init(void) {
    // The mouse's own settings are registered before the driver's; if the first step fails, the
    // driver's are not attempted.
    if (resources_register(resources) < 0) {
        return -1;
    }
    return mousedrv_resources_init();
}

int mouse_cmdline_options_init(void) {
    if (cmdline_register_options(cmdline_options) < 0) {
        return -1;
    }
    return mousedrv_cmdline_options_init();
}

void mouse_init(void) {
    mousedrv_init();
}

void mouse_button_left(int pressed) {
    set_button_line(JOYSTICK_FIRE, pressed);
}

void mouse_button_right(int pressed) {
    // The 1351 reports its right button on the joystick's up line, so a program reading the port
    // sees an upward push.
    set_button_line(JOYSTICK_UP, pressed);
}

int mouse_get_x(void) {
    return mousedrv_get_x();
}

int mouse_get_y(void) {
    return mousedrv_get_y();
}
