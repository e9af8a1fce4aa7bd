// The C64 machine definition: settings and options, chip contexts, the ordered start,
// reset, power-up and shutdown of the C64's components, timing and the per-frame hook.
#include "c64/c64.h"

#include "attach.h"
#include "autostart.h"
#include "c64/c64-cmdline-options.h"
#include "c64/c64-resources.h"
#include "c64/c64cia.h"
#include "c64/c64export.h"
#include "c64/c64keyboard.h"
#include "c64/c64mem.h"
#include "c64/c64memrom.h"
#include "c64/c64rom.h"
#include "c64/c64rsuser.h"
#include "c64/psid.h"
#include "c64/georam.h"
#include "c64/plus60k.h"
#include "c64/ramcart.h"
#include "c64/reu.h"
#include "c64/cart/c64cart.h"
#include "clkguard.h"
#include "core/ciacore.h"
#include "core/tpicore.h"
#include "datasette.h"
#include "debug.h"
#include "drive/drive.h"
#include "imagecontents/diskcontents.h"
#include "kbdbuf.h"
#include "log.h"
#include "machine.h"
#include "main.h"
#include "maincpu.h"
#include "mouse.h"
#include "parallel/tpi.h"
#include "screenshot.h"
#include "mem.h"
#include "monitor/monitor.h"
#include "netplay.h"
#include "printer.h"
#include "romset.h"
#include "rs232drv/acia.h"
#include "rs232drv/rs232drv.h"
#include "rs232drv/rsuser.h"
#include "serial.h"
#include "sid/sid.h"
#include "sound.h"
#include "tape/tape.h"
#include "ui.h"
#include "traps.h"
#include "vicii/vicii.h"
#include "video/video.h"
#include "videoarch.h"
#include "vsync.h"

// Defines the C64 as a set of components that are registered, started, reset and shut down in a
// fixed order. Settings are registered first, which already fills machine_timing; then the chip
// contexts are set up and machine_specific_init starts the parts that use both. While the machine
// runs, machine_vsync_hook does the per-frame work, and a change of video standard passes through
// c64_apply_timing to the components that depend on it. In melodex mode a shorter path is taken,
// with the psid code in place of drives, tape, cartridges and other peripherals. The remaining
// functions mostly answer or forward requests made to the machine.
const char machine_name[] = "C64";
int machine_class = 1;
// Zero until c64_apply_timing first runs, which is why users that divide by its fields test them
// first.
machine_timing_t machine_timing;
// Shared by set-up, start, reset and shutdown. A null chip pointer means the chip is not there,
// and reset and shutdown then pass over it.
machine_context_t machine_context;
int c64_log = LOG_ERR;

const char *machine_keymap_res_name_list[] = {"KeymapSymFile", "KeymapSymDeFile", "KeymapPosFile",
                                              nullptr};
// Slots 0, 1 and 2 follow the order of machine_keymap_res_name_list. The strings are set through
// the keymap resources and freed by c64_resources_shutdown.
char *machine_keymap_file_list[3] = {nullptr, nullptr, nullptr};

// The resources that make up a ROM set: saving, listing and archiving a set work from this list,
// so a ROM name missing here is left out of them. The closing nullptr marks the end.
const char *machine_romset_resources_list[] = {
    "ChargenName", "KernalName",  "BasicName",   "DosName1541", "DosName1541ii",
    "DosName1570", "DosName1571", "DosName1581", "DosName2031", "DosName2040",
    "DosName3040", "DosName4040", "DosName1001", nullptr};

// Set once the machine's components have started; a timing change before that only
// records the timing, since the start-up itself powers the machine up.
static int c64_initialized = 0;

