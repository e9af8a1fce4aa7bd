// The program's start-up, in a fixed order, and its exit handler. Every
// start-up failure returns -1; the exit handler registered early still runs
// the whole shutdown, so each shutdown step copes with a component that
// never started.
#include "main.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libintl.h>

#include "archdep.h"
#include "drive/drive.h"
#include "gfxoutputdrv/gfxoutput.h"
#include "init.h"
#include "initcmdline.h"
#include "log.h"
#include "machine.h"
#include "maincpu.h"
#include "resources.h"
#include "signals.h"
#include "sysfile.h"
#include "ui.h"
#include "videoarch.h"

int console_mode = 0;
int melodex_mode = 0;

namespace {

const char *const zelm_version = "1.18";

// The settings the tune player forces instead of reading the settings file.
struct forced_setting_t {
    const char *name;
    int value;
};

const forced_setting_t melodex_settings[] = {
    {"Drive8Type", 0},
    {"Sound", 1},
    {"SidEngine", 1},
    {"SidModel", 0},
    {"SidFilters", 1},
    {"SoundSampleRate", 44100},
    {"SoundSpeedAdjustment", 2},
    {"SoundBufferSize", 1000},
    {"SoundSuspendTime", 0},
};

void log_banner() {
    log_message(LOG_DEFAULT, "*** ZELM Version %s ***", zelm_version);
    log_message(LOG_DEFAULT, " ");
    log_message(LOG_DEFAULT, "Welcome to %s, the free portable %s Emulator.",
                archdep_program_name(), machine_name);
    log_message(LOG_DEFAULT, " ");
    log_message(LOG_DEFAULT, "Written by");
    log_message(LOG_DEFAULT, "the zelm developers, for the GP2X handheld,");
    log_message(LOG_DEFAULT, "built on the work of everyone who documented the C64.");
    log_message(LOG_DEFAULT, " ");
    log_message(LOG_DEFAULT, "%s", "");
    // The handheld has no "About" command; the option listing is what there is.
    log_message(LOG_DEFAULT, "Start with \"-help\" for a list of the options.");
    log_message(LOG_DEFAULT, " ");
}

} // namespace

int main_program(int argc, char **argv) {
    for (int i = 0; i < argc; i++) {
        if (strcmp(argv[i], "-console") == 0) {
            console_mode = 1;
        } else if (strcmp(argv[i], "-melodex") == 0) {
            melodex_mode = 1;
        }
    }

    setlocale(LC_ALL, "");
    bindtextdomain("zelm", "./share/locale");
    textdomain("zelm");

    archdep_init(&argc, argv);

    if (atexit(main_exit) < 0) {
        archdep_startup_log_error("atexit");
        return -1;
    }

    maincpu_early_init();
    machine_setup_context();
    drive_setup_context();
    machine_early_init();

    sysfile_init(machine_name);

    if (init_resources() < 0 || init_cmdline_options() < 0) {
        return -1;
    }

    if (resources_set_defaults() < 0) {
        archdep_startup_log_error("Cannot set defaults.\n");
        return -1;
    }

    if (!console_mode && ui_init(&argc, argv) < 0) {
        archdep_startup_log_error("Cannot initialize the UI.\n");
        return -1;
    }

    if (melodex_mode) {
        for (const forced_setting_t &s : melodex_settings) {
            resources_set_value(s.name, static_cast<resource_value_t>(s.value));
        }
    } else {
        gfxoutput_early_init();
        if (resources_load(NULL) < 0) {
            // No file, no section for this machine or a bad line: the factory
            // values stand.
            if (resources_set_defaults() < 0) {
                archdep_startup_log_error("Cannot set defaults.\n");
                return -1;
            }
        }
    }

    if (log_init() < 0) {
        archdep_startup_log_error("Cannot startup logging system.\n");
    }

    if (initcmdline_check_args(argc, argv) < 0) {
        return -1;
    }

    log_banner();

    if (!console_mode) {
        if (ui_init_finish() < 0 || video_init() < 0) {
            return -1;
        }
    }

    if (initcmdline_check_psid() < 0) {
        return -1;
    }
    if (init_main() < 0) {
        return -1;
    }
    initcmdline_check_attach();

    log_message(LOG_DEFAULT, "Main CPU: starting at ($FFFC).");
    maincpu_mainloop();
}

void main_exit(void) {
    // A second terminal interrupt must not cut the shutdown short, nor a termination
    // request that follows the first closely.
    signal(SIGINT, SIG_IGN);
    signals_shutdown_started();
    log_message(LOG_DEFAULT, "%s", gettext("\nExiting..."));
    machine_shutdown();
    putchar('\n');
}
