// The program's end: a signal runs the shutdown, which closes every RS-232 channel, so
// a terminal gets its settings back.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

#include "machine_testenv.h"
#include "rs232_testenv.h"
#include "signals.h"

namespace {

using rs232_test::pty_pair;

// The program's end by SIGTERM runs the shutdown, which closes every channel: the
// terminal has its settings back.
TEST(Rs232Shutdown, SignalEndsTheProgramAndTheTerminalGetsItsSettingsBack) {
    pty_pair pty;
    ASSERT_TRUE(pty.ok());
    machine_testenv_dir_t dir;
    dir.write_system_files(machine_testenv_kernal_running({0x4c, 0x00, 0xe0})); // JMP $E000
    const struct termios before = pty.settings();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(ready[0]);
        if (machine_testenv_start(dir.path, {"-rsdev1", pty.slave()}) < 0) {
            _exit(2);
        }
        atexit(machine_testenv_shutdown);
        signals_init(0);
        // Past the start-up reset, which closes the channels, before opening one.
        machine_testenv_run(1000);
        const char c = rs232drv_open(0) >= 0 ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) {
            _exit(3);
        }
        // The emulation serves the request between frames.
        for (;;) {
            machine_testenv_run(100000);
        }
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    EXPECT_EQ(c, 'y');
    const struct termios raw = pty.settings();
    EXPECT_EQ(raw.c_lflag & ICANON, 0u);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    const struct termios after = pty.settings();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

} // namespace
