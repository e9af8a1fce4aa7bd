// Whole-machine snapshots of the started machine: module order, round trip, a writer
// that fails, and snapshots that are refused on reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "c64/c64memrom.h"
#include "interrupt.h"
#include "machine.h"
#include "machine_suite.h"
#include "machine_testenv.h"
#include "maincpu.h"
#include "mem.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "snapshot.h"

namespace {

// At the reset vector: LDA #$5A; STA $0400; loop: INC $0401; JMP loop.
std::vector<BYTE> test_kernal() {
    return machine_testenv_kernal_running(
        {0xa9, 0x5a, 0x8d, 0x00, 0x04, 0xee, 0x01, 0x04, 0x4c, 0x05, 0xe0});
}

class MachineSnapshot : public machine_testenv_suite {
  protected:
    static void SetUpTestSuite() { start_machine(test_kernal(), {}, 5000); }

    static bool exists(const std::string &path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }
    static bool reset_pending() { return (maincpu_int_status->global_pending_int & IK_RESET) != 0; }

    static std::vector<std::string> module_names(const std::string &path) {
        std::vector<std::string> names;
        for (const auto &m : machine_testenv_snapshot_modules(path)) {
            names.push_back(m.name);
        }
        return names;
    }
};

TEST_F(MachineSnapshot, ModulesAreWrittenInMachineOrder) {
    std::string path = dir->file("order.zsn");
    ASSERT_EQ(machine_write_snapshot(path.c_str(), 1, 0, 0), 0);
    std::vector<std::string> names = module_names(path);
    std::string all;
    for (const auto &n : names) {
        all += n + " ";
    }
    // Main CPU, memory and ROMs, CIA 1, CIA 2, the SID (with its internal state while
    // sound is open), the VIC-II, keyboard and joystick; no drive is enabled.
    std::vector<std::string> order = {"MAINCPU", "C64MEM", "C64ROM",   "CIA1",
                                      "CIA2",    "VIC-II", "KEYBOARD", "JOYSTICK"};
    if (std::find(names.begin(), names.end(), "SID") != names.end()) {
        order.insert(order.begin() + 5, "SID");
    }
    if (std::find(names.begin(), names.end(), "SIDEXTENDED") != names.end()) {
        order.insert(order.begin() + 6, "SIDEXTENDED");
    }
    EXPECT_EQ(names, order) << all;

    std::string noroms = dir->file("noroms.zsn");
    ASSERT_EQ(machine_write_snapshot(noroms.c_str(), 0, 0, 0), 0);
    std::vector<std::string> plain = module_names(noroms);
    EXPECT_EQ(std::find(plain.begin(), plain.end(), "C64ROM"), plain.end());
    EXPECT_EQ(plain.size() + 1, names.size());
}

TEST_F(MachineSnapshot, RoundTripRestoresMemory) {
    std::string path = dir->file("trip.zsn");
    mem_ram[0x2000] = 0x42;
    ASSERT_EQ(machine_write_snapshot(path.c_str(), 0, 0, 0), 0);
    mem_ram[0x2000] = 0x00;
    mem_ram[0x0400] = 0x00;
    ASSERT_EQ(machine_read_snapshot(path.c_str(), 0), 0);
    EXPECT_EQ(mem_ram[0x2000], 0x42);
    EXPECT_EQ(mem_ram[0x0400], 0x5a);
    EXPECT_FALSE(reset_pending());
    // The machine runs on from the restored state.
    BYTE counter = mem_ram[0x0401];
    machine_testenv_run(500);
    EXPECT_NE(mem_ram[0x0401], counter);
}

// A snapshot read between runs (no trap around it) hands its registers to the CPU that
// runs next, not only to the exported copy: the machine goes on where the snapshot was.
TEST_F(MachineSnapshot, ReadBetweenRunsGivesTheRunningCpuItsRegisters) {
    // Elsewhere, in RAM the snapshot holds too: LDA #$11 / STA $0402 / JMP *.
    const BYTE away[] = {0xa9, 0x11, 0x8d, 0x02, 0x04, 0x4c, 0x05, 0xc0};
    std::memcpy(mem_ram + 0xc000, away, sizeof(away));
    std::string path = dir->file("regs.zsn");
    ASSERT_EQ(machine_write_snapshot(path.c_str(), 0, 0, 0), 0);
    // The Kernal's loop sent there.
    c64memrom_kernal64_trap_rom[0x09] = 0x00;
    c64memrom_kernal64_trap_rom[0x0a] = 0xc0;
    machine_testenv_run(500);
    c64memrom_kernal64_trap_rom[0x09] = 0x05;
    c64memrom_kernal64_trap_rom[0x0a] = 0xe0;
    ASSERT_EQ(mem_ram[0x0402], 0x11);

    ASSERT_EQ(machine_read_snapshot(path.c_str(), 0), 0);
    const BYTE counter = mem_ram[0x0401];
    machine_testenv_run(500);
    EXPECT_NE(mem_ram[0x0401], counter);
    EXPECT_GE(maincpu_regs.pc, 0xe000U);
    EXPECT_EQ(maincpu_regs.a, 0x5a);
}

TEST_F(MachineSnapshot, FailingWriterDeletesTheFile) {
    std::string path = dir->file("full.zsn");
    // A file-size limit far below one RAM image makes a module write fail part-way.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit small = old_limit;
    small.rlim_cur = 20000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = machine_write_snapshot(path.c_str(), 0, 0, 0);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(exists(path));
}

TEST_F(MachineSnapshot, WrongVersionIsRefusedWithASoftReset) {
    std::string path = dir->file("v11.zsn");
    snapshot_t *s = snapshot_create(path.c_str(), 1, 1, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_close(s);
    machine_testenv_run(100);
    mem_ram[0x3000] = 0x5b;
    sched_logcapture_t log;
    EXPECT_EQ(machine_read_snapshot(path.c_str(), 0), -1);
    EXPECT_TRUE(log.contains("Snapshot version (1.1) not valid: expecting 1.0.")) << log.text();
    EXPECT_TRUE(reset_pending());
    EXPECT_EQ(mem_ram[0x3000], 0x5b); // soft: RAM is kept
    machine_testenv_run(500);
    EXPECT_FALSE(reset_pending());
}

TEST_F(MachineSnapshot, TruncatedSnapshotLeavesTheMachineAsItWas) {
    std::string good = dir->file("good.zsn");
    ASSERT_EQ(machine_write_snapshot(good.c_str(), 0, 0, 0), 0);
    FILE *in = std::fopen(good.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::vector<BYTE> bytes(40000);
    size_t n = std::fread(bytes.data(), 1, bytes.size(), in);
    std::fclose(in);
    ASSERT_EQ(n, bytes.size());
    std::string cut = dir->file("cut.zsn");

    // Where the file ends decides what the log names; once modules were read, the
    // machine from before the load comes back.
    struct {
        size_t length;
        const char *message;
        bool rolled_back;
    } cases[] = {
        {20, "' cannot be opened.", false},                // inside the file header
        {80, "': cannot read the main CPU state.", true},  // inside "MAINCPU"
        {40000, "': cannot read the memory state.", true}, // inside "C64MEM"
    };
    for (const auto &c : cases) {
        dir->write("cut.zsn", std::vector<BYTE>(bytes.begin(), bytes.begin() + c.length));
        machine_testenv_run(100);
        mem_ram[0x3000] = 0x5b;
        mem_ram[0x2000] = 0x77;
        const CLOCK clk = maincpu_clk;
        sched_logcapture_t log;
        EXPECT_EQ(machine_read_snapshot(cut.c_str(), 0), -1) << c.length;
        EXPECT_TRUE(log.contains("Snapshot `" + cut + c.message)) << c.length << ": " << log.text();
        EXPECT_EQ(log.contains("the machine runs on as it was."), c.rolled_back) << log.text();
        EXPECT_FALSE(reset_pending()) << c.length;
        EXPECT_EQ(maincpu_clk, clk) << c.length;
        EXPECT_EQ(mem_ram[0x3000], 0x5b) << c.length;
        EXPECT_EQ(mem_ram[0x2000], 0x77) << c.length;
        const BYTE counter = mem_ram[0x0401];
        machine_testenv_run(500);
        EXPECT_EQ(mem_ram[0x0400], 0x5a) << c.length;
        EXPECT_NE(mem_ram[0x0401], counter) << c.length;
    }
}

TEST_F(MachineSnapshot, MissingFileIsAFailure) {
    sched_logcapture_t log;
    EXPECT_EQ(machine_read_snapshot(dir->file("absent.zsn").c_str(), 0), -1);
    EXPECT_TRUE(log.contains("Snapshot `" + dir->file("absent.zsn") + "' cannot be opened."))
        << log.text();
    EXPECT_EQ(machine_write_snapshot((dir->path + "/no/such/dir/x.zsn").c_str(), 0, 0, 0), -1);
}

} // namespace
