// Ordered registration of every component's settings and options, and the
// ordered start of every component. The orders matter: a component's
// settings must exist before anything reads them, and the machine's start
// needs the bus, the CPU and the event history.
#include "init.h"

#include "archdep.h"
#include "attach.h"
#include "cmdline.h"
#include "console.h"
#include "debug.h"
#include "diskimage/diskimage.h"
#include "drive/drive.h"
#include "event.h"
#include "fliplist.h"
#include "fsdevice/fsdevice.h"
#include "gfxoutputdrv/gfxoutput.h"
#include "initcmdline.h"
#include "arch/unix/joy.h"
#include "arch/unix/uimenu.h"
#include "joystick.h"
#include "kbdbuf.h"
#include "keyboard.h"
#include "log.h"
#include "machine.h"
#include "main.h"
#include "netplay.h"
#include "palette.h"
#include "ram.h"
#include "resources.h"
#include "romset.h"
#include "screenshot.h"
#include "serial.h"
#include "signals.h"
#include "sysfile.h"
#include "ui.h"
#include "vdrive/vdrive.h"

namespace {

// Brings the program up in three stages: registering settings, registering command-line options,
// and starting the components. The first two walk a table of steps in row order, stop at the first
// negative result, log that row's name and return -1 without undoing earlier rows. The last is a
// fixed sequence of calls. The tune-player mode flag must be settled before the second stage,
// because it decides which options exist and which components start.
struct init_step_t {
    int (*func)(void);
    const char *name;
    bool in_melodex_mode;
};

// The loop over this table does not look at the mode flag, so every row registers in both modes;
// setting a row to false here would change nothing.
const init_step_t resource_steps[] = {
    {log_resources_init, "log", true},
    {sysfile_resources_init, "system file locator", true},
    {romset_resources_init, "romset", true},
    {ui_resources_init, "UI", true},
    {uisettings_resources_init, "settings menu", true},
    {uicommands_resources_init, "command menus", true},
    {fliplist_resources_init, "flip list", true},
    {file_system_resources_init, "file system", true},
    {fsdevice_resources_init, "file system device", true},
    {disk_image_resources_init, "disk image", true},
    {event_resources_init, "event", true},
    {debug_resources_init, "debug", true},
    {machine_resources_init, "machine", true},
    {joystick_init_resources, "joystick", true},
    {ram_resources_init, "RAM", true},
    {gfxoutput_resources_init, "GFXOUTPUT", true},
    {network_resources_init, "network", true},
};

// In tune-player mode only the rows marked for it register; the others set up
// media, input and output that the tune player never uses.
const init_step_t cmdline_steps[] = {
    {log_cmdline_options_init, "log", true},
    {initcmdline_init, "main", true},
    {sysfile_cmdline_options_init, "system file locator", true},
    {ui_cmdline_options_init, "UI", false},
    {fliplist_cmdline_options_init, "flip list", true},
    {file_system_cmdline_options_init, "attach", false},
    {disk_image_cmdline_options_init, "disk image", false},
    {event_cmdline_options_init, "event", true},
    {machine_cmdline_options_init, "machine", true},
    {fsdevice_cmdline_options_init, "file system", false},
    {joystick_init_cmdline_options, "joystick", false},
    {kbdbuf_cmdline_options_init, "keyboard", false},
    {ram_cmdline_options_init, "RAM", false},
    {gfxoutput_cmdline_options_init, "GFXOUTPUT", false},
};

} // namespace

int init_resources(void) {
    // The resource system is set up before any row registers in it. Here any nonzero result is a
    // failure, while the rows fail only on a negative one.
    if (resources_init(machine_name) != 0) {
        archdep_startup_log_error("Cannot initialize resource handling.\n");
        return -1;
    }
    for (const init_step_t &step : resource_steps) {
        if (step.func() < 0) {
            archdep_startup_log_error("Cannot initialize %s resources.\n", step.name);
            return -1;
        }
    }
    return 0;
}

int init_cmdline_options(void) {
    if (cmdline_init() != 0) {
        archdep_startup_log_error("Cannot initialize command-line handling.\n");
        return -1;
    }
    for (const init_step_t &step : cmdline_steps) {
        // Skipped rows register nothing, so their options are unknown to the parser in tune-player
        // mode; the remaining rows keep their order.
        if (melodex_mode && !step.in_melodex_mode) {
            continue;
        }
        if (step.func() < 0) {
            archdep_startup_log_error("Cannot initialize %s command-line options.\n", step.name);
            return -1;
        }
    }
    return 0;
}

int init_main(void) {
    // The core-dump setting is read at this point, so settings must be registered and loaded
    // before this function runs.
    signals_init(debug.do_core_dumps);
    romset_init();

    if (!melodex_mode) {
        palette_init();
        gfxoutput_init();
        screenshot_init();
        drivecpu_early_init_all();
    }

    machine_bus_init();
    machine_maincpu_init();
    event_init();

    // A failure returns at once and leaves the components started above as they are.
    if (machine_init() < 0) {
        log_error(LOG_DEFAULT, "Machine initialization failed.");
        return -1;
    }

    // The mode test comes first, so in tune-player mode the console is not started and cannot make
    // the start fail.
    if (!melodex_mode && console_init() < 0) {
        log_error(LOG_DEFAULT, "Console initialization failed.");
        return -1;
    }

    keyboard_init();
    // The keyboard is started in both modes, but joystick, disk images and virtual drives only
    // outside tune-player mode.
    if (!melodex_mode) {
        joystick_init();
        disk_image_init();
        vdrive_init();
    }
    // Comes last, so a start that failed above never reaches it.
    ui_init_finalize();
    return 0;
}