// --- Kernal traps and tape parameters ---
const trap_t c64_serial_traps[] = {{"SerialListen",
                                    0xed24,
                                    0xedab,
                                    {0x20, 0x97, 0xee},
                                    serial_trap_attention,
                                    c64memrom_trap_read,
                                    c64memrom_trap_store},
                                   {"SerialSaListen",
                                    0xed36,
                                    0xedab,
                                    {0x78, 0x20, 0x8e},
                                    serial_trap_attention,
                                    c64memrom_trap_read,
                                    c64memrom_trap_store},
                                   {"SerialSendByte",
                                    0xed40,
                                    0xedab,
                                    {0x78, 0x20, 0x97},
                                    serial_trap_send,
                                    c64memrom_trap_read,
                                    c64memrom_trap_store},
                                   {"SerialReceiveByte",
                                    0xee13,
                                    0xedab,
                                    {0x78, 0xa9, 0x00},
                                    serial_trap_receive,
                                    c64memrom_trap_read,
                                    c64memrom_trap_store},
                                   {"SerialReady",
                                    0xeea9,
                                    0xedab,
                                    {0xad, 0x00, 0xdd},
                                    serial_trap_ready,
                                    c64memrom_trap_read,
                                    c64memrom_trap_store},
                                   {nullptr, 0, 0, {0, 0, 0}, nullptr, nullptr, nullptr}};

// Unlike c64_serial_traps, which goes straight to serial_init, this table reaches the tape code as
// a member of tapeinit. The row with the null name closes it.
const trap_t c64_tape_traps[] = {{"TapeFindHeader",
                                  0xf72f,
                                  0xf732,
                                  {0x20, 0x41, 0xf8},
                                  tape_find_header_trap,
                                  c64memrom_trap_read,
                                  c64memrom_trap_store},
                                 {"TapeReceive",
                                  0xf8a1,
                                  0xfc93,
                                  {0x20, 0xbd, 0xfc},
                                  tape_receive_trap,
                                  c64memrom_trap_read,
                                  c64memrom_trap_store},
                                 {nullptr, 0, 0, {0, 0, 0}, nullptr, nullptr, nullptr}};

// The pair 0x277 and 0xc6, the Kernal's keyboard buffer and its count, is also given to
// kbdbuf_init below; the two places have to agree.
static const tape_init_t tapeinit = {0xb2,   0x90,   0x93,   0x29f,          0,      0xc1,
                                     0xae,   0x277,  0xc6,   c64_tape_traps, 36 * 8, 54 * 8,
                                     55 * 8, 73 * 8, 74 * 8, 100 * 8};

// --- registration ---
static int machine_video_resources_init(void) {
    if (video_resources_pal_init() < 0) {
        return -1;
    }
    return video_resources_init();
}

// The chain stops at the first module that fails and nothing is unregistered here. Applying the
// factory value of MachineVideoStandard calls machine_change_timing, so machine_timing is filled
// before machine_specific_init reads it.
int machine_resources_init(void) {
    if (traps_resources_init() < 0 || vsync_resources_init() < 0 ||
        machine_video_resources_init() < 0 || c64_resources_init() < 0 ||
        c64export_resources_init() < 0 || reu_resources_init() < 0 || georam_resources_init() < 0 ||
        ramcart_resources_init() < 0 || plus60k_resources_init() < 0 ||
        vicii_resources_init() < 0 || sound_resources_init() < 0 || sid_resources_init() < 0 ||
        acia1_resources_init() < 0 || rs232drv_resources_init() < 0 ||
        rsuser_resources_init() < 0 || serial_resources_init() < 0 ||
        printer_resources_init() < 0 || mouse_resources_init() < 0 || drive_resources_init() < 0 ||
        datasette_resources_init() < 0 || cartridge_resources_init() < 0) {
        return -1;
    }
    // The psid settings come on top of the common ones, and exist only in melodex mode.
    if (melodex_mode && psid_init_resources() < 0) {
        return -1;
    }
    return 0;
}

void machine_resources_shutdown(void) {
    video_resources_shutdown();
    c64_resources_shutdown();
    reu_resources_shutdown();
    georam_resources_shutdown();
    ramcart_resources_shutdown();
    plus60k_resources_shutdown();
    sound_resources_shutdown();
    rs232drv_resources_shutdown();
    printer_resources_shutdown();
    drive_resources_shutdown();
    cartridge_resources_shutdown();
}

