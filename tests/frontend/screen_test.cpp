// End to end: the zelm program on the handheld's screen (headless kit) shows the BASIC
// start screen from the built-in ROMs or from the user's own, and the exit chord on the
// pad ends it with status 0, also while the screen stands still.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "framework_testutil.h"
#include "frontend_screendump.h"

namespace {

std::vector<unsigned char> read_file(const std::string &name) {
    std::ifstream f(name, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

void write_file(const std::string &name, const std::vector<unsigned char> &bytes) {
    std::ofstream f(name, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

const std::string open_roms = std::string(ZELM_OPEN_ROMS_DIR) + "/";

// The 40x25 text screen of a dump in the free character set.
std::vector<std::string> screen_text(const frontend_screendump_t &screen) {
    return screen.text_rows(read_file(open_roms + "chargen_openroms.rom"));
}

// Runs zelm in dir, headless, with the given pad script and options after "-warp"; the
// log goes to dir/zelm.log. Returns the exit status, or -1. The program is started by
// its full name, so that it finds the ROMs and keymaps next to itself.
int run_zelm(const std::string &dir, const std::string &pad_script, const std::string &dump,
             const std::vector<std::string> &options = {"+VICIIvcache"}) {
    const std::string binary = std::string(ZELM_BINARY_DIR) + "/zelm";
    std::vector<std::string> args = {binary, "-warp"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char *> argv;
    for (auto &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("ZELM_HEADLESS", "1", 1);
        setenv("ZELM_GP2X_PAD", pad_script.c_str(), 1);
        setenv("ZELM_GP2X_DUMP", dump.c_str(), 1);
        if (!freopen("zelm.log", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
        alarm(60);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// A checkout's first run: no ROM folder anywhere, no settings. The built-in ROMs and the
// default keymap next to the program serve; buttons 10 and 11 from the 200th emulated
// frame on (four seconds) end the program.
TEST(Screen, BuiltInRomsBootToReadyAndTheChordEndsTheProgram) {
    framework_tmpdir_t tmp;
    const std::string dump = tmp.file("screen.ppm");
    ASSERT_EQ(run_zelm(tmp.path, "200:0xC00", dump), 0);

    frontend_screendump_t screen;
    ASSERT_TRUE(screen.load(dump)) << "no screen dump";
    ASSERT_EQ(screen.width, 320);
    ASSERT_EQ(screen.height, 240);
    const std::vector<std::string> rows = screen_text(screen);
    EXPECT_TRUE(frontend_screendump_has_row(rows, "READY.")) << frontend_screendump_joined(rows);
    EXPECT_NE(frontend_screendump_joined(rows).find("OPEN ROMS GENERIC BUILD"), std::string::npos)
        << frontend_screendump_joined(rows);

    const std::string log = framework_read_file(tmp.file("zelm.log"));
    EXPECT_NE(log.find("Loading system file `" + std::string(ZELM_BINARY_DIR) + "/C64/kernal'."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Loading keymap `" + std::string(ZELM_BINARY_DIR) + "/C64/x11_sym.zbd'."),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Cannot load keymap"), std::string::npos) << log;
}

// The user's own ROMs in ./lib/zelm/C64 come first: a BASIC whose banner says USER ROMS.
// A directory named like a ROM in ./.zelm/C64 is skipped on the way to the built-in one.
TEST(Screen, UserRomsInLibZelmComeBeforeTheBuiltInOnes) {
    framework_tmpdir_t tmp;
    const std::string user = tmp.file("lib/zelm/C64");
    std::filesystem::create_directories(user);
    std::filesystem::create_directories(tmp.file(".zelm/C64/chargen"));
    std::vector<unsigned char> basic = read_file(open_roms + "basic_generic.rom");
    const std::string from = "OPEN ROMS", to = "USER ROMS";
    auto at = std::search(basic.begin(), basic.end(), from.begin(), from.end());
    ASSERT_NE(at, basic.end()) << "no banner in the free BASIC";
    std::copy(to.begin(), to.end(), at);
    write_file(user + "/basic", basic);
    write_file(user + "/kernal", read_file(open_roms + "kernal_generic.rom"));

    const std::string dump = tmp.file("screen.ppm");
    ASSERT_EQ(run_zelm(tmp.path, "200:0xC00", dump), 0);
    frontend_screendump_t screen;
    ASSERT_TRUE(screen.load(dump)) << "no screen dump";
    const std::vector<std::string> rows = screen_text(screen);
    EXPECT_NE(frontend_screendump_joined(rows).find("USER ROMS GENERIC BUILD"), std::string::npos)
        << frontend_screendump_joined(rows);
    EXPECT_EQ(frontend_screendump_joined(rows).find("OPEN ROMS"), std::string::npos)
        << frontend_screendump_joined(rows);
    EXPECT_TRUE(frontend_screendump_has_row(rows, "READY.")) << frontend_screendump_joined(rows);

    const std::string log = framework_read_file(tmp.file("zelm.log"));
    EXPECT_NE(log.find("Loading system file `" + tmp.path + "/./lib/zelm/C64/basic'."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("`" + tmp.path + "/./.zelm/C64/chargen' is not a file; skipping it."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Loading system file `" + std::string(ZELM_BINARY_DIR) + "/C64/chargen'."),
              std::string::npos)
        << log;
}

// With the video cache on, a screen that does not change is not shown again; the pad
// script counts emulated frames, so the exit chord still comes. The Kernal waits at
// PRESS PLAY ON TAPE, as there is no tape.
TEST(Screen, TheChordEndsTheProgramOnAStillScreen) {
    framework_tmpdir_t tmp;
    const std::string dump = tmp.file("screen.ppm");
    ASSERT_EQ(run_zelm(tmp.path, "400:0xC00", dump, {"-keybuf", "LOAD\\22\\22,1\\0d"}), 0);
    frontend_screendump_t screen;
    ASSERT_TRUE(screen.load(dump)) << "no screen dump";
    const std::vector<std::string> rows = screen_text(screen);
    EXPECT_TRUE(frontend_screendump_has_row(rows, "PRESS PLAY ON TAPE"))
        << frontend_screendump_joined(rows);
}

} // namespace
