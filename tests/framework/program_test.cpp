// The zelm program as a whole: help listing, option errors, the settings
// file at start-up, the log destination, the banner and SIGTERM.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "framework_testutil.h"

namespace {

struct run_result_t {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs zelm in dir. When stop_after appears in its output, the signals
// are sent one by one, `gap` apart; the run is killed after the time limit.
run_result_t run_zelm(const std::vector<std::string> &args, const std::string &dir,
                      const std::string &stop_after = "", std::vector<int> signals = {SIGTERM},
                      int seconds = 30,
                      std::chrono::microseconds gap = std::chrono::milliseconds(200)) {
    std::string binary = std::string(ZELM_BINARY_DIR) + "/zelm";
    int out_pipe[2], err_pipe[2];
    run_result_t r;
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        return r;
    }
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        framework_argv_t argv(args);
        // Never a window, even where a display is available.
        setenv("ZELM_HEADLESS", "1", 1);
        // A clean signal state, whatever the test runner left.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    auto start = std::chrono::steady_clock::now();
    bool triggered = false, killed = false;
    size_t next_signal = 0;
    auto last_signal = start;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0) {
        int n = poll(fds, 2, 100);
        if (n < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
                char buf[4096];
                ssize_t got = read(fds[i].fd, buf, sizeof(buf));
                if (got <= 0) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    open_fds--;
                } else {
                    (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(got));
                }
            }
        }
        if (!triggered && !stop_after.empty() &&
            (r.err.find(stop_after) != std::string::npos ||
             r.out.find(stop_after) != std::string::npos)) {
            triggered = true;
            last_signal = std::chrono::steady_clock::now() - gap;
            // Signals closer together than this loop's pace go out at once.
            while (gap < std::chrono::milliseconds(1) && next_signal < signals.size()) {
                if (next_signal > 0) {
                    usleep(static_cast<useconds_t>(gap.count()));
                }
                kill(pid, signals[next_signal++]);
            }
        }
        if (triggered && next_signal < signals.size() &&
            std::chrono::steady_clock::now() - last_signal >= gap) {
            kill(pid, signals[next_signal++]);
            last_signal = std::chrono::steady_clock::now();
        }
        auto elapsed = std::chrono::steady_clock::now() - start;
        if (!killed && elapsed > std::chrono::seconds(seconds)) {
            kill(pid, SIGKILL);
            killed = true;
        }
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

bool have_roms() {
    std::string d = std::string(ZELM_OPEN_ROMS_DIR) + "/";
    return access((d + "kernal_generic.rom").c_str(), R_OK) == 0 &&
           access((d + "basic_generic.rom").c_str(), R_OK) == 0 &&
           access((d + "chargen_openroms.rom").c_str(), R_OK) == 0;
}

// A ROM directory with the names the machine asks for.
std::string make_rom_dir(const framework_tmpdir_t &tmp) {
    std::string d = std::string(ZELM_OPEN_ROMS_DIR) + "/";
    std::string roms = tmp.file("roms");
    mkdir(roms.c_str(), 0700);
    symlink((d + "kernal_generic.rom").c_str(), (roms + "/kernal").c_str());
    symlink((d + "basic_generic.rom").c_str(), (roms + "/basic").c_str());
    symlink((d + "chargen_openroms.rom").c_str(), (roms + "/chargen").c_str());
    return roms;
}

bool contains(const std::string &s, const std::string &part) {
    return s.find(part) != std::string::npos;
}

// The last step of the components' start (on standard error, unbuffered).
const char *const started = "calling undefined function ui_init_finalize";
// The log line right before the main loop; visible at once only with an
// unbuffered log ("-logfile -"). Its line end is written separately, so the
// signal waits for it: a signal between the text and the line end would cut
// the line.
const char *const running = "Main CPU: starting at ($FFFC).\n";

} // namespace

