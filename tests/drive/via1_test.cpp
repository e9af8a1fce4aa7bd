// The 1541's VIA1 on a started machine: its port B on the IEC lines as the C64 sees
// them through CIA 2, the ATN acknowledge, the jumpers, ATN on CA1, the parallel cable
// on port A with its handshake, a 1571's speed switch and sensors, and the drive kept in
// step with every C64 access to the lines.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "c64/c64cia.h"
#include "core/viacore.h"
#include "drive/drive.h"
#include "drive_testenv.h"
#include "iecbus/iecbus.h"
#include "interrupt.h"
#include "machine_testenv.h"
#include "maincpu.h"
#include "resources.h"
#include "rs232drv/rsuser.h"
#include "snapshot.h"

namespace {

typedef std::vector<BYTE> bytes_t;

const std::string &sys_dir = drive_testenv_sys_dir;

::testing::Environment *const via1_env = ::testing::AddGlobalTestEnvironment(
    new drive_testenv_machine_s({{"dos1541", drive_testenv_idle_dos(0x4000)},
                                 {"dos1571", drive_testenv_idle_dos(0x8000)}}));

drive_context_t *unit(unsigned int u) {
    return drive_context[u - 8];
}

void set_type(unsigned int u, unsigned int type) {
    char name[16];
    std::snprintf(name, sizeof name, "Drive%uType", u);
    ASSERT_EQ(resources_set_value(name, static_cast<resource_value_t>(type)), 0);
}

// Only unit 8 a 1541 (and `also9` a 1541 on unit 9), no cables, idle method 0, the
// drives run past their reset, every line released.
void fresh(bool also9 = false) {
    set_type(9, also9 ? DRIVE_TYPE_1541 : DRIVE_TYPE_NONE);
    set_type(8, DRIVE_TYPE_1541);
    resources_set_value("Drive8IdleMethod", 0);
    resources_set_value("Drive9IdleMethod", 0);
    resources_set_value("Drive8ParallelCable", 0);
    resources_set_value("Drive9ParallelCable", 0);
    drive_set_machine_parameter(985248);
    rsuser_enabled = 0;
    cia2_store(0xdd02, 0x3f);
    cia2_store(0xdd00, 0x03);
    maincpu_clk += 200;
    drivecpu_execute_all(maincpu_clk);
    for (unsigned int u = 8; u <= 9; u++) {
        if (unit(u)->drive->enable) {
            via1d1541_store(unit(u), 0x1802, 0x1a);
            via1d1541_store(unit(u), 0x1800, 0x00);
        }
    }
}

// The C64's view of the lines: bit 6 CLK and bit 7 DATA of $DD00 (1 = high).
BYTE c64_lines(void) {
    maincpu_clk += 10;
    return static_cast<BYTE>(cia2_read(0xdd00) & 0xc0);
}

// The C64 drives ATN, CLK and DATA (true = pulled).
void c64_out(bool atn, bool clk, bool data) {
    maincpu_clk += 10;
    cia2_store(0xdd00,
               static_cast<BYTE>(0x03 | (atn ? 0x08 : 0) | (clk ? 0x10 : 0) | (data ? 0x20 : 0)));
}

TEST(Via1, PortBOnTheLinesAndTheAtnAcknowledge) {
    fresh();
    drive_context_t *drv = unit(8);
    struct {
        bool atn;
        BYTE prb;
        BYTE lines; // $DD00 bits 7 (DATA) and 6 (CLK)
    } cases[] = {
        {false, 0x00, 0xc0},                     // nothing pulled
        {false, 0x02, 0x40},                     // PB1: DATA
        {false, 0x08, 0x80},                     // PB3: CLK
        {false, 0x0a, 0x00}, {true, 0x00, 0x40}, // ATN unanswered: the drive pulls DATA by itself
        {true, 0x10, 0xc0},                      // PB4 answers ATN: DATA released
        {true, 0x12, 0x40},                      // ... unless PB1 pulls it
        {false, 0x10, 0x40},                     // acknowledge left on after ATN: DATA pulled
    };
    for (const auto &c : cases) {
        c64_out(c.atn, false, false);
        via1d1541_store(drv, 0x1800, c.prb);
        EXPECT_EQ(c64_lines(), c.lines) << "ATN " << c.atn << " PB " << std::hex << int(c.prb);
    }
    // The acknowledge off edge case through ATN alone: asserting ATN pulls DATA at once,
    // PB4 releases it, and releasing ATN then pulls it again until PB4 goes back to 0.
    via1d1541_store(drv, 0x1800, 0x00);
    c64_out(false, false, false);
    EXPECT_EQ(c64_lines(), 0xc0);
    c64_out(true, false, false);
    EXPECT_EQ(c64_lines(), 0x40);
    via1d1541_store(drv, 0x1800, 0x10);
    EXPECT_EQ(c64_lines(), 0xc0);
    c64_out(false, false, false);
    EXPECT_EQ(c64_lines(), 0x40);
    via1d1541_store(drv, 0x1800, 0x00);
    EXPECT_EQ(c64_lines(), 0xc0);
}

TEST(Via1, PortBInputs) {
    fresh(true);
    struct {
        bool atn, clk, data;
        BYTE in; // bits 0 DATA, 2 CLK, 7 ATN of $1800 (1 = low or asserted)
    } cases[] = {{false, false, false, 0x00},
                 {false, false, true, 0x01},
                 {false, true, false, 0x04},
                 {true, false, false, 0x80},
                 {true, true, true, 0x85}};
    for (const auto &c : cases) {
        // Both drives answer ATN as it stands, so that neither pulls DATA by itself.
        via1d1541_store(unit(8), 0x1800, c.atn ? 0x10 : 0x00);
        via1d1541_store(unit(9), 0x1800, c.atn ? 0x10 : 0x00);
        c64_out(c.atn, c.clk, c.data);
        EXPECT_EQ(via1d1541_read(unit(8), 0x1800) & 0x85, c.in);
    }
    c64_out(false, false, false);
    via1d1541_store(unit(8), 0x1800, 0x00);
    via1d1541_store(unit(9), 0x1800, 0x00);
    // Outputs read back as written; the jumpers give the unit.
    via1d1541_store(unit(8), 0x1800, 0x1a);
    EXPECT_EQ(via1d1541_read(unit(8), 0x1800) & 0x7a, 0x1a);
    via1d1541_store(unit(8), 0x1800, 0x00);
    struct {
        unsigned int u;
        BYTE jumpers;
    } units[] = {{8, 0x00}, {9, 0x20}};
    for (const auto &c : units) {
        EXPECT_EQ(via1d1541_read(unit(c.u), 0x1800) & 0x60, c.jumpers) << c.u;
    }
    fresh();
}

TEST(Via1, PortBWrittenTwiceActsOnceButARestoreRecomputes) {
    fresh();
    drive_context_t *drv = unit(8);
    via1d1541_store(drv, 0x1800, 0x08);
    ASSERT_EQ(iecbus.drv_bus[8], 0x80);
    iecbus.drv_bus[8] = 0x5a; // a stale value only a recomputation would replace
    via1d1541_store(drv, 0x1800, 0x08);
    EXPECT_EQ(iecbus.drv_bus[8], 0x5a);
    // DDRB written with the same output changes nothing either.
    via1d1541_store(drv, 0x1802, 0x1a);
    EXPECT_EQ(iecbus.drv_bus[8], 0x5a);

    const std::string path = sys_dir + "/via1.zmx";
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(iec_drive_snapshot_write(drv, s), 0);
    ASSERT_EQ(snapshot_close(s), 0);
    BYTE major = 0, minor = 0;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(iec_drive_snapshot_read(drv, s), 0);
    snapshot_close(s);
    EXPECT_EQ(iecbus.drv_bus[8], 0x80);
    via1d1541_store(drv, 0x1800, 0x00);
}

// CIA 2 reads CLK and DATA in every configuration of the bus: its own outputs with
// nobody on it, the wired AND of its own and the drive's with unit 8, unit 9 or both.
TEST(Via1, TheC64ReadsTheLinesInEveryConfiguration) {
    struct {
        bool drive8, drive9;
        int configuration;
    } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 2}, {true, true, 3}};
    fresh();
    for (const auto &c : cases) {
        set_type(9, c.drive9 ? DRIVE_TYPE_1541 : DRIVE_TYPE_NONE);
        set_type(8, c.drive8 ? DRIVE_TYPE_1541 : DRIVE_TYPE_NONE);
        ASSERT_EQ(iecbus_configuration_get(), c.configuration);
        maincpu_clk += 200; // past the drives' reset
        drivecpu_execute_all(maincpu_clk);
        std::vector<drive_context_t *> drives;
        for (unsigned int u = 8; u <= 9; u++) {
            if ((u == 8 ? c.drive8 : c.drive9) && unit(u)->drive->enable) {
                drives.push_back(unit(u));
                via1d1541_store(unit(u), 0x1802, 0x1a);
                via1d1541_store(unit(u), 0x1800, 0x00);
            }
        }
        ASSERT_EQ(drives.size(), size_t(c.drive8) + size_t(c.drive9));
        c64_out(false, false, false);
        EXPECT_EQ(c64_lines(), 0xc0) << "configuration " << c.configuration;
        c64_out(false, false, true);
        EXPECT_EQ(c64_lines(), 0x40) << "configuration " << c.configuration;
        c64_out(false, true, false);
        EXPECT_EQ(c64_lines(), 0x80) << "configuration " << c.configuration;
        c64_out(false, false, false);
        for (drive_context_t *drv : drives) {
            via1d1541_store(drv, 0x1800, 0x02); // DATA
            EXPECT_EQ(c64_lines(), 0x40) << "configuration " << c.configuration;
            via1d1541_store(drv, 0x1800, 0x00);
            EXPECT_EQ(c64_lines(), 0xc0) << "configuration " << c.configuration;
        }
    }
    fresh();
}

