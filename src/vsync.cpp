// Speed control and frame skipping: paces the emulation once per frame against
// the host's microsecond clock, decides whether the next frame is drawn, tunes
// the frame period to the sound output's delay and reports the speed.
#include "vsync.h"

#include <cstdint>

#include "signals.h"

#include "alarm.h"
#include "arch/unix/vsyncarch.h"
#include "clkguard.h"
#include "cmdline.h"
#include "log.h"
#include "maincpu.h"
#include "resources.h"
#include "sound.h"

void_hook_t ui_dispatch_hook = nullptr;

namespace {

// Settings.
int relative_speed = 100;
int refresh_rate = 0;
int warp_mode_enabled = 0;

// Timing of the current video standard.
double refresh_frequency = 0.0;
SDWORD cycles_per_sec = 0;

// The limiter: 0 = none.
int timer_speed = 0;
SDWORD frame_ticks = 0;
SDWORD frame_ticks_orig = 0;
SDWORD vsyncarch_freq = 0;

// Time stamps in microseconds, taken modulo 2^32.
DWORD now = 0;
DWORD next_frame_start = 0;

int sync_reset = 1;
int speed_eval_suspended = 1;

// Speed measurement since the last report.
DWORD display_start = 0;
CLOCK speed_eval_prev_clk = 0;
int frame_counter = 0;
int skipped_frames = 0;

int skipped_redraw = 0;

// Frame-period tuning since the last adjustment.
DWORD adjust_start = 0;
SDWORD frames_adjust = 0;
SDWORD min_sdelay = 0x7FFFFFFF;
SDWORD prev_sdelay = 0;

void_hook_t vsync_hook = nullptr;

constexpr double vsync_ticks_per_second = 1000000.0;

// Signed distance between two wrapping time stamps.
SDWORD time_diff(DWORD later, DWORD earlier) {
    return static_cast<SDWORD>(later - earlier);
}

void set_timer_speed(int speed) {
    speed_eval_suspended = 1;
    sync_reset = 1;
    if (speed > 0 && refresh_frequency > 0.0) {
        timer_speed = speed;
        frame_ticks =
            static_cast<SDWORD>(vsync_ticks_per_second / refresh_frequency * 100.0 / speed);
        frame_ticks_orig = frame_ticks;
    } else {
        timer_speed = 0;
        frame_ticks = 0;
        frame_ticks_orig = 0;
    }
}

// 0 means no limit; a negative speed is no speed at all.
int set_relative_speed(resource_value_t v, void * /*param*/) {
    if (static_cast<int>(v) < 0) {
        return -1;
    }
    relative_speed = static_cast<int>(v);
    sound_set_relative_speed(relative_speed);
    set_timer_speed(relative_speed);
    return 0;
}

int set_refresh_rate(resource_value_t v, void * /*param*/) {
    const int val = static_cast<int>(v);
    if (val < 0) {
        return -1;
    }
    refresh_rate = val;
    return 0;
}

int set_warp_mode(resource_value_t v, void * /*param*/) {
    warp_mode_enabled = static_cast<int>(v);
    sound_set_warp_mode(warp_mode_enabled);
    set_timer_speed(relative_speed);
    return 0;
}

const resource_t resources_int[] = {
    {"Speed", RES_INTEGER, 100, &relative_speed, set_relative_speed, nullptr},
    {"RefreshRate", RES_INTEGER, 0, &refresh_rate, set_refresh_rate, nullptr},
    {"WarpMode", RES_INTEGER, 0, &warp_mode_enabled, set_warp_mode, nullptr},
    RESOURCE_LIST_END,
};

const cmdline_option_t cmdline_options[] = {
    {"-speed", SET_RESOURCE, 1, nullptr, nullptr, "Speed", 0, "<percent>",
     "Limit emulation speed to specified value"},
    {"-refresh", SET_RESOURCE, 1, nullptr, nullptr, "RefreshRate", 0, "<value>",
     "Update every <value> frames (`0' for automatic)"},
    {"-warp", SET_RESOURCE, 0, nullptr, nullptr, "WarpMode", 1, nullptr, "Enable warp mode"},
    {"+warp", SET_RESOURCE, 0, nullptr, nullptr, "WarpMode", 0, nullptr, "Disable warp mode"},
    CMDLINE_LIST_END,
};

// A clock-guard subtraction keeps the speed measurement right across it.
// Requests to end the program are also served every so many cycles, so that a
// machine whose frames never end (a hung or damaged state) still hears them.
constexpr CLOCK signal_poll_cycles = 100000;
alarm_t *signal_poll_alarm = nullptr;

void signal_poll_schedule(void) {
    if (signal_poll_alarm != nullptr) {
        alarm_set(signal_poll_alarm, maincpu_clk + signal_poll_cycles);
    }
}

void signal_poll_handler(CLOCK /*offset*/, void * /*data*/) {
    signals_poll();
    signal_poll_schedule();
}

void clk_overflow_callback(CLOCK sub, void * /*data*/) {
    speed_eval_prev_clk -= sub;
}

void display_speed(void) {
    const double f = timer_speed != 0 && frame_ticks_orig != 0
                         ? static_cast<double>(frame_ticks) / static_cast<double>(frame_ticks_orig)
                         : 1.0;
    const double t =
        (static_cast<double>(time_diff(now, display_start)) / vsync_ticks_per_second) / f;
    const CLOCK cycles = maincpu_clk - speed_eval_prev_clk;
    const double speed =
        static_cast<double>(cycles) * 100.0 / (static_cast<double>(cycles_per_sec) * t);
    const double frame_rate = static_cast<double>(frame_counter - skipped_frames) / t;
    vsyncarch_display_speed(speed, frame_rate, warp_mode_enabled);
    speed_eval_prev_clk = maincpu_clk;
    display_start = now;
    frame_counter = 0;
    skipped_frames = 0;
}

} // namespace

