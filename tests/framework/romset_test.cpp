// ROM sets: ROM-set files, the archive file format, set matching and selection.
#include <gtest/gtest.h>

#include <string>

#include "framework_testutil.h"
#include "lib.h"
#include "resources.h"
#include "romset.h"
#include "sched_logcapture.h"
#include "sysfile.h"
#include "util.h"

namespace {

// Checks ROM sets on top of a real settings registry: a set is a list of setting lines, kept in a
// file of its own or as a named block in an archive. Saving reads the current settings and writes
// such lines, while loading or selecting a set assigns them through the registry to the variables
// below. The archive lives in memory and gathers sets over several loads, so tests look at its
// count and order as well as at the settings. The fixture enters a temporary directory, which is
// where relative file names end up.
char *kernal_name = nullptr;
char *basic_name = nullptr;
int romset_kernal = 0;
int romset_basic = 0;
int drive8_type = 0;

// Serves both string settings, because param carries the address of the variable to fill. Each
// table row therefore names its variable twice, once for reading and once as param; if the two
// differed, a value set would not be the value read back.
int set_string(resource_value_t v, void *param) {
    util_string_set(static_cast<char **>(param), reinterpret_cast<const char *>(v));
    return 0;
}

int set_int(resource_value_t v, void *param) {
    *static_cast<int *>(param) = static_cast<int>(v);
    return 0;
}

const resource_t rom_resources[] = {
    {"KernalName", RES_STRING, reinterpret_cast<resource_value_t>("kernal"), &kernal_name,
     set_string, &kernal_name},
    {"BasicName", RES_STRING, reinterpret_cast<resource_value_t>("basic"), &basic_name, set_string,
     &basic_name},
    {"RomsetKernalName", RES_INTEGER, 1, &romset_kernal, set_int, &romset_kernal},
    {"RomsetBasicName", RES_INTEGER, 0, &romset_basic, set_int, &romset_basic},
    {"Drive8Type", RES_INTEGER, 0, &drive8_type, set_int, &drive8_type},
    RESOURCE_LIST_END,
};

// Names the settings that go into a saved set, in output order, and ends with a null pointer.
// Drive8Type is left out, yet a loaded set may still assign it.
const char *rom_list[] = {"KernalName", "BasicName", nullptr};

// Takes over a text the library allocated: it is copied before it is freed, so callers must not
// use the pointer again. A null pointer becomes "(null)", which makes a comparison fail instead of
// crashing.
std::string take(char *text) {
    std::string s = text != nullptr ? text : "(null)";
    lib_free(text);
    return s;
}

// For string settings only, as the registry stores a char pointer in value. An unknown name leaves
// it null and gives "(null)".
std::string setting(const char *name) {
    const char *value = nullptr;
    resources_get_value(name, &value);
    return value != nullptr ? value : "(null)";
}

} // namespace

class RomsetTest : public testing::Test {
  protected:
    framework_tmpdir_t tmp;
    sched_logcapture_s log;

    // The modules add their own settings, such as RomsetArchiveActive, to the registry, so they
    // follow resources_init and come before resources_set_defaults, which gives the settings their
    // first values.
    void SetUp() override {
        sysfile_init("C64");
        ASSERT_EQ(resources_init("C64"), 0);
        ASSERT_EQ(sysfile_resources_init(), 0);
        ASSERT_EQ(romset_resources_init(), 0);
        ASSERT_EQ(resources_register(rom_resources), 0);
        ASSERT_EQ(resources_set_defaults(), 0);
        romset_init();
        tmp.enter();
    }
    void TearDown() override {
        romset_resources_shutdown();
        resources_shutdown();
        sysfile_resources_shutdown();
        sysfile_shutdown();
        lib_free(kernal_name);
        lib_free(basic_name);
        kernal_name = basic_name = nullptr;
    }
    // Overwrites the same file each time, but sets from earlier calls stay in the archive. A
    // non-zero select also applies the first set of the file.
    int load_archive(const std::string &text, int select = 0) {
        framework_write_file(tmp.file("sets.zbk"), text);
        return romset_archive_load(tmp.file("sets.zbk").c_str(), select);
    }
};

