// The C64 boots ROM images a user keeps in the default system-file path under their
// usual names; skipped when there are none.
#include <gtest/gtest.h>

#include <string>

#include "archdep.h"
#include "lib.h"
#include "machine.h"
#include "resources.h"
#include "sysfile.h"
#include "vicii_bootcheck.h"

namespace {

bool user_roms_present(void) {
    resources_init(machine_name);
    sysfile_init(machine_name);
    sysfile_resources_init();
    resources_set_defaults();
    bool found = true;
    for (const char *name : {"kernal", "basic", "chargen"}) {
        char *path = nullptr;
        if (sysfile_locate(name, &path) < 0) {
            found = false;
            break;
        }
        lib_free(path);
    }
    // The boot check sets up its own registry; this one only looked.
    sysfile_shutdown();
    sysfile_resources_shutdown();
    resources_shutdown();
    archdep_shutdown();
    return found;
}

TEST(BootTest, UserRomsInTheSystemPathReachReady) {
    if (!user_roms_present()) {
        GTEST_SKIP() << "no kernal, basic and chargen images in the system-file path";
    }
    ASSERT_EQ(vicii_bootcheck_boot("$$", {}), 0);
    const int pos = vicii_bootcheck_find_ready(0x0400);
    ASSERT_GE(pos, 0) << "no READY. in screen RAM";
    EXPECT_EQ(vicii_bootcheck_glyphs(pos), "");
    vicii_bootcheck_shutdown();
}

} // namespace
