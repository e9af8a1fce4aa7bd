// Speed control and frame skipping.
#include "vsync.h"

#include "sound.h"

namespace {
int sync_reset = 1;
int speed_eval_suspended = 1;
double refresh_frequency = 0.0;
void_hook_t ui_dispatch_hook = nullptr;
} // namespace

int vsync_resources_init(void) { return 0; }
int vsync_cmdline_options_init(void) { return 0; }
void vsync_init(void_hook_t /*hook*/) { vsync_suspend_speed_eval(); }
void vsync_shutdown(void) {}
void vsync_set_machine_parameter(double refresh_rate, long /*cycles*/) { refresh_frequency = refresh_rate; }
double vsync_get_refresh_frequency(void) { return refresh_frequency; }
int vsync_disable_timer(void) { return 0; }
void vsync_sync_reset(void) { sync_reset = 1; }

void vsync_suspend_speed_eval(void)
{
    sound_suspend();
    sync_reset = 1;
    speed_eval_suspended = 1;
}

void_hook_t vsync_set_event_dispatcher(void_hook_t hook)
{
    void_hook_t old = ui_dispatch_hook;
    ui_dispatch_hook = hook;
    return old;
}

int vsync_do_vsync(struct video_canvas_s * /*c*/, int /*been_skipped*/) { return 0; }
