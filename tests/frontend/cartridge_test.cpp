// End to end: the zelm program on the free replacement ROMs, headless, with a
// self-starting 8 KB cartridge given as a CRT file or as a raw image, and an IDE64 ROM
// that prints a sector of its disk image; the text the cartridge prints is on the
// handheld's screen. A bad CRT file ends the program with status 255 and its reason in
// the log.
#include <gtest/gtest.h>

#include <cstdio>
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

class CartridgeScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string roms = std::string(ZELM_SHARED_DIR) + "/roms/open/";
        kernal = roms + "kernal_generic.rom";
        chargen = roms + "chargen_openroms.rom";
        const std::string basic = roms + "basic_generic.rom";
        for (const auto &f : {kernal, basic, chargen}) {
            if (!std::filesystem::exists(f)) {
                GTEST_SKIP() << "free replacement ROM " << f << " is absent";
            }
        }
#ifdef ZELM_CARTRIDGE_PROGRAM
        program = frontend_read_bytes(ZELM_CARTRIDGE_PROGRAM);
#endif
        if (program.size() != 0x2000) {
            GTEST_SKIP() << "the cartridge program was not assembled (acme missing?)";
        }
        const std::string sys = tmp.file("lib/zelm/C64");
        std::filesystem::create_directories(sys);
        std::filesystem::create_symlink(kernal, sys + "/kernal");
        std::filesystem::create_symlink(basic, sys + "/basic");
        std::filesystem::create_symlink(chargen, sys + "/chargen");
    }

    // Whether the screen of a run with args shows the text.
    void expect_text_shown(const std::vector<std::string> &args,
                           const std::string &text = "ZELM CARTRIDGE OK") {
        const std::string dump = tmp.file("screen.ppm");
        std::filesystem::remove(dump);
        ASSERT_EQ(run_zelm(tmp.path, args, dump, tmp.file("log")), 0);
        frontend_screendump_t screen;
        ASSERT_TRUE(screen.load(dump)) << "no screen dump";
        const std::vector<unsigned char> font = frontend_read_bytes(chargen);
        ASSERT_GE(font.size(), 2048u);
        // The text as screen codes.
        std::vector<int> codes;
        for (char ch : text) {
            codes.push_back(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 1 : ch);
        }
        const bool found = screen.find_row(font, codes) >= 0;
        EXPECT_TRUE(found) << "the cartridge's text is not on the screen";
    }

    framework_tmpdir_t tmp;
    std::string kernal, chargen;
    std::vector<unsigned char> program;
};

TEST_F(CartridgeScreen, CrtFileStartsItself) {
    const std::vector<BYTE> crt =
        cart_test::crt_image(0, {{0, 0x8000, std::vector<BYTE>(program.begin(), program.end())}});
    ASSERT_TRUE(cart_test::write_file(tmp.file("t.crt"), crt));
    expect_text_shown({"-cartcrt", "t.crt"});
}

TEST_F(CartridgeScreen, RawImageStartsItself) {
    ASSERT_TRUE(cart_test::write_file(tmp.file("t.bin"),
                                      std::vector<BYTE>(program.begin(), program.end())));
    expect_text_shown({"-cart8", "t.bin"});
}

// The IDE64's ROM starts from bank 0, reads sector 1 through the ATA registers and
// prints the text it holds; the image is opened, never created.
TEST_F(CartridgeScreen, Ide64ReadsItsDisk) {
    std::vector<unsigned char> rom;
#ifdef ZELM_IDE64_PROGRAM
    rom = frontend_read_bytes(ZELM_IDE64_PROGRAM);
#endif
    ASSERT_EQ(rom.size(), 0x10000u);
    ASSERT_TRUE(
        cart_test::write_file(tmp.file("rom.bin"), std::vector<BYTE>(rom.begin(), rom.end())));
    std::vector<BYTE> image(4 * 512, 0);
    const std::string text = "ZELM IDE64 DISK 42";
    std::copy(text.begin(), text.end(), image.begin());
    ASSERT_TRUE(cart_test::write_file(tmp.file("disk.hdd"), image));
    expect_text_shown({"-cartide", "rom.bin", "-IDE64image", "disk.hdd"}, text);
    EXPECT_FALSE(std::filesystem::exists(tmp.file("ide.hdd")));
}

TEST_F(CartridgeScreen, BadCrtEndsWithStatus255AndItsReason) {
    std::vector<BYTE> crt =
        cart_test::crt_image(0, {{0, 0x8000, std::vector<BYTE>(program.begin(), program.end())}});
    crt.resize(crt.size() - 100);
    ASSERT_TRUE(cart_test::write_file(tmp.file("bad.crt"), crt));
    const std::string log = tmp.file("log");
    EXPECT_EQ(run_zelm(tmp.path, {"-cartcrt", "bad.crt"}, tmp.file("screen.ppm"), log), 255);
    const std::string text = framework_read_file(log);
    EXPECT_NE(text.find("CRT file `bad.crt' refused: chip packet 1 (bank 0): the data ends"),
              std::string::npos)
        << text;
}

} // namespace
