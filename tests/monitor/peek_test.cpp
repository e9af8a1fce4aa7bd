// The monitor looks without touching: a running machine (a raster interrupt, both CIAs'
// timers, sprites, a REU transfer waiting for $FF00, a true drive whose VIAs count and
// interrupt) runs the same 200 frames, snapshot by snapshot, with and without a dump of
// its I/O and of the drive's VIAs at the start; and each chip's peek returns what a read
// at that clock returns, leaving the machine's snapshot as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "alarm.h"
#include "drive/drive.h"
#include "drive_testenv.h"
#include "hash_testutil.h"
#include "machine.h"
#include "machine_testenv.h"
#include "maincpu.h"
#include "mem.h"
#include "monitor/mon_parse.h"
#include "monitor/monitor.h"
#include "resources.h"
#include "vicii/viciitypes.h"

namespace {

typedef std::vector<BYTE> bytes_t;

// The Kernal sets everything going and idles; its interrupt handler acknowledges the
// VIC-II and CIA 1, moves a sprite, counts, and at the 200th interrupt writes $FF00.
// The last three bytes of `code` at `org` become a JMP to themselves.
void idle_at_end(bytes_t &code, unsigned int org) {
    const unsigned int at = org + static_cast<unsigned int>(code.size()) - 3;
    code[code.size() - 3] = 0x4c;
    code[code.size() - 2] = static_cast<BYTE>(at & 0xff);
    code[code.size() - 1] = static_cast<BYTE>(at >> 8);
}

bytes_t peek_kernal() {
    // clang-format off
    bytes_t code = {
        0x78, 0xa2, 0xff, 0x9a,             // SEI; LDX #$FF; TXS
        0xa9, 0x1b, 0x8d, 0x11, 0xd0,       // LDA #$1B; STA $D011
        0xa9, 0x03, 0x8d, 0x15, 0xd0,       // LDA #$03; STA $D015: sprites 0 and 1
        0xa9, 0x60, 0x8d, 0x00, 0xd0,       // sprite 0 at X $60
        0x8d, 0x01, 0xd0, 0x8d, 0x03, 0xd0, // both at Y $60
        0xa9, 0x70, 0x8d, 0x02, 0xd0,       // sprite 1 at X $70
        0xa9, 0x80, 0x8d, 0x12, 0xd0,       // raster interrupt at line $80
        0xa9, 0x01, 0x8d, 0x1a, 0xd0,       //
        0xa9, 0x7f, 0x8d, 0x0d, 0xdc,       // CIA 1: timer A continuous with its IRQ
        0x8d, 0x0d, 0xdd, 0xad, 0x0d, 0xdc, //   (CIA 2: no NMI)
        0xa9, 0x25, 0x8d, 0x04, 0xdc, 0xa9, 0x40, 0x8d, 0x05, 0xdc, //
        0xa9, 0x81, 0x8d, 0x0d, 0xdc, 0xa9, 0x11, 0x8d, 0x0e, 0xdc, //
        0xa9, 0x33, 0x8d, 0x06, 0xdc, 0xa9, 0x12, 0x8d, 0x07, 0xdc, // timer B continuous
        0xa9, 0x11, 0x8d, 0x0f, 0xdc,                               //
        0xa9, 0x77, 0x8d, 0x04, 0xdd, 0xa9, 0x07, 0x8d, 0x05, 0xdd, // CIA 2: timer A
        0xa9, 0x11, 0x8d, 0x0e, 0xdd,                               //   continuous,
        0xa9, 0x00, 0x8d, 0x06, 0xdd, 0xa9, 0x30, 0x8d, 0x07, 0xdd, //   timer B one-shot
        0xa9, 0x19, 0x8d, 0x0f, 0xdd,                               //
        0xa9, 0x00, 0x8d, 0x02, 0xdf, 0x8d, 0x04, 0xdf, 0x8d, 0x05, 0xdf, // REU: C64 $0400,
        0x8d, 0x06, 0xdf, 0x8d, 0x08, 0xdf, 0xa9, 0x04, 0x8d, 0x03, 0xdf, //   REU 0,
        0xa9, 0x01, 0x8d, 0x08, 0xdf,                                     //   $100 bytes
        0xa9, 0x90, 0x8d, 0x01, 0xdf, // a stash at once: end of block in the status
        0xa9, 0x80, 0x8d, 0x01, 0xdf, // and one waiting for a write to $FF00
        0x58,                         // CLI
        0x4c, 0x00, 0x00,             // idle: JMP idle
    };
    // clang-format on
    idle_at_end(code, 0xe000);
    bytes_t k = machine_testenv_kernal_running(code);
    // clang-format off
    const bytes_t irq = {
        0x48,                         // PHA
        0xad, 0x19, 0xd0, 0x8d, 0x19, 0xd0, // LDA $D019; STA $D019
        0xad, 0x0d, 0xdc, 0x8d, 0x21, 0x04, // LDA $DC0D; STA $0421
        0xee, 0x00, 0xd0, 0xee, 0x22, 0x04, // INC $D000; INC $0422
        0xad, 0x22, 0x04, 0xc9, 0xc8,       // LDA $0422; CMP #200
        0xd0, 0x03, 0x8d, 0x00, 0xff,       // BNE +3; STA $FF00
        0x68, 0x40,                         // PLA; RTI
    };
    // clang-format on
    std::copy(irq.begin(), irq.end(), k.begin() + 0x300);
    k[0x1ffe] = 0x00;
    k[0x1fff] = 0xe3;
    return k;
}

// The drive's DOS stand-in: VIA2 timer 1 free-running and VIA1 timer 2 one-shot, both
// interrupting; the handler acknowledges them by reading their low bytes and counts.
bytes_t peek_dos() {
    bytes_t rom = drive_testenv_idle_dos(0x4000);
    // clang-format off
    const bytes_t reset = {
        0x78, 0xa2, 0xff, 0x9a,             // SEI; LDX #$FF; TXS
        0xa9, 0x40, 0x8d, 0x0b, 0x1c,       // VIA2 ACR: timer 1 free-running
        0xa9, 0x00, 0x8d, 0x04, 0x1c,       // latch $1000
        0xa9, 0x10, 0x8d, 0x05, 0x1c,       //
        0xa9, 0xc0, 0x8d, 0x0e, 0x1c,       // VIA2 IER: timer 1
        0xa9, 0xff, 0x8d, 0x08, 0x18,       // VIA1 timer 2: $FFFF
        0x8d, 0x09, 0x18,                   //
        0xa9, 0xa0, 0x8d, 0x0e, 0x18,       // VIA1 IER: timer 2
        0x58,                               // CLI
        0x4c, 0x00, 0x00,                   // idle: JMP idle
    };
    // clang-format on
    bytes_t code = reset;
    idle_at_end(code, 0xc000);
    std::copy(code.begin(), code.end(), rom.begin());
    // clang-format off
    const bytes_t irq = {
        0x48,                               // PHA
        0xad, 0x0d, 0x1c, 0x29, 0x40,       // LDA $1C0D; AND #$40
        0xf0, 0x06, 0xad, 0x04, 0x1c,       // BEQ +6; LDA $1C04
        0xee, 0x00, 0x03,                   // INC $0300
        0xad, 0x0d, 0x18, 0x29, 0x20,       // LDA $180D; AND #$20
        0xf0, 0x0b, 0xad, 0x08, 0x18,       // BEQ +11; LDA $1808
        0xee, 0x01, 0x03,                   // INC $0301
        0xa9, 0x80, 0x8d, 0x09, 0x18,       // LDA #$80; STA $1809
        0x68, 0x40,                         // PLA; RTI
    };
    // clang-format on
    std::copy(irq.begin(), irq.end(), rom.begin() + 0x100);
    return rom;
}

machine_testenv_dir_t *env_dir = nullptr;

struct peek_env_s : ::testing::Environment {
    void SetUp() override {
        env_dir = new machine_testenv_dir_t();
        env_dir->write_system_files(peek_kernal());
        env_dir->write("dos1541", peek_dos());
        ASSERT_EQ(machine_testenv_start(env_dir->path, {"-truedrive", "-reu"}), 0);
        resources_set_value("WarpMode", 1);
    }
    void TearDown() override {
        machine_testenv_shutdown();
        delete env_dir;
    }
};

::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new peek_env_s);

