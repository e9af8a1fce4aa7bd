// End to end: the zelm program on the free replacement ROMs, headless, with the REU and
// a cartridge that shows 16 bytes of REU memory and then stashes its text there. The
// first run creates the image and shows 16 '@'; the second loads it and shows the text.
// An image of the wrong size is left as it was; an unknown size ends the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cart_crtfile.h"
#include "framework_testutil.h"
#include "frontend_run.h"
#include "frontend_screendump.h"

namespace {

// Runs zelm in dir with args, the exit chord pressed from frame 100 on; returns the
// exit status, or -1. The log goes to `log`.
int run_zelm(const std::string &dir, const std::vector<std::string> &args, const std::string &dump,
             const std::string &log) {
    return frontend_run_zelm(dir, "100:0xC00", args, dump, log);
}

std::vector<int> screen_codes(const std::string &text) {
    std::vector<int> codes;
    for (char ch : text) {
        codes.push_back(ch == ' ' ? 32 : ch == '@' ? 0 : ch - 'A' + 1);
    }
    return codes;
}

class ReuScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string roms = std::string(ZELM_SHARED_DIR) + "/roms/open/";
        const std::string kernal = roms + "kernal_generic.rom";
        const std::string basic = roms + "basic_generic.rom";
        chargen = roms + "chargen_openroms.rom";
        for (const auto &f : {kernal, basic, chargen}) {
            if (!std::filesystem::exists(f)) {
                GTEST_SKIP() << "free replacement ROM " << f << " is absent";
            }
        }
        std::vector<unsigned char> program;
#ifdef ZELM_REU_PROGRAM
        program = frontend_read_bytes(ZELM_REU_PROGRAM);
#endif
        if (program.size() != 0x2000) {
            GTEST_SKIP() << "the cartridge program was not assembled (acme missing?)";
        }
        const std::string sys = tmp.file("lib/zelm/C64");
        std::filesystem::create_directories(sys);
        std::filesystem::create_symlink(kernal, sys + "/kernal");
        std::filesystem::create_symlink(basic, sys + "/basic");
        std::filesystem::create_symlink(chargen, sys + "/chargen");
        const std::vector<BYTE> crt = cart_test::crt_image(
            0, {{0, 0x8000, std::vector<BYTE>(program.begin(), program.end())}});
        ASSERT_TRUE(cart_test::write_file(tmp.file("t.crt"), crt));
    }

    // Whether the top text line of a run with the REU image `image` shows `text`.
    bool top_line_shows(const std::string &image, const std::string &text) {
        const std::string dump = tmp.file("screen.ppm");
        std::filesystem::remove(dump);
        EXPECT_EQ(run_zelm(tmp.path, {"-reu", "-reuimage", image, "-cartcrt", "t.crt"}, dump,
                           tmp.file("log")),
                  0);
        frontend_screendump_t screen;
        if (!screen.load(dump)) {
            ADD_FAILURE() << "no screen dump";
            return false;
        }
        return screen.row_shows(frontend_read_bytes(chargen), 0, screen_codes(text));
    }

    framework_tmpdir_t tmp;
    std::string chargen;
};

TEST_F(ReuScreen, TheImageKeepsWhatTheProgramStashed) {
    EXPECT_TRUE(top_line_shows("k.reu", "@@@@@@@@@@@@@@@@"));
    const std::string log = framework_read_file(tmp.file("log"));
    EXPECT_NE(log.find("Creating REU image k.reu."), std::string::npos) << log;
    EXPECT_NE(log.find("Writing REU image k.reu."), std::string::npos) << log;
    EXPECT_EQ(std::filesystem::file_size(tmp.file("k.reu")), 512u * 1024);

    EXPECT_TRUE(top_line_shows("k.reu", "REU IMAGE LOADED"));
    const std::string log2 = framework_read_file(tmp.file("log"));
    EXPECT_NE(log2.find("Reading REU image k.reu."), std::string::npos) << log2;
}

TEST_F(ReuScreen, AnImageOfTheWrongSizeIsLeftAsItWas) {
    std::vector<BYTE> user(1000);
    for (size_t i = 0; i < user.size(); i++) {
        user[i] = static_cast<BYTE>(i * 13);
    }
    ASSERT_TRUE(cart_test::write_file(tmp.file("user.reu"), user));
    EXPECT_TRUE(top_line_shows("user.reu", "@@@@@@@@@@@@@@@@"));
    EXPECT_EQ(frontend_read_bytes(tmp.file("user.reu")),
              std::vector<unsigned char>(user.begin(), user.end()));
    const std::string log = framework_read_file(tmp.file("log"));
    EXPECT_NE(log.find("Reading REU image user.reu failed."), std::string::npos) << log;
    EXPECT_EQ(log.find("Writing REU image"), std::string::npos) << log;
}

TEST_F(ReuScreen, AnUnknownSizeEndsTheProgramWithStatus255) {
    const std::string log = tmp.file("log");
    EXPECT_EQ(run_zelm(tmp.path, {"-reu", "-reusize", "300"}, tmp.file("screen.ppm"), log), 255);
    const std::string text = framework_read_file(log);
    EXPECT_NE(text.find("Unknown REU size 300."), std::string::npos) << text;
}

} // namespace