TEST(Program, HelpListsEveryOptionAndExitsNormally) {
    framework_tmpdir_t tmp;
    for (const char *opt : {"-help", "-h", "-?", "-hel"}) {
        run_result_t r = run_zelm({opt}, tmp.path);
        EXPECT_EQ(r.status, 0) << opt;
        EXPECT_TRUE(contains(r.out, "\nAvailable command-line options:\n\n")) << opt;
        EXPECT_TRUE(contains(r.out, "-logfile <name>\n\tSpecify log file name\n"));
        EXPECT_TRUE(
            contains(r.out, "-directory <path>\n\tDefine search path to locate system files\n"));
        EXPECT_TRUE(
            contains(r.out, "-autostart <name>\n\tAttach and autostart tape/disk image <name>\n"));
        EXPECT_TRUE(contains(r.out, "+core\n\tDo not produce core dumps\n"));
        EXPECT_TRUE(contains(r.out, "-keybuf <string>\n\tPut the specified string into the "
                                    "keyboard buffer (\\xx: the byte of the two hexadecimal "
                                    "digits xx, e.g. \\0d for RETURN)\n"));
        // The shutdown still runs.
        EXPECT_TRUE(contains(r.out, "\nExiting..."));
    }
}

TEST(Program, OptionErrorsExitWith255) {
    framework_tmpdir_t tmp;
    const std::string bail =
        "Error parsing command-line options, bailing out. For help use '-help'\n";
    struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-nosuch"}, "Unknown option '-nosuch'.\n" + bail},
        {{"-"}, "Invalid option '-'.\n" + bail},
        {{"--logfile", "x"}, "Unknown option '--logfile'.\n" + bail},
        {{"-logfile"}, "Option '-logfile' requires a parameter.\n" + bail},
        {{"-a", "x.d64"}, "Option '-a' is ambiguous.\n" + bail}, // -autostart, -autoload, ...
        {{"-refresh", "-5"}, "Argument '-5' not valid for option `-refresh'.\n" + bail},
        // Numbers are whole numbers, and a speed is not negative.
        {{"-speed", "abc"}, "Argument 'abc' not valid for option `-speed'.\n" + bail},
        {{"-speed", "-5"}, "Argument '-5' not valid for option `-speed'.\n" + bail},
        {{"-speed", "12abc"}, "Argument '12abc' not valid for option `-speed'.\n" + bail},
        {{"-refresh", "x"}, "Argument 'x' not valid for option `-refresh'.\n" + bail},
        {{"a.d64", "b.d64"}, "Extra arguments on command-line:  b.d64\n"},
        {{"-autoload", "x.d64", "y.d64", "z.d64"},
         "Extra arguments on command-line:  y.d64 z.d64\n"},
    };
    for (const auto &c : cases) {
        run_result_t r = run_zelm(c.args, tmp.path);
        EXPECT_EQ(r.status, 255) << c.args[0];
        EXPECT_TRUE(contains(r.err, c.err)) << r.err;
        EXPECT_TRUE(contains(r.out, "\nExiting...")) << c.args[0];
    }
}

TEST(Program, ConsoleRunsUntilSigterm) {
    if (!have_roms()) {
        FAIL() << "free replacement ROMs not found in " ZELM_OPEN_ROMS_DIR;
    }
    framework_tmpdir_t tmp;
    std::string roms = make_rom_dir(tmp);
    run_result_t r = run_zelm({"-console", "-logfile", "-", "-directory", roms}, tmp.path, running);
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(contains(
        r.out, "*** ZELM Version 1.18 ***\n \nWelcome to zelm, the free portable C64 Emulator.\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "Start with \"-help\" for a list of the options.\n \n"));
    EXPECT_FALSE(contains(r.out, "About ZELM"));
    EXPECT_TRUE(contains(r.out, "Main CPU: starting at ($FFFC).\n"));
    EXPECT_TRUE(contains(r.out, "Received signal 15.\n\nExiting...\n"));
    // The banner comes after the settings and the log are set up.
    EXPECT_LT(r.out.find("*** ZELM"), r.out.find("Main CPU: starting"));
}

