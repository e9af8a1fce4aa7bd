// End to end: the monitor key of the stand-in pad stops the running program in the
// monitor on the terminal; a breakpoint set there stops it again after leaving, and
// "quit" ends the program with status 0.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "framework_testutil.h"

namespace {

// Runs zelm headless in dir with the pad script, the file `input` on its standard input
// and its standard output (log and monitor) in dir/out. Returns the exit status or -1.
int run_zelm_with_input(const std::string &dir, const std::string &pad_script,
                        const std::string &input) {
    const std::string binary = std::string(ZELM_BINARY_DIR) + "/zelm";
    std::vector<std::string> args = {binary, "-warp", "+VICIIvcache"};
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
        if (!freopen(input.c_str(), "r", stdin) || !freopen("out", "w", stdout) ||
            !freopen("/dev/null", "w", stderr)) {
            _exit(126);
        }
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

TEST(MonitorEndToEnd, TheMonitorKeyStopsTheMachineAndABreakpointStopsItAgain) {
    framework_tmpdir_t tmp;
    framework_write_file(tmp.file("in"), "break .PC\nx\nquit\n");
    ASSERT_EQ(run_zelm_with_input(tmp.path, "200:0x10000", tmp.file("in")), 0);
    const std::string out = framework_read_file(tmp.file("out"));
    const size_t entry = out.find("\n** Monitor ");
    ASSERT_NE(entry, std::string::npos) << out;
    const size_t prompt = out.find("(C:$", entry);
    ASSERT_NE(prompt, std::string::npos) << out;
    const std::string pc = out.substr(prompt + 4, 4);
    EXPECT_NE(out.find("BREAK: 1 A:$" + pc + "   enabled\n", prompt), std::string::npos) << out;
    EXPECT_NE(out.find("#1 (Break) .C:" + pc + "   ", prompt), std::string::npos) << out;
    EXPECT_EQ(out.find("Monitor input has ended."), std::string::npos) << out;
}

// A piped command file's end ends the program as "quit" does.
TEST(MonitorEndToEnd, TheEndOfTheInputEndsTheProgram) {
    framework_tmpdir_t tmp;
    framework_write_file(tmp.file("in"), "r\n");
    ASSERT_EQ(run_zelm_with_input(tmp.path, "100:0x10000", tmp.file("in")), 0);
    const std::string out = framework_read_file(tmp.file("out"));
    EXPECT_NE(out.find("Monitor input has ended.\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("No terminal for the monitor"), std::string::npos) << out;
}

// Without a terminal (/dev/null, as a desktop launcher starts the program) the monitor key
// is said once to have no terminal, and the C64 runs on until the exit chord.
TEST(MonitorEndToEnd, WithoutATerminalTheMonitorKeyIsRefusedOnceAndTheC64RunsOn) {
    framework_tmpdir_t tmp;
    ASSERT_EQ(
        run_zelm_with_input(tmp.path, "100:0x10000,110:0,150:0x10000,160:0,300:0xC00", "/dev/null"),
        0);
    const std::string out = framework_read_file(tmp.file("out"));
    const std::string told = "No terminal for the monitor (standard input ended before any "
                             "line); the C64 runs on.";
    const size_t at = out.find(told);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(told, at + 1), std::string::npos) << out;
    EXPECT_EQ(out.find("Monitor input has ended."), std::string::npos) << out;
    EXPECT_NE(out.find("Exiting...", at), std::string::npos) << out;
}

// While the monitor waits for a line on a pipe that stays open, the program still serves
// its events: a termination request ends it in order (the window's close does the same
// through the same wait).
TEST(MonitorEndToEnd, ARequestWhileTheMonitorWaitsEndsTheProgramInOrder) {
    framework_tmpdir_t tmp;
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    const std::string binary = std::string(ZELM_BINARY_DIR) + "/zelm";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(tmp.path.c_str()) != 0) _exit(126);
        setenv("ZELM_HEADLESS", "1", 1);
        setenv("ZELM_GP2X_PAD", "100:0x10000", 1);
        dup2(in[0], 0);
        close(in[0]);
        close(in[1]);
        if (!freopen("out", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
        alarm(60);
        execl(binary.c_str(), binary.c_str(), "-warp", "+VICIIvcache", "-logfile", "-",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    close(in[0]);
    ASSERT_GT(pid, 0);
    std::string out;
    for (int i = 0; i < 600 && out.find("(C:$") == std::string::npos; i++) {
        usleep(50000);
        out = framework_read_file(tmp.file("out"));
    }
    ASSERT_NE(out.find("\n** Monitor "), std::string::npos) << out;
    usleep(100000);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(in[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    out = framework_read_file(tmp.file("out"));
    EXPECT_NE(out.find("Received signal 15.\n\nExiting..."), std::string::npos) << out;
    EXPECT_EQ(out.find("Monitor input has ended."), std::string::npos) << out;
}

TEST(MonitorEndToEnd, AssembleRunSaveFillAndLoadBack) {
    framework_tmpdir_t tmp;
    framework_write_file(tmp.file("in"), "a c000 lda #$41 : sta $0400 : ldx #$07 : jmp $c007\n"
                                         "break c007\n"
                                         "g c000\n"
                                         "m 0400 0400\n"
                                         "r\n"
                                         "save \"r.prg\" 0 c000 c009\n"
                                         "f c000 c009 0\n"
                                         "load \"r.prg\" 0\n"
                                         "d c000 c007\n"
                                         "quit\n");
    ASSERT_EQ(run_zelm_with_input(tmp.path, "200:0x10000", tmp.file("in")), 0);
    const std::string out = framework_read_file(tmp.file("out"));
    EXPECT_NE(out.find("#1 (Break) .C:c007   4C 07 C0   JMP $C007\n"), std::string::npos) << out;
    EXPECT_NE(out.find(">C:0400  41"), std::string::npos) << out;
    EXPECT_NE(out.find("NV-BDIZC LIN CYC\n.;c007 41 07 "), std::string::npos) << out;
    EXPECT_NE(out.find("Loading r.prg from C000\na bytes\n"), std::string::npos) << out;
    EXPECT_EQ(framework_read_file(tmp.file("r.prg")),
              std::string("\x00\xc0\xa9\x41\x8d\x00\x04\xa2\x07\x4c\x07\xc0", 12));
    EXPECT_NE(out.find(".C:c000   A9 41      LDA #$41\n"
                       ".C:c002   8D 00 04   STA $0400\n"
                       ".C:c005   A2 07      LDX #$07\n"
                       ".C:c007   4C 07 C0   JMP $C007\n"),
              std::string::npos)
        << out;
}

} // namespace
