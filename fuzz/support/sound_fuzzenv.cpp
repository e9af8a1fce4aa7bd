// Shared set-up of the sound fuzz targets.
#include "sound_fuzzenv.h"

#include <cstdio>

#include "log.h"
#include "main.h"
#include "resources.h"
#include "sid/sid.h"
#include "sound.h"
#include "vsync.h"

// Registers the sound settings on a silent log: resources_init() precedes the modules' own
// registrations, and the defaults come last so that they reach all of them. The shutdown closes
// the log last.
void sound_fuzzenv_init(void) {
    console_mode = 1;
    FILE *quiet = std::fopen("/dev/null", "w");
    if (quiet != nullptr) {
        log_init_with_fd(quiet);
    }
    resources_init("C64");
    vsync_resources_init();
    sound_resources_init();
    sid_resources_init();
    resources_set_defaults();
}

void sound_fuzzenv_shutdown(void) {
    sound_resources_shutdown();
    resources_shutdown();
    log_close_all();
}
