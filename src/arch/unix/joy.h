// Host joysticks on the emulated control ports: Linux joystick devices through the event
// interface, or the older fixed-record interface with a calibration at start.
#pragma once

#include <cstddef>
#include <sys/types.h>

// Devices of a port: 0 none, 1 numeric keypad, 2 custom keys, 3 to 8 host joysticks 0 to 5.
constexpr int JOYDEV_NONE = 0;
constexpr int JOYDEV_NUMPAD = 1;
constexpr int JOYDEV_CUSTOM_KEYS = 2;
constexpr int JOYDEV_ANALOG_0 = 3;
constexpr int JOYDEV_ANALOG_5 = 8;
constexpr int JOY_HOST_DEVICES = 6;

// Port 1 is element 0, port 2 element 1 (settings "JoyDevice1", "JoyDevice2").
extern int joystick_port_map[2];

int joystick_init_resources(void);
int joystick_init_cmdline_options(void);
int joy_arch_init(void);
// Polls the host joysticks once; called every frame.
void joystick(void);
void joystick_close(void);

// How the driver reaches the devices. The default is the host's open/read/ioctl/close;
// tests substitute their own to feed records through pipes or files.
struct joy_device_ops_s {
    int (*open)(const char *path);
    ssize_t (*read)(int fd, void *buf, size_t len);
    // The version, axes, buttons and name queries of the event interface; -1 when the
    // driver does not answer.
    int (*get_version)(int fd, unsigned int *version);
    int (*get_axes)(int fd, unsigned char *axes);
    int (*get_buttons)(int fd, unsigned char *buttons);
    int (*get_name)(int fd, char *name, size_t len);
    int (*set_nonblocking)(int fd);
    int (*close)(int fd);
};
typedef struct joy_device_ops_s joy_device_ops_t;

// nullptr restores the host's operations.
void joy_arch_set_device_ops(const joy_device_ops_t *ops);
// The path patterns, with one %d for the joystick number ("/dev/js%d", "/dev/input/js%d").
void joy_arch_set_device_paths(const char *primary, const char *fallback);
// 1 after the fall-back to the fixed-record interface.
int joy_arch_uses_old_api(void);
// The calibration of host joystick i (0 or 1) of the fixed-record interface:
// {x centre, y centre, x min, x max, y min, y max}.
void joy_arch_get_calibration(int i, int out[6]);
// Forgets the open devices and the chosen interface (tests).
void joy_arch_reset(void);
