// End to end in one process: the free Kernal and BASIC talk to a true 1541 running the
// test DOS (assembled with acme) bit by bit over the IEC lines. LOAD and SAVE on unit 8
// and on unit 9 alone, 256 bytes through the GCR track and back, and random traffic on
// CIA 2 port A, on ATN and on the cable against the DOS.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "attach.h"
#include "c64/c64cia.h"
#include "core/viacore.h"
#include "drive/drive.h"
#include "iecbus/iecbus.h"
#include "kbdbuf.h"
#include "maincpu.h"
#include "mem.h"
#include "resources.h"
#include "truedrive_testenv.h"

namespace {

using namespace truedrive_testenv;

::testing::Environment *const truedrive_env = ::testing::AddGlobalTestEnvironment(
    new truedrive_testenv_s({{"dos1541", DRIVE_TEST_DOS1541, 0x4000}}));

void use_units(bool unit8, bool unit9) {
    resources_set_value("Drive8Type", unit8 ? DRIVE_TYPE_1541 : DRIVE_TYPE_NONE);
    resources_set_value("Drive9Type", unit9 ? DRIVE_TYPE_1541 : DRIVE_TYPE_NONE);
}

TEST(TrueDrive, LoadAndSaveOnUnit8) {
    NEED_DOS();
    use_units(true, false);
    load_and_save_on(8);
}

// Unit 9 alone on the bus; the DOS takes its unit number from the jumpers.
TEST(TrueDrive, LoadAndSaveOnUnit9Alone) {
    NEED_DOS();
    use_units(false, true);
    load_and_save_on(9);
    EXPECT_EQ(unit(9)->cpud->drive_ram[0x10], 9);
    use_units(true, false);
}

// Under idle method 2 the DOS sleeps in its idle loop between commands.
TEST(TrueDrive, LoadUnderEachIdleMethod) {
    NEED_DOS();
    use_units(true, false);
    for (int method : {2, 1, 0}) {
        resources_set_value("Drive8IdleMethod", method);
        std::memset(mem_ram + 0x0801, 0, 0x100);
        ASSERT_TRUE(type_and_wait("LOAD\"*\",8")) << method << screen_text();
        const bytes_t expect = builtin_program();
        EXPECT_EQ(bytes_t(mem_ram + 0x0801, mem_ram + 0x0801 + expect.size()), expect) << method;
    }
}

// A unit that nothing answers: the Kernal reports it.
TEST(TrueDrive, UnitWithoutDrive) {
    NEED_DOS();
    use_units(true, false);
    ASSERT_TRUE(type_and_wait("LOAD\"*\",10")) << screen_text();
    EXPECT_NE(screen_text().find("NOT PRESENT"), std::string::npos) << screen_text();
}

// 256 bytes from the C64 (no run of ten 1 bits) written after a SYNC on track 18 of a
// G64, read back from the track and returned unchanged; the image holds them after the
// detach.
TEST(TrueDrive, GcrBytesOverTheBus) {
    NEED_DOS();
    if (std::string(CC1541_PROGRAM).empty()) {
        GTEST_SKIP() << "cc1541 not installed";
    }
    use_units(true, false);
    const std::string d64 = sys_dir + "/gcr.d64";
    const std::string g64 = sys_dir + "/gcr.g64";
    const std::string cmd = std::string(CC1541_PROGRAM) + " -q -n GCRTEST -i 18 -g " + g64 + " " +
                            d64 + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_EQ(file_system_attach_disk(8, g64.c_str()), 0);
    // One BASIC line, 10 REM and 246 bytes of text, so that BASIC saves all 254 bytes;
    // every byte but the link's $FD has bit 7 clear.
    bytes_t data = {0xfd, 0x08, 10, 0, 0x8f};
    for (unsigned int i = 0; i < 246; i++) {
        data.push_back(static_cast<BYTE>(0x20 + (i * 37) % 0x3e));
    }
    data.insert(data.end(), {0, 0, 0});
    ASSERT_EQ(data.size(), 254U);
    bytes_t sent;
    ASSERT_NO_FATAL_FAILURE(save_and_load_back(data, &sent));

    file_system_detach_disk(8);
    const bytes_t image = machine_testenv_read_file(g64);
    // Track 18 is the 35th entry (half-track 34) of the G64's offset table.
    ASSERT_GE(image.size(), 12U + 35 * 4);
    const size_t entry = 12 + 34 * 4;
    const size_t offset = image[entry] | (image[entry + 1] << 8) | (image[entry + 2] << 16) |
                          (static_cast<size_t>(image[entry + 3]) << 24);
    ASSERT_LT(offset + 2, image.size());
    const size_t size = image[offset] | (image[offset + 1] << 8);
    ASSERT_LE(offset + 2 + size, image.size());
    bytes_t marked = {0xff, 0x6b};
    marked.insert(marked.end(), sent.begin(), sent.end());
    const auto track = image.begin() + static_cast<long>(offset) + 2;
    EXPECT_NE(std::search(track, track + static_cast<long>(size), marked.begin(), marked.end()),
              track + static_cast<long>(size));
}

// A mixed bus: the true 1541 on unit 8 and the bit-level IEC device on unit 9 (the
// virtual drive on a cc1541 D64). Each loads while the other sits on the bus.
TEST(TrueDrive, MixedBusWithAnIecDevice) {
    NEED_DOS();
    if (std::string(CC1541_PROGRAM).empty()) {
        GTEST_SKIP() << "cc1541 not installed";
    }
    use_units(true, false);
    // 10 REM, then bytes of every value behind the program's end (BASIC relinks the
    // lines after a LOAD, so the file must start as a program).
    bytes_t file = {0x01, 0x08, 0x07, 0x08, 10, 0, 0x8f, 0, 0, 0};
    for (int i = 0; i < 600; i++) {
        file.push_back(static_cast<BYTE>(i * 7 + 3));
    }
    const std::string prg = sys_dir + "/mixed.prg";
    {
        std::ofstream f(prg, std::ios::binary);
        f.write(reinterpret_cast<const char *>(file.data()),
                static_cast<std::streamsize>(file.size()));
    }
    const std::string d64 = sys_dir + "/mixed.d64";
    const std::string cmd = std::string(CC1541_PROGRAM) + " -q -n mixed -i 99 -f data -w " + prg +
                            " " + d64 + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_EQ(resources_set_value("IECDevice9", 1), 0);
    EXPECT_EQ(iecbus_configuration_get(), 3);
    ASSERT_EQ(file_system_attach_disk(9, d64.c_str()), 0);
    for (int round = 0; round < 2; round++) {
        std::memset(mem_ram + 0x0801, 0, 0x300);
        ASSERT_TRUE(type_and_wait("LOAD\"DATA\",9")) << screen_text();
        EXPECT_EQ(bytes_t(mem_ram + 0x0801, mem_ram + 0x0801 + file.size() - 2),
                  bytes_t(file.begin() + 2, file.end()));
        std::memset(mem_ram + 0x0801, 0, 0x300);
        ASSERT_TRUE(type_and_wait("LOAD\"*\",8")) << screen_text();
        const bytes_t expect = builtin_program();
        EXPECT_EQ(bytes_t(mem_ram + 0x0801, mem_ram + 0x0801 + expect.size()), expect);
    }
    file_system_detach_disk(9);
    resources_set_value("IECDevice9", 0);
    EXPECT_EQ(iecbus_configuration_get(), 1);
}

// Random C64 port A writes (ATN, CLK, DATA in any order), ATN sequences and cable bytes
// against the DOS: nothing outside the drive's memory is touched, and the DOS still
// loads afterwards.
TEST(TrueDrive, RandomTrafficOnTheLines) {
    NEED_DOS();
    use_units(true, false);
    resources_set_value("Drive8ParallelCable", 1);
    std::mt19937 rng(1541);
    cia2_store(0xdd02, 0x3f);
    for (int i = 0; i < 60000; i++) {
        maincpu_clk += 1 + rng() % 400;
        const unsigned int what = rng() % 8;
        if (what < 5) {
            cia2_store(0xdd00, static_cast<BYTE>((rng() & 0x38) | 0x03));
        } else if (what == 5) {
            // ATN, then a byte-sized burst of CLK and DATA changes, then ATN off.
            cia2_store(0xdd00, 0x0b);
            for (int b = 0; b < 16; b++) {
                maincpu_clk += 20 + rng() % 80;
                cia2_store(0xdd00, static_cast<BYTE>(0x0b | (rng() & 0x30)));
            }
            maincpu_clk += 100;
            cia2_store(0xdd00, 0x03);
        } else if (what == 6) {
            cia2_store(0xdd03, static_cast<BYTE>(rng()));
            cia2_store(0xdd01, static_cast<BYTE>(rng()));
        } else {
            cia2_read(0xdd01);
            cia2_read(0xdd00);
        }
    }
    cia2_store(0xdd00, 0x03);
    cia2_store(0xdd03, 0x00);
    resources_set_value("Drive8ParallelCable", 0);
    // Whatever state the DOS was left in, a drive reset brings it back.
    drivecpu_trigger_reset(0);
    machine_testenv_run(second / 2);
    std::memset(mem_ram + 0x0801, 0, 0x100);
    ASSERT_TRUE(type_and_wait("LOAD\"*\",8")) << screen_text();
    const bytes_t expect = builtin_program();
    EXPECT_EQ(bytes_t(mem_ram + 0x0801, mem_ram + 0x0801 + expect.size()), expect);
}

} // namespace
