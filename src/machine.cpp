// The machine-independent part of the machine: main-CPU contexts, reset requests and
// the CPU's reset, JAM handling, and the ordered shutdown of every component.
#include "machine.h"

#include <cstdarg>
#include <cstdio>

#include "alarm.h"
#include "arch/unix/joy.h"
#include "arch/unix/uimenu.h"
#include "archdep.h"
#include "attach.h"
#include "autostart.h"
#include "clkguard.h"
#include "cmdline.h"
#include "console.h"
#include "diskimage/diskimage.h"
#include "drive/drive.h"
#include "event.h"
#include "fliplist.h"
#include "fsdevice/fsdevice.h"
#include "gfxoutputdrv/gfxoutput.h"
#include "interrupt.h"
#include "kbdbuf.h"
#include "keyboard.h"
#include "lib.h"
#include "log.h"
#include "maincpu.h"
#include "mem.h"
#include "monitor/monitor.h"
#include "netplay.h"
#include "printer.h"
#include "resources.h"
#include "romset.h"
#include "sound.h"
#include "sysfile.h"
#include "tape/tape.h"
#include "traps.h"
#include "ui.h"
#include "videoarch.h"
#include "vsync.h"
#include "zfile.h"

// The main CPU's pending alarms and interrupt clocks follow the clock guard; added
// first, this runs after every later callback.
static void clk_overflow_callback(CLOCK sub, void *data) {
    (void)data;
    // A negative direction moves the pending alarms back by the same amount as the clock. Left
    // alone, they would come due that many cycles too late.
    if (maincpu_alarm_context != nullptr) {
        alarm_context_time_warp(maincpu_alarm_context, sub, -1);
    }
    if (maincpu_int_status != nullptr) {
        interrupt_cpu_status_time_warp(maincpu_int_status, sub, -1);
    }
}

// Runs after maincpu_early_init, which makes the interrupt status, and before any resource is set
// up. The alarm context and guard made here live until machine_shutdown.
void machine_early_init(void) {
    maincpu_alarm_context = alarm_context_new("MainCPU");
    // The guard watches the clock through its address. With a 32-bit clock, the limit leaves
    // 0x100000 cycles before the count wraps to zero.
    maincpu_clk_guard = clk_guard_new(&maincpu_clk, 0xfff00000);
    clk_guard_add_callback(maincpu_clk_guard, clk_overflow_callback, nullptr);
}

void machine_maincpu_init(void) {
    maincpu_init();
    // The table starts zeroed; maincpu_monitor_interface_get fills it in, and allocates one itself
    // if the pointer is still null.
    maincpu_monitor_interface =
        static_cast<monitor_interface_t *>(lib_calloc(1, sizeof(monitor_interface_t)));
}

int machine_init(void) {
    machine_video_init();
    // The result of the specific part is the result of the whole, so a negative value here stops
    // the start-up.
    return machine_specific_init();
}

static void machine_trigger_reset_internal(unsigned int mode) {
    switch (mode) {
    case MACHINE_RESET_MODE_HARD:
        // A power cycle is a soft reset with the power-up state set first, so mode 1 runs both
        // cases, mode 0 only the second, and a mode such as 7 does nothing.
        mem_powerup();
        machine_specific_powerup();
        [[fallthrough]];
    case MACHINE_RESET_MODE_SOFT:
        if (maincpu_int_status != nullptr) {
            // This only requests the reset. The CPU loop serves it later, and its cpu_reset then
            // calls machine_reset.
            interrupt_trigger_reset(maincpu_int_status, maincpu_clk);
        }
        break;
    default:
        break;
    }
}

// Mode 0 soft reset, 1 hard reset (power cycle); other modes are only recorded.
void machine_trigger_reset(unsigned int mode) {
    // During playback, resets come from the recording through machine_reset_event_playback, which
    // bypasses this test and is not recorded again.
    if (event_playback_active()) {
        return;
    }
    DWORD recorded = mode;
    if (network_connected()) {
        network_event_record(MACHINE_EVENT_RESET, &recorded, sizeof recorded);
    } else {
        event_record(MACHINE_EVENT_RESET, &recorded, sizeof recorded);
    }
    machine_trigger_reset_internal(mode);
}

void machine_reset_event_playback(CLOCK offset, void *data) {
    (void)offset;
    if (data == nullptr) {
        return;
    }
    // The mode is put together from four bytes, lowest first, so the data needs no alignment: 01
    // 00 00 00 gives 1, a hard reset.
    const BYTE *bytes = static_cast<const BYTE *>(data);
    DWORD mode = static_cast<DWORD>(bytes[0]) | (static_cast<DWORD>(bytes[1]) << 8) |
                 (static_cast<DWORD>(bytes[2]) << 16) | (static_cast<DWORD>(bytes[3]) << 24);
    machine_trigger_reset_internal(mode);
}

// The CPU has taken the reset: reset the chips, then rebuild the memory tables.
void machine_reset(void) {
    log_message(LOG_DEFAULT, "Main CPU: RESET.");
    machine_specific_reset();
    autostart_reset();
    mem_initialize_memory();
    event_reset_ack();
    vsync_suspend_speed_eval();
}

// Only reports the user's choice; carrying it out is left to the CPU core, whose own JAM codes are
// asserted equal to these in maincpu-loop.cpp.
unsigned int machine_jam(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    char *str = lib_mvsprintf(format, ap);
    va_end(ap);

    // The finished text goes in as an argument, so a percent sign in it is not taken as a format.
    int answer = ui_jam_dialog("%s", str);
    lib_free(str);

    switch (answer) {
    case UI_JAM_RESET:
        return JAM_RESET;
    case UI_JAM_HARD_RESET:
        return JAM_HARD_RESET;
    case UI_JAM_MONITOR:
        return JAM_MONITOR;
    default:
        return JAM_NONE;
    }
}

// Every step tolerates a component that never started: start-up may stop halfway.
void machine_shutdown(void) {
    machine_specific_shutdown();
    autostart_shutdown();
    joystick_close();
    sound_close();
    printer_shutdown();
    gfxoutput_shutdown();
    fliplist_shutdown();
    file_system_shutdown();
    tape_shutdown();
    traps_shutdown();
    kbdbuf_shutdown();
    keyboard_shutdown();
    monitor_shutdown();
    console_close_all();
    cmdline_shutdown();
    resources_shutdown();
    drive_shutdown();
    if (maincpu_alarm_context != nullptr) {
        alarm_context_destroy(maincpu_alarm_context);
        // Clearing the pointer makes clk_overflow_callback skip the alarms from here on.
        maincpu_alarm_context = nullptr;
    }
    if (maincpu_clk_guard != nullptr) {
        clk_guard_destroy(maincpu_clk_guard);
        maincpu_clk_guard = nullptr;
    }
    lib_free(maincpu_monitor_interface);
    maincpu_monitor_interface = nullptr;
    // Destroys the interrupt status and clears its pointer, so the CPU loop cannot run after this.
    maincpu_shutdown();
    video_shutdown();
    ui_shutdown();
    sysfile_shutdown();
    // The exit handler has already logged its closing message before this function was called.
    log_close_all();
    event_shutdown();
    network_shutdown();
    fsdevice_resources_shutdown();
    disk_image_resources_shutdown();
    machine_resources_shutdown();
    sysfile_resources_shutdown();
    zfile_shutdown();
    ui_resources_shutdown();
    uicommands_resources_shutdown();
    log_resources_shutdown();
    fliplist_resources_shutdown();
    romset_resources_shutdown();
    archdep_shutdown();
    lib_debug_check();
}
