// User-port RS-232 on the PAL clock: where the transmit line is sampled, framing and
// frame errors, bytes from CIA 1's serial port, the receive line bit by bit, the port
// B inputs, refused settings, reopening on DTR, and peers sending at any rate.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "c64io_testenv.h"
#include "maincpu.h"
#include "rs232_testenv.h"

namespace {

using c64io_test::log_capture;
using c64io_test::scratch_dir;
using rs232_test::pty_pair;
using rs232_test::wait_for;

constexpr long PAL_CYCLES = 985248;
constexpr CLOCK BIT_300 = 3284;
constexpr CLOCK CHAR_300 = 32841;

std::vector<BYTE> received;    // bytes given to CIA 2's serial data register
std::vector<CLOCK> start_bits; // clocks of the FLAG pulses

void on_start_bit(void) {
    start_bits.push_back(maincpu_clk);
}

void on_byte(BYTE b) {
    received.push_back(b);
}

BYTE reverse(BYTE b) {
    BYTE r = 0;
    for (int i = 0; i < 8; i++) {
        if (b & (1 << i)) {
            r = static_cast<BYTE>(r | (0x80 >> i));
        }
    }
    return r;
}

class RsUserTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        c64io_test::ensure_maincpu_contexts();
        rs232_test::ensure_registry();
        rsuser_init(PAL_CYCLES, on_start_bit, on_byte);
    }
    void SetUp() override {
        ASSERT_EQ(resources_set_value("RsUserEnable", 1), 0);
        ASSERT_EQ(resources_set_value("RsUserBaud", 300), 0);
        ASSERT_EQ(resources_set_value("RsUserDev", 0), 0);
        ASSERT_EQ(resources_set_value_string("RsDevice1", dir.file("out").c_str()), 0);
        rsuser_reset();
        maincpu_clk += 1000000;
        rsuser_write_ctrl(0xff);
        received.clear();
        start_bits.clear();
    }
    void TearDown() override {
        rsuser_reset();
        resources_set_value("RsUserEnable", 0);
        rs232drv_reset();
    }
    // A falling DTR edge opens the device.
    static void open_device(void) {
        rsuser_write_ctrl(0xff);
        rsuser_write_ctrl(0xfb);
    }
    // Sends the ten line levels of a frame, one every `bit` cycles from `t`, each
    // level change made at the true bit boundary, then holds the line high.
    static void send_levels(CLOCK t, const std::vector<int> &levels, double bit = 3284.16) {
        for (size_t k = 0; k < levels.size(); k++) {
            maincpu_clk = t + static_cast<CLOCK>(static_cast<double>(k) * bit);
            rsuser_set_tx_bit(levels[k]);
        }
    }
    static std::vector<int> frame(BYTE b, int stop = 1) {
        std::vector<int> levels = {0};
        for (int i = 0; i < 8; i++) {
            levels.push_back((b >> i) & 1);
        }
        levels.push_back(stop);
        return levels;
    }
    // Runs the alarm when it is due, as often as `ready` asks for, up to `ms` host time.
    static bool run_until(const std::function<bool()> &ready, int ms = 5000) {
        return wait_for(
            [&] {
                maincpu_clk = maincpu_alarm_context->next_pending_alarm_clk;
                c64io_test::run_alarms_until(maincpu_clk);
                return ready();
            },
            ms);
    }
    scratch_dir dir;
};

