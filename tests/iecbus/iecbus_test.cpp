// The IEC line model (unit kinds, configurations, the drive output rules, ATN
// under a true 1541) and the bit-level IEC device, driven by a C64-side bus
// master written here the way a Kernal bit-bangs: OPEN with a name, reads with
// EOI, writes, a LISTEN for another unit, a listener that does not acknowledge,
// and random line sequences.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/ciacore.h"
#include "core/viacore.h"
#include "drive/drive.h"
#include "iecbus/iecbus.h"
#include "log.h"
#include "serial-iec-device.h"
#include "serial.h"

namespace {

// --- the line model ---

void reset_kinds(void) {
    iecbus_status_set(IECBUS_STATUS_TRUEDRIVE, 0, 0);
    iecbus_status_set(IECBUS_STATUS_VIRTUALDEVICES, 0, 0);
    for (unsigned int unit = 0; unit < 16; unit++) {
        iecbus_status_set(IECBUS_STATUS_DRIVETYPE, unit, 0);
        iecbus_status_set(IECBUS_STATUS_IECDEVICE, unit, 0);
    }
}

TEST(IecBusKinds, TheKindTableAndTheConfigurationItSelects) {
    struct row {
        bool truedrive, virtualdevices;
        std::vector<unsigned int> drives, iecdevices;
        BYTE kind8, kind9;
        int configuration;
    };
    const std::vector<row> rows = {
        {false, false, {}, {}, 0, 0, 0},
        {false, true, {8}, {}, 0, 0, 0},         // a drive type without true emulation
        {true, false, {}, {}, 0, 0, 0},          // true emulation without a drive type
        {true, true, {8}, {}, 1, 0, 1},          // only unit 8 a true drive
        {true, false, {9}, {}, 0, 1, 2},         // only unit 9
        {true, false, {8, 9}, {}, 1, 1, 3},      // both
        {true, false, {8}, {8}, 2, 0, 3},        // "IECDevice8" with true drives on
        {false, false, {}, {8}, 2, 0, 3},        // an IEC device alone
        {true, false, {8}, {4}, 1, 0, 3},        // a true drive and a printer device
        {true, false, {8, 12}, {}, 1, 0, 1},     // units above 11 do not count
        {false, false, {}, {3, 12, 15}, 0, 0, 0} // nor do units below 4
    };
    for (size_t i = 0; i < rows.size(); i++) {
        const row &r = rows[i];
        reset_kinds();
        iecbus_status_set(IECBUS_STATUS_TRUEDRIVE, 0, r.truedrive);
        iecbus_status_set(IECBUS_STATUS_VIRTUALDEVICES, 0, r.virtualdevices);
        for (unsigned int unit : r.drives) {
            iecbus_status_set(IECBUS_STATUS_DRIVETYPE, unit, 1);
        }
        for (unsigned int unit : r.iecdevices) {
            iecbus_status_set(IECBUS_STATUS_IECDEVICE, unit, 1);
        }
        EXPECT_EQ(iecbus_device_get(8), r.kind8) << "row " << i;
        EXPECT_EQ(iecbus_device_get(9), r.kind9) << "row " << i;
        EXPECT_EQ(iecbus_configuration_get(), r.configuration) << "row " << i;
    }
    // Out-of-range input changes nothing and does not index past the table.
    reset_kinds();
    iecbus_status_set(IECBUS_STATUS_DRIVETYPE, 16, 1);
    iecbus_status_set(IECBUS_STATUS_IECDEVICE, 1000, 1);
    iecbus_status_set(7, 8, 1);
    EXPECT_EQ(iecbus_configuration_get(), 0);
    EXPECT_EQ(iecbus_device_get(16), IECBUS_DEVICE_NONE);
    EXPECT_EQ(iecbus_device_write(16, 0), 0);
}

TEST(IecBusLines, NobodyOnTheBusReadsBackTheC64sOwnOutputs) {
    iecbus_init();
    c64iec_init();
    reset_kinds();
    const std::vector<std::pair<BYTE, BYTE>> rows = {
        {0xff, 0xc0}, {0xcf, 0x00}, {0xef, 0x80}, {0xdf, 0x40}, {0xf7, 0xc0}};
    for (const auto &[written, read] : rows) {
        iecbus_callback_write(written, 100);
        EXPECT_EQ(iecbus_callback_read(100), read) << std::hex << int(written);
    }
}

TEST(IecBusLines, DriveOutputRules) {
    // d is NOT the drive's port B: bit 1 DATA out, bit 3 CLK out, bit 4 the ATN
    // acknowledge (1 = off); cpu_bus bit 4 is the C64's ATN (1 = released).
    struct row {
        BYTE d, cpu_bus, bus1541, bus1581;
    };
    const std::vector<row> rows = {
        {0xff, 0x10, 0xc0, 0xc0}, // nothing driven, ATN released
        {0xff, 0x00, 0x40, 0xc0}, // ATN asserted, acknowledge off: the 1541 pulls DATA
        {0xef, 0x00, 0xc0, 0x40}, // acknowledge on under ATN: the 1541 lets go, the 1581 pulls
        {0xef, 0x10, 0x40, 0xc0}, // acknowledge on, ATN released: the 1541 pulls DATA
        {0xfd, 0x10, 0x40, 0x40}, // DATA out
        {0xf7, 0x10, 0x80, 0x80}, // CLK out
        {0xf5, 0x00, 0x00, 0x00}, // both out
    };
    for (const row &r : rows) {
        EXPECT_EQ(iecbus_drive_bus_1541(r.d, r.cpu_bus), r.bus1541) << std::hex << int(r.d);
        EXPECT_EQ(iecbus_drive_bus_1581(r.d, r.cpu_bus), r.bus1581) << std::hex << int(r.d);
    }
}

TEST(IecBusLines, A1541WithoutAcknowledgePullsDataAtAtn) {
    iecbus_init();
    c64iec_init();
    reset_kinds();
    iecbus_status_set(IECBUS_STATUS_TRUEDRIVE, 0, 1);
    iecbus_status_set(IECBUS_STATUS_DRIVETYPE, 8, 1);
    ASSERT_EQ(iecbus_configuration_get(), 1);
    iec_drive_write(static_cast<BYTE>(~0x00), 0); // port B 0: acknowledge off
    iecbus_callback_write(0xff, 10);
    EXPECT_EQ(iecbus_callback_read(10), 0xc0);
    EXPECT_EQ(iecbus_drive_port()->drv_port & 0x85, 0x85); // ATN released, lines high
    iecbus_callback_write(0xf7, 20);                       // ATN asserted
    EXPECT_EQ(iecbus_callback_read(20), 0x40);             // DATA pulled by the drive
    EXPECT_EQ(iec_drive_read(0) & 0x80, 0x00);
    iec_drive_write(static_cast<BYTE>(~0x10), 0); // acknowledge on
    EXPECT_EQ(iecbus_callback_read(30), 0xc0);
    iecbus_callback_write(0xff, 40); // ATN released with the acknowledge still on
    EXPECT_EQ(iecbus_callback_read(40), 0x40);
    iec_drive_write(static_cast<BYTE>(~0x00), 0);
    EXPECT_EQ(iecbus_callback_read(50), 0xc0);
    iec_drive_write(static_cast<BYTE>(~0x08), 0); // CLK out
    EXPECT_EQ(iecbus_callback_read(60), 0x80);
    // An IEC device on unit 8 takes over the unit's lines; switched off, the
    // unit shows the drive's outputs again.
    iecbus_status_set(IECBUS_STATUS_IECDEVICE, 8, 1);
    iecbus_device_write(8, IECBUS_RELEASED);
    EXPECT_EQ(iecbus_callback_read(70), 0xc0);
    iecbus_status_set(IECBUS_STATUS_IECDEVICE, 8, 0);
    EXPECT_EQ(iecbus_configuration_get(), 1);
    EXPECT_EQ(iecbus_callback_read(80), 0x80);
}

void no_interrupt(via_context_t *, unsigned int, int) {}

// ATN edges reach a 1541's VIA1 CA1: with CA1 on the rising edge (PCR bit 0) the
// flag comes as ATN is asserted, on the falling edge as it is released; only a
// change of ATN is an edge. A unit that is not a true drive gets none.
TEST(IecBusLines, AtnEdgesReachVia1Ca1OfTrueDrivesOnly) {
    drive_t drive{};
    drive.type = DRIVE_TYPE_1541;
    via_context_t via{};
    via.set_int = no_interrupt;
    drive_context_t context{};
    context.drive = &drive;
    context.via1d1541 = &via;
    drive_context_t *saved = drive_context[0];
    drive_context[0] = &context;
    iecbus_init();
    c64iec_init();
    reset_kinds();
    iecbus_status_set(IECBUS_STATUS_TRUEDRIVE, 0, 1);
    iecbus_status_set(IECBUS_STATUS_DRIVETYPE, 8, 1);
    struct row {
        BYTE pcr;
        std::vector<BYTE> writes; // port A output, inverted
        bool flag;
    };
    const std::vector<row> rows = {
        {0x01, {0xff, 0xf7}, true},       // asserted, rising edge
        {0x00, {0xff, 0xf7}, false},      // asserted, falling edge expected
        {0x00, {0xf7, 0xff}, true},       // released, falling edge
        {0x01, {0xf7, 0xff}, false},      // released, rising edge expected
        {0x01, {0xf7, 0xe7, 0xc7}, false} // CLK and DATA move, ATN stays
    };
    for (size_t i = 0; i < rows.size(); i++) {
        iecbus_callback_write(rows[i].writes[0], 10);
        via.via[VIA_PCR] = rows[i].pcr;
        via.ifr = 0;
        for (size_t w = 1; w < rows[i].writes.size(); w++) {
            iecbus_callback_write(rows[i].writes[w], 20);
        }
        EXPECT_EQ((via.ifr & VIA_IM_CA1) != 0, rows[i].flag) << "row " << i;
    }
    // With unit 8 an IEC device the drive sees no ATN.
    iecbus_status_set(IECBUS_STATUS_IECDEVICE, 8, 1);
    iecbus_callback_write(0xff, 30);
    via.via[VIA_PCR] = 0x01;
    via.ifr = 0;
    iecbus_callback_write(0xf7, 40);
    EXPECT_EQ(via.ifr & VIA_IM_CA1, 0);
    reset_kinds();
    drive_context[0] = saved;
}

// A 1581 on unit 9 (configuration 2): its CIA's FLAG input is set only as ATN is
// asserted, and its DATA follows the 1581 rule under the new ATN.
TEST(IecBusLines, A1581GetsFlagWhenAtnIsAssertedOnly) {
    drive_t drive{};
    drive.type = DRIVE_TYPE_1581;
    CLOCK clk = 0;
    cia_context_t cia{};
    cia.clk_ptr = &clk;
    drive_context_t context{};
    context.drive = &drive;
    context.cia1581 = &cia;
    drive_context_t *saved = drive_context[1];
    drive_context[1] = &context;
    iecbus_init();
    c64iec_init();
    reset_kinds();
    iecbus_status_set(IECBUS_STATUS_TRUEDRIVE, 0, 1);
    iecbus_status_set(IECBUS_STATUS_DRIVETYPE, 9, 1);
    ASSERT_EQ(iecbus_configuration_get(), 2);
    iecbus_drive_port()->drv_data[9] = static_cast<BYTE>(~0x10); // acknowledge on
    iecbus_callback_write(0xff, 10);
    EXPECT_EQ(iecbus_callback_read(10), 0xc0);
    EXPECT_EQ(cia.irqflags & CIA_IM_FLG, 0);
    iecbus_callback_write(0xf7, 20); // ATN asserted
    EXPECT_NE(cia.irqflags & CIA_IM_FLG, 0);
    EXPECT_EQ(iecbus_callback_read(20), 0x40); // acknowledge on under ATN pulls DATA
    cia.irqflags = 0;
    iecbus_callback_write(0xff, 30); // released: no FLAG, DATA let go
    EXPECT_EQ(cia.irqflags & CIA_IM_FLG, 0);
    EXPECT_EQ(iecbus_callback_read(30), 0xc0);
    reset_kinds();
    drive_context[1] = saved;
}

// --- the IEC device against a C64-side master ---

// A unit-8 device recording what reaches it; reads serve `data`, the last byte
// with end of file.
struct mock_device_t {
    std::vector<std::pair<std::string, unsigned int>> opens;
    std::vector<std::pair<BYTE, unsigned int>> puts;
    std::vector<unsigned int> closes;
    std::string data = "ABC";
    size_t pos = 0;
    int read_status = -1; // >= 0: every read answers this
};
mock_device_t *mock = nullptr;

int mock_get(struct vdrive_s *, BYTE *b, unsigned int) {
    if (mock->read_status >= 0) {
        *b = 0;
        return mock->read_status;
    }
    *b = static_cast<BYTE>(mock->data[mock->pos % mock->data.size()]);
    mock->pos++;
    return mock->pos % mock->data.size() == 0 ? 0x40 : 0;
}
int mock_put(struct vdrive_s *, BYTE b, unsigned int sa) {
    mock->puts.push_back({b, sa});
    return 0;
}
int mock_open(struct vdrive_s *, const BYTE *name, unsigned int length, unsigned int sa) {
    mock->opens.push_back(
        {name ? std::string(reinterpret_cast<const char *>(name), length) : "", sa});
    return 0;
}
int mock_close(struct vdrive_s *, unsigned int sa) {
    mock->closes.push_back(sa);
    return 0;
}

// The C64 side: its outputs through the configuration's write function, its
// reads through the read function, one poll every few cycles.
struct bus_master_t {
    CLOCK clock = 1000;
    bool atn = false, clk = false, data = false; // true = pulled by the C64

