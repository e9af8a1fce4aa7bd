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
#include "maincpu.h"
#include "mem.h"
#include "resources.h"
#include "truedrive_testenv.h"

namespace {

using namespace truedrive_testenv;

::testing::Environment *const truedrive_fdc_env =
    ::testing::AddGlobalTestEnvironment(new truedrive_testenv_s({
        {"dos1541", DRIVE_TEST_DOS1541, 0},
        {"dos1571", DRIVE_TEST_DOS1571, 0x8000},
        {"dos1581", DRIVE_TEST_DOS1581, 0x8000},
    }));

// Unit 8 and unit 9 as drives of the given types (0 for none), idle method 0.
void use_units(unsigned int type8, unsigned int type9) {
    resources_set_value("Drive9Type", static_cast<resource_value_t>(type9));
    resources_set_value("Drive8Type", static_cast<resource_value_t>(type8));
    resources_set_value("Drive8IdleMethod", 0);
    resources_set_value("Drive9IdleMethod", 0);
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
    bytes_t sent;
    ASSERT_NO_FATAL_FAILURE(save_and_load_back(data, &sent));

    file_system_detach_disk(8);
    const bytes_t image = machine_testenv_read_file(d81);
    ASSERT_EQ(image.size(), 819200U);
    EXPECT_EQ(bytes_t(image.begin(), image.begin() + 256), sent);
    EXPECT_EQ(bytes_t(image.begin() + 256, image.begin() + 512), bytes_t(256, 0x55));
}

} // namespace
