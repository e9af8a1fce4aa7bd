// End to end: the zelm program headless on its built-in free ROMs with a cc1541 image
// on unit 8: the LOAD and RUN typed by "-keybuf" go bit by bit through the IEC device
// and the program prints HELLO, with "-iecdevice8" and without it (the free Kernal
// takes no serial traps, so a unit with a disk answers on the lines anyway). A unit
// with neither a disk nor a host directory is not present.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework_testutil.h"
#include "frontend_run.h"
#include "frontend_screendump.h"

namespace {

std::vector<int> screen_codes(const std::string &text) {
    std::vector<int> codes;
    for (char ch : text) {
        codes.push_back(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 1 : ch);
    }
    return codes;
}

// Whether any text row starts with `text`.
bool screen_shows(const std::string &dump, const std::string &text) {
    frontend_screendump_t screen;
    if (!screen.load(dump)) {
        return false;
    }
    const std::vector<unsigned char> font =
        frontend_read_bytes(std::string(ZELM_OPEN_ROMS_DIR) + "/chargen_openroms.rom");
    for (int row = 0; row < 25; row++) {
        if (screen.row_shows(font, row, screen_codes(text))) {
            return true;
        }
    }
    return false;
}

class IecDeviceProgram : public ::testing::Test {
  protected:
    framework_tmpdir_t tmp;
    std::string image;

    void SetUp() override {
        const std::string cc1541 = CC1541_PROGRAM;
        if (cc1541.empty()) {
            GTEST_SKIP() << "no cc1541";
        }
        // 10 PRINT "HELLO", tokenised.
        const std::string prg("\x01\x08\x0f\x08\x0a\x00\x99\x20\x22HELLO\x22\x00\x00\x00", 19);
        framework_write_file(tmp.file("hello.prg"), prg);
        image = tmp.file("hello.d64");
        const std::string cmd = cc1541 + " -q -n hello -i zz -f hello -w " + tmp.file("hello.prg") +
                                " " + image + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    bool run(const std::vector<std::string> &extra, const std::string &dump) {
        const std::string roms = std::string(ZELM_OPEN_ROMS_DIR) + "/";
        std::vector<std::string> args = {"-kernal",  roms + "kernal_generic.rom",
                                         "-basic",   roms + "basic_generic.rom",
                                         "-chargen", roms + "chargen_openroms.rom"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"-keybuf", "LOAD\\22HELLO\\22,8\\0dRUN\\0d"});
        return frontend_run_zelm(tmp.path, "400:0xC00", args, dump, tmp.file("zelm.log")) == 0;
    }
};

TEST_F(IecDeviceProgram, LoadAndRunThroughTheIecDevice) {
    for (const char *setting : {"-iecdevice8", "+iecdevice8"}) {
        const std::string dump = tmp.file("screen.ppm");
        ASSERT_TRUE(run({setting, "-8", image}, dump)) << framework_read_file(tmp.file("zelm.log"));
        EXPECT_TRUE(screen_shows(dump, "HELLO")) << setting;
        EXPECT_TRUE(screen_shows(dump, "READY.")) << setting;
        EXPECT_FALSE(screen_shows(dump, "?DEVICE NOT PRESENT")) << setting;
    }
}

TEST_F(IecDeviceProgram, AUnitWithoutAMediumIsNotPresent) {
    const std::string dump = tmp.file("screen.ppm");
    ASSERT_TRUE(run({"-device8", "0"}, dump)) << framework_read_file(tmp.file("zelm.log"));
    EXPECT_TRUE(screen_shows(dump, "?DEVICE NOT PRESENT"));
    EXPECT_FALSE(screen_shows(dump, "HELLO"));
}

} // namespace
