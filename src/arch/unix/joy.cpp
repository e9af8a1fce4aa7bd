// Linux joystick driver: up to six host joysticks drive the C64's ports through the
// event interface, or through the fixed-record interface of old kernels, calibrated at start.
#include "arch/unix/joy.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/joystick.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "cmdline.h"
#include "joystick.h"
#include "log.h"
#include "resources.h"

// Index 0 is port 1 and index 1 is port 2. The resources below write it, and both poll functions
// read it on every call.
int joystick_port_map[2] = {JOYDEV_NONE, JOYDEV_NONE};

namespace {

// One record of the fixed-record interface.
struct old_record_s {
    // Any nonzero value counts as fire, whichever button it stands for.
    int buttons;
    int x;
    int y;
};
// The reads ask for exactly this many bytes and compare the count returned, so padding or a wider
// int would break every read.
static_assert(sizeof(old_record_s) == 12);

// One record of the event interface.
struct event_record_s {
    unsigned int time;
    short value;
    unsigned char type;
    unsigned char number;
};
static_assert(sizeof(event_record_s) == 8);

constexpr unsigned char EVENT_BUTTON = 0x01;
constexpr unsigned char EVENT_AXIS = 0x02;
// A flag added to the button or axis type, not a type of its own, which is why the poll masks it
// out.
constexpr unsigned char EVENT_INIT = 0x80;
// About half the range of a 16-bit axis value. Smaller movements count as centred.
constexpr int AXIS_THRESHOLD = 16384;
constexpr int CALIBRATION_RECORDS = 100;

// An entry of -1 means closed, and the code tests for that before each use. The number of
// initialisers has to follow JOY_HOST_DEVICES, as a missing one would become 0, a valid
// descriptor.
int ajoyfd[JOY_HOST_DEVICES] = {-1, -1, -1, -1, -1, -1};
// Set once the event interface turns out to be unavailable, and kept until joy_arch_reset, so a
// later start goes straight to the old interface.
int use_old_api = 0;
int joyxcal[2], joyycal[2], joyxmin[2], joyxmax[2], joyymin[2], joyymax[2];
// LOG_ERR doubles as "not opened yet", which lets open_log run any number of times.
log_t joystick_log = LOG_ERR;

int host_open(const char *path) {
    return ::open(path, O_RDONLY);
}
ssize_t host_read(int fd, void *buf, size_t len) {
    return ::read(fd, buf, len);
}
int host_get_version(int fd, unsigned int *version) {
    return ::ioctl(fd, JSIOCGVERSION, version);
}
int host_get_axes(int fd, unsigned char *axes) {
    return ::ioctl(fd, JSIOCGAXES, axes);
}
int host_get_buttons(int fd, unsigned char *buttons) {
    return ::ioctl(fd, JSIOCGBUTTONS, buttons);
}
int host_get_name(int fd, char *name, size_t len) {
    // The buffer length is part of the request code itself, so it has to be passed to the macro.
    return ::ioctl(fd, JSIOCGNAME(static_cast<int>(len)), name);
}
int host_set_nonblocking(int fd) {
    return ::fcntl(fd, F_SETFL, O_NONBLOCK);
}
int host_close(int fd) {
    return ::close(fd);
}

// The entries are matched by position, so their order has to follow the fields of
// joy_device_ops_t.
constexpr joy_device_ops_t host_ops = {
    host_open,        host_read,     host_get_version,     host_get_axes,
    host_get_buttons, host_get_name, host_set_nonblocking, host_close};
// All device access in the functions below goes through this pointer, so one exchange of the table
// redirects opening, reading and closing together.
const joy_device_ops_t *ops = &host_ops;

// Used as a format with the device index as its single argument, so it needs exactly one %d.
const char *primary_pattern = "/dev/js%d";
const char *fallback_pattern = "/dev/input/js%d";

void open_log(void) {
    if (joystick_log == LOG_ERR) {
        joystick_log = log_open("Joystick");
    }
}

void close_device(int i) {
    if (ajoyfd[i] >= 0) {
        // Marking the entry -1 afterwards makes a repeated close harmless and keeps a reused
        // descriptor number from being closed by mistake.
        ops->close(ajoyfd[i]);
    }
    ajoyfd[i] = -1;
}

void old_api_init(void) {
    open_log();
    // Descriptors of the event interface opened before the fall-back are closed too, so
    // none leaks when only the first two devices are used from here on.
    for (int i = 0; i < JOY_HOST_DEVICES; i++) {
        close_device(i);
    }
    for (int i = 0; i < 2; i++) {
        char path[64];
        std::snprintf(path, sizeof path, primary_pattern, i);
        const int fd = ops->open(path);
        if (fd < 0) {
            log_warning(joystick_log, "Cannot open joystick device `%s'.", path);
            continue;
        }
        ajoyfd[i] = fd;
        long xsum = 0, ysum = 0;
        for (int n = 0; n < CALIBRATION_RECORDS; n++) {
            old_record_s rec;
            if (ops->read(fd, &rec, sizeof rec) != static_cast<ssize_t>(sizeof rec)) {
                log_warning(joystick_log, "Error reading joystick device `%s'.", path);
                continue;
            }
            xsum += rec.x;
            ysum += rec.y;
        }
        // The rest position is the average of the sampled records, so the sticks should be left
        // centred while this runs.
        joyxcal[i] = static_cast<int>(xsum / CALIBRATION_RECORDS);
        joyycal[i] = static_cast<int>(ysum / CALIBRATION_RECORDS);
        // The dead zone reaches a fifth of the rest value to each side: a centre of 500 gives 400
        // to 600. The division drops fractions, so 503 gives 403 to 603.
        joyxmin[i] = joyxcal[i] - joyxcal[i] / 5;
        joyxmax[i] = joyxcal[i] + joyxcal[i] / 5;
        joyymin[i] = joyycal[i] - joyycal[i] / 5;
        joyymax[i] = joyycal[i] + joyycal[i] / 5;
        log_message(joystick_log, "Hardware joystick calibration for device `%s':", path);
        log_message(joystick_log, "  X: min: %i , mid: %i , max: %i.", joyxmin[i], joyxcal[i],
                    joyxmax[i]);
        log_message(joystick_log, "  Y: min: %i , mid: %i , max: %i.", joyymin[i], joyycal[i],
                    joyymax[i]);
    }
}

void new_api_init(void) {
    open_log();
    log_message(joystick_log, "Linux joystick interface initialization...");
    // Starting again must not leak descriptors from an earlier start, so all six entries are
    // closed before any is opened.
    for (int i = 0; i < JOY_HOST_DEVICES; i++) {
        close_device(i);
    }
    for (int i = 0; i < JOY_HOST_DEVICES; i++) {
        char path[64];
        std::snprintf(path, sizeof path, primary_pattern, i);
        int fd = ops->open(path);
        // The second path is tried only when the first fails. After that, path holds the second
        // name, and this is the one the warning shows.
        if (fd < 0) {
            std::snprintf(path, sizeof path, fallback_pattern, i);
            fd = ops->open(path);
        }
        if (fd < 0) {
            log_warning(joystick_log, "Cannot open joystick device `%s'.", path);
            continue;
        }
        // A probe read of one fixed-size record tells whether the device answers at all.
        old_record_s probe;
        // Only a negative result drops the device. A short count is fine here, because an event
        // record of 8 bytes does not fill the 12 asked for.
        if (ops->read(fd, &probe, sizeof probe) < 0) {
            ops->close(fd);
            continue;
        }
        // The descriptor is entered before the version check, so that old_api_init finds it in the
        // table and closes it if the fall-back is taken.
        ajoyfd[i] = fd;
        unsigned int version = 0;
        // A driver that cannot answer this request is taken to be one without the event interface.
        if (ops->get_version(fd, &version) < 0) {
            log_message(joystick_log, "%s unknown type", path);
            log_message(joystick_log, "Built in driver version: %d.%d.%d", 2, 1, 0);
            log_message(joystick_log, "Kernel driver version  : 0.8 ??");
            log_message(joystick_log, "Please update your Joystick driver !");
            log_message(joystick_log, "Fall back to old api routine");
            use_old_api = 1;
            old_api_init();
            // The loop must not go on, since the table now holds descriptors of the old interface.
            return;
        }
        unsigned char axes = 0, buttons = 0;
        char name[60] = "";
        ops->get_axes(fd, &axes);
        ops->get_buttons(fd, &buttons);
        if (ops->get_name(fd, name, sizeof name) < 0) {
            // The text fits the 60-byte buffer and replaces whatever a failed request may have
            // left there.
            std::strcpy(name, "Unknown");
        }
        // A long name may fill the whole buffer without a terminator, so one is forced before the
        // text is logged.
        name[sizeof name - 1] = '\0';
        log_message(joystick_log, "%s is %s", path, name);
        log_message(joystick_log, "Built in driver version: %d.%d.%d", 2, 1, 0);
        // The version is packed as one byte each for the two lower parts: 0x020100 prints as
        // 2.1.0.
        log_message(joystick_log, "Kernel driver version  : %d.%d.%d", version >> 16,
                    (version >> 8) & 0xff, version & 0xff);
        // new_api_poll reads until nothing is left. On a blocking descriptor its last read would
        // wait for the next movement and hold up the emulation.
        ops->set_nonblocking(fd);
    }
}

void old_api_poll(void) {
    for (int port = 1; port <= 2; port++) {
        const int dev = joystick_port_map[port - 1];
        // The old interface opens and calibrates two devices only, so a port mapped to anything
        // else keeps its value.
        if (dev != JOYDEV_ANALOG_0 && dev != JOYDEV_ANALOG_0 + 1) {
            continue;
        }
        const int i = dev - JOYDEV_ANALOG_0;
        if (ajoyfd[i] < 0) {
            continue;
        }
        old_record_s rec;
        // A failed or short read leaves the port as the last good record set it.
        if (ops->read(ajoyfd[i], &rec, sizeof rec) != static_cast<ssize_t>(sizeof rec)) {
            log_error(joystick_log, "Error reading joystick device.");
            continue;
        }
        // Each record describes the whole stick, so the port is cleared and built up afresh. The
        // event poll cannot do this, because an event reports a single change.
        joystick_set_value_absolute(port, 0);
        // The comparisons are strict, so a value on the limit is still centred: with limits 400
        // and 600, y = 399 is up, 400 is neutral and 601 is down.
        if (rec.y < joyymin[i]) joystick_set_value_or(port, JOYSTICK_UP);
        if (rec.y > joyymax[i]) joystick_set_value_or(port, JOYSTICK_DOWN);
        if (rec.x < joyxmin[i]) joystick_set_value_or(port, JOYSTICK_LEFT);
        if (rec.x > joyxmax[i]) joystick_set_value_or(port, JOYSTICK_RIGHT);
        if (rec.buttons) joystick_set_value_or(port, JOYSTICK_FIRE);
    }
}

void new_api_poll(void) {
    for (int port = 1; port <= 2; port++) {
        const int dev = joystick_port_map[port - 1];
        // Values outside the analog range belong to other kinds of input or to no device, and the
        // port is left alone.
        if (dev < JOYDEV_ANALOG_0 || dev > JOYDEV_ANALOG_5) {
            continue;
        }
        const int fd = ajoyfd[dev - JOYDEV_ANALOG_0];
        if (fd < 0) {
            continue;
        }
        event_record_s e;
        // All waiting events are taken in one call, so the port ends up in the latest state. The
        // loop ends when a read gives less than a full record, as it does on an empty queue.
        while (ops->read(fd, &e, sizeof e) == static_cast<ssize_t>(sizeof e)) {
            // With the flag removed, the reports of the starting state are handled exactly like
            // later changes.
            switch (e.type & ~EVENT_INIT) {
            case EVENT_BUTTON:
                // Any button is fire; releasing any one of them clears it.
                joystick_set_value_and(port, static_cast<BYTE>(~JOYSTICK_FIRE));
                if (e.value) joystick_set_value_or(port, JOYSTICK_FIRE);
                break;
            case EVENT_AXIS:
                if (e.number == 0) {
                    // The mask keeps the vertical directions and fire and drops left and right, so
                    // only this axis is renewed. A value of 20000 then sets right, -20000 sets
                    // left, and 0 leaves both off.
                    joystick_set_value_and(port, JOYSTICK_UP | JOYSTICK_DOWN | JOYSTICK_FIRE);
                    if (e.value > AXIS_THRESHOLD) joystick_set_value_or(port, JOYSTICK_RIGHT);
                    if (e.value < -AXIS_THRESHOLD) joystick_set_value_or(port, JOYSTICK_LEFT);
                } else if (e.number == 1) {
                    // The mirror image for the vertical axis: left, right and fire survive.
                    // Positive values point down. Axes numbered 2 and above change nothing.
                    joystick_set_value_and(port, JOYSTICK_LEFT | JOYSTICK_RIGHT | JOYSTICK_FIRE);
                    if (e.value > AXIS_THRESHOLD) joystick_set_value_or(port, JOYSTICK_DOWN);
                    if (e.value < -AXIS_THRESHOLD) joystick_set_value_or(port, JOYSTICK_UP);
                }
                break;
            default:
                break;
            }
        }
    }
}

int set_joystick_device(resource_value_t v, void *param) {
    // param carries the index into the map, not an address. Every value is accepted, and the poll
    // functions pass over those they do not handle.
    joystick_port_map[reinterpret_cast<intptr_t>(param)] = static_cast<int>(v);
    return 0;
}

// The last field of each entry must be the index of the element whose address stands before it,
// since the setter writes by index and not through the address.
const resource_t resources[] = {{"JoyDevice1", RES_INTEGER, JOYDEV_NONE, &joystick_port_map[0],
                                 set_joystick_device, reinterpret_cast<void *>(0)},
                                {"JoyDevice2", RES_INTEGER, JOYDEV_NONE, &joystick_port_map[1],
                                 set_joystick_device, reinterpret_cast<void *>(1)},
                                RESOURCE_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-joydev1", SET_RESOURCE, 1, nullptr, nullptr, "JoyDevice1", 0, "<0-8>",
     "Set device for joystick port 1"},
    {"-joydev2", SET_RESOURCE, 1, nullptr, nullptr, "JoyDevice2", 0, "<0-8>",
     "Set device for joystick port 2"},
    CMDLINE_LIST_END};

} // namespace

