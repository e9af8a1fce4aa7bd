// The RS-232 device layer and host channels: the four channels and bad channel numbers,
// terminals (a pseudo-terminal) in raw mode at the table's speed and restored on close,
// plain files, co-processes on pipes without a shell, peers that end or stop reading,
// reaping and the descriptors a co-process gets.

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sys/wait.h>

#include "archdep.h"
#include "c64io_testenv.h"
#include "rs232_testenv.h"
#include "rs232drv/rs232.h"

namespace {

using c64io_test::log_capture;
using c64io_test::scratch_dir;
using rs232_test::pty_pair;
using rs232_test::wait_for;

class Rs232HostTest : public ::testing::Test {
  protected:
    void SetUp() override { rs232_test::ensure_registry(); }
    void TearDown() override { rs232drv_reset(); }
    static void set_device(int n, const std::string &name) {
        ASSERT_EQ(
            resources_set_value_string(("RsDevice" + std::to_string(n + 1)).c_str(), name.c_str()),
            0);
    }
    static size_t count(const std::string &text, const std::string &needle) {
        size_t n = 0;
        for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) {
            n++;
        }
        return n;
    }
    // Whatever a co-process sends within `ms` milliseconds after its first byte.
    static std::string drain(int fd, size_t want, int ms = 5000) {
        std::string got;
        wait_for(
            [&] {
                BYTE b;
                while (rs232drv_getc(fd, &b) == 1) {
                    got.push_back(static_cast<char>(b));
                }
                return got.size() >= want;
            },
            ms);
        return got;
    }
};

// Zombie children of this process, from /proc.
int zombie_children(void) {
    int n = 0;
    DIR *d = opendir("/proc");
    if (d == nullptr) {
        return -1;
    }
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') {
            continue;
        }
        std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        std::getline(f, line);
        const size_t paren = line.rfind(')');
        if (paren == std::string::npos) {
            continue;
        }
        char state = 0;
        int ppid = 0;
        if (sscanf(line.c_str() + paren + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid() &&
            state == 'Z') {
            n++;
        }
    }
    closedir(d);
    return n;
}

TEST_F(Rs232HostTest, FourChannelsThenNoneAndBadNumbersAreRefused) {
    scratch_dir dir;
    for (int i = 0; i < 4; i++) {
        set_device(i, dir.file("dev" + std::to_string(i)));
    }
    log_capture log;
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(rs232drv_open(i), i);
    }
    EXPECT_EQ(rs232drv_open(0), -1);
    EXPECT_TRUE(log.contains("No more devices available."));

    rs232drv_close(7);
    EXPECT_TRUE(log.contains("Attempt to close invalid fd 7."));
    rs232drv_close(2);
    rs232drv_close(2);
    EXPECT_TRUE(log.contains("Attempt to close non-open fd 2."));
    BYTE b = 0;
    const struct {
        int result;
        const char *message;
    } cases[] = {
        {rs232drv_putc(-1, 0x41), "Attempt to write to invalid fd -1."},
        {rs232drv_putc(2, 0x41), "Attempt to write to non-open fd 2."},
        {rs232drv_getc(4, &b), "Attempt to read from invalid fd 4."},
        {rs232drv_getc(2, &b), "Attempt to read from non-open fd 2."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.result, -1) << c.message;
        EXPECT_TRUE(log.contains(c.message)) << c.message;
    }
    // The freed channel is the one taken next.
    EXPECT_EQ(rs232drv_open(3), 2);

    // Device numbers outside 0 to 3 name nothing.
    for (int device : {-1, 4, 1000}) {
        rs232drv_reset();
        EXPECT_EQ(rs232drv_open(device), -1) << device;
    }
    EXPECT_EQ(count(log.text(), "Invalid RS232 device"), 3u);
}

TEST_F(Rs232HostTest, TerminalRunsRawAtTheTableSpeedAndGetsItsSettingsBack) {
    const struct {
        int baud;
        speed_t speed;
    } cases[] = {{3600, B4800},   {57600, B9600}, {110, B300},    {300, B300},
                 {38400, B38400}, {2401, B4800},  {19200, B19200}};
    for (const auto &c : cases) {
        pty_pair pty;
        ASSERT_TRUE(pty.ok());
        const struct termios before = pty.settings();
        set_device(0, pty.slave());
        ASSERT_EQ(resources_set_value("RsDevice1Baud", c.baud), 0);
        const int fd = rs232drv_open(0);
        ASSERT_GE(fd, 0);
        const struct termios raw = pty.settings();
        EXPECT_EQ(cfgetospeed(&raw), c.speed) << c.baud;
        EXPECT_EQ(cfgetispeed(&raw), c.speed) << c.baud;
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | ISTRIP | BRKINT), 0u);
        EXPECT_EQ(raw.c_oflag & OPOST, 0u);
        EXPECT_EQ(raw.c_cflag & (CSIZE | PARENB), static_cast<tcflag_t>(CS8));
        EXPECT_EQ(raw.c_cc[VMIN], 1);
        EXPECT_EQ(raw.c_cc[VTIME], 0);

        // Bytes pass unchanged both ways: no carriage-return translation, no echo.
        pty.write("\r\n\x03\xff");
        EXPECT_EQ(drain(fd, 4), "\r\n\x03\xff");
        for (char ch : std::string("\n\r")) {
            EXPECT_EQ(rs232drv_putc(fd, static_cast<BYTE>(ch)), 0);
        }
        EXPECT_EQ(pty.read(2), "\n\r");

        rs232drv_close(fd);
        const struct termios after = pty.settings();
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
        EXPECT_EQ(after.c_cflag, before.c_cflag);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    }
    resources_set_value("RsDevice1Baud", 9600);
}

