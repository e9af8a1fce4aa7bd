// The C64 boots the free replacement ROMs, found along the system-file path, to the
// BASIC prompt: "READY." in screen RAM and drawn by the VIC-II into the frame buffer.
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "vicii_bootcheck.h"

namespace {

TEST(BootTest, FreeRomsReachReadyInScreenRamAndFrameBuffer) {
    const std::string dir = std::string(ZELM_OPEN_ROMS_DIR);
    for (const char *name : {"kernal_generic.rom", "basic_generic.rom", "chargen_openroms.rom"}) {
        struct stat st;
        if (stat((dir + "/" + name).c_str(), &st) != 0) {
            FAIL() << "free replacement ROM " << name << " not in " << dir;
        }
    }
    ASSERT_EQ(vicii_bootcheck_boot(dir, {"-kernal", "kernal_generic.rom", "-basic",
                                         "basic_generic.rom", "-chargen", "chargen_openroms.rom"}),
              0);
    const int pos = vicii_bootcheck_find_ready(0x0400);
    ASSERT_GE(pos, 0) << "no READY. in screen RAM";
    EXPECT_EQ(vicii_bootcheck_glyphs(pos), "");
    vicii_bootcheck_shutdown();
}

} // namespace