int machine_cmdline_options_init(void) {
    // Melodex mode offers just the sound, SID and psid options. The other modules' settings are
    // still registered by machine_resources_init, but have no switches on the command line.
    if (melodex_mode) {
        if (sound_cmdline_options_init() < 0 || sid_cmdline_options_init() < 0 ||
            psid_init_cmdline_options() < 0) {
            return -1;
        }
        return 0;
    }
    if (traps_cmdline_options_init() < 0 || vsync_cmdline_options_init() < 0 ||
        video_init_cmdline_options() < 0 || c64_cmdline_options_init() < 0 ||
        reu_cmdline_options_init() < 0 || georam_cmdline_options_init() < 0 ||
        ramcart_cmdline_options_init() < 0 || plus60k_cmdline_options_init() < 0 ||
        vicii_cmdline_options_init() < 0 || sound_cmdline_options_init() < 0 ||
        sid_cmdline_options_init() < 0 || acia1_cmdline_options_init() < 0 ||
        rs232drv_cmdline_options_init() < 0 || rsuser_cmdline_options_init() < 0 ||
        serial_cmdline_options_init() < 0 || printer_cmdline_options_init() < 0 ||
        mouse_cmdline_options_init() < 0 || drive_cmdline_options_init() < 0 ||
        datasette_cmdline_options_init() < 0 || cartridge_cmdline_options_init() < 0) {
        return -1;
    }
    return 0;
}

// --- start, reset, power-up, shutdown ---
void machine_setup_context(void) {
    // Has to run before machine_specific_init, which takes the CIA and TPI pointers from
    // machine_context and passes them on without a test.
    cia1_setup_context(&machine_context);
    cia2_setup_context(&machine_context);
    tpi_setup_context(&machine_context);
    machine_printer_setup_context(&machine_context);
}

void machine_video_init(void) {
    video_render_2x2_init();
    video_render_pal_init();
}

// Starts the components in dependency order and returns -1 at the first one that cannot do
// without. After such a failure c64_initialized is still 0, so a later change of timing records
// the figures but triggers no reset.
int machine_specific_init(void) {
    c64_log = log_open("C64");

    // Memory comes first, so a failure here returns before any other component has been started.
    if (mem_load() < 0) {
        return -1;
    }

    if (melodex_mode) {
        psid_init_driver();
    } else {
        traps_init();
        if (serial_init(c64_serial_traps) < 0) {
            return -1;
        }
        serial_trap_init(0xa4);
        serial_iec_bus_init();
        file_system_init();
        rs232drv_init();
        c64_rsuser_init();
        printer_init();
        tape_init(&tapeinit);
        datasette_init();
        drive_init();
        // Three seconds of PAL cycles before autostart acts; Kernal's cursor-blink switch,
        // screen-line pointer, cursor column and line length.
        autostart_init(3 * C64_PAL_CYCLES_PER_SEC, 1, 0xcc, 0xd1, 0xd3, 0xd5);
    }

    // A missing canvas is fatal only when a window is wanted. In console and melodex mode the
    // machine goes on without one, and vicii_get_canvas may then have nothing to give.
    if (vicii_init(0) == nullptr && !console_mode && !melodex_mode) {
        return -1;
    }

    cia1_init(machine_context.cia1);
    cia2_init(machine_context.cia2);

    if (!melodex_mode) {
        tpi_init(machine_context.tpi1);
        acia1_init();
        c64keyboard_init();
    }

    {
        // Static, because the monitor is handed pointers to these and may use them long after this
        // block has been left. The nullptr ends the list of CPU types.
        static monitor_cpu_type_t asm6502;
        static monitor_cpu_type_t *asmarray[2] = {&asm6502, nullptr};
        monitor_interface_t *drive_interfaces[DRIVE_NUM];
        asm6502_init(&asm6502);
        for (unsigned int dnr = 0; dnr < DRIVE_NUM; dnr++) {
            drive_interfaces[dnr] = drivecpu_monitor_interface_get(dnr);
        }
        monitor_init(maincpu_monitor_interface_get(), drive_interfaces, asmarray);
    }

    vsync_init(machine_vsync_hook);
    // The figures were set when the video standard was registered or changed by an option.
    // sound_init and kbdbuf_init below depend on them in the same way, so the timing has to be
    // known before this point.
    vsync_set_machine_parameter(machine_timing.rfsh_per_sec, machine_timing.cycles_per_sec);

    sound_init(static_cast<unsigned int>(machine_timing.cycles_per_sec),
               static_cast<unsigned int>(machine_timing.cycles_per_rfsh));

    // The keyboard buffer starts typing after about one second.
    kbdbuf_init(
        0x277, 0xc6, 10,
        static_cast<unsigned int>(machine_timing.rfsh_per_sec * machine_timing.cycles_per_rfsh));

    // Console mode starts neither user interface.
    if (!console_mode) {
        if (melodex_mode) {
            melodex_ui_init();
        } else {
            c64ui_init();
        }
    }

    if (!melodex_mode) {
        reu_init();
        georam_init();
        ramcart_init();
        plus60k_init();
        mouse_init();
        c64iec_init();
        c64fastiec_init();
        cartridge_init();
    }

    machine_drive_stub();

    // Set last: from here on machine_change_timing also resets the machine, which must not happen
    // while components are still being started.
    c64_initialized = 1;
    return 0;
}

