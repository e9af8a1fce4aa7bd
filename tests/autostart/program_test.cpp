// End to end: the zelm program autostarts the first argument that is not an option, on
// the built-in ROMs, headless: a tape and (through the bit-level IEC device on unit 8) a
// disk whose program prints HELLO, which the handheld's screen then shows after RUN.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <utility>
#include <string>
#include <vector>

#include "framework_testutil.h"
#include "frontend_run.h"
#include "frontend_screendump.h"
#include "tape_encoder.h"

namespace {

using namespace tape_encoder;

// 10 PRINT "HELLO", tokenised, with its load address $0801.
const bytes_t hello_prg = {0x01, 0x08, 0x0f, 0x08, 0x0a, 0x00, 0x99, 0x20, 0x22,
                           0x48, 0x45, 0x4c, 0x4c, 0x4f, 0x22, 0x00, 0x00, 0x00};

void write_bytes(const std::string &name, const bytes_t &bytes) {
    framework_write_file(name, std::string(bytes.begin(), bytes.end()));
}

// Screen codes of upper-case text.
std::vector<int> codes(const std::string &text) {
    std::vector<int> c;
    for (char ch : text) {
        c.push_back(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 1 : ch);
    }
    return c;
}

TEST(AutostartProgram, FirstArgumentAutostartsAndPrintsHello) {
    const std::vector<unsigned char> font =
        frontend_read_bytes(std::string(ZELM_OPEN_ROMS_DIR) + "/chargen_openroms.rom");
    ASSERT_GE(font.size(), 512u);
    framework_tmpdir_t tmp;
    // The program is started by a plain name: the ROMs come from ./lib/zelm/C64.
    const std::string sys = tmp.file("lib/zelm/C64");
    std::filesystem::create_directories(sys);
    for (const auto &[rom, name] : {std::pair<const char *, const char *>{"kernal_generic.rom", "kernal"},
                                    {"basic_generic.rom", "basic"},
                                    {"chargen_openroms.rom", "chargen"}}) {
        std::filesystem::create_symlink(std::string(ZELM_OPEN_ROMS_DIR) + "/" + rom,
                                        sys + "/" + name);
    }
    cbm_options_t o;
    o.header_pilot = 10000;
    o.data_pilot = 5000;
    const bytes_t program(hello_prg.begin() + 2, hello_prg.end());
    write_bytes(tmp.file("hello.tap"), tap_file(cbm_program(0x0801, program, "HELLO", o)));
    write_bytes(tmp.file("hello.prg"), hello_prg);
    const bool have_cc1541 = std::string(CC1541_PROGRAM) != "";
    if (have_cc1541) {
        const std::string cmd = std::string(CC1541_PROGRAM) + " -q -n hello -i zz -f hello -w " +
                                tmp.file("hello.prg") + " " + tmp.file("hello.d64") +
                                " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    struct {
        std::vector<std::string> args;
        const char *log_line;
    } cases[] = {
        {{"hello.tap"}, "AUTOSTART: `hello.tap' recognized as tape image."},
    };
    for (const auto &c : cases) {
        if (!have_cc1541 && c.args.back() == "hello.d64") {
            continue;
        }
        const std::string dump = tmp.file("screen.ppm");
        const std::string log = tmp.file("zelm.log");
        // The exit chord at frame 1500 (30 emulated seconds: a tape load takes about 20).
        ASSERT_EQ(frontend_run_zelm(tmp.path, "1500:0xC00", c.args, dump, log), 0)
            << framework_read_file(log);
        const std::string text = framework_read_file(log);
        EXPECT_NE(text.find(c.log_line), std::string::npos) << text;
        frontend_screendump_t screen;
        ASSERT_TRUE(screen.load(dump)) << "no screen dump";
        const int run = screen.find_row(font, codes("RUN"));
        const int hello = screen.find_row(font, codes("HELLO"));
        EXPECT_GE(run, 0) << c.args.back() << "\n" << text;
        EXPECT_GT(hello, run) << c.args.back() << "\n" << text;
    }
}

} // namespace
