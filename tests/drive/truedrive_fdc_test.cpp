// End to end in one process for the 1571 and the 1581: the free Kernal and BASIC talk
// bit by bit to the test DOS built for each (acme), the 1581's on its CIA with ATN on
// FLAG at 2 MHz. LOAD and SAVE on unit 8 and on unit 9 alone, and on the 1581 256 bytes
// through a WD1770 sector of a cc1541 D81 and back.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "attach.h"
#include "drive/drive.h"
#include "kbdbuf.h"
#include "machine_testenv.h"
#include "maincpu.h"
#include "mem.h"
#include "resources.h"

namespace {

typedef std::vector<BYTE> bytes_t;

bytes_t read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return bytes_t(std::istreambuf_iterator<char>(f), {});
}

std::string sys_dir;
bool have_dos = false;

struct truedrive_fdc_env_s : ::testing::Environment {
    machine_testenv_dir_t *dir = nullptr;
    bool started = false;
    void SetUp() override {
        const bytes_t dos1571 = read_file(DRIVE_TEST_DOS1571);
        const bytes_t dos1581 = read_file(DRIVE_TEST_DOS1581);
        const std::string open = std::string(ZELM_OPEN_ROMS_DIR) + "/";
        const bytes_t kernal = read_file(open + "kernal_generic.rom");
        if (dos1571.size() != 0x8000 || dos1581.size() != 0x8000 || kernal.size() != 0x2000) {
            return; // no acme or no free ROMs: every test skips
        }
        dir = new machine_testenv_dir_t();
        dir->write("kernal", kernal);
        dir->write("basic", read_file(open + "basic_generic.rom"));
        dir->write("chargen", read_file(open + "chargen_openroms.rom"));
        dir->write("dos1541", read_file(DRIVE_TEST_DOS1541));
        dir->write("dos1571", dos1571);
        dir->write("dos1581", dos1581);
        sys_dir = dir->path;
        ASSERT_EQ(machine_testenv_start(dir->path, {"-truedrive"}), 0);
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
::testing::Environment *const truedrive_fdc_env =
    ::testing::AddGlobalTestEnvironment(new truedrive_fdc_env_s);

#define NEED_DOS()                                                                                 \
    do {                                                                                           \
        if (!have_dos) {                                                                           \
            GTEST_SKIP() << "the test DOS (acme) or the free ROMs are missing";                    \
        }                                                                                          \
    } while (0)

constexpr CLOCK second = 985248;

std::string screen_text(void) {
    std::string s;
    for (int row = 0; row < 25; row++) {
        for (int col = 0; col < 40; col++) {
            const BYTE c = mem_ram[0x0400 + 40 * row + col];
            s.push_back(c >= 1 && c <= 26       ? static_cast<char>('A' + c - 1)
                        : c >= 0x20 && c < 0x40 ? static_cast<char>(c)
                                                : '.');
        }
        s.push_back('\n');
    }
    return s;
}

// Types `command` and RETURN, and runs until BASIC answers READY. below it (at most
// `seconds` of emulated time). Returns false on a time-out.
// The first call lets the machine start up to BASIC's prompt.
void machine_ready(void) {
    static bool booted = false;
    if (!booted) {
        machine_testenv_run(3 * second);
        booted = true;
    }
}

bool type_and_wait(const std::string &command, int seconds = 20) {
    machine_ready();
    // A clear screen, so that the answer is the only READY. below the command.
    std::memset(mem_ram + 0x0400, 0x20, 1000);
    kbdbuf_feed((command + "\r").c_str());
    for (CLOCK run = 0; run < static_cast<CLOCK>(seconds) * second; run += second / 10) {
        machine_testenv_run(second / 10);
        const std::string text = screen_text();
        const size_t at = text.find(command);
        if (kbdbuf_is_empty() && at != std::string::npos &&
            text.find("READY.", at + command.size()) != std::string::npos) {
            return true;
        }
    }
    return false;
}

drive_context_t *unit(unsigned int u) {
    return drive_context[u - 8];
}

// Unit 8 and unit 9 as drives of the given types (0 for none), idle method 0.
void use_units(unsigned int type8, unsigned int type9) {
    resources_set_value("Drive9Type", static_cast<resource_value_t>(type9));
    resources_set_value("Drive8Type", static_cast<resource_value_t>(type8));
    resources_set_value("Drive8IdleMethod", 0);
    resources_set_value("Drive9IdleMethod", 0);
}

// The test DOS's built-in program: 10 REM ZELM TEST DOS / 20 REM LOADED FROM THE TRUE
// DRIVE, loading at $0801.
bytes_t builtin_program(void) {
    bytes_t p;
    auto line = [&p](unsigned int number, const std::string &text) {
        const unsigned int next = 0x0801 + static_cast<unsigned int>(p.size()) + 5 +
                                  static_cast<unsigned int>(text.size()) + 1;
        p.push_back(static_cast<BYTE>(next & 0xff));
        p.push_back(static_cast<BYTE>(next >> 8));
        p.push_back(static_cast<BYTE>(number));
        p.push_back(0);
        p.push_back(0x8f);
        p.insert(p.end(), text.begin(), text.end());
        p.push_back(0);
    };
    line(10, " ZELM TEST DOS");
    line(20, " LOADED FROM THE TRUE DRIVE");
    p.push_back(0);
    p.push_back(0);
    return p;
}

// Drive RAM of the test DOS: the last name at $0200 (length $16), the kept file's name at
// $0280 (length $18), the kept file at $0300 (length $19/$1A).
std::string drive_name(drive_context_t *drv, unsigned int at, unsigned int len_at) {
    const BYTE *ram = drv->cpud->drive_ram;
    return std::string(reinterpret_cast<const char *>(ram + at), ram[len_at]);
}

bytes_t kept_file(drive_context_t *drv) {
    const BYTE *ram = drv->cpud->drive_ram;
    const unsigned int len = ram[0x19] | (ram[0x1a] << 8);
    return bytes_t(ram + 0x300, ram + 0x300 + std::min(len, 0x500U));
}

// Puts `program` (without load address) at $0801 as BASIC's program.
void set_basic_program(const bytes_t &program) {
    machine_ready();
    std::memcpy(mem_ram + 0x0801, program.data(), program.size());
    const unsigned int end = 0x0801 + static_cast<unsigned int>(program.size());
    mem_ram[0x2b] = 0x01;
    mem_ram[0x2c] = 0x08;
    mem_ram[0x2d] = static_cast<BYTE>(end & 0xff);
    mem_ram[0x2e] = static_cast<BYTE>(end >> 8);
}

void load_and_save_on(unsigned int u) {
    drive_context_t *drv = unit(u);
    const std::string n = std::to_string(u);
    std::memset(mem_ram + 0x0801, 0xaa, 0x100);
    ASSERT_TRUE(type_and_wait("LOAD\"*\"," + n)) << screen_text();
    const bytes_t expect = builtin_program();
    EXPECT_EQ(bytes_t(mem_ram + 0x0801, mem_ram + 0x0801 + expect.size()), expect) << screen_text();
    EXPECT_EQ(drive_name(drv, 0x200, 0x16), "*");

    // The loaded program saved back under another name is what the drive keeps.
    ASSERT_TRUE(type_and_wait("SAVE\"X\"," + n)) << screen_text();
    bytes_t with_address(expect.size() + 2);
    with_address[0] = 0x01;
    with_address[1] = 0x08;
    std::copy(expect.begin(), expect.end(), with_address.begin() + 2);
    EXPECT_EQ(kept_file(drv), with_address);
    EXPECT_EQ(drive_name(drv, 0x280, 0x18), "X");

    // And the drive serves it back by that name.
    std::memset(mem_ram + 0x0801, 0, 0x100);
    ASSERT_TRUE(type_and_wait("LOAD\"X\"," + n)) << screen_text();
    EXPECT_EQ(bytes_t(mem_ram + 0x0801, mem_ram + 0x0801 + expect.size()), expect);
}

TEST(TrueDriveFdc, LoadAndSaveOnA1571AndA1581) {
    NEED_DOS();
    for (unsigned int type : {DRIVE_TYPE_1581, DRIVE_TYPE_1571}) {
        SCOPED_TRACE(type);
        use_units(type, DRIVE_TYPE_NONE);
        load_and_save_on(8);
    }
}

// Unit 9 alone on the bus; the DOS takes its unit number from the jumpers (VIA1 port B
// on the 1571, CIA port A on the 1581).
TEST(TrueDriveFdc, LoadAndSaveOnUnit9Alone) {
    NEED_DOS();
    for (unsigned int type : {DRIVE_TYPE_1571, DRIVE_TYPE_1581}) {
        SCOPED_TRACE(type);
        use_units(DRIVE_TYPE_NONE, type);
        load_and_save_on(9);
        EXPECT_EQ(unit(9)->cpud->drive_ram[0x10], 9);
    }
    use_units(DRIVE_TYPE_1571, DRIVE_TYPE_NONE);
}

// SAVE"G" on a 1581: the DOS writes the 256 bytes into physical sector 1 of track 0
// (the D81's blocks 1/0 and 1/1) through the WD1770 and reads them back; LOAD"G" returns
// them, and the file holds them after the detach.
TEST(TrueDriveFdc, A1581WritesASectorOfACc1541D81) {
    NEED_DOS();
    if (std::string(CC1541_PROGRAM).empty()) {
        GTEST_SKIP() << "cc1541 not installed";
    }
    use_units(DRIVE_TYPE_1581, DRIVE_TYPE_NONE);
    const std::string d81 = sys_dir + "/fdc.d81";
    const std::string cmd =
        std::string(CC1541_PROGRAM) + " -q -n FDCTEST " + d81 + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_EQ(file_system_attach_disk(8, d81.c_str()), 0);
    bytes_t data = {0xfd, 0x08, 10, 0, 0x8f};
    for (unsigned int i = 0; i < 246; i++) {
        data.push_back(static_cast<BYTE>(0x20 + (i * 37) % 0x5e));
    }
    data.insert(data.end(), {0, 0, 0});
    ASSERT_EQ(data.size(), 254U);
    set_basic_program(data);
    ASSERT_TRUE(type_and_wait("SAVE\"G\",8", 30)) << screen_text();
    bytes_t sent(data.size() + 2);
    sent[0] = 0x01;
    sent[1] = 0x08;
    std::copy(data.begin(), data.end(), sent.begin() + 2);
    EXPECT_EQ(kept_file(unit(8)), sent);

    std::memset(mem_ram + 0x0801, 0, 0x100);
    ASSERT_TRUE(type_and_wait("LOAD\"G\",8")) << screen_text();
    EXPECT_EQ(bytes_t(mem_ram + 0x0801, mem_ram + 0x0801 + data.size()), data);

    file_system_detach_disk(8);
    const bytes_t image = read_file(d81);
    ASSERT_EQ(image.size(), 819200U);
    EXPECT_EQ(bytes_t(image.begin(), image.begin() + 256), sent);
    EXPECT_EQ(bytes_t(image.begin() + 256, image.begin() + 512), bytes_t(256, 0x55));
}

} // namespace