CLOCK frame_cycles() {
    return static_cast<CLOCK>(vicii.cycles_per_line) * static_cast<CLOCK>(vicii.screen_height);
}

uint32_t hash_bytes(const bytes_t &b) {
    return fnv1a_fold(fnv1a(b.data(), b.size()));
}

// The machine's snapshot as it stands, without ROMs and disks.
bytes_t snapshot_bytes() {
    const std::string path = env_dir->file("now.zsn");
    EXPECT_EQ(machine_write_snapshot(path.c_str(), 0, 0, 0), 0);
    bytes_t b = machine_testenv_read_file(path);
    std::remove(path.c_str());
    return b;
}

void monitor_line(const char *text) {
    std::string line = text;
    parse_and_execute_line(line.data());
}

// 200 frames from the start snapshot, each frame's snapshot hashed; `before` runs first.
std::vector<uint32_t> run_from(const std::string &start, const std::function<void()> &before,
                               CLOCK *end_clk) {
    EXPECT_EQ(machine_read_snapshot(start.c_str(), 0), 0);
    before();
    std::vector<uint32_t> hashes;
    for (int f = 0; f < 200; f++) {
        machine_testenv_run(frame_cycles());
        hashes.push_back(hash_bytes(snapshot_bytes()));
    }
    *end_clk = maincpu_clk;
    return hashes;
}

