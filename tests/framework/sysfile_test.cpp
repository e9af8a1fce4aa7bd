// System-file search along "Directory" and the ROM size rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archdep.h"
#include "framework_testutil.h"
#include "ioutil.h"
#include "lib.h"
#include "log.h"
#include "resources.h"
#include "sysfile.h"

// Checks how a system file is found along the "Directory" setting and how a ROM image of the wrong
// size is fitted into its buffer. Tests create files in a temporary directory that is also the
// current one, point "Directory" at it, and compare the path, the bytes and the log. The log goes
// to a file whose name is itself a setting, so the log module, the registry and the search code
// must all be up before a test can read messages back. It grows through a test, which is why some
// checks expect the whole text in order.
class SysfileTest : public testing::Test {
  protected:
    framework_tmpdir_t tmp;
    std::string log_path;

    // archdep_init takes the address of argc and a writable argv, hence the local array instead of
    // a literal; what it prints to stderr is captured and dropped. LogFileName is set last,
    // because resources_set_defaults would otherwise put its factory value back and the messages
    // would miss the file.
    void SetUp() override {
        tmp.enter();
        char prog[] = "/opt/zelm/zelm";
        char *argv[] = {prog, NULL};
        int argc = 1;
        testing::internal::CaptureStderr();
        archdep_init(&argc, argv);
        testing::internal::GetCapturedStderr();
        sysfile_init("C64");
        resources_init("C64");
        log_resources_init();
        sysfile_resources_init();
        resources_set_defaults();
        log_path = tmp.file("log");
        log_init_with_fd(stdout);
        resources_set_value("LogFileName", reinterpret_cast<resource_value_t>(log_path.c_str()));
    }
    // The log is turned away from the temporary file first, while the registry that carries
    // LogFileName still exists.
    void TearDown() override {
        resources_set_value("LogFileName", reinterpret_cast<resource_value_t>("-"));
        resources_shutdown();
        sysfile_resources_shutdown();
        sysfile_shutdown();
        log_resources_shutdown();
        archdep_shutdown();
    }
    std::string cwd() {
        char *c = ioutil_current_dir();
        std::string r = c;
        lib_free(c);
        return r;
    }
    // Reads the file again on each call, while the log is still open, and returns all messages
    // since SetUp.
    std::string log_text() { return framework_read_file(log_path); }
};