int vsync_resources_init(void) {
    return resources_register(resources_int);
}

int vsync_cmdline_options_init(void) {
    return cmdline_register_options(cmdline_options);
}

void vsync_init(void_hook_t hook) {
    vsync_hook = hook;
    vsync_suspend_speed_eval();
    if (maincpu_clk_guard != nullptr) {
        clk_guard_add_callback(maincpu_clk_guard, clk_overflow_callback, nullptr);
    }
    vsyncarch_init();
    vsyncarch_freq = vsyncarch_frequency();
    if (maincpu_alarm_context != nullptr && signal_poll_alarm == nullptr) {
        signal_poll_alarm =
            alarm_new(maincpu_alarm_context, "SignalPoll", signal_poll_handler, nullptr);
        signal_poll_schedule();
    }
}

void vsync_shutdown(void) {
    // The alarm belongs to the main CPU's context, which goes with the machine.
    signal_poll_alarm = nullptr;
}

void vsync_set_machine_parameter(double refresh_rate_value, long cycles) {
    refresh_frequency = refresh_rate_value;
    cycles_per_sec = static_cast<SDWORD>(cycles);
    set_timer_speed(relative_speed);
}

double vsync_get_refresh_frequency(void) {
    return refresh_frequency;
}

int vsync_disable_timer(void) {
    return 0;
}

void vsync_sync_reset(void) {
    sync_reset = 1;
}

void vsync_suspend_speed_eval(void) {
    sound_suspend();
    sync_reset = 1;
    speed_eval_suspended = 1;
}

void_hook_t vsync_set_event_dispatcher(void_hook_t hook) {
    const void_hook_t old = ui_dispatch_hook;
    ui_dispatch_hook = hook;
    return old;
}