TEST_F(Rs232HostTest, PlainFileNeverDeliversAndIsEmptiedOnlyAtItsFirstOpen) {
    scratch_dir dir;
    const std::string name = dir.write("rs232.dump", "old contents");
    set_device(2, name);
    int fd = rs232drv_open(2);
    ASSERT_GE(fd, 0);
    BYTE b = 0;
    for (BYTE c : {'A', 'B'}) {
        EXPECT_EQ(rs232drv_putc(fd, c), 0);
        EXPECT_EQ(rs232drv_getc(fd, &b), 0);
    }
    rs232drv_close(fd);
    EXPECT_EQ(dir.read("rs232.dump"), "AB");

    // Opened again (the C64 drops and raises DTR): what was sent stays.
    fd = rs232drv_open(2);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(rs232drv_putc(fd, 'C'), 0);
    EXPECT_EQ(rs232drv_getc(fd, &b), 0);
    rs232drv_close(fd);
    EXPECT_EQ(dir.read("rs232.dump"), "ABC");

    // A name that cannot be opened.
    log_capture log;
    set_device(2, dir.file("missing/dir/file"));
    EXPECT_EQ(rs232drv_open(2), -1);
    EXPECT_TRUE(log.contains("Cannot open file \"" + dir.file("missing/dir/file") + "\": "));
}

// A capture file with stale contents, opened, written and closed: what it then holds.
std::string capture(const scratch_dir &dir, const std::string &stale, const std::string &sent) {
    const std::string name = dir.write("capture.dump", stale);
    EXPECT_EQ(resources_set_value_string("RsDevice3", name.c_str()), 0);
    const int fd = rs232drv_open(2);
    EXPECT_GE(fd, 0);
    for (char c : sent) {
        EXPECT_EQ(rs232drv_putc(fd, static_cast<BYTE>(c)), 0);
    }
    rs232drv_close(fd);
    return dir.read("capture.dump");
}

// These two cases run in this order: the first one's file is deleted with its
// directory, and the second one's new file (which may get the same inode) is new.
TEST_F(Rs232HostTest, CaptureFileOfAFirstCaseIsEmptied) {
    scratch_dir dir;
    EXPECT_EQ(capture(dir, "stale", "AB"), "AB");
}

TEST_F(Rs232HostTest, CaptureFileMadeAgainInALaterCaseIsEmptiedToo) {
    scratch_dir dir;
    EXPECT_EQ(capture(dir, "stale", "CD"), "CD");
}

TEST_F(Rs232HostTest, FileDeletedAndMadeAgainIsANewFileAndOneKeptIsAppendedTo) {
    scratch_dir dir;
    EXPECT_EQ(capture(dir, "old", "AB"), "AB");
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(unlink(dir.file("capture.dump").c_str()), 0);
        EXPECT_EQ(capture(dir, "stale", "CD"), "CD");
    }
    // Deleted while a channel has it open: it is new again once made again.
    dir.write("capture.dump", "x");
    int fd = rs232drv_open(2);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(unlink(dir.file("capture.dump").c_str()), 0);
    rs232drv_close(fd);
    EXPECT_EQ(capture(dir, "stale", "EF"), "EF");
    // Kept: the next open appends.
    fd = rs232drv_open(2);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(rs232drv_putc(fd, 'G'), 0);
    rs232drv_close(fd);
    EXPECT_EQ(dir.read("capture.dump"), "EFG");
}

TEST_F(Rs232HostTest, CoprocessGivesEveryByteBack) {
    set_device(3, "|cat");
    const int fd = rs232drv_open(3);
    ASSERT_GE(fd, 0);
    std::string sent;
    for (int i = 0; i < 256; i++) {
        ASSERT_EQ(rs232drv_putc(fd, static_cast<BYTE>(i)), 0);
        sent.push_back(static_cast<char>(i));
    }
    EXPECT_EQ(drain(fd, 256), sent);
    BYTE b;
    EXPECT_EQ(rs232drv_getc(fd, &b), 0); // nothing more waiting
    rs232drv_close(fd);
}