TEST(MonitorPeek, ADumpOfTheIoAreasLeavesTheRunningMachineAsItWas) {
    machine_testenv_run(50 * frame_cycles());
    ASSERT_GT(mem_ram[0x0422], 0) << "the interrupts run";
    const std::string start = env_dir->file("start.zsn");
    ASSERT_EQ(machine_write_snapshot(start.c_str(), 0, 0, 0), 0);

    CLOCK untouched_clk = 0;
    const std::vector<uint32_t> untouched = run_from(
        start, [] {}, &untouched_clk);
    CLOCK dumped_clk = 0;
    const std::vector<uint32_t> dumped = run_from(
        start,
        [] {
            monitor_line("m d000 dfff");
            monitor_line("i d000 d0ff");
            monitor_line("d dc00 dd0f");
            monitor_line("io");
            monitor_line("m 8:1800 1c0f");
        },
        &dumped_clk);
    EXPECT_GT(drive_context[0]->cpud->drive_ram[0x0300], 0) << "the drive's timer 1 interrupts";
    ASSERT_EQ(untouched.size(), dumped.size());
    for (size_t f = 0; f < untouched.size(); f++) {
        ASSERT_EQ(untouched[f], dumped[f]) << "frame " << f;
    }
    EXPECT_EQ(untouched_clk, dumped_clk);
    std::remove(start.c_str());
}

// A peek and then a read of one register at the same clock: the same value, and the
// peek left the machine's snapshot as it was.
struct peek_case_s {
    const char *chip;
    MEMSPACE space;
    WORD first, last;
};

TEST(MonitorPeek, EachChipsPeekReturnsWhatAReadReturnsAndChangesNothing) {
    const peek_case_s cases[] = {
        {"VIC-II", e_comp_space, 0xd000, 0xd03f}, {"SID", e_comp_space, 0xd400, 0xd41f},
        {"CIA 1", e_comp_space, 0xdc00, 0xdc0f},  {"CIA 2", e_comp_space, 0xdd00, 0xdd0f},
        {"REU", e_comp_space, 0xdf00, 0xdf0f},    {"VIA1", e_disk8_space, 0x1800, 0x180f},
        {"VIA2", e_disk8_space, 0x1c00, 0x1c0f},
    };
    monitor_interface_t *main_if = maincpu_monitor_interface_get();
    monitor_interface_t *drive_if = drivecpu_monitor_interface_get(0);
    ASSERT_NE(drive_if, nullptr);
    for (int round = 0; round < 3; round++) {
        machine_testenv_run(frame_cycles() / 3 + 1234);
        for (const peek_case_s &c : cases) {
            for (unsigned int a = c.first; a <= c.last; a++) {
                SCOPED_TRACE(testing::Message()
                             << c.chip << " $" << std::hex << a << " round " << round);
                const bool drive = c.space != e_comp_space;
                monitor_interface_t *mi = drive ? drive_if : main_if;
                // A clock of its own for each pair: reads at one clock count as
                // successive cycles.
                // As the monitor finds the machine: between instructions, with the
                // alarms due by now run.
                machine_testenv_run(1);
                alarm_context_dispatch_all(maincpu_alarm_context, &maincpu_clk);
                if (drive) {
                    drivecpu_execute(drive_context[0], maincpu_clk);
                }
                const bytes_t before = snapshot_bytes();
                const BYTE peeked = mon_get_mem_val(c.space, static_cast<WORD>(a));
                const bytes_t after = snapshot_bytes();
                EXPECT_TRUE(before == after) << "the peek changed the machine";
                const BYTE read = mi->mem_bank_read(0, static_cast<WORD>(a), mi->context);
                EXPECT_EQ(peeked, read);
            }
        }
    }
}

// With side effects on the monitor's reads are the CPU's reads at the current clock:
// the running timer reads the same however often it is read there, and reading the
// interrupt register acknowledges it.
TEST(MonitorPeek, WithSideEffectsOnEveryReadIsAReadAtTheCurrentClock) {
    machine_testenv_run(frame_cycles() / 2 + 77);
    alarm_context_dispatch_all(maincpu_alarm_context, &maincpu_clk);
    const BYTE peeked = mon_get_mem_val(e_comp_space, 0xdc04);
    monitor_line("sidefx on");
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(mon_get_mem_val(e_comp_space, 0xdc04), peeked) << "read " << i;
    }
    mon_get_mem_val(e_comp_space, 0xdc0d);
    monitor_line("sidefx off");
    EXPECT_EQ(mon_get_mem_val(e_comp_space, 0xdc0d), 0x00) << "the read acknowledged";
}

} // namespace