// Resets the chips common to both modes first, then the peripherals. The null tests let it run
// when a chip has not been set up or has already been shut down.
void machine_specific_reset(void) {
    serial_traps_reset();
    if (machine_context.cia1 != nullptr) {
        ciacore_reset(machine_context.cia1);
    }
    if (machine_context.cia2 != nullptr) {
        ciacore_reset(machine_context.cia2);
    }
    sid_reset();

    if (!melodex_mode) {
        if (machine_context.tpi1 != nullptr) {
            tpicore_reset(machine_context.tpi1);
        }
        acia1_reset();
        rs232drv_reset();
        rsuser_reset();
        printer_reset();
    }

    vicii_reset();

    // The peripherals below were never started in this mode. The tune is set up after the CIAs,
    // SID and VIC-II have been reset, so their reset cannot undo it.
    if (melodex_mode) {
        psid_init_tune();
        return;
    }

    cartridge_reset();
    drive_reset();
    datasette_reset();
    reu_reset();
    georam_reset();
    ramcart_reset();
    plus60k_reset();
}

void machine_specific_powerup(void) {
    vicii_reset_registers();
}

// Takes the machine down from the outside in: disks, terminals, tape and cartridge are let go
// while the chips still exist, then the chips, the video and the RAM expansions follow.
void machine_specific_shutdown(void) {
    if (!melodex_mode) {
        file_system_detach_disk_shutdown();
        // Terminals get their settings back, also when a signal ends the program.
        rs232drv_shutdown();
    }
    tape_image_detach_internal(1);
    cartridge_detach_image();

    // Each pointer is cleared after its chip is shut down, so a second pass through here, or a
    // late machine_specific_reset, skips the chip instead of using it again.
    if (machine_context.cia1 != nullptr) {
        ciacore_shutdown(machine_context.cia1);
        machine_context.cia1 = nullptr;
    }
    if (machine_context.cia2 != nullptr) {
        ciacore_shutdown(machine_context.cia2);
        machine_context.cia2 = nullptr;
    }
    if (machine_context.tpi1 != nullptr) {
        tpicore_shutdown(machine_context.tpi1);
        machine_context.tpi1 = nullptr;
    }

    vicii_shutdown();

    // The RAM expansions write their images back.
    reu_shutdown();
    georam_shutdown();
    ramcart_shutdown();
    plus60k_shutdown();

    if (melodex_mode) {
        melodex_ui_close();
        psid_shutdown();
    }
    c64ui_shutdown();
}

// Once per frame, from speed control.
void machine_vsync_hook(void) {
    if (melodex_mode) {
        // The playing time, shown whenever its second changes.
        static unsigned int seconds_shown = 0;
        const unsigned int frames = psid_increment_frames();
        // Keeps the division below from running before a timing has been applied.
        if (machine_timing.cycles_per_sec > 0) {
            const unsigned int seconds = frames *
                                         static_cast<unsigned int>(machine_timing.cycles_per_rfsh) /
                                         static_cast<unsigned int>(machine_timing.cycles_per_sec);
            // Tested for a difference and not for an increase, so the display also follows when
            // the count starts again from a lower value.
            if (seconds != seconds_shown) {
                melodex_ui_display_time(seconds);
                seconds_shown = seconds;
            }
        }
        // The amount taken off the clock is not needed here, since no drives run in this mode.
        if (maincpu_clk_guard != nullptr) {
            clk_guard_prevent_overflow(maincpu_clk_guard);
        }
        return;
    }

    network_hook();
    drive_vsync_hook();
    // Drives an autostart forward by one step per frame; it watches the screen and types when the
    // Kernal is ready.
    autostart_advance();
    screenshot_record();

    if (maincpu_clk_guard != nullptr) {
        // When the main clock nears its limit it is set back, and sub is the amount taken off. The
        // drive CPUs are paced by that clock, so their clocks must go back by the same amount or
        // they would fall out of step with it.
        CLOCK sub = clk_guard_prevent_overflow(maincpu_clk_guard);
        drivecpu_prevent_clk_overflow_all(sub);
    }
}