TEST_F(RsUserTest, FrameOf0x41IsWrittenAndSamplesSitMidBit) {
    open_device();
    CLOCK t = maincpu_clk + 1000;
    send_levels(t, frame(0x41));
    maincpu_clk += 2 * CHAR_300;
    rsuser_set_tx_bit(1);
    EXPECT_EQ(dir.read("out"), "A");

    // The samples of a start bit at T: T + 1642 + k * 3284. A level set a cycle before a
    // sample is seen by it, one set a cycle after is not.
    const CLOCK s0 = 1642;
    const CLOCK s1 = s0 + BIT_300;
    const struct {
        std::vector<std::pair<CLOCK, int>> changes; // clock after T, level
        std::string written;
    } cases[] = {
        {{{0, 0}, {s1 - 1, 1}, {s1 + 100, 0}, {s0 + 9 * BIT_300 - 100, 1}}, "\x01"},
        {{{0, 0}, {s1 + 1, 1}, {s1 + 100, 0}, {s0 + 9 * BIT_300 - 100, 1}}, std::string(1, '\0')},
        {{{0, 0}, {s0 + 1, 1}}, "\xff"},
        {{{0, 0}, {s0 - 1, 1}}, ""}, // the start bit's sample saw 1: no frame
    };
    for (const auto &c : cases) {
        const std::string before = dir.read("out");
        t = maincpu_clk + 100000;
        for (const auto &[at, level] : c.changes) {
            maincpu_clk = t + at;
            rsuser_set_tx_bit(level);
        }
        // The tenth sample (the stop bit) completes the frame, not the one before.
        maincpu_clk = t + s0 + 9 * BIT_300 - 1;
        rsuser_set_tx_bit(1);
        EXPECT_EQ(dir.read("out"), before);
        maincpu_clk = t + s0 + 9 * BIT_300;
        rsuser_set_tx_bit(1);
        EXPECT_EQ(dir.read("out"), before + c.written);
        maincpu_clk += 3 * CHAR_300;
        rsuser_set_tx_bit(1);
    }
}

TEST_F(RsUserTest, CharactersBackToBackAreAllFramed) {
    open_device();
    std::vector<int> levels;
    for (char ch : std::string("HELLO")) {
        const std::vector<int> f = frame(static_cast<BYTE>(ch));
        levels.insert(levels.end(), f.begin(), f.end());
    }
    levels.push_back(1);
    send_levels(maincpu_clk + 1000, levels);
    maincpu_clk += CHAR_300;
    rsuser_set_tx_bit(1);
    EXPECT_EQ(dir.read("out"), "HELLO");
}

// The first half of a frame: start bit and four data bits of 'A'.
std::vector<int> cut_frame(void) {
    std::vector<int> levels = {0, 1, 0, 0, 0};
    return levels;
}

// These two cases run in this order: the first leaves a frame cut by the reset, the
// second must see only its own bits.
TEST_F(RsUserTest, FrameCutByResetWritesNothing) {
    open_device();
    send_levels(maincpu_clk + 1000, cut_frame());
    maincpu_clk += 2 * BIT_300;
    rsuser_set_tx_bit(1);
    rsuser_reset();
    EXPECT_EQ(dir.read("out"), "");
}

TEST_F(RsUserTest, AfterAResetOnlyTheNewChannelsBitsAreFramed) {
    open_device();
    std::vector<int> levels = frame(0x41);
    const std::vector<int> second = frame(0x41);
    levels.insert(levels.end(), second.begin(), second.end());
    levels.push_back(1);
    send_levels(maincpu_clk + 1000, levels);
    maincpu_clk += CHAR_300;
    rsuser_set_tx_bit(1);
    EXPECT_EQ(dir.read("out"), "AA");
}

TEST_F(RsUserTest, DtrReopenDropsTheBitsOfACutFrame) {
    open_device();
    send_levels(maincpu_clk + 1000, cut_frame());
    maincpu_clk += 2 * BIT_300;
    rsuser_set_tx_bit(1);
    open_device();
    std::vector<int> levels = frame(0x41);
    const std::vector<int> second = frame(0x41);
    levels.insert(levels.end(), second.begin(), second.end());
    levels.push_back(1);
    send_levels(maincpu_clk + 1000, levels);
    maincpu_clk += CHAR_300;
    rsuser_set_tx_bit(1);
    EXPECT_EQ(dir.read("out"), "AA");
}

TEST_F(RsUserTest, StopBitOfZeroIsAFrameErrorAndWritesNothing) {
    open_device();
    log_capture log;
    send_levels(maincpu_clk + 1000, frame(0x41, 0));
    maincpu_clk += 2 * CHAR_300;
    rsuser_set_tx_bit(1);
    // The same from CIA 1's serial port: start, 0x41's bits, and a 0 where the stop bit is.
    rsuser_tx_byte(0x41);
    rsuser_tx_byte(0x00);
    EXPECT_EQ(dir.read("out"), "");
    size_t n = 0;
    const std::string text = log.text();
    for (size_t p = text.find("Frame error!"); p != std::string::npos;
         p = text.find("Frame error!", p + 1)) {
        n++;
    }
    EXPECT_EQ(n, 2u);
}

