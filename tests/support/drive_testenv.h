// Set-up for tests of the true drives: a DOS stand-in that only idles, and a machine
// booted with a Kernal that idles too, true drive emulation on.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "machine_testenv.h"
#include "types.h"

// A DOS stand-in of `size` bytes (16 KB for a 1541, 32 KB for a 1571): reset at $C000
// sets the stack and enters the idle loop $EBFF: JMP $EC9B / $EC9B: JMP $EBFF; IRQ and
// NMI return at once ($C100: RTI).
inline std::vector<BYTE> drive_testenv_idle_dos(size_t size) {
    std::vector<BYTE> rom(size, 0xea);
    const size_t base = size - 0x4000;
    auto at = [&](unsigned int addr) -> BYTE & { return rom[base + (addr - 0xc000)]; };
    const BYTE reset[] = {0x78, 0xa2, 0xff, 0x9a, 0x4c, 0xff, 0xeb};
    for (size_t i = 0; i < sizeof(reset); i++) {
        at(0xc000 + static_cast<unsigned int>(i)) = reset[i];
    }
    at(0xc100) = 0x40;
    const BYTE idle[] = {0x4c, 0x9b, 0xec};
    const BYTE back[] = {0x4c, 0xff, 0xeb};
    for (unsigned int i = 0; i < 3; i++) {
        at(0xebff + i) = idle[i];
        at(0xec9b + i) = back[i];
    }
    const BYTE vectors[] = {0x00, 0xc1, 0x00, 0xc0, 0x00, 0xc1};
    for (unsigned int i = 0; i < 6; i++) {
        at(0xfffa + i) = vectors[i];
    }
    return rom;
}

// The directory of the machine's system files, free for a test's own files.
inline std::string drive_testenv_sys_dir;

// Starts the machine once for the test program on a Kernal that idles (JMP $E000), with
// "-truedrive" and the drive ROMs `roms` (system file name, image).
struct drive_testenv_machine_s : ::testing::Environment {
    std::vector<std::pair<std::string, std::vector<BYTE>>> roms;
    machine_testenv_dir_t *dir = nullptr;
    explicit drive_testenv_machine_s(std::vector<std::pair<std::string, std::vector<BYTE>>> r)
        : roms(std::move(r)) {}
    void SetUp() override {
        dir = new machine_testenv_dir_t();
        dir->write_system_files(machine_testenv_kernal_running({0x4c, 0x00, 0xe0}));
        for (const auto &rom : roms) {
            dir->write(rom.first, rom.second);
        }
        drive_testenv_sys_dir = dir->path;
        ASSERT_EQ(machine_testenv_start(dir->path, {"-truedrive"}), 0);
    }
    void TearDown() override {
        machine_testenv_shutdown();
        delete dir;
    }
};