    void drive(void) {
        BYTE v = 0xff;
        if (atn) v &= static_cast<BYTE>(~0x08);
        if (clk) v &= static_cast<BYTE>(~0x10);
        if (data) v &= static_cast<BYTE>(~0x20);
        iecbus_callback_write(v, clock);
    }
    void set(bool a, bool c, bool d) {
        atn = a;
        clk = c;
        data = d;
        drive();
    }
    bool clk_low(void) { return (iecbus_callback_read(clock) & 0x40) == 0; }
    bool data_low(void) { return (iecbus_callback_read(clock) & 0x80) == 0; }
    void wait(unsigned int cycles) {
        const CLOCK end = clock + cycles;
        while (clock < end) {
            clock += 7;
            iecbus_callback_read(clock);
        }
    }
    // Polls until pred holds; false after max cycles.
    bool wait_for(const std::function<bool()> &pred, unsigned int max) {
        const CLOCK end = clock + max;
        while (clock < end) {
            if (pred()) return true;
            clock += 7;
        }
        return pred();
    }

    // Sends a byte as talker (also under ATN); true when the listener acknowledged.
    bool send_byte(BYTE b, bool eoi) {
        set(atn, false, false); // ready to send
        if (!wait_for([&] { return !data_low(); }, 20000)) return false;
        if (eoi) {
            if (!wait_for([&] { return data_low(); }, 1000)) return false;
            if (!wait_for([&] { return !data_low(); }, 1000)) return false;
        } else {
            wait(40);
        }
        for (int bit = 0; bit < 8; bit++) {
            set(atn, true, ((b >> bit) & 1) == 0);
            wait(60);
            set(atn, false, data);
            wait(60);
        }
        set(atn, true, false);
        return wait_for([&] { return data_low(); }, 1000);
    }
    // ATN phase with the given bytes; false when nobody is there or a byte was
    // not acknowledged. The C64 keeps CLK pulled at its end.
    bool atn_bytes(const std::vector<BYTE> &bytes) {
        set(true, true, false);
        wait(1000);
        if (!data_low()) return false;
        bool ok = true;
        for (BYTE b : bytes) {
            ok = send_byte(b, false) && ok;
            wait(50);
        }
        return ok;
    }
    void atn_release(void) {
        set(false, true, false);
        wait(50);
    }
    // After TALK and a secondary: the C64 turns around to listener.
    bool turnaround(void) {
        set(true, true, true);
        set(false, true, true);
        set(false, false, true);
        return wait_for([&] { return clk_low(); }, 2000);
    }
    // Receives one byte as listener; false when the talker never sends.
    bool receive_byte(BYTE *b, bool *eoi, bool ack = true) {
        *eoi = false;
        if (!wait_for([&] { return !clk_low(); }, 20000)) return false;
        set(false, false, false); // ready for data
        if (!wait_for([&] { return clk_low(); }, 250)) {
            *eoi = true;
            set(false, false, true);
            wait(60);
            set(false, false, false);
            if (!wait_for([&] { return clk_low(); }, 2000)) return false;
        }
        BYTE value = 0;
        for (int bit = 0; bit < 8; bit++) {
            if (!wait_for([&] { return !clk_low(); }, 2000)) return false;
            if (!data_low()) value |= static_cast<BYTE>(1 << bit);
            if (!wait_for([&] { return clk_low(); }, 2000)) return false;
        }
        *b = value;
        if (ack) set(false, false, true);
        return true;
    }
};

class IecDevice : public ::testing::Test {
  protected:
    mock_device_t device;
    bus_master_t c64;