TEST_F(RsUserTest, At9600TheLineIsIgnoredButSerialPortBytesAreSent) {
    ASSERT_EQ(resources_set_value("RsUserBaud", 9600), 0);
    open_device();
    send_levels(maincpu_clk + 1000, frame(0x42), 102.6);
    maincpu_clk += 1000;
    rsuser_set_tx_bit(1);
    EXPECT_EQ(dir.read("out"), "");
    // Idle bits, then start, 0x41 least significant bit first, stop and idle, as the CIA
    // shifts them out most significant bit first.
    for (BYTE b : {0xff, 0x41, 0x7f, 0xa0, 0xbf}) {
        rsuser_tx_byte(b);
    }
    EXPECT_EQ(dir.read("out"), "AA"); // 0xa0 0xbf: idle 1, start, 0x41, stop, idle
    EXPECT_EQ(rsuser_read_ctrl() & 0x10, 0);
}

TEST_F(RsUserTest, PortBInputsDependOnTheSpeed) {
    const struct {
        int baud;
        BYTE ctrl;
    } cases[] = {{300, 0x51},  {1200, 0x51}, {2400, 0x51},
                 {2401, 0x41}, {9600, 0x41}, {115200, 0x41}};
    for (const auto &c : cases) {
        ASSERT_EQ(resources_set_value("RsUserBaud", c.baud), 0);
        EXPECT_EQ(rsuser_read_ctrl(), c.ctrl) << c.baud;
    }
}

TEST_F(RsUserTest, ByteFromTheDeviceArrivesAsStartBitFrameAndSerialByte) {
    pty_pair pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(resources_set_value_string("RsDevice1", pty.slave().c_str()), 0);
    open_device();
    pty.write("A");
    ASSERT_TRUE(run_until([] { return !start_bits.empty(); }));
    const CLOCK t = start_bits[0];
    // Start bit, 0x41 from bit 0 up, stop bit: one level per 3284 cycles.
    const int levels[] = {0, 1, 0, 0, 0, 0, 0, 1, 0, 1};
    for (int n = 0; n < 10; n++) {
        for (CLOCK at : {t + n * BIT_300, t + n * BIT_300 + BIT_300 - 1}) {
            maincpu_clk = at;
            EXPECT_EQ(rsuser_read_ctrl() & 1, levels[n]) << "bit time " << n;
        }
    }
    EXPECT_TRUE(received.empty());
    // One character time after the start bit the byte is in the serial data register,
    // in the order the CIA shifts it in.
    maincpu_clk = t + CHAR_300;
    c64io_test::run_alarms_until(maincpu_clk);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], reverse(0x41));
    EXPECT_EQ(rsuser_read_ctrl() & 1, 1);
    // The device is polled again an eighth of a character later.
    EXPECT_EQ(maincpu_alarm_context->next_pending_alarm_clk, t + CHAR_300 + CHAR_300 / 8);
}

TEST_F(RsUserTest, OutOfRangeSettingsAreRefused) {
    log_capture log;
    for (int baud : {0, -1, -300, 115201, 1000000}) {
        EXPECT_LT(resources_set_value("RsUserBaud", baud), 0) << baud;
    }
    int v = 0;
    resources_get_value("RsUserBaud", &v);
    EXPECT_EQ(v, 300);
    for (int dev : {-1, 4, 100}) {
        EXPECT_LT(resources_set_value("RsUserDev", dev), 0) << dev;
    }
    resources_get_value("RsUserDev", &v);
    EXPECT_EQ(v, 0);
    // The extremes work: the fastest speed still has whole cycles per bit.
    for (int baud : {1, 115200}) {
        ASSERT_EQ(resources_set_value("RsUserBaud", baud), 0);
        open_device();
        const CLOCK before = maincpu_clk;
        maincpu_clk = maincpu_alarm_context->next_pending_alarm_clk;
        EXPECT_GT(maincpu_clk, before);
        c64io_test::run_alarms_until(maincpu_clk);
        EXPECT_GT(maincpu_alarm_context->next_pending_alarm_clk, maincpu_clk);
    }
}