// Port B through the drive's page handlers keeps all the core does on an access: the
// CB1/CB2 flags and the IRQ line, the CB2 handshake on a write only, the read-modify-write
// flag, the read latch and PB7 as timer 1's output.
TEST(Via1, PortBAccessKeepsTheHandshakeFlagsAndTimerOutput) {
    fresh();
    drive_context_t *drv = unit(8);
    via_context_t *via = drv->via1d1541;
    const auto irq = [&] { return interrupt_get_irq(drv->cpu->int_status, via->int_num) != 0; };
    struct {
        BYTE pcr;
        bool write;
        BYTE ifr_after; // of CB1 and CB2 (bits 4 and 3), both flagged before
        int cb2_after;
    } cases[] = {
        {0x00, false, 0x00, 1}, // CB2 an input: both flags cleared by a read
        {0x00, true, 0x00, 1},  // ... and by a write
        {0x20, false, 0x08, 1}, // CB2 an independent input: its flag stays
        {0x20, true, 0x08, 1},
        {0x80, false, 0x00, 1}, // CB2 handshake output: a read leaves it high
        {0x80, true, 0x00, 0},  // a write pulls it low
    };
    via1d1541_store(drv, 0x180e, 0x98); // CB1 and CB2 interrupts on
    for (const auto &c : cases) {
        via1d1541_store(drv, 0x180c, 0x00);
        viacore_signal(via, VIA_SIG_CB1, VIA_SIG_FALL);
        viacore_signal(via, VIA_SIG_CB2, VIA_SIG_FALL);
        via1d1541_store(drv, 0x180c, c.pcr);
        ASSERT_EQ(via->ifr & 0x18, 0x18);
        ASSERT_TRUE(irq());
        if (c.write) {
            via1d1541_store(drv, 0x1800, 0x00);
        } else {
            via1d1541_read(drv, 0x1800);
        }
        EXPECT_EQ(via->ifr & 0x18, c.ifr_after) << "PCR " << std::hex << int(c.pcr) << c.write;
        EXPECT_EQ(irq(), c.ifr_after != 0) << "PCR " << std::hex << int(c.pcr) << c.write;
        EXPECT_EQ(via->cb2_state, c.cb2_after) << "PCR " << std::hex << int(c.pcr) << c.write;
    }
    via1d1541_store(drv, 0x180e, 0x18);
    via1d1541_store(drv, 0x180c, 0x00);
    via1d1541_store(drv, 0x180d, 0x7f);

    // A read-modify-write instruction's first write is taken and the flag consumed.
    const BYTE read = via1d1541_read(drv, 0x1800);
    EXPECT_EQ(via->last_read, read);
    EXPECT_EQ(via->ilb & 0x85, iecbus.drv_port ^ 0x85);
    drv->cpu->rmw_flag = 1;
    via1d1541_store(drv, 0x1800, 0x08);
    EXPECT_EQ(drv->cpu->rmw_flag, 0);
    EXPECT_EQ(c64_lines(), 0x80);
    via1d1541_store(drv, 0x1800, 0x00);

    // Timer 1 free-running with PB7 as its output: every read shows the output a peek
    // at the same clock shows (a read in the clock of the one before it counts as one in
    // the next cycle: not compared), and it toggles.
    via1d1541_store(drv, 0x180b, 0xc0);
    via1d1541_store(drv, 0x1804, 0x05);
    via1d1541_store(drv, 0x1805, 0x00);
    int toggles = 0;
    BYTE last = via1d1541_read(drv, 0x1800) & 0x80;
    for (int i = 0; i < 40; i++) {
        maincpu_clk += 2;
        drivecpu_execute_all(maincpu_clk);
        if (*drv->clk_ptr == via->read_clk) {
            continue;
        }
        const BYTE peeked = viacore_peek(via, VIA_PRB);
        const BYTE value = via1d1541_read(drv, 0x1800);
        EXPECT_EQ(value, peeked) << "step " << i;
        toggles += (value & 0x80) != last;
        last = value & 0x80;
    }
    EXPECT_GT(toggles, 4);
    via1d1541_store(drv, 0x180b, 0x00);
    via1d1541_store(drv, 0x180d, 0x7f);
}

