// Sound core stand-in: no output device; the flush reports the delay figure a
// device would give (none unless a test sets one).
#include "sound.h"

#include "vsync.h"

namespace {
int relative_speed = 100;
int warp_mode = 0;
int suspended = 0;
double flush_delay = 0.0;
} // namespace

int sound_resources_init(void) {
    return 0;
}
int sound_cmdline_options_init(void) {
    return 0;
}
void sound_resources_shutdown(void) {}
void sound_init(unsigned int /*clock_rate*/, unsigned int /*ticks_per_frame*/) {}
void sound_set_machine_parameter(long /*clock_rate*/, long /*ticks_per_frame*/) {}
void sound_close(void) {
    suspended = 0;
    vsync_suspend_speed_eval();
}
double sound_flush(int /*relative_speed*/) {
    return flush_delay;
}
void sound_suspend(void) {
    suspended = 1;
}
void sound_set_relative_speed(int value) {
    relative_speed = value;
}
void sound_set_warp_mode(int value) {
    warp_mode = value;
}
void sound_snapshot_prepare(void) {}
void sound_snapshot_finish(void) {}
void sound_set_flush_delay(double delay) {
    flush_delay = delay;
}