TEST_F(RsUserTest, DtrDroppedAgainReopensOnTheSameChannel) {
    for (int i = 0; i < 5; i++) {
        open_device();
    }
    // One channel in use: three more can be opened, then none.
    for (int i = 0; i < 3; i++) {
        EXPECT_GE(rs232drv_open(0), 0);
    }
    EXPECT_EQ(rs232drv_open(0), -1);
}

TEST_F(RsUserTest, DeviceChangeWhileOpenSwitchesTheChannel) {
    ASSERT_EQ(resources_set_value_string("RsDevice2", dir.file("second").c_str()), 0);
    open_device();
    ASSERT_EQ(resources_set_value("RsUserDev", 1), 0);
    rsuser_tx_byte(0x41);
    rsuser_tx_byte(0x7f);
    EXPECT_EQ(dir.read("out"), "");
    EXPECT_EQ(dir.read("second"), "A");
}

// Whatever the peer sends, at any pace, reaches the serial data register once, in order.
TEST_F(RsUserTest, PeerDataAtAnyRateArrivesWholeAndInOrder) {
    pty_pair pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(resources_set_value_string("RsDevice1", pty.slave().c_str()), 0);
    std::mt19937 rng(34);
    for (int baud : {300, 2400, 9600, 115200}) {
        ASSERT_EQ(resources_set_value("RsUserBaud", baud), 0);
        received.clear();
        open_device();
        std::string sent;
        for (int i = 0; i < 120; i++) {
            sent.push_back(static_cast<char>(rng() & 0xff));
        }
        size_t pos = 0;
        ASSERT_TRUE(run_until([&] {
            if (pos < sent.size() && rng() % 4 == 0) {
                const size_t n = std::min<size_t>(1 + rng() % 40, sent.size() - pos);
                pty.write(sent.substr(pos, n));
                pos += n;
            }
            return received.size() >= sent.size();
        }));
        std::string got;
        for (BYTE b : received) {
            got.push_back(static_cast<char>(reverse(b)));
        }
        EXPECT_EQ(got, sent) << baud;
    }
}

TEST_F(RsUserTest, PeerThatQuitsGivesItsBytesThenNothingAndNoLogLines) {
    ASSERT_EQ(resources_set_value_string("RsDevice1", "|printf HELLO"), 0);
    ASSERT_EQ(resources_set_value("RsUserBaud", 2400), 0);
    log_capture log;
    open_device();
    ASSERT_TRUE(run_until([] { return received.size() >= 5; }));
    for (int i = 0; i < 200; i++) {
        maincpu_clk = maincpu_alarm_context->next_pending_alarm_clk;
        c64io_test::run_alarms_until(maincpu_clk);
    }
    std::string got;
    for (BYTE b : received) {
        got.push_back(static_cast<char>(reverse(b)));
    }
    EXPECT_EQ(got, "HELLO");
    EXPECT_EQ(log.text(), "");
}

// Random port B and PA2 writes, serial port bytes, speed and enable changes with a
// peer sending now and then: nothing leaves its tables (run under the sanitizers).
TEST_F(RsUserTest, RandomLineActivityStaysInBounds) {
    pty_pair pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(resources_set_value_string("RsDevice1", pty.slave().c_str()), 0);
    std::mt19937 rng(6551);
    const int bauds[] = {1, 50, 300, 1200, 2400, 4800, 9600, 38400, 115200};
    for (int step = 0; step < 20000; step++) {
        switch (rng() % 8) {
        case 0:
            rsuser_write_ctrl(static_cast<BYTE>(rng()));
            break;
        case 1:
        case 2:
            rsuser_set_tx_bit(static_cast<int>(rng() % 2) * 4);
            break;
        case 3:
            rsuser_tx_byte(static_cast<BYTE>(rng()));
            break;
        case 4:
            if (rng() % 10 == 0) {
                pty.write(std::string(1 + rng() % 8, static_cast<char>(rng())));
            } else if (rng() % 50 == 0) {
                resources_set_value("RsUserBaud", bauds[rng() % 9]);
            } else if (rng() % 200 == 0) {
                resources_set_value("RsUserEnable", static_cast<int>(rng() % 2));
            }
            break;
        default:
            maincpu_clk += rng() % 5000;
            c64io_test::run_alarms_until(maincpu_clk);
            rsuser_read_ctrl();
            break;
        }
    }
}

} // namespace