TEST(Via1, AtnEdgesReachCa1) {
    fresh();
    drive_context_t *drv = unit(8);
    struct {
        BYTE pcr;
        bool assert_edge;
        bool flagged;
    } cases[] = {
        {0x01, true, true}, {0x01, false, false}, {0x00, true, false}, {0x00, false, true}};
    for (const auto &c : cases) {
        c64_out(!c.assert_edge, false, false);
        via1d1541_store(drv, 0x180c, c.pcr);
        via1d1541_store(drv, 0x180d, 0x7f);
        c64_out(c.assert_edge, false, false);
        EXPECT_EQ((via1d1541_read(drv, 0x180d) & 0x02) != 0, c.flagged)
            << "PCR " << int(c.pcr) << (c.assert_edge ? " assert" : " release");
    }
    c64_out(false, false, false);
    via1d1541_store(drv, 0x180c, 0x00);
    via1d1541_store(drv, 0x180d, 0x7f);
}

// The drive side of the lines is mapped at $1800-$1BFF and in the 1541's mirrors.
TEST(Via1, MappedWithItsMirrors) {
    fresh();
    drive_context_t *drv = unit(8);
    drive_store(drv, 0x1806, 0x34);
    for (WORD at : {0x1806, 0x1b06, 0x3806, 0x5806, 0x7806}) {
        EXPECT_EQ(drive_read(drv, at), 0x34) << std::hex << at;
    }
    EXPECT_EQ(drive_read(drv, 0x1006), 0x10);
}