TEST_F(Rs232HostTest, CommandsRunWithoutAShell) {
    // Words split at blanks; shell syntax reaches the program as plain arguments.
    set_device(3, "|echo  a;b   $HOME 'c d'");
    const int fd = rs232drv_open(3);
    ASSERT_GE(fd, 0);
    const std::string want = "a;b $HOME 'c d'\n";
    EXPECT_EQ(drain(fd, want.size()), want);
    rs232drv_close(fd);

    log_capture log;
    for (const char *name : {"|", "|   ", "|/nonexistent/program arg"}) {
        set_device(3, name);
        EXPECT_EQ(rs232drv_open(3), -1) << name;
    }
    EXPECT_EQ(count(log.text(), "' for the RS232 device."), 3u);
    EXPECT_TRUE(log.contains("Couldn't execute \"/nonexistent/program\": No such file"));
    EXPECT_TRUE(log.contains("Cannot run `/nonexistent/program arg' for the RS232 device."));
    // A refused program takes no channel.
    set_device(3, "|cat");
    EXPECT_EQ(rs232drv_open(3), 0);
}

TEST_F(Rs232HostTest, PeerThatEndedGivesMinusOneWithOneLogLine) {
    set_device(3, "|true");
    const int fd = rs232drv_open(3);
    ASSERT_GE(fd, 0);
    log_capture log;
    // Once the program has ended every write fails at once.
    ASSERT_TRUE(wait_for([&] { return rs232drv_putc(fd, 'x') < 0; }));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; i++) {
        EXPECT_EQ(rs232drv_putc(fd, 'x'), -1);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(count(log.text(), "Error writing: "), 1u);
    // Its end of output is no byte, and is not logged either.
    BYTE b;
    for (int i = 0; i < 100; i++) {
        EXPECT_EQ(rs232drv_getc(fd, &b), 0);
    }
    EXPECT_EQ(count(log.text(), "\n"), 1u);
    rs232drv_close(fd);
}

TEST_F(Rs232HostTest, PeerThatStopsReadingNeverBlocksTheWriter) {
    // sleep never reads its input: the pipe fills up.
    set_device(3, "|sleep 1");
    const int fd = rs232drv_open(3);
    ASSERT_GE(fd, 0);
    log_capture log;
    const auto start = std::chrono::steady_clock::now();
    int written = 0;
    int failed = 0;
    for (int i = 0; i < 200000 && failed < 50; i++) {
        if (rs232drv_putc(fd, 'y') == 0) {
            written++;
        } else {
            failed++;
        }
    }
    EXPECT_EQ(failed, 50);
    EXPECT_GT(written, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(count(log.text(), "Error writing: "), 1u);
    rs232drv_close(fd);
}

TEST_F(Rs232HostTest, EndedCoprocessesAreReapedAndSpawnStillGetsExitStatus) {
    set_device(3, "|true");
    for (int i = 0; i < 3; i++) {
        const int fd = rs232drv_open(3);
        ASSERT_GE(fd, 0);
        rs232drv_close(fd);
    }
    // Closed channels whose programs end later are collected at the next reset.
    EXPECT_TRUE(wait_for([] {
        rs232drv_reset();
        return zombie_children() == 0;
    }));

    char arg0[] = "sh", arg1[] = "-c", arg2[] = "exit 3";
    char *argv[] = {arg0, arg1, arg2, nullptr};
    EXPECT_EQ(archdep_spawn("sh", argv, nullptr, nullptr), 3);
}

TEST_F(Rs232HostTest, CoprocessGetsOnlyItsPipesAndStandardError) {
    // A descriptor of this program without close-on-exec, well above those ls opens.
    const int stray = fcntl(2, F_DUPFD, 100);
    ASSERT_GE(stray, 100);
    set_device(3, "|ls /proc/self/fd");
    const int fd = rs232drv_open(3);
    ASSERT_GE(fd, 0);
    std::string out;
    // ls prints its descriptors (and the one it reads the directory with) and ends.
    wait_for([&] {
        out += drain(fd, 1, 50);
        return out.size() > 2 && out.back() == '\n' && drain(fd, 1, 300).empty();
    });
    close(stray);
    rs232drv_close(fd);
    std::set<int> seen;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos) {
            end = out.size();
        }
        seen.insert(std::stoi(out.substr(pos, end - pos)));
        pos = end + 1;
    }
    EXPECT_EQ(seen.count(0) + seen.count(1) + seen.count(2), 3u) << out;
    EXPECT_EQ(seen.count(stray), 0u) << out;
    for (int d : seen) {
        EXPECT_LE(d, 3) << out; // 3: the directory ls lists
    }
}

} // namespace
