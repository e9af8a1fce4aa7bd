// Sound core as speed control and the machine use it: the per-frame flush with
// its delay figure, suspend, speed and warp, and the sound-chip register hooks.
#pragma once

#include "types.h"

struct snapshot_s;

int sound_resources_init(void);
int sound_cmdline_options_init(void);
void sound_resources_shutdown(void);
void sound_init(unsigned int clock_rate, unsigned int ticks_per_frame);
void sound_set_machine_parameter(long clock_rate, long ticks_per_frame);
void sound_close(void);

double sound_flush(int relative_speed);
void sound_suspend(void);
void sound_set_relative_speed(int value);
void sound_set_warp_mode(int value);
void sound_snapshot_prepare(void);
void sound_snapshot_finish(void);

// Test seam: the delay figure the next flushes return.
void sound_set_flush_delay(double delay);