int vsync_do_vsync(struct video_canvas_s * /*c*/, int been_skipped) {
    // A terminal interrupt or termination request is served here, between two frames,
    // where the orderly shutdown can run. The cycle-counted poll starts again from
    // here, wherever a reset or a snapshot has put the clock.
    signals_poll();
    signal_poll_schedule();
    vsyncarch_presync();
    if (vsync_hook != nullptr) {
        vsync_hook();
    }

    frame_counter++;

    // The report uses the previous frame's time stamp.
    if (!speed_eval_suspended && time_diff(now, display_start) >= 2 * vsyncarch_freq) {
        display_speed();
    }

    if (been_skipped) {
        skipped_frames++;
    }

    const double sound_delay = sound_flush(warp_mode_enabled ? 0 : relative_speed);

    now = static_cast<DWORD>(vsyncarch_gettime());

    if (speed_eval_suspended) {
        speed_eval_prev_clk = maincpu_clk;
        display_start = now;
        speed_eval_suspended = 0;
        frame_counter = 0;
        skipped_frames = 0;
        skipped_redraw = 0;
        next_frame_start = now;
    }

    if (sync_reset) {
        min_sdelay = 0x7FFFFFFF;
        prev_sdelay = 0;
        sync_reset = 0;
        frame_ticks = frame_ticks_orig;
        adjust_start = now;
        frames_adjust = 0;
    }

    // Ahead of time: wait for the frame's start. The stamp is not taken again.
    const SDWORD delay = time_diff(now, next_frame_start);
    if (!warp_mode_enabled && timer_speed != 0 && delay < 0) {
        vsyncarch_sleep(-delay);
    }

    // About three nominal frame periods, in 64 bits: "Speed" is any positive
    // int, and three times it already overflows 32.
    const int64_t threshold = int64_t{timer_speed} * 3 * frame_ticks / 100;
    int skip_next_frame;
    if (skipped_redraw > 9) {
        skip_next_frame = 0;
    } else if (warp_mode_enabled) {
        skip_next_frame = 1;
    } else if (skipped_redraw < refresh_rate - 1) {
        skip_next_frame = 1;
    } else if ((timer_speed == 0 || delay > threshold) && refresh_rate == 0) {
        skip_next_frame = 1;
    } else {
        skip_next_frame = 0;
    }
    if (skip_next_frame) {
        skipped_redraw++;
    } else {
        skipped_redraw = 0;
    }

    // A second or more behind: restart the schedule from the present.
    if (time_diff(now, next_frame_start) >= vsyncarch_freq) {
        if (!warp_mode_enabled && relative_speed > 0) {
            log_warning(LOG_DEFAULT, "Your machine is too slow for current settings!");
        }
        sync_reset = 1;
        next_frame_start = now;
    }

    if (frames_adjust < 0x7FFFFFFF) {
        frames_adjust++;
    }

    // Once a second, move the frame period towards the sound output's delay,
    // by at most 1%.
    if (time_diff(now, adjust_start) >= vsyncarch_freq) {
        if (min_sdelay != 0x7FFFFFFF) {
            const SDWORD adjust = ((min_sdelay - prev_sdelay) + min_sdelay / 2) / frames_adjust;
            const SDWORD limit = frame_ticks / 100;
            if (adjust > limit || -adjust > limit) {
                frame_ticks -= (adjust > 0 ? frame_ticks : -frame_ticks) / 100;
            } else {
                frame_ticks -= adjust;
            }
            frames_adjust = 0;
            prev_sdelay = min_sdelay;
            min_sdelay = 0x7FFFFFFF;
        }
        adjust_start = now;
    } else if (sound_delay != 0.0) {
        const SDWORD sample = static_cast<SDWORD>(sound_delay * vsync_ticks_per_second) - delay;
        if (sample < min_sdelay) {
            min_sdelay = sample;
        }
    }

    next_frame_start += static_cast<DWORD>(frame_ticks);
    vsyncarch_postsync();
    return skip_next_frame;
}
