// End to end: the zelm program autostarts the first argument that is not an option, on
// its built-in ROMs (none of the user's own), headless, with no other option: a tape, a
// disk, a PRG file and a P00 container whose program prints HELLO after RUN. The built-in
// Kernal takes no serial traps, so unit 8 answers it on the IEC lines; "-keybuf" lists
// the directory of a disk on unit 8 the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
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
    // Started by its plain name from the search path, as an installed program: the
    // built-in ROMs lie next to it.
    const char *old_path = std::getenv("PATH");
    const std::string saved_path = old_path != nullptr ? old_path : "";
    setenv("PATH", (std::string(ZELM_BINARY_DIR) + ":" + saved_path).c_str(), 1);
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
    const bool have_cbmconvert = std::string(CBMCONVERT_PROGRAM) != "";
    if (have_cbmconvert) {
        std::filesystem::create_directories(tmp.file("p00"));
        write_bytes(tmp.file("p00/hello.prg"), hello_prg);
        const std::string cmd = "cd " + tmp.file("p00") + " && " + CBMCONVERT_PROGRAM +
                                " -P -n hello.prg >/dev/null 2>&1 && mv hello.p00 ..";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    const char *iec_line = "Serial: Kernal takes no serial traps: unit 8 answers on the IEC bus";
    struct {
        std::vector<std::string> args;
        const char *log_line;
        std::vector<std::string> rows; // shown from the top in this order
        bool runs;
    } cases[] = {
        {{"hello.tap"},
         "AUTOSTART: `hello.tap' recognized as tape image.",
         {"LOAD\"\",1", "PRESS PLAY ON TAPE", "READY.", "RUN", "HELLO"},
         true},
        {{"hello.d64"},
         iec_line,
         {"LOAD\"*\",8,1", "LOADING FROM $0801 TO $0811", "READY.", "RUN", "HELLO"},
         true},
        {{"+virtualdev", "hello.d64"},
         "AUTOSTART: Turning true drive emulation on.",
         {"LOAD\"*\",8,1", "LOADING FROM $0801 TO $0811", "RUN", "HELLO"},
         true},
        {{"hello.prg"},
         "AUTOSTART: `hello.prg' recognized as program/p00 file.",
         {"LOAD\"HELLO.PRG\",8,1", "LOADING FROM $0801 TO $0811", "READY.", "RUN", "HELLO"},
         true},
        {{"hello.p00"},
         "AUTOSTART: `hello.p00' recognized as program/p00 file.",
         {"LOAD\"HELLO\",8,1", "LOADING FROM $0801 TO $0811", "READY.", "RUN", "HELLO"},
         true},
        {{"-8", "hello.d64", "-keybuf", "LOAD\"$\",8\\0dLIST\\0d"},
         iec_line,
         {"LOAD\"$\",8", "READY.", "LIST", "1    \"HELLO\"", "663 BLOCKS FREE."},
         false},
    };
    for (const auto &c : cases) {
        const auto uses = [&](const char *file) {
            return std::find(c.args.begin(), c.args.end(), file) != c.args.end();
        };
        if ((!have_cc1541 && uses("hello.d64")) || (!have_cbmconvert && uses("hello.p00"))) {
            continue;
        }
        const std::string &file = c.args.back();
        const std::string dump = tmp.file("screen.ppm");
        const std::string log = tmp.file("zelm.log");
        // The exit chord at frame 1500 (30 emulated seconds: a tape load takes about 20).
        ASSERT_EQ(frontend_run_zelm(tmp.path, "1500:0xC00", c.args, dump, log), 0)
            << framework_read_file(log);
        const std::string text = framework_read_file(log);
        EXPECT_NE(text.find(c.log_line), std::string::npos) << text;
        frontend_screendump_t screen;
        ASSERT_TRUE(screen.load(dump)) << "no screen dump";
        int last = -1;
        for (const std::string &row : c.rows) {
            int found = -1;
            for (int r = last + 1; r < 25 && found < 0; r++) {
                if (screen.row_shows(font, r, codes(row))) {
                    found = r;
                }
            }
            EXPECT_GT(found, last) << file << ": " << row << "\n" << text;
            last = found;
        }
        EXPECT_EQ(screen.find_row(font, codes("RUN")) >= 0, c.runs) << file;
    }
    setenv("PATH", saved_path.c_str(), 1);
}

} // namespace