// A drive loop between two CLK edges from the C64: its cycles are the main cycles
// times the factor, within one pass of the loop; a 1571 counts twice as many at 2 MHz.
TEST(Via1, DriveInStepWithTheC64) {
    // $0300: wait for CLK low; start timer 2; wait for CLK high; store timer 2 at $0400.
    const bytes_t code = {0xad, 0x00, 0x18, 0x29, 0x04, 0xf0, 0xf9,       // LDA $1800 AND #4 BEQ
                          0xa9, 0xff, 0x8d, 0x08, 0x18, 0x8d, 0x09, 0x18, // T2 := $FFFF
                          0xad, 0x00, 0x18, 0x29, 0x04, 0xd0, 0xf9,       // LDA $1800 AND #4 BNE
                          0xad, 0x08, 0x18, 0x8d, 0x00, 0x04,             // T2 low
                          0xad, 0x09, 0x18, 0x8d, 0x01, 0x04,             // T2 high
                          0x4c, 0x22, 0x03};
    struct {
        unsigned int type;
        long cps;
        bool fast;
    } cases[] = {{DRIVE_TYPE_1541, 985248, false},
                 {DRIVE_TYPE_1541, 1022730, false},
                 {DRIVE_TYPE_1571, 985248, true}};
    for (const auto &c : cases) {
        fresh();
        set_type(8, c.type);
        drive_context_t *drv = unit(8);
        maincpu_clk += 200;
        drivecpu_execute(drv, maincpu_clk);
        drive_set_machine_parameter(c.cps);
        if (c.fast) {
            via1d1541_store(drv, 0x1803, 0x20);
            via1d1541_store(drv, 0x1801, 0x20); // PA5 0 -> 1: 2 MHz
            ASSERT_EQ(drv->drive->clock_frequency, 2);
            via1d1541_store(drv, 0x1801, 0x20); // the same bit again does nothing
            ASSERT_EQ(drv->drive->clock_frequency, 2);
        }
        std::memcpy(drv->cpud->drive_ram + 0x300, code.data(), code.size());
        drivecpu_jump(drv, 0x300);
        long first = 0;
        for (const CLOCK span : {CLOCK(10000), CLOCK(30000)}) {
            drivecpu_jump(drv, 0x300);
            c64_out(false, false, false);
            maincpu_clk += 1000;
            c64_out(false, true, false);
            const CLOCK t0 = maincpu_clk;
            maincpu_clk = t0 + span;
            cia2_store(0xdd00, 0x03);
            maincpu_clk += 1000;
            drivecpu_execute(drv, maincpu_clk);
            ASSERT_EQ(drv->cpu->reg_pc, 0x0322U);
            const BYTE *ram = drv->cpud->drive_ram;
            // The high byte is read 8 cycles after the low one: a low byte below 8 has
            // borrowed from it in between.
            const int high = ram[0x401] + (ram[0x400] < 8 ? 1 : 0);
            const long counted = 0xffff - (ram[0x400] | (high << 8));
            const double expect =
                static_cast<double>(span) * sync_factor * drv->drive->clock_frequency / 65536.0;
            // The loops see each edge up to one pass (9 drive cycles) late, and the timer
            // starts and stops a few cycles after that: a fixed offset of the code. The
            // difference of two spans has only the catch-up's error, below one pass.
            const double pass = 9.0 * drv->drive->clock_frequency;
            EXPECT_NEAR(static_cast<double>(counted), expect, 2 * pass)
                << c.type << " " << c.cps << " span " << span;
            if (first != 0) {
                const double slope = static_cast<double>(span - 10000) * sync_factor *
                                     drv->drive->clock_frequency / 65536.0;
                EXPECT_NEAR(static_cast<double>(counted - first), slope, pass)
                    << c.type << " " << c.cps;
            }
            first = counted;
        }
        if (c.fast) {
            via1d1541_store(drv, 0x1801, 0x00);
            EXPECT_EQ(drv->drive->clock_frequency, 1);
        }
    }
    drive_set_machine_parameter(985248);
    fresh();
}

