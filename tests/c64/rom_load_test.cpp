// Loading the Kernal, BASIC and character ROMs along the system-file path: sizes,
// failures that keep the old image, and identification of the Kernal by its sum.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "c64/c64memrom.h"
#include "c64/c64rom.h"
#include "machine_testenv.h"
#include "mem.h"
#include "resources.h"
#include "sched_logcapture.h"

namespace {

// Sums that the loader accepts without a warning, for a Kernal of revision 0 and for BASIC. The
// test images are built to add up to them.
constexpr WORD KERNAL_REV0_SUM = 50955;
constexpr WORD BASIC_SUM = 15702;

// The tests share one directory of made-up images, the settings and the loaded ROM arrays. Most of
// them begin with load_standard_roms(), so that they start from known images whatever the test
// before has loaded.
class RomLoad : public ::testing::Test {
  protected:
    // Created and deleted once for the suite. Files written by one test stay there for the later
    // ones, and writing the same name again, as with "short", replaces the contents.
    static machine_testenv_dir_t *dir;

    static void SetUpTestSuite() {
        dir = new machine_testenv_dir_t;
        dir->write("kernal", machine_testenv_kernal(0, KERNAL_REV0_SUM));
        dir->write("basic", machine_testenv_image(0x2000, 0x42, BASIC_SUM));
        dir->write("chargen", std::vector<BYTE>(0x1000, 0x3c));
        machine_testenv_registry(dir->path);
    }
    static void TearDownTestSuite() {
        // The settings hold the path of the directory, so they are shut down before it is deleted.
        machine_testenv_registry_shutdown();
        delete dir;
        dir = nullptr;
    }

    // Loads the three standard images, as the machine's start-up does.
    static void load_standard_roms() {
        // The names are set first because mem_load() takes the files from them. Once a load has
        // been done, each of these settings also loads its own image at once.
        resources_set_value_string("KernalName", "kernal");
        resources_set_value_string("BasicName", "basic");
        resources_set_value_string("ChargenName", "chargen");
        ASSERT_EQ(mem_load(), 0);
    }