TEST_F(RomsetTest, FileSaveWritesOnlyFlaggedSettingsAndAddsTheExtension) {
    resources_set_value("KernalName", reinterpret_cast<resource_value_t>("my kernal"));
    // The flag of a setting is named "Romset" plus its name. RomsetKernalName starts at 1 and
    // RomsetBasicName at 0, so only the kernal line is written until the second flag is set below.
    ASSERT_EQ(romset_file_save("mine", rom_list), 0);
    EXPECT_EQ(framework_read_file(tmp.file("mine.zbn")), "KernalName=\"my kernal\"\n");
    EXPECT_NE(log.text().find("Saving ROM set to file 'mine.zbn'"), std::string::npos);
    ASSERT_EQ(romset_file_save("again.zbn", rom_list), 0);
    EXPECT_TRUE(util_file_exists(tmp.file("again.zbn").c_str()));
    EXPECT_FALSE(util_file_exists(tmp.file("again.zbn.zbn").c_str()));

    resources_set_value("RomsetBasicName", 1);
    EXPECT_EQ(take(romset_file_list(rom_list)), "KernalName=\"my kernal\"\nBasicName=\"basic\"\n");

    EXPECT_EQ(romset_file_save(tmp.file("no/such/dir/x").c_str(), rom_list), -1);
    EXPECT_NE(log.text().find("for writing"), std::string::npos);
}

TEST_F(RomsetTest, FileLoadAppliesLinesAndCountsFromZero) {
    framework_write_file(tmp.file("a.zbn"), "KernalName=\"other\"\nDrive8Type=1541\n");
    EXPECT_EQ(romset_file_load(tmp.file("a.zbn").c_str()), 0);
    EXPECT_EQ(setting("KernalName"), "other");
    EXPECT_EQ(drive8_type, 1541);

    // Lines count from 0 here, unlike in the settings file, where the first line is 1. The two bad
    // lines turn the result into 1 but do not stop the load: BasicName after them is still
    // applied. A file that cannot be opened gives -1.
    framework_write_file(tmp.file("b.zbn"), "no equals sign\nNoSuchSetting=1\nBasicName=\"b2\"\n");
    EXPECT_EQ(romset_file_load(tmp.file("b.zbn").c_str()), 1);
    EXPECT_NE(log.text().find("Invalid resource specification at line 0."), std::string::npos);
    EXPECT_NE(log.text().find("Unknown resource specification at line 1."), std::string::npos);
    EXPECT_EQ(setting("BasicName"), "b2");

    EXPECT_EQ(romset_file_load(nullptr), -1);
    EXPECT_NE(log.text().find("ROM set filename is NULL!"), std::string::npos);
    EXPECT_EQ(romset_file_load(tmp.file("missing.zbn").c_str()), -1);
    EXPECT_NE(log.text().find("for reading"), std::string::npos);
}

TEST_F(RomsetTest, ArchiveNamesMatchExactly) {
    // The names are prefixes of one another, so a comparison over only the shorter length would
    // merge them into fewer than three sets.
    ASSERT_EQ(load_archive("test\n{\n\tKernalName=\"k1\"\n}\n"
                           "test2\n{\n\tKernalName=\"k2\"\n}\n"
                           "tes\n{\n\tKernalName=\"k3\"\n}\n"),
              0);
    ASSERT_EQ(romset_archive_get_number(), 3);
    EXPECT_STREQ(romset_archive_get_item(0), "test");
    EXPECT_STREQ(romset_archive_get_item(1), "test2");
    EXPECT_STREQ(romset_archive_get_item(2), "tes");
    EXPECT_EQ(romset_archive_get_item(3), nullptr);
    EXPECT_EQ(romset_archive_get_item(-1), nullptr);

    // A set of the same name is refilled in place.
    ASSERT_EQ(load_archive("test\n{\n\tBasicName=\"b\"\n}\n"), 0);
    EXPECT_EQ(romset_archive_get_number(), 3);
    // Refilling replaces the items instead of adding to them: the KernalName line of "test" is
    // gone, while its place in the order is kept.
    EXPECT_EQ(take(romset_archive_list()), "test\n{\n\tBasicName=\"b\"\n}\n"
                                           "test2\n{\n\tKernalName=\"k2\"\n}\n"
                                           "tes\n{\n\tKernalName=\"k3\"\n}\n");
}