TEST(Via1, PortAOfThe1571) {
    fresh();
    set_type(8, DRIVE_TYPE_1571);
    drive_context_t *drv = unit(8);
    drive_t *d = drv->drive;
    via1d1541_store(drv, 0x1803, 0x00);
    struct {
        int half_track;
        unsigned int byte_ready_level;
        BYTE in;
    } cases[] = {{2, 0, 0x80}, {4, 0, 0x81}, {36, 1, 0x01}, {2, 1, 0x00}};
    for (const auto &c : cases) {
        drive_set_half_track(c.half_track, d);
        d->byte_ready_active = 0;
        d->byte_ready_level = c.byte_ready_level;
        EXPECT_EQ(via1d1541_read(drv, 0x1801) & 0x81, c.in) << c.half_track;
    }
    // Output bits read as written.
    via1d1541_store(drv, 0x1803, 0x01);
    via1d1541_store(drv, 0x1801, 0x00);
    drive_set_half_track(36, d);
    EXPECT_EQ(via1d1541_read(drv, 0x1801) & 0x01, 0x00);
    via1d1541_store(drv, 0x1803, 0x00);
    fresh();
}

// --- the parallel cable ---

void cable_on(bool also9) {
    fresh(also9);
    resources_set_value("Drive8ParallelCable", 1);
    if (also9) {
        resources_set_value("Drive9ParallelCable", 1);
    }
}

