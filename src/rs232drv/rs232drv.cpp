// The RS-232 device layer: the four device names and the forwarding of open, close,
// putc and getc to the host channels.

#include "rs232drv/rs232drv.h"

#include <array>

#include "cmdline.h"
#include "lib.h"
#include "resources.h"
#include "rs232drv/rs232.h"
#include "util.h"

namespace {

// "RsDevice1" to "RsDevice4".
std::array<char *, RS232_NUM_DEVICES> devfile = {nullptr, nullptr, nullptr, nullptr};

// One setter serves all four names: `param` carries the index into devfile. A channel already open
// is left alone, so a new name counts from the next open.
int set_devfile(resource_value_t v, void *param) {
    const auto device = reinterpret_cast<intptr_t>(param);
    util_string_set(&devfile[static_cast<size_t>(device)], reinterpret_cast<const char *>(v));
    return 0;
}

// Each row's devfile slot and last value must be the same index: "RsDevice3" pairs &devfile[2]
// with 2, because device numbers start at 0.
const resource_t resources[] = {
    {"RsDevice1", RES_STRING, reinterpret_cast<resource_value_t>("/dev/ttyS0"), &devfile[0],
     set_devfile, reinterpret_cast<void *>(0)},
    {"RsDevice2", RES_STRING, reinterpret_cast<resource_value_t>("/dev/ttyS1"), &devfile[1],
     set_devfile, reinterpret_cast<void *>(1)},
    {"RsDevice3", RES_STRING, reinterpret_cast<resource_value_t>("rs232.dump"), &devfile[2],
     set_devfile, reinterpret_cast<void *>(2)},
    {"RsDevice4", RES_STRING, reinterpret_cast<resource_value_t>("|lpr"), &devfile[3], set_devfile,
     reinterpret_cast<void *>(3)},
    RESOURCE_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-rsdev1", SET_RESOURCE, 1, nullptr, nullptr, "RsDevice1", 0, "<name>",
     "Specify name of first RS232 device"},
    {"-rsdev2", SET_RESOURCE, 1, nullptr, nullptr, "RsDevice2", 0, "<name>",
     "Specify name of second RS232 device"},
    {"-rsdev3", SET_RESOURCE, 1, nullptr, nullptr, "RsDevice3", 0, "<name>",
     "Specify name of third RS232 device"},
    {"-rsdev4", SET_RESOURCE, 1, nullptr, nullptr, "RsDevice4", 0, "<name>",
     "Specify name of fourth RS232 device"},
    CMDLINE_LIST_END};

} // namespace

int rs232drv_resources_init(void) {
    if (resources_register(resources) < 0) {
        return -1;
    }
    return rs232_resources_init();
}

int rs232drv_cmdline_options_init(void) {
    if (cmdline_register_options(cmdline_options) < 0) {
        return -1;
    }
    return rs232_cmdline_options_init();
}

// With the names null, a later rs232_open finds no name and returns -1.
void rs232drv_resources_shutdown(void) {
    for (char *&name : devfile) {
        lib_free(name);
        name = nullptr;
    }
}

int rs232drv_init(void) {
    rs232_init();
    return 0;
}

// Plain files stay remembered across a reset, so reopening one appends to it; after
// rs232drv_shutdown the next open empties it again.
void rs232drv_reset(void) {
    rs232_reset();
}

void rs232drv_shutdown(void) {
    rs232_shutdown();
}

// The result is the first free channel, not the device number: device 2 opened first gets channel
// 0. Close, putc and getc take that channel.
int rs232drv_open(int device) {
    return rs232_open(device);
}

void rs232drv_close(int fd) {
    rs232_close(fd);
}

int rs232drv_putc(int fd, BYTE b) {
    return rs232_putc(fd, b);
}

// A channel on a plain file gives 0 here, as such files are only written.
int rs232drv_getc(int fd, BYTE *b) {
    return rs232_getc(fd, b);
}

// The string stays owned by devfile and is freed at resource shutdown, so a caller that keeps it
// needs a copy.
const char *rs232drv_device_name(int device) {
    if (device < 0 || device >= RS232_NUM_DEVICES) {
        return nullptr;
    }
    return devfile[static_cast<size_t>(device)];
}
