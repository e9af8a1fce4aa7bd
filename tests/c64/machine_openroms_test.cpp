// The whole machine started with the free replacement ROMs named on the command line
// and found along the system-file path: the Kernal boots to the BASIC screen.
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "machine_testenv.h"
#include "mem.h"
#include "resources.h"

namespace {

TEST(MachineOpenRoms, BootsToTheBasicScreen) {
    const std::string open_dir = std::string(ZELM_OPEN_ROMS_DIR);
    struct stat st;
    if (stat((open_dir + "/kernal_generic.rom").c_str(), &st) != 0) {
        FAIL() << "no free replacement ROMs in " << open_dir;
    }
    ASSERT_EQ(
        machine_testenv_start(open_dir, {"-kernal", "kernal_generic.rom", "-basic",
                                         "basic_generic.rom", "-chargen", "chargen_openroms.rom"}),
        0);
    // Three seconds of PAL time, without waiting for the host clock.
    resources_set_value("WarpMode", 1);
    machine_testenv_run(3 * 985248);

    // The screen at $0400 has been cleared to blanks, with the banner text among them.
    int blanks = 0;
    int letters = 0;
    for (int i = 0; i < 1000; i++) {
        BYTE c = mem_ram[0x0400 + i];
        if (c == 0x20) {
            blanks++;
        } else if (c >= 0x01 && c <= 0x1a) {
            letters++;
        }
    }
    EXPECT_GT(blanks, 700);
    EXPECT_GT(letters, 5);
    machine_testenv_shutdown();
}

} // namespace
