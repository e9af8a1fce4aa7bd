// The Linux joystick driver against fake devices: event records and fixed records fed
// through pipes, a driver with or without the version query.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "arch/unix/joy.h"
#include "cmdline.h"
#include "joystick.h"
#include "resources.h"

namespace {

// A device is a pipe: the test writes records into write_fd and the driver reads them from read_fd
// through fake_ops. Bytes come out in the order written, so the probe, any calibration records and
// the polled input must be fed in the order the driver consumes them.
struct fake_device_s {
    int read_fd;
    int write_fd;
};

// The device callbacks get no context argument, so the fakes share their state through these
// globals; the fixture sets them back around each test.
std::map<std::string, fake_device_s> devices;
std::map<int, int> fd_alias; // descriptor handed to the driver -> pipe read end
bool version_answers = true;
int closes = 0;
int opens = 0;
int zero_on_open = 0; // the open with this number (1 = first) hands out descriptor 0

int real_fd(int fd) {
    auto it = fd_alias.find(fd);
    return it == fd_alias.end() ? fd : it->second;
}

int fake_open(const char *path) {
    auto it = devices.find(path);
    if (it == devices.end()) {
        return -1;
    }
    // Opens of unknown paths have returned already and are not counted, so zero_on_open numbers
    // just the successful ones.
    if (++opens == zero_on_open) {
        // Reads on descriptor 0 are redirected to the pipe; without the alias they would go to the
        // test program's own standard input.
        fd_alias[0] = it->second.read_fd;
        return 0;
    }
    return it->second.read_fd;
}

ssize_t fake_read(int fd, void *buf, size_t len) {
    return ::read(real_fd(fd), buf, len);
}
int fake_version(int, unsigned int *v) {
    // A failing version query is what sends the driver to the fixed-record interface.
    if (!version_answers) return -1;
    *v = 0x020100;
    return 0;
}
int fake_axes(int, unsigned char *a) {
    *a = 2;
    return 0;
}
int fake_buttons(int, unsigned char *b) {
    *b = 2;
    return 0;
}
int fake_name(int, char *name, size_t len) {
    std::snprintf(name, len, "Fake pad");
    return 0;
}
int fake_nonblock(int fd) {
    // The test keeps the write end open, so a blocking read on an empty pipe would wait forever
    // instead of telling the driver that no input is left.
    return ::fcntl(real_fd(fd), F_SETFL, O_NONBLOCK);
}
int fake_close(int) {
    // Just counts. The pipe stays open because the fall-back may open the same device again after
    // a close; TearDown closes both ends.
    closes++;
    return 0;
}

const joy_device_ops_t fake_ops = {fake_open,    fake_read, fake_version,  fake_axes,
                                   fake_buttons, fake_name, fake_nonblock, fake_close};

// Has the layout of the Linux joystick event: 4 + 2 + 1 + 1 bytes, the 8 that feed_events expects
// to write.
struct event_s {
    unsigned int time;
    short value;
    unsigned char type;
    unsigned char number;
};

// Tests add their devices, feed the probe and set joystick_port_map before joy_arch_init, then
// feed input and call joystick() to have it read. Map index 0 is port 1 and index 1 is port 2,
// while latch_joystick_value is indexed by the port number itself.
class JoyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        joy_arch_reset();
        joy_arch_set_device_ops(&fake_ops);
        joy_arch_set_device_paths("fake/js%d", "fake/input/js%d");
        version_answers = true;
        closes = 0;
        opens = 0;
        zero_on_open = 0;
        std::memset(latch_joystick_value, 0, sizeof latch_joystick_value);
        joystick_port_map[0] = JOYDEV_NONE;
        joystick_port_map[1] = JOYDEV_NONE;
    }
    void TearDown() override {
        // Reset comes before the real operations return, so anything it does to open descriptors
        // still reaches the fakes.
        joy_arch_reset();
        joy_arch_set_device_ops(nullptr);
        joy_arch_set_device_paths(nullptr, nullptr);
        for (auto &d : devices) {
            ::close(d.second.read_fd);
            ::close(d.second.write_fd);
        }
        devices.clear();
        fd_alias.clear();
    }

    fake_device_s &add_device(const std::string &path) {
        int p[2];
        // EXPECT, since an ASSERT can only be used in a function returning void. The reference
        // returned below stays valid when more devices are added, as map elements do not move.
        EXPECT_EQ(::pipe(p), 0);
        devices[path] = {p[0], p[1]};
        return devices[path];
    }
    // The start reads one 12-byte record as a probe.
    static void feed_probe(fake_device_s &d) {
        // The start has to consume these 12 bytes whole: events are 8 bytes long, so a remainder
        // would shift each event read after it.
        const char probe[12] = {};
        ASSERT_EQ(::write(d.write_fd, probe, sizeof probe), 12);
    }
    static void feed_events(fake_device_s &d, std::vector<event_s> events) {
        for (const auto &e : events) {
            ASSERT_EQ(::write(d.write_fd, &e, sizeof e), 8);
        }
    }
    static void feed_records(fake_device_s &d, int n, int buttons, int x, int y) {
        for (int i = 0; i < n; i++) {
            const int rec[3] = {buttons, x, y};
            ASSERT_EQ(::write(d.write_fd, rec, sizeof rec), 12);
        }
    }
};

