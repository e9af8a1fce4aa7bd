// End to end with the zelm program, headless: "zelm -truedrive" on the free ROMs, the
// test DOS as the user's "dos1541", commands typed with "-keybuf". The listing on the
// screen shows what the true drive sent; a G64 holds the bytes written over the bus
// after the program has ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "framework_testutil.h"
#include "frontend_run.h"
#include "frontend_screendump.h"

namespace {

typedef std::vector<unsigned char> bytes_t;

const std::string open_roms = std::string(ZELM_OPEN_ROMS_DIR) + "/";

// The 40x25 text of a screen dump in the free character set.
std::vector<std::string> screen_rows(const frontend_screendump_t &screen) {
    return screen.text_rows(frontend_read_bytes(open_roms + "chargen_openroms.rom"));
}

// A directory with the test DOS where the system-file search finds a user's drive ROMs.
bool prepare(const framework_tmpdir_t &tmp) {
    const bytes_t dos = frontend_read_bytes(DRIVE_TEST_DOS1541);
    if (dos.size() != 0x4000) {
        return false;
    }
    std::filesystem::create_directories(tmp.file("lib/zelm/DRIVES"));
    std::filesystem::create_directories(tmp.file("lib/zelm/C64"));
    framework_write_file(tmp.file("lib/zelm/DRIVES/dos1541"), std::string(dos.begin(), dos.end()));
    // The free ROMs as the user's own (the program is started by a bare name here).
    const std::pair<const char *, const char *> roms[] = {{"kernal_generic.rom", "kernal"},
                                                          {"basic_generic.rom", "basic"},
                                                          {"chargen_openroms.rom", "chargen"}};
    for (const auto &rom : roms) {
        const bytes_t image = frontend_read_bytes(open_roms + rom.first);
        if (image.empty()) {
            return false;
        }
        framework_write_file(tmp.file(std::string("lib/zelm/C64/") + rom.second),
                             std::string(image.begin(), image.end()));
    }
    return true;
}

TEST(TrueDriveProgram, LoadListsTheDrivesProgram) {
    framework_tmpdir_t tmp;
    if (!prepare(tmp)) {
        GTEST_SKIP() << "no test DOS (acme not installed) or no free ROMs";
    }
    const std::string dump = tmp.file("screen.ppm");
    ASSERT_EQ(frontend_run_zelm(tmp.path, "600:0xC00",
                                {"-truedrive", "-keybuf", "LOAD\\22*\\22,8\\0dLIST\\0d"}, dump,
                                tmp.file("zelm.log")),
              0)
        << framework_read_file(tmp.file("zelm.log"));
    frontend_screendump_t screen;
    ASSERT_TRUE(screen.load(dump)) << "no screen dump";
    const std::vector<std::string> rows = screen_rows(screen);
    EXPECT_TRUE(frontend_screendump_has_row(rows, "10 REM ZELM TEST DOS"))
        << frontend_screendump_joined(rows);
    EXPECT_TRUE(frontend_screendump_has_row(rows, "20 REM LOADED FROM THE TRUE DRIVE"))
        << frontend_screendump_joined(rows);
    const bytes_t log = frontend_read_bytes(tmp.file("zelm.log"));
    const std::string text(log.begin(), log.end());
    EXPECT_NE(text.find("Unknown 1541 ROM image"), std::string::npos) << text;
}

// A program typed in, saved as "G": the drive writes it after a SYNC on track 18 of a
// G64, reads it back and serves that; LIST shows it, and the G64 holds it after exit.
TEST(TrueDriveProgram, GcrBytesSurviveTheExit) {
    framework_tmpdir_t tmp;
    if (!prepare(tmp)) {
        GTEST_SKIP() << "no test DOS (acme not installed) or no free ROMs";
    }
    if (std::string(CC1541_PROGRAM).empty()) {
        GTEST_SKIP() << "cc1541 not installed";
    }
    const std::string g64 = tmp.file("disk.g64");
    const std::string cmd = std::string(CC1541_PROGRAM) + " -q -n gcr -i 18 -g " + g64 + " " +
                            tmp.file("disk.d64") + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const bytes_t before = frontend_read_bytes(g64);
    const std::string dump = tmp.file("screen.ppm");
    ASSERT_EQ(frontend_run_zelm(tmp.path, "900:0xC00",
                                {"-truedrive", "-8", g64, "-keybuf",
                                 "10 REM ZELM GCR\\0dSAVE\\22G\\22,8\\0dNEW\\0dLOAD\\22G\\22,8\\0d"
                                 "LIST\\0d"},
                                dump, tmp.file("zelm.log")),
              0);
    frontend_screendump_t screen;
    ASSERT_TRUE(screen.load(dump)) << "no screen dump";
    const std::vector<std::string> rows = screen_rows(screen);
    const auto listed = std::find(rows.begin(), rows.end(), "LIST");
    ASSERT_NE(listed, rows.end()) << frontend_screendump_joined(rows);
    EXPECT_NE(std::find(listed, rows.end(), "10 REM ZELM GCR"), rows.end())
        << frontend_screendump_joined(rows);

    // The SYNC, the DOS's marker, the load address and the line as BASIC stores it.
    const std::string text = " ZELM GCR";
    const unsigned int link = 0x0801 + 5 + static_cast<unsigned int>(text.size()) + 1;
    bytes_t marked = {0xff,
                      0x6b,
                      0x01,
                      0x08,
                      static_cast<unsigned char>(link & 0xff),
                      static_cast<unsigned char>(link >> 8),
                      10,
                      0,
                      0x8f};
    marked.insert(marked.end(), text.begin(), text.end());
    marked.insert(marked.end(), {0, 0, 0});
    const bytes_t after = frontend_read_bytes(g64);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(std::search(before.begin(), before.end(), marked.begin(), marked.end()),
              before.end());
    EXPECT_NE(std::search(after.begin(), after.end(), marked.begin(), marked.end()), after.end());
}

} // namespace
