// The whole machine with true drives running the test DOS (assembled with acme) under the
// free Kernal and BASIC, for end-to-end tests: the program's environment, typing at
// BASIC's prompt, the text screen, and the DOS's built-in program and kept file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "drive/drive.h"
#include "kbdbuf.h"
#include "machine_testenv.h"
#include "mem.h"
#include "resources.h"

namespace truedrive_testenv {

typedef std::vector<BYTE> bytes_t;

// The directory of the system files (free for a test's own files), and whether the
// machine started with the test DOS.
inline std::string sys_dir;
inline bool have_dos = false;

// A drive ROM the machine loads: its system file name, where the build put it and the
// size it must have (0: any; a missing one of a given size makes every test skip).
struct truedrive_testenv_rom_s {
    const char *name;
    const char *path;
    size_t size;
};

// Starts the machine with "-truedrive" and `roms` beside the free Kernal, BASIC and
// character set, once for the test program; in warp mode, as a test needs no real time.
struct truedrive_testenv_s : ::testing::Environment {
    std::vector<truedrive_testenv_rom_s> roms;
    machine_testenv_dir_t *dir = nullptr;
    bool started = false;
    explicit truedrive_testenv_s(std::vector<truedrive_testenv_rom_s> r) : roms(std::move(r)) {}
    void SetUp() override {
        const std::string open = std::string(ZELM_OPEN_ROMS_DIR) + "/";
        const bytes_t kernal = machine_testenv_read_file(open + "kernal_generic.rom");
        std::vector<bytes_t> images;
        for (const truedrive_testenv_rom_s &rom : roms) {
            images.push_back(machine_testenv_read_file(rom.path));
            if (rom.size != 0 && images.back().size() != rom.size) {
                return; // no acme: every test skips
            }
        }
        if (kernal.size() != 0x2000) {
            return; // no free ROMs: every test skips
        }
        dir = new machine_testenv_dir_t();
        dir->write("kernal", kernal);
        dir->write("basic", machine_testenv_read_file(open + "basic_generic.rom"));
        dir->write("chargen", machine_testenv_read_file(open + "chargen_openroms.rom"));
        for (size_t i = 0; i < roms.size(); i++) {
            dir->write(roms[i].name, images[i]);
        }
        sys_dir = dir->path;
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

#define NEED_DOS()                                                                                 \
    do {                                                                                           \
        if (!truedrive_testenv::have_dos) {                                                        \
            GTEST_SKIP() << "the test DOS (acme) or the free ROMs are missing";                    \
        }                                                                                          \
    } while (0)

constexpr CLOCK second = 985248;

inline std::string screen_text(void) {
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

// The first call lets the machine start up to BASIC's prompt.
inline void machine_ready(void) {
    static bool booted = false;
    if (!booted) {
        machine_testenv_run(3 * second);
        booted = true;
    }
}

// Types `command` and RETURN, and runs until BASIC answers READY. below it (at most
// `seconds` of emulated time). Returns false on a time-out.
inline bool type_and_wait(const std::string &command, int seconds = 20) {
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

inline drive_context_t *unit(unsigned int u) {
    return drive_context[u - 8];
}

// The test DOS's built-in program: 10 REM ZELM TEST DOS / 20 REM LOADED FROM THE TRUE
// DRIVE, loading at $0801.
inline bytes_t builtin_program(void) {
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
inline std::string drive_name(drive_context_t *drv, unsigned int at, unsigned int len_at) {
    const BYTE *ram = drv->cpud->drive_ram;
    return std::string(reinterpret_cast<const char *>(ram + at), ram[len_at]);
}

inline bytes_t kept_file(drive_context_t *drv) {
    const BYTE *ram = drv->cpud->drive_ram;
    const unsigned int len = ram[0x19] | (ram[0x1a] << 8);
    return bytes_t(ram + 0x300, ram + 0x300 + std::min(len, 0x500U));
}

// Puts `program` (without load address) at $0801 as BASIC's program.
inline void set_basic_program(const bytes_t &program) {
    machine_ready();
    std::memcpy(mem_ram + 0x0801, program.data(), program.size());
    const unsigned int end = 0x0801 + static_cast<unsigned int>(program.size());
    mem_ram[0x2b] = 0x01;
    mem_ram[0x2c] = 0x08;
    mem_ram[0x2d] = static_cast<BYTE>(end & 0xff);
    mem_ram[0x2e] = static_cast<BYTE>(end >> 8);
}

// LOAD"*" on unit `u` gives the built-in program, SAVE"X" makes it the drive's kept file
// and LOAD"X" serves it back.
inline void load_and_save_on(unsigned int u) {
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

// `data` (a BASIC program without load address) saved as "G" on unit 8, where the drive
// keeps it with its load address (`*sent`), and loaded back unchanged. Call it inside
// ASSERT_NO_FATAL_FAILURE().
inline void save_and_load_back(const bytes_t &data, bytes_t *sent) {
    set_basic_program(data);
    ASSERT_TRUE(type_and_wait("SAVE\"G\",8", 30)) << screen_text();
    sent->assign(data.size() + 2, 0);
    (*sent)[0] = 0x01;
    (*sent)[1] = 0x08;
    std::copy(data.begin(), data.end(), sent->begin() + 2);
    EXPECT_EQ(kept_file(unit(8)), *sent);

    std::memset(mem_ram + 0x0801, 0, 0x100);
    ASSERT_TRUE(type_and_wait("LOAD\"G\",8")) << screen_text();
    EXPECT_EQ(bytes_t(mem_ram + 0x0801, mem_ram + 0x0801 + data.size()), data);
}

} // namespace truedrive_testenv