constexpr unsigned char BUTTON = 1, AXIS = 2, INIT = 0x80;

TEST_F(JoyTest, EventAxesUseStrictThresholds) {
    auto &d = add_device("fake/js0");
    feed_probe(d);
    joystick_port_map[1] = JOYDEV_ANALOG_0; // port 2 on host joystick 0
    ASSERT_EQ(joy_arch_init(), 0);
    EXPECT_EQ(joy_arch_uses_old_api(), 0);

    struct {
        unsigned char number;
        short value;
        BYTE expected;
    } cases[] = {
        {0, 16385, JOYSTICK_RIGHT},
        {0, 16384, 0},
        {0, -16385, JOYSTICK_LEFT},
        {0, -16384, 0},
        {1, 16385, JOYSTICK_DOWN},
        {1, -16385, JOYSTICK_UP},
        {1, 16384, 0},
    };
    for (const auto &c : cases) {
        // Cleared so that a direction from the case before cannot decide this one. The limit
        // itself is neutral: 16385 on axis 0 is right, 16384 is nothing.
        latch_joystick_value[2] = 0;
        feed_events(d, {{0, c.value, AXIS, c.number}});
        joystick();
        EXPECT_EQ(latch_joystick_value[2], c.expected)
            << "axis " << int(c.number) << " value " << c.value;
    }
    EXPECT_EQ(latch_joystick_value[1], 0) << "port 1 has no device";
}

TEST_F(JoyTest, ReleasingAnyButtonClearsFire) {
    auto &d = add_device("fake/input/js1"); // found through the second path
    feed_probe(d);
    joystick_port_map[0] = JOYDEV_ANALOG_0 + 1;
    joy_arch_init();

    // Initial-state events count like ordinary ones.
    feed_events(d, {{0, 1, BUTTON | INIT, 0}, {0, 1, BUTTON, 1}});
    joystick();
    EXPECT_EQ(latch_joystick_value[1], JOYSTICK_FIRE);
    // Fire is a single bit for all buttons and follows the latest button event, so this release
    // clears it.
    feed_events(d, {{0, 0, BUTTON, 1}}); // button 0 still held
    joystick();
    EXPECT_EQ(latch_joystick_value[1], 0);
}

TEST_F(JoyTest, AxisChangeKeepsTheOtherAxisAndFire) {
    auto &d = add_device("fake/js0");
    feed_probe(d);
    joystick_port_map[0] = JOYDEV_ANALOG_0;
    joy_arch_init();
    feed_events(d, {{0, 1, BUTTON, 0}, {0, -20000, AXIS, 1}, {0, 20000, AXIS, 0}});
    joystick();
    EXPECT_EQ(latch_joystick_value[1], JOYSTICK_FIRE | JOYSTICK_UP | JOYSTICK_RIGHT);
    // A centred axis clears its own pair of directions; axis 0 drops right and leaves up, which
    // came from axis 1.
    feed_events(d, {{0, 0, AXIS, 0}});
    joystick();
    EXPECT_EQ(latch_joystick_value[1], JOYSTICK_FIRE | JOYSTICK_UP);
}

