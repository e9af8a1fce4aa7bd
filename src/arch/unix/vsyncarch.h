// Host timing for speed control: a microsecond wall clock, sleeping, and the
// per-frame host work around the pacing. Tests may put a fake clock behind it.
#pragma once

#include "vsync.h"

// The front end's event pump, run first in every frame (vsync.cpp).
extern void_hook_t ui_dispatch_hook;

signed long vsyncarch_frequency(void);
unsigned long vsyncarch_gettime(void);
void vsyncarch_init(void);
void vsyncarch_display_speed(double speed, double frame_rate, int warp_enabled);
void vsyncarch_sleep(signed long delay);
void vsyncarch_presync(void);
void vsyncarch_postsync(void);

// Test seam: replace the wall clock and the sleep (both NULL = the host's).
typedef unsigned long (*vsyncarch_gettime_func_t)(void);
typedef void (*vsyncarch_sleep_func_t)(signed long delay);
typedef void (*vsyncarch_display_speed_func_t)(double speed, double frame_rate, int warp_enabled);
void vsyncarch_set_clock(vsyncarch_gettime_func_t gettime, vsyncarch_sleep_func_t sleep);
void vsyncarch_set_display_speed_func(vsyncarch_display_speed_func_t func);