TEST_F(SysfileTest, DirectoryExpandsRelativeElements) {
    std::string here = cwd();
    std::string rom = std::string(8192, 'K');
    framework_write_file(tmp.file("kernal"), rom);
    // Elements are separated by colons and tried in order. The file lies in the current directory,
    // so the last element finds it, and "." stays in the result as "/./".
    resources_set_value("Directory", reinterpret_cast<resource_value_t>("roms:/opt/c64:."));
    char *path = NULL;
    FILE *f = sysfile_open("kernal", &path, "rb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(std::string(path), here + "/./kernal");
    lib_free(path);
    EXPECT_EQ(sysfile_locate("kernal", &path), 0);
    lib_free(path);
    // path still holds the pointer freed just above, so the check that follows proves that a
    // failed search overwrites it with null.
    EXPECT_EQ(sysfile_locate("basic", &path), -1);
    EXPECT_EQ(path, nullptr);
}

TEST_F(SysfileTest, DefaultListIsTheHostList) {
    // "$$" stands for the host list; its relative elements get the current
    // directory in front.
    std::string here = cwd();
    // mkdir creates one level at a time, so the parents come first. "Directory" keeps its factory
    // value in this test.
    ASSERT_NE(mkdir("lib", 0700), -1);
    ASSERT_NE(mkdir("lib/zelm", 0700), -1);
    ASSERT_NE(mkdir("lib/zelm/C64", 0700), -1);
    framework_write_file("lib/zelm/C64/chargen", std::string(4096, 'c'));
    char *path = NULL;
    FILE *f = sysfile_open("chargen", &path, "rb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(std::string(path), here + "/./lib/zelm/C64/chargen");
    lib_free(path);
}

TEST_F(SysfileTest, LoadSizeRules) {
    resources_set_value("Directory", reinterpret_cast<resource_value_t>("."));
    // Two bytes over the maximum of 8192: the first two are dropped, so dest starts with the 'k'
    // at index 2 and ends with the 'E' at index 8193.
    std::string with_address(8194, 'k');
    with_address[0] = 0x00;
    with_address[1] = (char)0xe0;
    with_address[8193] = 'E';
    framework_write_file("k8194", with_address);
    // One byte over does not count as a start address: the front 'S' is kept and the 'X' at index
    // 8192 is cut off.
    std::string long_file(8193, 'k');
    long_file[0] = 'S';
    long_file[8192] = 'X';
    framework_write_file("k8193", long_file);
    framework_write_file("c4096", std::string(4096, 'h'));
    framework_write_file("short", std::string(100, 's'));

    // The fill value 0xee appears in none of the files, so bytes that still hold it were not
    // written.
    std::vector<BYTE> dest(8192, 0xee);
    EXPECT_EQ(sysfile_load("k8194", dest.data(), 8192, 8192), 8192);
    EXPECT_EQ(dest[0], 'k');
    EXPECT_EQ(dest[8191], 'E');
    EXPECT_NE(log_text().find("two bytes too large - removing assumed start address."),
              std::string::npos);

    dest.assign(8192, 0xee);
    EXPECT_EQ(sysfile_load("k8193", dest.data(), 8192, 8192), 8192);
    EXPECT_EQ(dest[0], 'S');
    EXPECT_NE(log_text().find("': long file, discarding end."), std::string::npos);

    dest.assign(8192, 0xee);
    // A file between the minimum and the maximum goes to the upper end of the buffer: 8192 - 4096
    // = 4096 is its first index. The result is the number of bytes read, not the buffer size.
    EXPECT_EQ(sysfile_load("c4096", dest.data(), 4096, 8192), 4096);
    EXPECT_EQ(dest[4095], 0xee); // the first half stays untouched
    EXPECT_EQ(dest[4096], 'h');
    EXPECT_EQ(dest[8191], 'h');

    dest.assign(8192, 0xee);
    EXPECT_EQ(sysfile_load("short", dest.data(), 4096, 8192), -1);
    EXPECT_NE(log_text().find("/short) is too short: 100 bytes, at least 4096 wanted."),
              std::string::npos);
    EXPECT_EQ(dest[8191], 0xee);

    EXPECT_EQ(sysfile_load("missing", dest.data(), 4096, 8192), -1);
    EXPECT_EQ(sysfile_load("", dest.data(), 4096, 8192), -1);
    // Every line in full, in order; a file that is not found logs nothing.
    const std::string d = cwd() + "/./";
    EXPECT_EQ(log_text(), "Loading system file `" + d +
                              "k8194'.\n"
                              "ROM `" +
                              d +
                              "k8194': two bytes too large - removing assumed start address.\n"
                              "Loading system file `" +
                              d +
                              "k8193'.\n"
                              "ROM `" +
                              d +
                              "k8193': long file, discarding end.\n"
                              "Loading system file `" +
                              d +
                              "c4096'.\n"
                              "Loading system file `" +
                              d +
                              "short'.\n"
                              "ROM `short' (" +
                              d +
                              "short) is too short: 100 bytes, at least 4096 wanted.\n"
                              "Missing name for system file.\n");
}

TEST_F(SysfileTest, UnreadableRomFails) {
    // Searching only the current directory keeps a ROM installed on the host from being found
    // instead.
    resources_set_value("Directory", reinterpret_cast<resource_value_t>("."));
    // A directory of the ROM's name opens but cannot be read.
    ASSERT_EQ(mkdir("basic", 0700), 0);
    std::vector<BYTE> dest(8192, 0xee);
    EXPECT_EQ(sysfile_load("basic", dest.data(), 8192, 8192), -1);
    EXPECT_EQ(dest[0], 0xee);
}

// A directory or a device that carries the name is no system file: each is skipped with
// one message and the search goes on to the next folder.
TEST_F(SysfileTest, DirectoriesAndDevicesOfTheNameAreSkipped) {
    // Parents come before "a/kernal", since mkdir does not create missing levels.
    for (const char *d : {"a", "b", "c", "a/kernal"}) {
        ASSERT_EQ(mkdir(d, 0700), 0) << d;
    }
    // The check follows the link: it is the device behind it that gets this entry skipped.
    ASSERT_EQ(symlink("/dev/null", "b/kernal"), 0);
    framework_write_file("c/kernal", std::string(8192, 'K'));
    resources_set_value("Directory", reinterpret_cast<resource_value_t>("a:b:c"));

    const std::string here = cwd();
    char *path = NULL;
    FILE *f = sysfile_open("kernal", &path, "rb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(std::string(path), here + "/c/kernal");
    lib_free(path);
    EXPECT_EQ(log_text(), "`" + here + "/a/kernal' is not a file; skipping it.\n`" + here +
                              "/b/kernal' is not a file; skipping it.\n");

    std::vector<BYTE> dest(8192, 0xee);
    EXPECT_EQ(sysfile_load("kernal", dest.data(), 8192, 8192), 8192);
    EXPECT_EQ(dest[0], 'K');

    // Nothing usable anywhere: not found, after the messages.
    resources_set_value("Directory", reinterpret_cast<resource_value_t>("a:b"));
    // path is stale from the free above, so null here again comes from the failed call.
    EXPECT_EQ(sysfile_open("kernal", &path, "rb"), nullptr);
    EXPECT_EQ(path, nullptr);
    // A name with a directory part names that one entry.
    EXPECT_EQ(sysfile_open((here + "/a/kernal").c_str(), &path, "rb"), nullptr);
    EXPECT_EQ(sysfile_open("a/kernal", &path, "rb"), nullptr);
    // "Directory" lists only a and b now, so this success shows that a name with a slash is taken
    // from the current directory and not looked up along the list.
    f = sysfile_open("c/kernal", &path, "rb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    lib_free(path);
}