TEST_F(JoyTest, FallBackToFixedRecordsCalibratesAndPolls) {
    auto &d0 = add_device("fake/js0");
    feed_probe(d0);
    version_answers = false;
    // The calibration records are queued before the start, because joy_arch_init reads them
    // itself.
    feed_records(d0, 100, 0, 1000, 500);
    joystick_port_map[1] = JOYDEV_ANALOG_0;
    joy_arch_init();
    ASSERT_EQ(joy_arch_uses_old_api(), 1);

    int cal[6];
    joy_arch_get_calibration(0, cal);
    // The first two values are the centres, then come the low and high limits of x and of y, a
    // fifth either side of the centre: 1000 gives 800 and 1200, 500 gives 400 and 600.
    EXPECT_EQ(cal[0], 1000);
    EXPECT_EQ(cal[1], 500);
    EXPECT_EQ(cal[2], 800);
    EXPECT_EQ(cal[3], 1200);
    EXPECT_EQ(cal[4], 400);
    EXPECT_EQ(cal[5], 600);

    // 1300 is above 1200, so right; 300 is below 400, so up; the button word 1 gives fire.
    feed_records(d0, 1, 1, 1300, 300);
    joystick();
    EXPECT_EQ(latch_joystick_value[2], JOYSTICK_FIRE | JOYSTICK_RIGHT | JOYSTICK_UP);
    feed_records(d0, 1, 0, 1000, 500);
    joystick();
    EXPECT_EQ(latch_joystick_value[2], 0);
}

TEST_F(JoyTest, DescriptorZeroIsPolledAndClosed) {
    auto &d0 = add_device("fake/js0");
    feed_probe(d0);
    version_answers = false;
    feed_records(d0, 100, 0, 0, 0);
    // The event start opens the device first; the fall-back opens it again and gets 0.
    zero_on_open = 2;
    joystick_port_map[0] = JOYDEV_ANALOG_0;
    joy_arch_init();
    ASSERT_EQ(joy_arch_uses_old_api(), 1);
    // With a centre of 0 the thresholds are 0 and 0: any reading is a direction.
    feed_records(d0, 1, 0, 5, 0);
    joystick();
    EXPECT_EQ(latch_joystick_value[1], JOYSTICK_RIGHT);
    // Counted from here, so closes made during the start do not enter the check.
    closes = 0;
    joystick_close();
    EXPECT_EQ(closes, 1) << "descriptor 0 is closed like any other";
}

TEST_F(JoyTest, MissingDevicesAreNotPolled) {
    // No device is registered, so the open fails; the start still reports success and the port
    // stays at zero.
    joystick_port_map[0] = JOYDEV_ANALOG_0;
    joystick_port_map[1] = 99; // out of range: stored, never polled
    EXPECT_EQ(joy_arch_init(), 0);
    joystick();
    EXPECT_EQ(latch_joystick_value[1], 0);
    EXPECT_EQ(latch_joystick_value[2], 0);
}

TEST(JoyOptions, JoydevSetsTheSetting) {
    ASSERT_EQ(resources_init("C64"), 0);
    ASSERT_EQ(cmdline_init(), 0);
    ASSERT_EQ(joystick_init_resources(), 0);
    ASSERT_EQ(joystick_init_cmdline_options(), 0);
    // Defaults go in before the command line is parsed; the other way round they would overwrite
    // the 3 given there.
    ASSERT_EQ(resources_set_defaults(), 0);
    char arg0[] = "zelm", arg1[] = "-joydev1", arg2[] = "3";
    char *argv[] = {arg0, arg1, arg2, nullptr};
    int argc = 3;
    ASSERT_EQ(cmdline_parse(&argc, argv), 0);
    int value = -1;
    ASSERT_EQ(resources_get_value("JoyDevice1", &value), 0);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(joystick_port_map[0], 3);
    cmdline_shutdown();
    resources_shutdown();
}

} // namespace
