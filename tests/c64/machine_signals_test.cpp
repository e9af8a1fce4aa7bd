// Requests to end the program reach a machine whose frames never end: they are served
// within a bounded number of emulated cycles, not only between frames.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "alarm.h"
#include "machine_testenv.h"
#include "maincpu.h"
#include "resources.h"
#include "signals.h"
#include "vicii/viciitypes.h"

namespace {

// In the death test's child: a started machine without the VIC-II's frame ends, a
// termination request, then cycles. Exits with 255 when the request was served.
void run_without_frames(int signo, const std::string &dir) {
#if defined(__SANITIZE_ADDRESS__)
    // The child ends through exit() with the machine it started still in place.
    __lsan_disable();
#endif
    if (machine_testenv_start(dir, {}) != 0) {
        _exit(1);
    }
    resources_set_value("WarpMode", 1);
    machine_testenv_run(1000);
    // The line and frame ends come from the draw alarm: without it no frame ends.
    alarm_unset(vicii.raster_draw_alarm);
    vicii.draw_clk = CLOCK_MAX;
    signals_poll(); // the program's poller is running
    raise(signo);
    if (signals_exit_requested() != signo) {
        _exit(2);
    }
    std::fflush(stdout);
    machine_testenv_run(150000);
    _exit(3);
}

TEST(MachineSignalsDeathTest, RequestIsServedWhenNoFrameEnds) {
    machine_testenv_dir_t dir;
    // A Kernal that loops at its reset address.
    dir.write_system_files(machine_testenv_kernal_running({0x4c, 0x00, 0xe0}));
    for (int signo : {SIGTERM, SIGINT}) {
        EXPECT_EXIT(run_without_frames(signo, dir.path), testing::ExitedWithCode(255), "");
    }
}

} // namespace