int joystick_init_resources(void) {
    return resources_register(resources);
}

int joystick_init_cmdline_options(void) {
    return cmdline_register_options(cmdline_options);
}

int joy_arch_init(void) {
    // A fall-back found in an earlier start is remembered here, so the event interface is not
    // tried again.
    if (use_old_api) {
        old_api_init();
    } else {
        new_api_init();
    }
    return 0;
}

void joystick(void) {
    if (use_old_api) {
        old_api_poll();
    } else {
        new_api_poll();
    }
}

// Only the descriptors go. The choice of interface and the calibration stay, and since closed
// entries are skipped, polling afterwards does nothing.
void joystick_close(void) {
    for (int i = 0; i < JOY_HOST_DEVICES; i++) {
        close_device(i);
    }
}

void joy_arch_set_device_ops(const joy_device_ops_t *new_ops) {
    // Only the pointer is kept, so the table must outlive its use. Exchange it while no device is
    // open, because descriptors are closed through whichever table is current. A null pointer
    // brings back the host's own functions.
    ops = new_ops ? new_ops : &host_ops;
}

void joy_arch_set_device_paths(const char *primary, const char *fallback) {
    // The strings are not copied and must stay valid until replaced. Each pattern returns to its
    // default separately when its argument is null.
    primary_pattern = primary ? primary : "/dev/js%d";
    fallback_pattern = fallback ? fallback : "/dev/input/js%d";
}

int joy_arch_uses_old_api(void) {
    return use_old_api;
}

void joy_arch_get_calibration(int i, int out[6]) {
    if (i < 0 || i > 1) {
        return;
    }
    // The order is centre x, centre y, lowest and highest x, then lowest and highest y. For an
    // index other than 0 or 1 the caller's array stays untouched.
    const int v[6] = {joyxcal[i], joyycal[i], joyxmin[i], joyxmax[i], joyymin[i], joyymax[i]};
    std::memcpy(out, v, sizeof v);
}

void joy_arch_reset(void) {
    // The devices are closed first, through the current table. That table, the path patterns and
    // the port map are not reset here.
    joystick_close();
    if (joystick_log != LOG_ERR) {
        log_close(joystick_log);
        joystick_log = LOG_ERR;
    }
    use_old_api = 0;
    for (int i = 0; i < 2; i++) {
        joyxcal[i] = joyycal[i] = joyxmin[i] = joyxmax[i] = joyymin[i] = joyymax[i] = 0;
    }
}
