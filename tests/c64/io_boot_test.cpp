// The whole machine on the free replacement ROMs, typing through the keyboard buffer:
// text given with "-keybuf" reaches the Kernal after start-up and BASIC runs it.

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "kbdbuf.h"
#include "machine_testenv.h"
#include "mem.h"

namespace {

// The screen line at $0400 + 40 * row as text (screen codes of letters, digits, blanks).
std::string screen_line(int row) {
    std::string s;
    for (int col = 0; col < 40; col++) {
        const BYTE c = mem_ram[0x0400 + 40 * row + col];
        if (c >= 0x01 && c <= 0x1a) {
            s.push_back(static_cast<char>('A' + c - 1));
        } else if (c >= 0x20 && c <= 0x3f) {
            s.push_back(static_cast<char>(c));
        } else {
            s.push_back('.');
        }
    }
    return s;
}

std::string screen_text(void) {
    std::string s;
    for (int row = 0; row < 25; row++) {
        s += screen_line(row) + "\n";
    }
    return s;
}

TEST(IoBoot, TypedTextReachesBasic) {
    const std::string open_dir = std::string(ZELM_OPEN_ROMS_DIR);
    struct stat st;
    if (stat((open_dir + "/kernal_generic.rom").c_str(), &st) != 0 ||
        stat((open_dir + "/basic_generic.rom").c_str(), &st) != 0 ||
        stat((open_dir + "/chargen_openroms.rom").c_str(), &st) != 0) {
        FAIL() << "no free replacement ROMs in " << open_dir;
    }
    // The machine is shut down however the test ends.
    struct shutdown_at_end_t {
        ~shutdown_at_end_t() { machine_testenv_shutdown(); }
    } shutdown_at_end;
    ASSERT_EQ(
        machine_testenv_start(open_dir, {"-kernal", "kernal_generic.rom", "-basic",
                                         "basic_generic.rom", "-chargen", "chargen_openroms.rom",
                                         "-keybuf", "10 REM ZELM\\0dLIST\\0d"}),
        0);
    // Before one second of emulated time nothing has been typed.
    machine_testenv_run(985248 / 2);
    EXPECT_EQ(kbdbuf_num_queued(), 17);
    EXPECT_EQ(screen_text().find("10 REM"), std::string::npos) << screen_text();

    machine_testenv_run(3 * 985248);
    EXPECT_EQ(kbdbuf_num_queued(), 0);
    const std::string text = screen_text();
    // The line as typed, then again as LIST shows it from the program in memory.
    const size_t typed = text.find("10 REM ZELM");
    ASSERT_NE(typed, std::string::npos) << text;
    EXPECT_NE(text.find("LIST", typed), std::string::npos) << text;
    EXPECT_NE(text.find("10 REM ZELM", text.find("LIST", typed)), std::string::npos) << text;
}

} // namespace