TEST(ParallelCable, AWiredAndOfEveryParticipant) {
    cable_on(true);
    via1d1541_store(unit(8), 0x1803, 0xff);
    via1d1541_store(unit(9), 0x1803, 0xff);
    via1d1541_store(unit(8), 0x1801, 0x0f);
    via1d1541_store(unit(9), 0x1801, 0xf0);
    cia2_store(0xdd03, 0xff);
    cia2_store(0xdd01, 0xff);
    cia2_store(0xdd03, 0x00); // the C64 reads the cable
    EXPECT_EQ(cia2_read(0xdd01), 0x00);
    EXPECT_EQ(via1d1541_read(unit(8), 0x1801), 0x00);
    EXPECT_EQ(via1d1541_read(unit(9), 0x1801), 0x00);
    // Without the cable a drive reads its own port.
    resources_set_value("Drive9ParallelCable", 0);
    EXPECT_EQ(via1d1541_read(unit(9), 0x1801), 0xf0);
    EXPECT_EQ(cia2_read(0xdd01), 0x0f);
    via1d1541_store(unit(8), 0x1801, 0xff);
    via1d1541_store(unit(9), 0x1801, 0xff);
    fresh();
}

TEST(ParallelCable, HandshakeSetsTheC64Flag) {
    cable_on(false);
    drive_context_t *drv = unit(8);
    via1d1541_store(drv, 0x1803, 0xff);
    struct {
        BYTE pcr;
        WORD reg;
        bool read;
        bool flag;
    } cases[] = {{0x0a, 0x1801, false, true},  {0x0a, 0x180f, false, false},
                 {0x0c, 0x1801, false, false}, {0x0a, 0x1801, true, true},
                 {0x0a, 0x180f, true, false},  {0x00, 0x1801, true, false}};
    for (const auto &c : cases) {
        via1d1541_store(drv, 0x180c, c.pcr);
        cia2_read(0xdd0d); // clears the flags
        if (c.read) {
            via1d1541_read(drv, c.reg);
        } else {
            via1d1541_store(drv, c.reg, 0x55);
        }
        maincpu_clk += 10;
        EXPECT_EQ((cia2_read(0xdd0d) & 0x10) != 0, c.flag)
            << "PCR " << int(c.pcr) << " reg " << std::hex << c.reg << (c.read ? " read" : "");
    }
    via1d1541_store(drv, 0x180c, 0x00);
    via1d1541_store(drv, 0x1801, 0xff);
    fresh();
}

TEST(ParallelCable, C64PulseReachesCb1) {
    cable_on(false);
    drive_context_t *drv = unit(8);
    via1d1541_store(drv, 0x180c, 0x00); // CB1 on the falling edge
    via1d1541_store(drv, 0x180d, 0x7f);
    cia2_store(0xdd01, 0xff); // a write to port B pulses PC
    maincpu_clk += 10;
    cia2_read(0xdd0d);
    EXPECT_TRUE(via1d1541_read(drv, 0x180d) & 0x10);
    fresh();
}

// A C64 read of port B with user-port RS-232 on reads the RS-232 lines and does not go
// through the cable; the PC pulse of that read still reaches the drive, caught up.
TEST(ParallelCable, C64AccessesCatchTheDriveUp) {
    cable_on(false);
    drive_context_t *drv = unit(8);
    via1d1541_store(drv, 0x1803, 0xff);
    via1d1541_store(drv, 0x1801, 0x0f);
    cia2_store(0xdd03, 0x00);
    struct {
        int rs232;
        bool cable_value;
    } cases[] = {{1, false}, {0, true}};
    for (const auto &c : cases) {
        rsuser_enabled = c.rs232;
        maincpu_clk += 5000;
        const CLOCK before = *drv->clk_ptr;
        const BYTE value = cia2_read(0xdd01);
        EXPECT_EQ(value == 0x0f, c.cable_value) << c.rs232;
        EXPECT_GE(*drv->clk_ptr - before, 5000U) << c.rs232;
    }
    // The interrupt register read and a port B write catch up as well.
    rsuser_enabled = 0;
    for (WORD reg : {WORD(0xdd0d), WORD(0xdd01)}) {
        maincpu_clk += 5000;
        const CLOCK before = *drv->clk_ptr;
        if (reg == 0xdd01) {
            cia2_store(reg, 0x12);
        } else {
            cia2_read(reg);
        }
        EXPECT_GE(*drv->clk_ptr - before, 5000U) << std::hex << reg;
    }
    via1d1541_store(drv, 0x1801, 0xff);
    fresh();
}

} // namespace
