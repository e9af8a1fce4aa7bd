// End to end: the zelm program with the free replacement ROMs in its system-file path
// shows the BASIC start screen on the handheld's screen (headless kit), and the exit
// chord on the pad ends it with status 0.
#include <gtest/gtest.h>

#include <cstdio>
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

// Runs zelm in dir with the given pad script; returns the exit status, or -1.
int run_zelm(const std::string &dir, const std::string &pad_script, const std::string &dump) {
    const std::string binary = std::string(ZELM_BINARY_DIR) + "/zelm";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("ZELM_HEADLESS", "1", 1);
        setenv("ZELM_GP2X_PAD", pad_script.c_str(), 1);
        setenv("ZELM_GP2X_DUMP", dump.c_str(), 1);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
        alarm(60);
        execl(binary.c_str(), "zelm", "-warp", "+VICIIvcache", static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

TEST(Screen, BootShowsReadyAndTheChordEndsTheProgram) {
    const std::string roms = std::string(ZELM_SHARED_DIR) + "/roms/open/";
    const std::string kernal = roms + "kernal_generic.rom", basic = roms + "basic_generic.rom",
                      chargen = roms + "chargen_openroms.rom";
    for (const auto &f : {kernal, basic, chargen}) {
        if (!std::filesystem::exists(f)) {
            GTEST_SKIP() << "free replacement ROM " << f << " is absent";
        }
    }
    framework_tmpdir_t tmp;
    const std::string sys = tmp.file("lib/zelm/C64");
    std::filesystem::create_directories(sys);
    std::filesystem::create_symlink(kernal, sys + "/kernal");
    std::filesystem::create_symlink(basic, sys + "/basic");
    std::filesystem::create_symlink(chargen, sys + "/chargen");

    // Buttons 10 and 11 from the 200th shown frame on: four emulated seconds.
    const std::string dump = tmp.file("screen.ppm");
    ASSERT_EQ(run_zelm(tmp.path, "200:0xC00", dump), 0);

    frontend_screendump_t screen;
    ASSERT_TRUE(screen.load(dump)) << "no screen dump";
    ASSERT_EQ(screen.width, 320);
    ASSERT_EQ(screen.height, 240);

    // Find "READY." in the first text column.
    const std::vector<unsigned char> font = read_file(chargen);
    ASSERT_GE(font.size(), 2048u);
    const int found_row = screen.find_row(font, {18, 5, 1, 4, 25, 46}); // R E A D Y .
    EXPECT_GE(found_row, 0) << "the READY. glyphs are not on the screen";
}

} // namespace