    // Returns a copy, so that a caller can keep the old contents and compare them after another
    // load has written to the array.
    static std::vector<BYTE> kernal_image() {
        return std::vector<BYTE>(c64memrom_kernal64_rom,
                                 c64memrom_kernal64_rom + C64_KERNAL_ROM_SIZE);
    }
};

machine_testenv_dir_t *RomLoad::dir = nullptr;

// Must run before anything calls mem_load in this program.
TEST_F(RomLoad, NameSettingBeforeStartLoadsNothing) {
    // This image is valid, with a sum known for revision 3, so a load would succeed and show
    // itself. The array is zeroed, and offset $1F80 ($FF80, the revision byte) would turn from 0
    // to 3.
    dir->write("early", machine_testenv_kernal(3, 50633));
    std::memset(c64memrom_kernal64_rom, 0, C64_KERNAL_ROM_SIZE);
    ASSERT_EQ(resources_set_value_string("KernalName", "early"), 0);
    EXPECT_EQ(c64memrom_kernal64_rom[0x1f80], 0);
    const char *name = nullptr;
    resources_get_value("KernalName", &name);
    EXPECT_STREQ(name, "early");
    // Before the first mem_load() the loaders return success without looking for the file, which
    // is why a missing name is no error here.
    EXPECT_EQ(c64rom_load_basic("missing"), 0);
    EXPECT_EQ(c64rom_load_chargen("missing"), 0);
}

TEST_F(RomLoad, StandardImagesLoadAtStart) {
    sched_logcapture_t log;
    load_standard_roms();
    EXPECT_EQ(kernal_image(), machine_testenv_kernal(0, KERNAL_REV0_SUM));
    // The Kernal is kept twice, and a load has to fill both copies alike.
    EXPECT_EQ(
        0, std::memcmp(c64memrom_kernal64_trap_rom, c64memrom_kernal64_rom, C64_KERNAL_ROM_SIZE));
    // The last byte of each image shows that the whole size was loaded, 8192 bytes for BASIC and
    // 4096 for the characters.
    EXPECT_EQ(c64memrom_basic64_rom[0x1fff], 0x42);
    EXPECT_EQ(mem_chargen_rom[0x0fff], 0x3c);
    EXPECT_TRUE(log.contains("Kernal rev #0."));
    EXPECT_FALSE(log.contains("Unknown"));
}

TEST_F(RomLoad, KnownRevisionsLoadWithoutWarning) {
    load_standard_roms();
    struct {
        // A Kernal is judged by its revision byte together with its sum: revision 3 has two
        // accepted sums, and 50955 serves both 0 and 67. Revision 42 is not one of the known ones,
        // and its odd sum draws no warning.
        int revision;
        WORD sum;
    } cases[] = {{0, 50955}, {3, 50954}, {3, 50633}, {67, 50955}, {100, 49680}, {42, 1234}};
    int n = 0;
    for (const auto &c : cases) {
        std::string name = "known" + std::to_string(n++);
        dir->write(name, machine_testenv_kernal(c.revision, c.sum));
        sched_logcapture_t log;
        // No mem_load() is needed, as a change of name loads the file at once after the standard
        // load.
        ASSERT_EQ(resources_set_value_string("KernalName", name.c_str()), 0);
        EXPECT_EQ(kernal_image(), machine_testenv_kernal(c.revision, c.sum)) << name;
        EXPECT_EQ(0, std::memcmp(c64memrom_kernal64_trap_rom, c64memrom_kernal64_rom,
                                 C64_KERNAL_ROM_SIZE));
        EXPECT_TRUE(log.contains("Kernal rev #" + std::to_string(c.revision) + ".")) << name;
        EXPECT_FALSE(log.contains("Unknown Kernal image")) << name << ": " << log.text();
    }
}

TEST_F(RomLoad, UnknownSumIsReportedAndNotPatched) {
    load_standard_roms();
    // Asks for a patch to revision 100 on each load that follows, so the missing "Installing"
    // message means that the patch was held back because of the sum.
    resources_set_value_string("KernalRev", "100");
    // These are sums that do not belong to the revision they are paired with, even where another
    // revision has them: 50954 is accepted for 3 but not for 0. The message gives the sum in
    // decimal and hex, 50954 being $C70A.
    struct {
        int revision;
        WORD sum;
        const char *message;
    } cases[] = {
        {0, 50954, "Warning - Unknown Kernal image.  Sum: 50954 ($C70A)."},
        {3, 50955, "Warning - Unknown Kernal image.  Sum: 50955 ($C70B)."},
        {67, 1, "Warning - Unknown Kernal image.  Sum: 1 ($0001)."},
        {100, 50955, "Warning - Unknown Kernal image.  Sum: 50955 ($C70B)."},
    };
    int n = 0;
    for (const auto &c : cases) {
        std::string name = "unknown" + std::to_string(n++);
        dir->write(name, machine_testenv_kernal(c.revision, c.sum));
        sched_logcapture_t log;
        ASSERT_EQ(resources_set_value_string("KernalName", name.c_str()), 0);
        EXPECT_TRUE(log.contains(c.message)) << log.text();
        EXPECT_FALSE(log.contains("Installing ROM patch"));
        // The warning does not stop the load: the unknown image is in place, byte for byte.
        EXPECT_EQ(kernal_image(), machine_testenv_kernal(c.revision, c.sum));
    }
    // The setting outlives this test and would otherwise act on the loads of the tests after it.
    resources_set_value_string("KernalRev", "");
}

TEST_F(RomLoad, BadKernalFilesFailAndKeepTheOldImage) {
    load_standard_roms();
    const std::vector<BYTE> good = kernal_image();
    // One byte less than the 8192 that a Kernal needs.
    dir->write("short", std::vector<BYTE>(0x1fff, 0x11));
    dir->write("empty", {});
    dir->mkdir("directory");
    struct {
        const char *name;
        bool short_file; // the size rule's own message comes first
    } cases[] = {{"short", true}, {"empty", true}, {"directory", false}, {"absent", false}};
    for (const auto &c : cases) {
        const char *name = c.name;
        sched_logcapture_t log;
        EXPECT_LT(c64rom_load_kernal(name), 0) << name;
        EXPECT_TRUE(log.contains(std::string("Couldn't load kernal ROM `") + name + "'."))
            << name << ": " << log.text();
        // The size message must appear exactly when short_file is set, so both sides are compared
        // as booleans. It names 8191 bytes for "short" and 0 for "empty"; for the directory and
        // the absent file it must not appear, and only the general message is left.
        EXPECT_EQ(log.contains(
                      "ROM `" + std::string(name) + "' (" + dir->file(name) + ") is too short: " +
                      (c.short_file && name[0] == 's' ? "8191" : "0") + " bytes, 8192 wanted."),
                  c.short_file)
            << name << ": " << log.text();
        EXPECT_EQ(kernal_image(), good) << name;
        // A failed load must leave the second copy alone too, or the two would no longer match.
        EXPECT_EQ(0, std::memcmp(c64memrom_kernal64_trap_rom, good.data(), good.size())) << name;
    }
}

TEST_F(RomLoad, UnreadableKernalFails) {
    // The superuser can open the file whatever its mode, so the failure cannot be brought about.
    if (geteuid() == 0) {
        GTEST_SKIP() << "file permissions do not bind the superuser";
    }
    load_standard_roms();
    // Contents, size and sum are all good, which leaves the missing read permission as the only
    // reason to fail.
    dir->write("locked", machine_testenv_kernal(0, KERNAL_REV0_SUM));
    chmod(dir->file("locked").c_str(), 0);
    sched_logcapture_t log;
    EXPECT_LT(c64rom_load_kernal("locked"), 0);
    EXPECT_TRUE(log.contains("Couldn't load kernal ROM `locked'."));
}

TEST_F(RomLoad, LongFilesLoadTheirRomPart) {
    load_standard_roms();
    std::vector<BYTE> image = machine_testenv_kernal(3, 50633);
    // Two extra bytes in front, $00 $E0, are the load address $E000 with its low byte first. A
    // surplus of two bytes is cut from the front, while the single extra byte of the other file is
    // cut from the end. Cutting at the wrong side would shift the image, and the comparison with
    // the plain one would fail.
    std::vector<BYTE> with_address(image.size() + 2);
    with_address[0] = 0x00;
    with_address[1] = 0xe0;
    std::copy(image.begin(), image.end(), with_address.begin() + 2);
    std::vector<BYTE> with_tail = image;
    with_tail.push_back(0x99);
    dir->write("address", with_address);
    dir->write("tail", with_tail);
    struct {
        const char *name;
        // Begins with the quote that closes the path, as the expected text is joined from the path
        // and this string.
        const char *warning;
    } cases[] = {{"address", "': two bytes too large - removing assumed start address."},
                 {"tail", "': long file, discarding end."}};
    for (const auto &c : cases) {
        sched_logcapture_t log;
        EXPECT_EQ(c64rom_load_kernal(c.name), 0) << c.name;
        EXPECT_EQ(kernal_image(), image) << c.name;
        EXPECT_TRUE(log.contains("ROM `" + dir->file(c.name) + c.warning)) << log.text();
    }
}

TEST_F(RomLoad, StartFailsAtTheFirstImageThatCannotLoad) {
    struct {
        const char *kernal;
        const char *basic;
        const char *chargen;
        const char *message;
    } cases[] = {
        {"short", "basic", "chargen", "Couldn't load kernal ROM `short'."},
        {"kernal", "short", "chargen", "Couldn't load basic ROM `short'."},
        {"kernal", "basic", "short", "Couldn't load character ROM `short'."},
    };
    // 4095 bytes are too few for each of the three, even for the character ROM with its 4096.
    dir->write("short", std::vector<BYTE>(0x0fff, 0x11));
    for (const auto &c : cases) {
        resources_set_value_string("KernalName", "kernal");
        resources_set_value_string("BasicName", "basic");
        resources_set_value_string("ChargenName", "chargen");
        // A full load that works puts good images back in memory, so that a failure in one row
        // does not carry over to the next.
        ASSERT_EQ(mem_load(), 0);
        // Names changed while the machine exists load at once; set them back quietly
        // through a failed load, then ask for the whole start-up load.
        sched_logcapture_t log;
        resources_set_value_string("KernalName", c.kernal);
        resources_set_value_string("BasicName", c.basic);
        resources_set_value_string("ChargenName", c.chargen);
        // Drops what the name changes have just logged. The messages checked below can then only
        // come from mem_load().
        log.clear();
        EXPECT_EQ(mem_load(), -1);
        EXPECT_TRUE(log.contains(c.message)) << log.text();
        // Nothing after the failing image is tried.
        if (std::strcmp(c.kernal, "short") == 0) {
            // The images load in the order Kernal, BASIC, characters. With the Kernal failing
            // first, neither of the other two may be mentioned.
            EXPECT_FALSE(log.contains("basic ROM"));
            EXPECT_FALSE(log.contains("character ROM"));
        }
    }
}

TEST_F(RomLoad, UnknownBasicIsOnlyAWarning) {
    load_standard_roms();
    // The sum 1 is not the known 15702, but the size is right, so the setting succeeds and the
    // image is used.
    dir->write("basic2", machine_testenv_image(0x2000, 0x42, 1));
    sched_logcapture_t log;
    EXPECT_EQ(resources_set_value_string("BasicName", "basic2"), 0);
    EXPECT_TRUE(log.contains("Warning - Unknown Basic image.  Sum: 1 ($0001)."));
    EXPECT_EQ(c64memrom_basic64_rom[0x1fff], 0x42);
}

TEST_F(RomLoad, FreeReplacementRomsLoadThroughTheSearchPath) {
    const std::string open_dir = std::string(ZELM_OPEN_ROMS_DIR);
    struct stat st;
    if (stat((open_dir + "/kernal_generic.rom").c_str(), &st) != 0) {
        FAIL() << "no free replacement ROMs in " << open_dir;
    }
    // The names below are looked up through this setting. It is pointed back at the suite's
    // directory at the end, or later loads would search the wrong place.
    resources_set_value_string("Directory", open_dir.c_str());
    resources_set_value_string("KernalName", "kernal_generic.rom");
    resources_set_value_string("BasicName", "basic_generic.rom");
    resources_set_value_string("ChargenName", "chargen_openroms.rom");
    EXPECT_EQ(mem_load(), 0);

    FILE *f = std::fopen((open_dir + "/kernal_generic.rom").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<BYTE> file(C64_KERNAL_ROM_SIZE);
    ASSERT_EQ(std::fread(file.data(), 1, file.size(), f), file.size());
    std::fclose(f);
    EXPECT_EQ(kernal_image(), file);
    EXPECT_EQ(0, std::memcmp(c64memrom_kernal64_trap_rom, file.data(), file.size()));
    // The reset vector is stored low byte first at $FFFC. It must point into the Kernal's own
    // range from $E000 up, a sign that the image sits at the right address.
    WORD reset =
        static_cast<WORD>(c64memrom_rom64_read(0xfffc) | (c64memrom_rom64_read(0xfffd) << 8));
    EXPECT_GE(reset, 0xe000);
    resources_set_value_string("Directory", dir->path.c_str());
}

} // namespace
