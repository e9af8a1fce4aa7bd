// Speed control: once per emulated frame, pace the emulation to the real
// machine's speed (or a percentage of it), decide frame skipping, keep the
// frame period in tune with the sound output and measure the achieved speed.
#pragma once

#include "types.h"

struct video_canvas_s;

typedef void (*void_hook_t)(void);

int vsync_resources_init(void);
int vsync_cmdline_options_init(void);
void vsync_init(void_hook_t hook);
void vsync_shutdown(void);

void vsync_set_machine_parameter(double refresh_rate, long cycles);
double vsync_get_refresh_frequency(void);
int vsync_disable_timer(void);
void vsync_sync_reset(void);
void vsync_suspend_speed_eval(void);
void_hook_t vsync_set_event_dispatcher(void_hook_t hook);

// Called at every frame end; 1 = skip the next frame, 0 = draw it.
int vsync_do_vsync(struct video_canvas_s *c, int been_skipped);
