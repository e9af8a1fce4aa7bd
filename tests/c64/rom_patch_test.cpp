// Patching a known Kernal into another revision, directly and through "-kernalrev".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "c64/c64-cmdline-options.h"
#include "c64/c64memrom.h"
#include "c64/c64rom.h"
#include "c64/patchrom.h"
#include "cmdline.h"
#include "machine_testenv.h"
#include "resources.h"
#include "sched_logcapture.h"

namespace {

// Every test starts from an unpatched Kernal of revision 0. Patching changes the loaded ROM itself
// and not the file, so a new mem_load() undoes it.
class RomPatch : public ::testing::Test {
  protected:
    static machine_testenv_dir_t *dir;

    static void SetUpTestSuite() {
        dir = new machine_testenv_dir_t;
        dir->write("kernal", machine_testenv_kernal(0, 50955));
        dir->write("kernal3", machine_testenv_kernal(3, 50633));
        dir->write("basic", machine_testenv_image(0x2000, 0x42, 15702));
        dir->write("chargen", std::vector<BYTE>(0x1000, 0x3c));
        machine_testenv_registry(dir->path);
        cmdline_init();
        c64_cmdline_options_init();
    }
    static void TearDownTestSuite() {
        // Shuts down in the reverse order of the set-up: the options first, then the settings,
        // then the directory.
        cmdline_shutdown();
        machine_testenv_registry_shutdown();
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        // This setting comes first because a Kernal load applies it; a revision left by the test
        // before would otherwise patch the fresh image.
        resources_set_value_string("KernalRev", "");
        resources_set_value_string("KernalName", "kernal");
        ASSERT_EQ(mem_load(), 0);
        // $FF80 holds the revision number, and 0 confirms that no patch has been applied yet.
        ASSERT_EQ(c64memrom_rom64_read(0xff80), 0);
    }