TEST_F(RomsetTest, SelectFlagAppliesTheFirstSetAfterTheWholeFile) {
    // Comments, empty lines and leading blanks are skipped. The item without an equals sign and
    // the unknown setting do not make the load fail, and the good items of the set still apply.
    ASSERT_EQ(load_archive("# comment\n\n  first\n  {\n\tKernalName=\"first kernal\"\n"
                           "\tDrive8Type=1541\n\tbroken item\n\tNoSuch=3\n}\n"
                           "second\n{\n\tKernalName=\"second kernal\"\n}\n",
                           1),
              0);
    EXPECT_EQ(setting("KernalName"), "first kernal");
    EXPECT_EQ(drive8_type, 1541);

    EXPECT_EQ(romset_archive_item_select("second"), 0);
    EXPECT_EQ(setting("KernalName"), "second kernal");
    EXPECT_EQ(romset_archive_item_select("secon"), -1);

    // "RomsetArchiveActive" selects on a change.
    resources_set_value("RomsetArchiveActive", reinterpret_cast<resource_value_t>("first"));
    EXPECT_EQ(setting("KernalName"), "first kernal");
}

TEST_F(RomsetTest, SetsThatSelectEachOtherAreAppliedOnceEach) {
    // Selecting x assigns RomsetArchiveActive in the middle of its items, which would select y,
    // which names x again. The inner selection is refused while x is being applied, so BasicName
    // keeps "basic", but the setting itself still takes the value "y".
    ASSERT_EQ(load_archive("x\n{\n\tKernalName=\"x kernal\"\n\tRomsetArchiveActive=\"y\"\n"
                           "\tDrive8Type=1541\n}\n"
                           "y\n{\n\tBasicName=\"y basic\"\n\tRomsetArchiveActive=\"x\"\n}\n"),
              0);
    EXPECT_EQ(romset_archive_item_select("x"), 0);
    // The set named from inside x is refused, and x's remaining items still apply.
    EXPECT_TRUE(log.contains("ROM set 'y' not selected: set 'x' is being applied."));
    EXPECT_EQ(setting("KernalName"), "x kernal");
    EXPECT_EQ(setting("BasicName"), "basic");
    EXPECT_EQ(drive8_type, 1541);

    // Selecting through the setting (x's items left it naming y), and a set that names
    // itself.
    EXPECT_EQ(setting("RomsetArchiveActive"), "y");
    // The setting already reads "y", and it selects only on a change, so another value has to go
    // in between.
    resources_set_value("RomsetArchiveActive", reinterpret_cast<resource_value_t>(""));
    resources_set_value("RomsetArchiveActive", reinterpret_cast<resource_value_t>("y"));
    EXPECT_EQ(setting("BasicName"), "y basic");
    ASSERT_EQ(load_archive("z\n{\n\tRomsetArchiveActive=\"z\"\n\tBasicName=\"z basic\"\n}\n"), 0);
    EXPECT_EQ(romset_archive_item_select("z"), 0);
    EXPECT_EQ(setting("BasicName"), "z basic");
    // Once a set is applied, others are selected again.
    EXPECT_EQ(romset_archive_item_select("x"), 0);
}