TEST(Program, LogfileOptionAndSettingsFile) {
    if (!have_roms()) {
        FAIL() << "free replacement ROMs not found in " ZELM_OPEN_ROMS_DIR;
    }
    framework_tmpdir_t tmp;
    std::string roms = make_rom_dir(tmp);

    run_result_t r =
        run_zelm({"-console", "-directory", roms, "-logfile", "zelm.log"}, tmp.path, started);
    EXPECT_EQ(r.status, 255);
    std::string log = framework_read_file(tmp.file("zelm.log"));
    EXPECT_TRUE(contains(log, "Welcome to zelm, the free portable C64 Emulator.\n"));
    EXPECT_TRUE(contains(log, "Received signal 15.\n"));
    EXPECT_FALSE(contains(r.out, "Welcome to zelm"));

    r = run_zelm({"-console", "-directory", roms, "-logfile", "-"}, tmp.path, started);
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(contains(r.out, "Welcome to zelm"));

    // The settings file names the log file and the ROM directory; other
    // machines' sections are ignored.
    mkdir(tmp.file(".zelm").c_str(), 0700);
    framework_write_file(tmp.file(".zelm/zelmrc"),
                         "[VIC20]\nLogFileName=\"vic.log\"\n[C64]\nLogFileName=\"rc.log\"\n"
                         "Directory=\"" +
                             roms + "\"\n");
    r = run_zelm({"-console"}, tmp.path, started);
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(contains(r.out, "Reading configuration file `./.zelm/zelmrc'."));
    EXPECT_TRUE(contains(framework_read_file(tmp.file("rc.log")), "Welcome to zelm"));

    // One line without "=" discards everything the file set: the log goes
    // to standard output again and the ROMs are not found.
    framework_write_file(tmp.file(".zelm/zelmrc"), "[C64]\nLogFileName=\"bad.log\"\nbroken line\n");
    r = run_zelm({"-console", "-directory", roms}, tmp.path, started);
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(contains(r.out, "./.zelm/zelmrc: Invalid resource specification at line 3."));
    EXPECT_TRUE(contains(r.out, "Welcome to zelm"));
    EXPECT_EQ(access(tmp.file("bad.log").c_str(), F_OK), -1);
}

TEST(Program, GarbageSettingsFileIsNoFailure) {
    framework_tmpdir_t tmp;
    mkdir(tmp.file(".zelm").c_str(), 0700);
    std::string junk = "[C64]\n";
    for (int i = 0; i < 20000; i++) {
        junk += static_cast<char>((i * 73 + 11) & 0xff);
    }
    junk += std::string(10000, 'L');
    framework_write_file(tmp.file(".zelm/zelmrc"), junk);
    run_result_t r = run_zelm({"-help"}, tmp.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.out, "Available command-line options:"));
}

TEST(Program, FatalSignalsEndAtOnceAndSigpipeIsIgnored) {
    if (!have_roms()) {
        FAIL() << "free replacement ROMs not found in " ZELM_OPEN_ROMS_DIR;
    }
    framework_tmpdir_t tmp;
    std::string roms = make_rom_dir(tmp);

    // Logged, ended without the shutdown (no farewell, nothing written back).
    run_result_t r = run_zelm({"-console", "-directory", roms}, tmp.path, started, {SIGSEGV});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(contains(r.out, "Received signal 11.\n"));
    EXPECT_FALSE(contains(r.out, "Exiting..."));

    // With a log file the line goes there.
    r = run_zelm({"-console", "-logfile", "fatal.log", "-directory", roms}, tmp.path, started,
                 {SIGILL});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(contains(framework_read_file(tmp.file("fatal.log")), "Received signal 4.\n"));

#if !defined(__SANITIZE_ADDRESS__)
    // "-core" leaves the default action: the process dies of the signal
    // (under AddressSanitizer the sanitizer's own handler answers instead).
    r = run_zelm({"-console", "-core", "-directory", roms}, tmp.path, started, {SIGSEGV});
    EXPECT_EQ(r.status, 128 + SIGSEGV);
#endif

    // SIGPIPE does not end the program; SIGINT then does, in order.
    r = run_zelm({"-console", "-directory", roms}, tmp.path, started, {SIGPIPE, SIGINT});
    EXPECT_EQ(r.status, 255);
    EXPECT_FALSE(contains(r.out, "Received signal 13."));
    EXPECT_TRUE(contains(r.out, "Received signal 2.\n\nExiting..."));
}