    static int count(const std::string &text, const std::string &what) {
        int n = 0;
        // The search goes on one character after each hit, so overlapping matches would count as
        // well.
        for (size_t pos = text.find(what); pos != std::string::npos;
             pos = text.find(what, pos + 1)) {
            n++;
        }
        return n;
    }
};

machine_testenv_dir_t *RomPatch::dir = nullptr;

TEST_F(RomPatch, SxOnRevision0WritesEveryRow) {
    sched_logcapture_t log;
    EXPECT_EQ(patch_rom("SX"), 0);
    const std::string text = log.text();
    EXPECT_NE(text.find("Installing ROM patch for revision #67:"), std::string::npos);
    EXPECT_NE(text.find("Patch installed."), std::string::npos);
    // Each patched row is logged with its length, and " byte" matches both "(1 byte)" and "(54
    // bytes)", so the count is the number of rows.
    EXPECT_EQ(count(text, " byte"), 19) << text;
    EXPECT_NE(text.find("E477 (54 bytes)"), std::string::npos);
    EXPECT_NE(text.find("FF80 (1 byte)"), std::string::npos);
    // $43 is 67, the revision that the name SX stands for.
    EXPECT_EQ(c64memrom_rom64_read(0xff80), 0x43);

    // Samples from the patched areas, each checked through the same read function as the revision
    // byte.
    struct {
        WORD addr;
        BYTE value;
    } bytes[] = {{0xe42d, 0x20}, {0xe535, 0x06}, {0xe5ef, 0x0f}, {0xe5f4, 0xd7}, {0xe5f5, 0xf0},
                 {0xe622, 0x91}, {0xecd9, 0x03}, {0xecda, 0x01}, {0xece6, 0x07}, {0xef94, 0x4c},
                 {0xef96, 0xe4}, {0xf0d8, 'L'},  {0xf0e6, 0x0d}, {0xf387, 0x08}, {0xf4b7, 0xf7},
                 {0xf5f9, 0xf7}, {0xf81f, 0x2f}, {0xfff8, 0x42}};
    for (const auto &b : bytes) {
        EXPECT_EQ(c64memrom_rom64_read(b.addr), b.value) << std::hex << b.addr;
    }
}

TEST_F(RomPatch, RevisionNumbersSelectTheirColumn) {
    // $FF80 holds the number itself: 67 is $43 and 100 is $64. "4064" gives the same bytes as
    // "100", and "sx" the same as "67", so the name works in lower case as well as in the upper
    // case used above.
    struct {
        const char *revision;
        BYTE ff80;
        BYTE e535;
        BYTE f81f;
    } cases[] = {{"3", 0x03, 0x0e, 0x2f},
                 {"67", 0x43, 0x06, 0x2f},
                 {"100", 0x64, 0x01, 0x2b},
                 {"4064", 0x64, 0x01, 0x2b},
                 {"sx", 0x43, 0x06, 0x2f}};
    for (const auto &c : cases) {
        // Reloads revision 0 so that each row patches the same starting image and not the result
        // of the row before.
        ASSERT_EQ(mem_load(), 0);
        EXPECT_EQ(patch_rom(c.revision), 0) << c.revision;
        EXPECT_EQ(c64memrom_rom64_read(0xff80), c.ff80) << c.revision;
        EXPECT_EQ(c64memrom_rom64_read(0xe535), c.e535) << c.revision;
        EXPECT_EQ(c64memrom_rom64_read(0xf81f), c.f81f) << c.revision;
    }
}

TEST_F(RomPatch, RefusalsAndNoOps) {
    // SetUp() has already done a full load, so this change of name loads the revision 3 image at
    // once.
    resources_set_value_string("KernalName", "kernal3");
    const std::vector<BYTE> before(c64memrom_kernal64_rom,
                                   c64memrom_kernal64_rom + C64_KERNAL_ROM_SIZE);
    // Asking for the present revision is a success with nothing to do. "5" is a number without a
    // patch, while "3a" and "-1" are refused as not being plain numbers. A null pointer is
    // accepted and does nothing.
    struct {
        const char *revision;
        int result;
        const char *message;
    } cases[] = {
        {"3", 0, "ROM not patched: Already revision #3."},
        {"5", -1, "Cannot patch ROM to revision #5."},
        {"3a", -1, "Invalid ROM revision `3a'."},
        {"-1", -1, "Invalid ROM revision `-1'."},
        {"", 0, nullptr},
        {nullptr, 0, nullptr},
    };
    for (const auto &c : cases) {
        sched_logcapture_t log;
        // A null pointer must not be streamed as a string, hence the substitute text.
        EXPECT_EQ(patch_rom(c.revision), c.result) << (c.revision ? c.revision : "(null)");
        if (c.message != nullptr) {
            EXPECT_TRUE(log.contains(c.message)) << log.text();
        }
        EXPECT_FALSE(log.contains("Installing"));
        // Compared after each row, since the calls that return 0 must not change a byte either.
        EXPECT_EQ(
            std::vector<BYTE>(c64memrom_kernal64_rom, c64memrom_kernal64_rom + C64_KERNAL_ROM_SIZE),
            before);
    }
}

// The revision option applies at the next Kernal load and reaches the bytes the CPU
// executes, not only those data reads see.
TEST_F(RomPatch, KernalrevOptionPatchesTheExecutionCopy) {
    // The parser takes an array of writable char pointers, so the arguments are local arrays and
    // not literals. The null pointer ends the list and is not counted in argc.
    char arg0[] = "zelm";
    char arg1[] = "-kernalrev";
    char arg2[] = "sx";
    char *argv[] = {arg0, arg1, arg2, nullptr};
    int argc = 3;
    ASSERT_EQ(cmdline_parse(&argc, argv), 0);
    const char *rev = nullptr;
    resources_get_value("KernalRev", &rev);
    EXPECT_STREQ(rev, "sx");

    // The option has only stored the setting so far; it is this load that patches.
    ASSERT_EQ(mem_load(), 0);
    EXPECT_EQ(c64memrom_kernal64_rom[0x1f80], 0x43);
    // Offset $1F80 is $FF80 - $E000. The patch has to be in this copy as well, not only in the one
    // checked before it.
    EXPECT_EQ(c64memrom_kernal64_trap_rom[0x1f80], 0x43);
    EXPECT_EQ(
        0, std::memcmp(c64memrom_kernal64_trap_rom, c64memrom_kernal64_rom, C64_KERNAL_ROM_SIZE));
}

TEST_F(RomPatch, BadRevisionLeavesTheKernalLoadedUnpatched) {
    resources_set_value_string("KernalRev", "7");
    sched_logcapture_t log;
    // A revision that cannot be patched is reported, but the load itself counts as a success and
    // leaves the plain revision 0 image.
    EXPECT_EQ(mem_load(), 0);
    EXPECT_TRUE(log.contains("Cannot patch ROM to revision #7."));
    EXPECT_EQ(c64memrom_rom64_read(0xff80), 0);
    EXPECT_EQ(
        std::vector<BYTE>(c64memrom_kernal64_rom, c64memrom_kernal64_rom + C64_KERNAL_ROM_SIZE),
        machine_testenv_kernal(0, 50955));
    // The refusal does show in this function's result, which is -1 while the bad revision is still
    // set.
    EXPECT_EQ(c64rom_get_kernal_checksum(), -1);
}

} // namespace