// --- timing ---
static void c64_apply_timing(int timeval) {
    // Fields: cycles per line, per frame and per second, frames per second, lines.
    switch (timeval) {
    case MACHINE_SYNC_PAL:
        machine_timing = {C64_PAL_CYCLES_PER_LINE, C64_PAL_CYCLES_PER_RFSH, C64_PAL_CYCLES_PER_SEC,
                          C64_PAL_RFSH_PER_SEC, C64_PAL_SCREEN_LINES};
        break;
    case MACHINE_SYNC_NTSC:
        machine_timing = {C64_NTSC_CYCLES_PER_LINE, C64_NTSC_CYCLES_PER_RFSH,
                          C64_NTSC_CYCLES_PER_SEC, C64_NTSC_RFSH_PER_SEC, C64_NTSC_SCREEN_LINES};
        break;
    case MACHINE_SYNC_NTSCOLD:
        machine_timing = {C64_NTSCOLD_CYCLES_PER_LINE, C64_NTSCOLD_CYCLES_PER_RFSH,
                          C64_NTSCOLD_CYCLES_PER_SEC, C64_NTSCOLD_RFSH_PER_SEC,
                          C64_NTSCOLD_SCREEN_LINES};
        break;
    default:
        // machine_timing keeps its former figures in this case and the calls below pass those on.
        // set_sync_factor and machine_video_standard_restore both refuse an unknown value before
        // it gets this far.
        log_error(c64_log, "Unknown machine timing.");
        break;
    }

    // Components that work from the machine's rates are told the new ones here. A new component of
    // that kind needs its call added to this list, or it would run on at the old rate after a
    // switch between PAL and NTSC.
    vsync_set_machine_parameter(machine_timing.rfsh_per_sec, machine_timing.cycles_per_sec);
    sound_set_machine_parameter(machine_timing.cycles_per_sec, machine_timing.cycles_per_rfsh);
    debug_set_machine_parameter(machine_timing.cycles_per_line, machine_timing.screen_lines);
    drive_set_machine_parameter(machine_timing.cycles_per_sec);
    serial_iec_device_set_machine_parameter(machine_timing.cycles_per_sec);
    sid_set_machine_parameter(machine_timing.cycles_per_sec);
    // The first call comes from registering the settings, when the main CPU's clock guard may not
    // exist yet.
    if (maincpu_clk_guard != nullptr) {
        clk_guard_set_clk_base(maincpu_clk_guard,
                               static_cast<CLOCK>(machine_timing.cycles_per_rfsh));
    }
    vicii_change_timing(&machine_timing);
}

// The path for a change by the user: set_sync_factor calls it for a standard that differs from the
// current one. The timing is in place before the reset is triggered, so the machine comes up with
// the new figures.
void machine_change_timing(int timeval) {
    c64_apply_timing(timeval);
    // Before the machine has started there is nothing to reset: its start-up powers it up.
    if (c64_initialized) {
        machine_trigger_reset(MACHINE_RESET_MODE_HARD);
    }
}

// A snapshot being read brings its own machine state: no reset may follow it.
void machine_change_timing_restore(int timeval) {
    // Called by machine_video_standard_restore, which has checked the value and found it different
    // from the current one.
    c64_apply_timing(timeval);
}

// --- services ---
void machine_handle_pending_alarms(int num_write_cycles) {
    vicii_handle_pending_alarms_external(num_write_cycles);
}

CLOCK machine_pending_alarms_clk(void) {
    return vicii_pending_alarms_clk();
}

void machine_set_restore_key(int v) {
    c64keyboard_restore_key(v);
}

