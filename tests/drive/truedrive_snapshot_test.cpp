// A snapshot taken in the middle of a LOAD from a true 1541 (the test DOS, assembled with
// acme, and the free Kernal on the IEC lines): read back, the machine and the drive
// finish the transfer with the same bytes as the run that went straight through.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drive/drive.h"
#include "interrupt.h"
#include "kbdbuf.h"
#include "machine.h"
#include "machine_testenv.h"
#include "maincpu.h"
#include "mem.h"
#include "resources.h"

namespace {

typedef std::vector<BYTE> bytes_t;

machine_testenv_dir_t *dir = nullptr;
bool have_dos = false;

struct truedrive_snapshot_env_s : ::testing::Environment {
    bool started = false;
    void SetUp() override {
        const bytes_t dos = machine_testenv_read_file(DRIVE_TEST_DOS1541);
        const std::string open = std::string(ZELM_OPEN_ROMS_DIR) + "/";
        const bytes_t kernal = machine_testenv_read_file(open + "kernal_generic.rom");
        if (dos.size() != 0x4000 || kernal.size() != 0x2000) {
            return; // no acme or no free ROMs: the test skips
        }
        dir = new machine_testenv_dir_t();
        dir->write("kernal", kernal);
        dir->write("basic", machine_testenv_read_file(open + "basic_generic.rom"));
        dir->write("chargen", machine_testenv_read_file(open + "chargen_openroms.rom"));
        dir->write("dos1541", dos);
        ASSERT_EQ(machine_testenv_start(dir->path, {"-truedrive", "-warp"}), 0);
        started = true;
        have_dos = true;
    }
    void TearDown() override {
        if (started) {
            machine_testenv_shutdown();
        }
        delete dir;
    }
};
::testing::Environment *const truedrive_snapshot_env =
    ::testing::AddGlobalTestEnvironment(new truedrive_snapshot_env_s);

constexpr CLOCK second = 985248;

// The screen's last line holding text, as screen codes turned into letters.
bool screen_has(const std::string &what) {
    std::string s;
    for (int i = 0; i < 1000; i++) {
        const BYTE c = mem_ram[0x0400 + i];
        s.push_back(c >= 1 && c <= 26 ? static_cast<char>('A' + c - 1)
                    : c >= 0x20 && c < 0x40 ? static_cast<char>(c)
                                            : '.');
    }
    return s.find(what) != std::string::npos;
}

// Runs until BASIC prints READY. after the LOAD (at most 20 s); the program's bytes.
bytes_t finish_load(void) {
    for (CLOCK run = 0; run < 20 * second; run += second / 20) {
        machine_testenv_run(second / 20);
        if (kbdbuf_is_empty() && screen_has("READY.")) {
            break;
        }
    }
    EXPECT_TRUE(screen_has("READY."));
    return bytes_t(mem_ram + 0x0801, mem_ram + 0x0801 + 0x80);
}

// Reads a snapshot as the program does: from a trap between two instructions, so that
// the running CPU takes the restored registers.
int read_through_trap(const std::string &path) {
    static std::string name;
    static int result;
    name = path;
    result = 1;
    interrupt_maincpu_trigger_trap(
        [](WORD, void *) {
            result = machine_read_snapshot(name.c_str(), 0);
            // The run's stop alarm lies at the clock before the read: stop here instead.
            maincpu_mainloop_stop();
        },
        nullptr);
    for (int i = 0; i < 100 && result == 1; i++) {
        machine_testenv_run(10);
    }
    return result;
}

TEST(TrueDriveSnapshot, ALoadInterruptedByASnapshotFinishesByteExact) {
    if (!have_dos) {
        GTEST_SKIP() << "the test DOS (acme) or the free ROMs are missing";
    }
    machine_testenv_run(3 * second);
    std::memset(mem_ram + 0x0801, 0xaa, 0x80);
    std::memset(mem_ram + 0x0400, 0x20, 1000);
    kbdbuf_feed("LOAD\"*\",8\r");
    // The first bytes are in, the program's end is not: the transfer runs.
    bool inside = false;
    for (CLOCK run = 0; run < 20 * second && !inside; run += second / 500) {
        machine_testenv_run(second / 500);
        inside = mem_ram[0x0801] != 0xaa && mem_ram[0x0801 + 0x20] == 0xaa;
    }
    ASSERT_TRUE(inside);
    const std::string path = dir->file("midload.zsn");
    ASSERT_EQ(machine_write_snapshot(path.c_str(), 1, 1, 0), 0);
    const bytes_t at_snapshot(mem_ram + 0x0801, mem_ram + 0x0801 + 0x80);

    const bytes_t straight = finish_load();
    const std::string text(straight.begin(), straight.end());
    ASSERT_NE(text.find(" ZELM TEST DOS"), std::string::npos);

    // A different machine state before the read: cleared RAM and screen.
    std::memset(mem_ram + 0x0801, 0x00, 0x80);
    std::memset(mem_ram + 0x0400, 0x20, 1000);
    ASSERT_EQ(read_through_trap(path), 0);
    EXPECT_EQ(bytes_t(mem_ram + 0x0801, mem_ram + 0x0801 + 0x80), at_snapshot);
    EXPECT_FALSE(screen_has("READY."));
    EXPECT_EQ(finish_load(), straight);
}

} // namespace