    void SetUp() override {
        mock = &device;
        iecbus_init();
        c64iec_init();
        reset_kinds();
        machine_bus_init();
        serial_iec_bus_init();
        serial_iec_device_set_machine_parameter(985248);
        serial_iec_device_init();
        serial_iec_device_enable(8);
        iecbus_status_set(IECBUS_STATUS_IECDEVICE, 8, 1);
        machine_bus_device_attach(8, "mock", mock_get, mock_put, mock_open, mock_close, nullptr,
                                  nullptr);
        c64.set(false, false, false);
    }
    void TearDown() override {
        serial_iec_device_disable(8);
        serial_shutdown();
        mock = nullptr;
        log_close_all();
    }

    bool open_name(BYTE channel, const std::string &name) {
        bool ok = c64.atn_bytes({0x28, static_cast<BYTE>(0xf0 | channel)});
        c64.atn_release();
        for (size_t i = 0; i < name.size(); i++) {
            ok = c64.send_byte(static_cast<BYTE>(name[i]), i + 1 == name.size()) && ok;
        }
        ok = c64.atn_bytes({0x3f}) && ok;
        c64.atn_release();
        c64.set(false, false, false);
        return ok;
    }
};

TEST_F(IecDevice, OpenWithANameThenReadToTheEnd) {
    ASSERT_TRUE(open_name(0, "FILE"));
    ASSERT_EQ(device.opens.size(), 1u);
    EXPECT_EQ(device.opens[0].first, "FILE");
    EXPECT_EQ(device.opens[0].second, 0u);

    ASSERT_TRUE(c64.atn_bytes({0x48, 0x60}));
    ASSERT_TRUE(c64.turnaround());
    std::string got;
    bool eoi = false;
    for (int i = 0; i < 3; i++) {
        BYTE b = 0;
        ASSERT_TRUE(c64.receive_byte(&b, &eoi)) << i;
        got.push_back(static_cast<char>(b));
        EXPECT_EQ(eoi, i == 2) << i;
    }
    EXPECT_EQ(got, "ABC");
    c64.wait(200);
    // After the last byte the talker lets go of both lines.
    c64.set(false, false, false);
    EXPECT_FALSE(c64.clk_low());
    EXPECT_TRUE(c64.atn_bytes({0x5f}));
    c64.atn_release();
    c64.set(false, false, false);
    const serial_iec_device_state_t *st = serial_iec_device_state_get(8);
    EXPECT_EQ(st->flags, 0);
    EXPECT_EQ(st->st[0], 0);
}

TEST_F(IecDevice, ListenerTakesBytesWithEndOfData) {
    ASSERT_TRUE(open_name(1, "OUT"));
    ASSERT_TRUE(c64.atn_bytes({0x28, 0x61}));
    c64.atn_release();
    EXPECT_TRUE(c64.send_byte('A', false));
    EXPECT_TRUE(c64.send_byte('B', true));
    EXPECT_TRUE(c64.atn_bytes({0x3f}));
    c64.atn_release();
    ASSERT_EQ(device.puts.size(), 2u);
    EXPECT_EQ(device.puts[0], (std::pair<BYTE, unsigned int>('A', 1)));
    EXPECT_EQ(device.puts[1], (std::pair<BYTE, unsigned int>('B', 1)));
    // CLOSE reaches the device too.
    EXPECT_TRUE(c64.atn_bytes({0x28, 0xe1}));
    c64.atn_release();
    EXPECT_TRUE(c64.atn_bytes({0x3f}));
    c64.atn_release();
    ASSERT_EQ(device.closes.size(), 1u);
    EXPECT_EQ(device.closes[0], 1u);
}

TEST_F(IecDevice, AListenForAnotherUnitIsIgnoredForTheRestOfTheAtnPhase) {
    c64.set(true, true, false);
    c64.wait(1000);
    EXPECT_TRUE(c64.data_low()); // every device answers ATN
    EXPECT_FALSE(c64.send_byte(0x29, false));
    EXPECT_FALSE(c64.send_byte(0xf0, false));
    c64.atn_release();
    c64.set(false, false, false);
    c64.wait(100);
    EXPECT_FALSE(c64.data_low());
    EXPECT_TRUE(device.opens.empty());
    EXPECT_EQ(serial_iec_device_state_get(8)->flags, 0);
    // The next ATN phase for unit 8 is served again.
    EXPECT_TRUE(open_name(2, "X"));
    EXPECT_EQ(device.opens.size(), 1u);
}

TEST_F(IecDevice, ATalkerWithoutAcknowledgeLetsGoAndWaits) {
    device.data = "QRS";
    ASSERT_TRUE(open_name(0, "F"));
    ASSERT_TRUE(c64.atn_bytes({0x48, 0x60}));
    ASSERT_TRUE(c64.turnaround());
    BYTE b = 0;
    bool eoi = false;
    ASSERT_TRUE(c64.receive_byte(&b, &eoi, false));
    EXPECT_EQ(b, 'Q');
    c64.set(false, false, false); // no acknowledge
    EXPECT_TRUE(c64.clk_low());
    c64.wait(900);
    EXPECT_TRUE(c64.clk_low()); // still waiting within 1000 us
    c64.wait(150);
    EXPECT_FALSE(c64.clk_low()); // released for 100 us
    EXPECT_EQ(serial_iec_device_state_get(8)->state, 24);
    c64.wait(120);
    EXPECT_TRUE(c64.clk_low()); // CLK pulled again, waiting for the listener
    EXPECT_EQ(serial_iec_device_state_get(8)->state, 25);
    c64.set(false, false, true); // the listener comes back
    c64.wait(50);
    ASSERT_TRUE(c64.receive_byte(&b, &eoi));
    EXPECT_EQ(b, 'R');
}

TEST_F(IecDevice, EnablingOrResettingClearsEveryChannelStatus) {
    device.read_status = 0x02;
    ASSERT_TRUE(open_name(3, "F"));
    ASSERT_TRUE(c64.atn_bytes({0x48, 0x63}));
    ASSERT_TRUE(c64.turnaround());
    c64.set(false, false, false);
    c64.wait(2000);
    const serial_iec_device_state_t *st = serial_iec_device_state_get(8);
    EXPECT_EQ(st->st[3], 0x02);
    EXPECT_EQ(st->flags & SERIAL_IEC_DEVICE_TALKER, 0); // the failed read ends talking
    serial_iec_device_reset();
    EXPECT_EQ(st->st[3], 0);
    EXPECT_EQ(st->flags, 0);
    EXPECT_EQ(iecbus_drive_port()->drv_bus[8], IECBUS_RELEASED);

    device.read_status = 0x02;
    c64.atn_bytes({0x48, 0x63});
    c64.turnaround();
    c64.set(false, false, false);
    c64.wait(2000);
    EXPECT_EQ(st->st[3], 0x02);
    serial_iec_device_disable(8);
    EXPECT_EQ(st->enabled, 0);
    serial_iec_device_enable(8);
    EXPECT_EQ(st->enabled, 1);
    for (int ch = 0; ch < 16; ch++) {
        EXPECT_EQ(st->st[ch], 0) << ch;
    }
}

// Random port writes and ATN phases with random bytes, clocks and statuses:
// nothing leaves the state table, and the device's lines stay line values.
TEST_F(IecDevice, RandomLineSequences) {
    std::mt19937 rng(18);
    serial_iec_device_enable(4);
    iecbus_status_set(IECBUS_STATUS_IECDEVICE, 4, 1);
    for (int round = 0; round < 4000; round++) {
        const unsigned int what = rng() % 8;
        if (what < 5) {
            c64.clock += rng() % 400;
            iecbus_callback_write(static_cast<BYTE>(rng()), c64.clock);
        } else if (what == 5) {
            std::vector<BYTE> bytes;
            for (unsigned int n = rng() % 4; n > 0; n--) {
                bytes.push_back(static_cast<BYTE>(rng()));
            }
            c64.atn_bytes(bytes);
            c64.atn_release();
        } else if (what == 6) {
            BYTE b = 0;
            bool eoi = false;
            c64.set(false, false, false);
            c64.receive_byte(&b, &eoi, rng() % 2);
        } else {
            device.read_status = static_cast<int>(rng() % 3) - 1;
            c64.send_byte(static_cast<BYTE>(rng()), rng() % 2);
        }
        for (unsigned int unit : {4u, 8u}) {
            const serial_iec_device_state_t *st = serial_iec_device_state_get(unit);
            ASSERT_LE(st->state, 25) << round;
            const BYTE lines = iecbus_drive_port()->drv_bus[unit];
            ASSERT_TRUE(lines == 0xc0 || lines == 0x40 || lines == 0x80 || lines == 0x00) << round;
        }
    }
    serial_iec_device_disable(4);
}

} // namespace