int machine_has_restore_key(void) {
    return 1;
}

long machine_get_cycles_per_second(void) {
    return machine_timing.cycles_per_sec;
}

long machine_get_cycles_per_frame(void) {
    return machine_timing.cycles_per_rfsh;
}

void machine_get_line_cycle(unsigned int *line, int *cycle) {
    if (machine_timing.cycles_per_line == 0 || machine_timing.screen_lines == 0) {
        *line = 0;
        *cycle = 0;
        return;
    }
    *line = (maincpu_clk / machine_timing.cycles_per_line) % machine_timing.screen_lines;
    *cycle = static_cast<int>(maincpu_clk % machine_timing.cycles_per_line);
}

// The event history is stored only when event_mode is 1, so the snapshot has to be read back with
// the same mode.
int machine_write_snapshot(const char *name, int save_roms, int save_disks, int event_mode) {
    return c64_snapshot_write(name, save_roms, save_disks, event_mode);
}

// After -1 the machine still runs: a file that cannot be opened leaves it untouched, a wrong
// version causes a soft reset, and a file refused part-way is answered by going back to the
// earlier state or, failing that, by a soft reset.
int machine_read_snapshot(const char *name, int event_mode) {
    return c64_snapshot_read(name, event_mode);
}

int machine_autodetect_psid(const char *name) {
    if (name == nullptr) {
        return -1;
    }
    return psid_load_file(name);
}

void machine_play_psid(int tune) {
    psid_set_tune(tune);
}

int machine_screenshot(struct screenshot_s *screenshot, struct video_canvas_s *canvas) {
    // Null is tested on its own because vicii_get_canvas may return null too when there is no
    // window; comparing the two alone would then let the request through.
    if (canvas == nullptr || canvas != vicii_get_canvas()) {
        return -1;
    }
    vicii_screenshot(screenshot);
    return 0;
}

int machine_canvas_async_refresh(struct canvas_refresh_s *refresh, struct video_canvas_s *canvas) {
    // The same test as in machine_screenshot, for the same reason: this machine has one canvas,
    // the VIC-II's.
    if (canvas == nullptr || canvas != vicii_get_canvas()) {
        return -1;
    }
    vicii_async_refresh(refresh);
    return 0;
}

// Window 0 is the only one; a higher number gets nullptr, which callers must expect.
struct video_canvas_s *machine_video_canvas_get(unsigned int window) {
    return window == 0 ? vicii_get_canvas() : nullptr;
}

void machine_update_memory_ptrs(void) {
    vicii_update_memory_ptrs_external();
}

// A second SID fits at $D420-$D7E0 or $DE00-$DFE0.
int machine_sid2_check_range(unsigned int sid2_adr) {
    // The bounds are start addresses with room for a SID's 32 bytes: $D7E0 ends at $D7FF, and
    // $DFE0 ends at $DFFF. $D400 is refused because the first SID sits there, and $D800 falls
    // between the two ranges.
    if (sid2_adr >= 0xd420 && sid2_adr <= 0xd7e0) {
        return 0;
    }
    if (sid2_adr >= 0xde00 && sid2_adr <= 0xdfe0) {
        return 0;
    }
    return -1;
}

int machine_num_keyboard_mappings(void) {
    // Has to match the number of slots in machine_keymap_file_list and of names in
    // machine_keymap_res_name_list.
    return 3;
}

struct image_contents_s *machine_diskcontents_bus_read(unsigned int unit) {
    return diskcontents_iec_read(unit);
}

// Header type the tape trap writes for a plain T64 file.
int machine_tape_type_default(void) {
    return 3;
}

int machine_romset_file_load(const char *filename) {
    // Loading takes no resource list, unlike the saving, listing and archiving functions below,
    // which are limited to machine_romset_resources_list.
    return romset_file_load(filename);
}

int machine_romset_file_save(const char *filename) {
    return romset_file_save(filename, machine_romset_resources_list);
}

char *machine_romset_file_list(void) {
    return romset_file_list(machine_romset_resources_list);
}

int machine_romset_archive_item_create(const char *romset_name) {
    return romset_archive_item_create(romset_name, machine_romset_resources_list);
}

void machine_romset_init(void) {}