// Two termination requests microseconds apart (as timeout(1) sends them, to the program
// and to its process group) end the program in order: the WAV recording gets its length
// fields, and the log its last lines.
TEST(Program, TwoSigtermsInARowStillShutDownInOrder) {
    if (!have_roms()) {
        FAIL() << "free replacement ROMs not found in " ZELM_OPEN_ROMS_DIR;
    }
    framework_tmpdir_t tmp;
    std::string roms = make_rom_dir(tmp);
    for (const char *speed : {"-warp", "+warp"}) {
        const std::string wav = tmp.file("rec.wav");
        unlink(wav.c_str());
        run_result_t r =
            run_zelm({"-console", "-logfile", "-", "-directory", roms, speed, "-sounddev", "wav",
                      "-soundarg", wav},
                     tmp.path, running, {SIGTERM, SIGTERM}, 30, std::chrono::microseconds(10));
        EXPECT_EQ(r.status, 255) << speed;
        EXPECT_TRUE(contains(r.out, "Received signal 15.\n\nExiting...\n")) << speed << r.out;
        const std::string bytes = framework_read_file(wav);
        ASSERT_GE(bytes.size(), 44u) << speed;
        auto le32 = [&bytes](size_t at) {
            return static_cast<size_t>(static_cast<unsigned char>(bytes[at])) |
                   static_cast<size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
                   static_cast<size_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
                   static_cast<size_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
        };
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(le32(4), bytes.size() - 8) << speed;
        EXPECT_EQ(bytes.substr(36, 4), "data");
        EXPECT_EQ(le32(40), bytes.size() - 44) << speed;
    }
}

// Integer settings with a documented set of values refuse an option outside it: the log
// names the setting and the allowed values, and the program stops with status 255.
TEST(Program, OptionValuesOutsideASettingsSetAreRefused) {
    framework_tmpdir_t tmp;
    struct {
        std::vector<std::string> args;
        std::string refused;
    } cases[] = {
        {{"-sidmodel", "9"}, "Value 9 refused for resource `SidModel': allowed are 0 to 2."},
        {{"-sidmodel", "-1"}, "Value -1 refused for resource `SidModel': allowed are 0 to 2."},
        {{"-sidengine", "2"}, "Value 2 refused for resource `SidEngine': allowed are 0 or 1."},
        {{"-quarnsamp", "4"},
         "Value 4 refused for resource `SidQuarnSampling': allowed are 0 to 3."},
        {{"-soundsync", "3"},
         "Value 3 refused for resource `SoundSpeedAdjustment': allowed are 0 to 2."},
        // Settings whose own check names the values say it in their words.
        {{"-keymap", "3"}, "Keymap index 3 out of range 0-2."},
        {{"-mouseport", "0"}, "Invalid mouse port 0; the mouse can be attached to port 1 or 2."},
    };
    for (const auto &c : cases) {
        run_result_t r = run_zelm(c.args, tmp.path);
        EXPECT_EQ(r.status, 255) << c.args[0];
        EXPECT_TRUE(contains(r.out, c.refused)) << c.args[0] << "\n" << r.out;
        EXPECT_TRUE(contains(r.err, "Argument '" + c.args[1] + "' not valid for option `" +
                                        c.args[0] + "'.\n"))
            << r.err;
    }
    // The values of the set pass (the program is then stopped by -help).
    for (const char *model : {"0", "1", "2"}) {
        run_result_t r = run_zelm({"-sidmodel", model, "-help"}, tmp.path);
        EXPECT_EQ(r.status, 0) << model;
        EXPECT_FALSE(contains(r.out, "refused for resource")) << model;
    }
    // In the settings file a value outside the set is a refused line (the factory values
    // then stand), also for the settings that have no option taking a number.
    mkdir(tmp.file(".zelm").c_str(), 0700);
    const std::pair<std::string, std::string> lines[] = {
        {"SidModel=9", "Value 9 refused for resource `SidModel': allowed are 0 to 2."},
        {"MachineVideoStandard=0",
         "Value 0 refused for resource `MachineVideoStandard': allowed are -1, -2 or -3."},
        {"EventStartMode=4", "Value 4 refused for resource `EventStartMode': allowed are 0 to 3."},
        {"SoundSpeedAdjustment=-1",
         "Value -1 refused for resource `SoundSpeedAdjustment': allowed are 0 to 2."},
    };
    for (const auto &line : lines) {
        framework_write_file(tmp.file(".zelm/zelmrc"), "[C64]\n" + line.first + "\n");
        run_result_t r = run_zelm({"-help"}, tmp.path);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(contains(r.out, line.second)) << r.out;
        EXPECT_TRUE(contains(r.out, "./.zelm/zelmrc: Invalid resource specification at line 2."))
            << r.out;
    }
}