TEST_F(RomsetTest, ParseErrorsKeepTheSetsBefore) {
    // Lines count from 1 here: "good" takes four, "bad" is the fifth and the missing brace shows
    // on the sixth. The unfinished "bad" does not enter the archive.
    EXPECT_EQ(load_archive("good\n{\n\tKernalName=\"g\"\n}\nbad\nnot a brace\n"), -1);
    EXPECT_NE(log.text().find("Parse error at line 6"), std::string::npos);
    EXPECT_EQ(romset_archive_get_number(), 1);

    // The end of the file inside a set ends it without an error.
    EXPECT_EQ(load_archive("open\n{\n\tKernalName=\"o\""), 0);
    EXPECT_EQ(romset_archive_get_number(), 2);
    EXPECT_EQ(romset_archive_item_select("open"), 0);
    EXPECT_EQ(setting("KernalName"), "o");

    // A line over 255 characters is refused, never split into two lines.
    std::string long_item = "\tKernalName=\"" + std::string(300, 'x') + "\"\n";
    EXPECT_EQ(load_archive("long\n{\n" + long_item + "}\n"), -1);
    EXPECT_NE(log.text().find("too long"), std::string::npos);

    // Only a real line feed ends a line: a carriage return stays in the name.
    ASSERT_EQ(load_archive("crlf\r\n{\r\n}\r\n"), 0);
    // New sets go to the end, so the last index is the one just loaded.
    EXPECT_STREQ(romset_archive_get_item(romset_archive_get_number() - 1), "crlf\r");

    EXPECT_EQ(romset_archive_load(tmp.file("none.zbk").c_str(), 0), -1);
    // The length 6 is given because the text contains a NUL byte, at which a plain string
    // constructor would stop.
    EXPECT_EQ(load_archive(std::string("\x01\x02\0\xff{\n", 6)), -1);
}

TEST_F(RomsetTest, CreateDeleteAndSave) {
    EXPECT_EQ(romset_archive_item_select("x"), -1); // empty archive
    resources_set_value("KernalName", reinterpret_cast<resource_value_t>("k"));
    // Unlike a ROM-set file, an archive set takes every listed setting whatever its flag:
    // BasicName is written although RomsetBasicName is 0.
    ASSERT_EQ(romset_archive_item_create("one", rom_list), 0);
    ASSERT_EQ(romset_archive_item_create("two", rom_list), 0);
    resources_set_value("KernalName", reinterpret_cast<resource_value_t>("k1"));
    ASSERT_EQ(romset_archive_item_create("one", rom_list), 0); // refilled, stays first
    ASSERT_EQ(romset_archive_save("arch"), 0);
    EXPECT_EQ(framework_read_file(tmp.file("arch.zbk")),
              "one\n{\n\tKernalName=\"k1\"\n\tBasicName=\"basic\"\n}\n"
              "two\n{\n\tKernalName=\"k\"\n\tBasicName=\"basic\"\n}\n");
    ASSERT_EQ(romset_archive_item_save(tmp.file("two.txt").c_str(), "two"), 0);
    EXPECT_EQ(framework_read_file(tmp.file("two.txt")),
              "two\n{\n\tKernalName=\"k\"\n\tBasicName=\"basic\"\n}\n");
    EXPECT_EQ(romset_archive_item_save(tmp.file("x.txt").c_str(), "tw"), -1);

    // Deleting closes the gap, so "two" moves from index 1 to 0. The saved file is not touched and
    // still holds both sets.
    EXPECT_EQ(romset_archive_item_delete("one"), 0);
    EXPECT_EQ(romset_archive_item_delete("one"), -1);
    EXPECT_EQ(romset_archive_get_number(), 1);
    EXPECT_STREQ(romset_archive_get_item(0), "two");

    // The saved archive loads back as it was.
    romset_archive_clear();
    // Memory was cleared first, so both sets, the deleted "one" included, can only come from the
    // file.
    ASSERT_EQ(romset_archive_load(tmp.file("arch.zbk").c_str(), 0), 0);
    EXPECT_EQ(take(romset_archive_list()), framework_read_file(tmp.file("arch.zbk")));
}

TEST_F(RomsetTest, SettingsAcceptOnlyTheirValues) {
    EXPECT_EQ(resources_set_value("RomsetSourceFile", 2), -1);
    EXPECT_EQ(resources_set_value("RomsetSourceFile", 0), 0);
    EXPECT_EQ(setting("RomsetArchiveName"), "default");
    EXPECT_EQ(setting("RomsetFileName"), "default");
    EXPECT_EQ(setting("RomsetArchiveActive"), "");
}
