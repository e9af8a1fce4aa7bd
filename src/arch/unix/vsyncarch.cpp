// Host timing for speed control on Unix: gettimeofday and usleep, and the
// per-frame host work (event pump, keyboard buffer, joystick poll).
#include "vsyncarch.h"

#include <sys/time.h>
#include <unistd.h>

#include "arch/unix/joy.h"
#include "kbdbuf.h"
#include "ui.h"

namespace {
// Supplies the time, the sleep and the speed display for frame pacing, each through a replaceable
// function pointer. While a pointer is null the host's own service is used. Around each frame the
// pacing code calls presync, which lets the front end, keyboard buffer and joystick catch up.
vsyncarch_gettime_func_t gettime_func = nullptr;
vsyncarch_sleep_func_t sleep_func = nullptr;
vsyncarch_display_speed_func_t display_speed_func = nullptr;
} // namespace

signed long vsyncarch_frequency(void) {
    return 1000000;
}

unsigned long vsyncarch_gettime(void) {
    if (gettime_func != nullptr) {
        return gettime_func();
    }
    struct timeval now;
    gettimeofday(&now, nullptr);
    // The arithmetic is done in DWORD, so the count wraps; elapsed time has to come from a
    // difference in that same width.
    return static_cast<DWORD>(static_cast<DWORD>(now.tv_sec) * 1000000u +
                              static_cast<DWORD>(now.tv_usec));
}

void vsyncarch_init(void) {
    vsync_set_event_dispatcher(ui_dispatch_events);
}

void vsyncarch_display_speed(double speed, double frame_rate, int warp_enabled) {
    if (display_speed_func != nullptr) {
        display_speed_func(speed, frame_rate, warp_enabled);
        return;
    }
    ui_display_speed(static_cast<float>(speed), static_cast<float>(frame_rate), warp_enabled);
}

void vsyncarch_sleep(signed long delay) {
    if (sleep_func != nullptr) {
        sleep_func(delay);
        return;
    }
    // usleep takes an unsigned count, so a negative delay would turn into a very long one.
    if (delay > 0) {
        usleep(static_cast<useconds_t>(delay));
    }
}

void vsyncarch_presync(void) {
    if (ui_dispatch_hook != nullptr) {
        ui_dispatch_hook();
    }
    kbdbuf_flush();
    joystick();
}
void vsyncarch_postsync(void) {}

// Passing null for either pointer restores the host's version of that one.
void vsyncarch_set_clock(vsyncarch_gettime_func_t gettime, vsyncarch_sleep_func_t sleep) {
    gettime_func = gettime;
    sleep_func = sleep;
}

void vsyncarch_set_display_speed_func(vsyncarch_display_speed_func_t func) {
    display_speed_func = func;
}
