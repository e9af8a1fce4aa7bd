// VIC-II core: the record, the line and frame timing of PAL, NTSC and old NTSC,
// start-up, power-up, reset and shutdown, the draw alarm and the catch-up rule.
#include "vicii/viciitypes.h"

#include <cstring>

#include "alarm.h"
#include "clkguard.h"
#include "lib.h"
#include "log.h"
#include "machine.h"
#include "maincpu.h"
#include "mem.h"
#include "raster/raster.h"
#include "resources.h"
#include "video/video.h"
#include "vsync.h"

// Keeps the chip's state in one global record and moves it forward one raster line at a time. The
// timing values must be stored first, because the geometry, the first draw clock and the line
// position are all worked out from them. Start-up then creates the alarms, prepares the raster,
// powers the chip up and marks it initialized near the end. From there fetch_clk and draw_clk say
// when work is due. The draw handler finishes one line, prepares the next and rearms itself,
// whether an alarm or a catch-up call ran it.
vicii_t vicii;

namespace {

// One row of the timing table per video standard.
struct vicii_timing_s {
    unsigned int screen_height;
    int first_displayed_line;
    int last_displayed_line;
    int screen_borderheight;
    int cycles_per_line;
    int sprite_fetch_cycle;
    // Eight pixels per cycle over a whole line: 63 * 8 = 504 for PAL, 65 * 8 = 520 for NTSC and 64
    // * 8 = 512 for old NTSC. It has to change together with cycles_per_line.
    int sprite_wrap_x;
};

// A frame is screen_height * cycles_per_line clocks long, here 312 * 63 = 19656.
constexpr vicii_timing_s timing_pal = {312, 16, 287, 51, 63, 54, 504};
constexpr vicii_timing_s timing_ntsc = {263, 32, 258, 27, 65, 55, 520};
constexpr vicii_timing_s timing_ntsc_old = {262, 32, 258, 27, 64, 54, 512};

// Values of "MachineVideoStandard".
constexpr int VIDEO_STANDARD_NTSC = -2;
constexpr int VIDEO_STANDARD_NTSC_OLD = -3;

// Forget the line found: line 0 at clock 0 holds for every timing and clock.
void line_forget(void) {
    vicii.line_clk = 0;
    vicii.line_num = 0;
}

// Moves the stored event clocks back by the amount taken off the main clock, so their distance
// from it stays the same. The line found is dropped instead and worked out again from clock 0,
// which gives the same line number only when sub is a whole number of frames.
void clk_overflow_callback(CLOCK sub, void *) {
    vicii.fetch_clk -= sub;
    vicii.draw_clk -= sub;
    vicii.raster_irq_clk -= sub;
    vicii.last_emulate_line_clk -= sub;
    vicii.sprite_fetch_clk -= sub;
    line_forget();
}

} // namespace

// Must be called only once the clock has left the stored line, as vicii_line_sync checks: the
// short path moves on by one line without testing that again.
void vicii_line_find(void) {
    const CLOCK cpl = static_cast<CLOCK>(vicii.cycles_per_line);
    const CLOCK clk = maincpu_clk;
    if (clk >= vicii.line_clk && clk - vicii.line_clk < 2 * cpl) {
        vicii.line_clk += cpl;
        vicii.line_num = (vicii.line_num + 1 == vicii.screen_height) ? 0 : vicii.line_num + 1;
        return;
    }
    vicii.line_clk = clk - clk % cpl;
    vicii.line_num = (clk / cpl) % vicii.screen_height;
}

void vicii_set_display_rows(int rows_25) {
    if (rows_25) {
        vicii.raster.display_ystart = vicii.row_25_start_line;
        vicii.raster.display_ystop = vicii.row_25_stop_line;
    } else {
        vicii.raster.display_ystart = vicii.row_24_start_line;
        vicii.raster.display_ystop = vicii.row_24_stop_line;
    }
}

void vicii_set_geometry(void) {
    // Two borders of 32 pixels around 320 give 384 pixels. The height counts both end lines, so
    // PAL gets 287 - 16 + 1 = 272.
    const unsigned int width = 2 * vicii.screen_borderwidth + 320;
    const unsigned int height = vicii.last_displayed_line - vicii.first_displayed_line + 1;
    raster_set_geometry(&vicii.raster, width, height, width, vicii.screen_height, 320, 200, 40, 25,
                        vicii.screen_borderwidth, vicii.row_25_start_line, 0,
                        vicii.first_displayed_line, vicii.last_displayed_line, 104,
                        vicii.sprite_wrap_x - 2 * vicii.screen_borderwidth - 424);
}

// The argument is ignored and the standard is read from the resource, which is why vicii_init can
// pass a null pointer. An unreadable resource or a value other than the two NTSC ones selects PAL.
void vicii_timing_set(struct machine_timing_s *) {
    int standard = 0;
    if (resources_get_value("MachineVideoStandard", &standard) < 0) {
        standard = 0;
    }
    const vicii_timing_s *t = &timing_pal;
    if (standard == VIDEO_STANDARD_NTSC) {
        t = &timing_ntsc;
    } else if (standard == VIDEO_STANDARD_NTSC_OLD) {
        t = &timing_ntsc_old;
    }
    vicii.screen_height = t->screen_height;
    vicii.first_displayed_line = t->first_displayed_line;
    vicii.last_displayed_line = t->last_displayed_line;
    vicii.row_25_start_line = 51;
    vicii.row_25_stop_line = 251;
    vicii.row_24_start_line = 55;
    vicii.row_24_stop_line = 247;
    vicii.screen_borderwidth = 32;
    vicii.screen_borderheight = t->screen_borderheight;
    vicii.cycles_per_line = t->cycles_per_line;
    // Equal to the line length, so a line is drawn when the next one begins, after all of its
    // register changes are in.
    vicii.draw_cycle = t->cycles_per_line;
    vicii.sprite_fetch_cycle = t->sprite_fetch_cycle;
    vicii.sprite_wrap_x = t->sprite_wrap_x;
    vicii.first_dma_line = 48;
    vicii.last_dma_line = 247;
    vicii.offset = 0;
    // The stored line start was measured with the old line length and would give wrong positions
    // under the new one.
    line_forget();
    vicii_sprites_init_sprline();
}

void vicii_change_timing(struct machine_timing_s *timing) {
    vicii_timing_set(timing);
    // Before start-up there is no raster set up to resize; the values just stored are picked up
    // when vicii_init sets the geometry itself.
    if (vicii.initialized) {
        vicii_set_geometry();
        raster_mode_change();
    }
}

// Returns a null pointer when the raster, the palette or the realizing step fails. In those cases
// initialized stays 0, so the entry points that test it keep doing nothing.
struct raster_s *vicii_init(unsigned int flag) {
    vicii.viciie = flag;
    vicii.log = log_open(flag == 1 ? "VIC-IIe" : "VIC-II");

    // Timing normally arrives with the factory video standard; a machine that never
    // set one gets PAL rather than a chip without lines.
    if (vicii.screen_height == 0) {
        vicii_timing_set(nullptr);
    }

    vicii_irq_init();
    vicii_fetch_init();
    // Has to exist before vicii_powerup, which arms it through vicii_reset.
    vicii.raster_draw_alarm = alarm_new(maincpu_alarm_context, "VicIIRasterDraw",
                                        vicii_raster_draw_alarm_handler, nullptr);

    video_color_set_canvas(vicii.raster.canvas);

    raster_sprite_status_new(&vicii.raster, VICII_NUM_SPRITES);
    vicii_sprites_copy_dma_state();
    raster_line_changes_sprite_init(&vicii.raster);

    if (raster_init(&vicii.raster, VICII_NUM_VMODES) < 0) {
        return nullptr;
    }
    raster_modes_set_idle_mode(vicii.raster.modes, VICII_IDLE_MODE);
    resources_touch("VICIIVideoCache");

    vicii_set_geometry();

    if (vicii_color_update_palette(vicii.raster.canvas) < 0) {
        log_error(vicii.log, "Cannot load palette.");
        return nullptr;
    }

    raster_set_title(&vicii.raster, machine_name);
    if (raster_realize(&vicii.raster) < 0) {
        return nullptr;
    }

    vicii_set_display_rows(1);
    vicii.raster.display_xstart = VICII_40COL_XSTART;
    vicii.raster.display_xstop = VICII_40COL_XSTOP;

    vicii_powerup();

    // No display mode has index -1, so whatever mode the next call works out differs from the
    // stored one.
    vicii.video_mode = -1;
    vicii_update_video_mode(0);
    vicii_update_memory_ptrs(0);

    vicii_draw_init();
    vicii_sprites_init();

    vicii.num_idle_3fff = 0;
    vicii.num_idle_3fff_old = 0;
    vicii.idle_3fff =
        static_cast<idle_3fff_t *>(lib_calloc(VICII_IDLE_3FFF_MAX, sizeof(idle_3fff_t)));
    vicii.idle_3fff_old =
        static_cast<idle_3fff_t *>(lib_calloc(VICII_IDLE_3FFF_MAX, sizeof(idle_3fff_t)));

    vicii.buf_offset = 0;
    // Set only after the buffers and pointers are in place, since it opens the external catch-up
    // calls.
    vicii.initialized = 1;
    clk_guard_add_callback(maincpu_clk_guard, clk_overflow_callback, nullptr);

    return &vicii.raster;
}

// Clears far more than vicii_reset, which leaves most registers, the bank selection and the
// collision latches as they are.
void vicii_powerup(void) {
    for (int &r : vicii.regs) {
        r = 0;
    }
    vicii.vaddr_mask_phi1 = 0xffff;
    vicii.vaddr_mask_phi2 = 0xffff;
    vicii.vaddr_offset_phi1 = 0;
    vicii.vaddr_offset_phi2 = 0;
    vicii.ram_base_phi1 = mem_ram;
    vicii.ram_base_phi2 = mem_ram;
    vicii.sprite_sprite_collisions = 0;
    vicii.sprite_background_collisions = 0;
    vicii.irq_status = 0;
    vicii.raster_irq_line = 0;
    vicii.raster_irq_clk = 1;
    vicii.allow_bad_lines = 0;
    vicii.fetch_idx = VICII_FETCH_MATRIX;
    vicii.idle_state = 0;
    vicii.force_display_state = 0;
    vicii.memory_fetch_done = 0;
    vicii.memptr = 0;
    vicii.mem_counter = 0;
    vicii.mem_counter_inc = 0;
    vicii.bad_line = 0;
    vicii.ycounter_reset_checked = 0;
    vicii.force_black_overscan_background_color = 0;
    vicii.light_pen.triggered = 0;
    vicii.light_pen.x = 0;
    vicii.light_pen.y = 0;
    vicii.vbank_phi1 = 0;
    vicii.vbank_phi2 = 0;
    vicii.idle_data = 0;
    vicii.idle_data_location = IDLE_NONE;
    vicii.last_emulate_line_clk = 0;

    vicii_reset();

    vicii.raster.ysmooth = 0;
    vicii.raster.blank = 1;
    // Must follow vicii_reset, which selects 25 rows; with the control register at 0 the window is
    // the 24-row one.
    vicii_set_display_rows(0);
}

void vicii_reset(void) {
    raster_reset(&vicii.raster);

    vicii.last_emulate_line_clk = 0;
    vicii.draw_clk = static_cast<CLOCK>(vicii.draw_cycle);
    alarm_set(vicii.raster_draw_alarm, vicii.draw_clk);

    vicii.fetch_clk = 11;
    alarm_set(vicii.raster_fetch_alarm, vicii.fetch_clk);
    // The largest clock value stands for no event pending.
    vicii.sprite_fetch_clk = CLOCK_MAX;

    vicii.regs[VICII_CTRL1] = 0;
    vicii.regs[VICII_RASTER] = 0;
    vicii.sprite_fetch_idx = 0;
    vicii.sprite_fetch_msk = 0;

    // Compare line 0 matches at cycle 1 of line 0; dating it there keeps every later
    // frame's match on cycle 1 as well.
    vicii.raster_irq_line = 0;
    vicii.raster_irq_clk = 1;
    alarm_set(vicii.raster_irq_alarm, vicii.raster_irq_clk);

    vicii.fetch_idx = VICII_FETCH_MATRIX;
    vicii.store_clk = CLOCK_MAX;
    vicii.regs[VICII_IRQ_ENABLE] = 0;

    vicii_set_display_rows(1);
    vicii.force_display_state = 0;

    vicii.light_pen.triggered = 0;
    vicii.light_pen.x = 0;
    vicii.light_pen.y = 0;
}

void vicii_reset_registers(void) {
    if (!vicii.initialized) {
        return;
    }
    for (WORD i = 0; i < 0x40; i++) {
        // Going through vicii_store rather than clearing the array lets each register's side
        // effects happen too.
        vicii_store(i, 0);
    }
    raster_sprite_status_reset(vicii.raster.sprite_status);
    // The chip holds its own copy of the sprites' DMA flags and Y positions, which would be out of
    // date after the sprite records are reset.
    vicii_sprites_copy_dma_state();
}

void vicii_shutdown(void) {
    // Shutdown runs once, also for a chip that never started (the raster still owns
    // the canvas its settings created).
    static bool shut_down = false;
    if (shut_down) {
        return;
    }
    shut_down = true;
    lib_free(vicii.idle_3fff);
    lib_free(vicii.idle_3fff_old);
    vicii.idle_3fff = nullptr;
    vicii.idle_3fff_old = nullptr;
    vicii_sprites_shutdown();
    raster_sprite_status_destroy(&vicii.raster);
    raster_shutdown(&vicii.raster);
    vicii.initialized = 0;
}

struct video_canvas_s *vicii_get_canvas(void) {
    return vicii.raster.canvas;
}

void vicii_screenshot(struct screenshot_s *screenshot) {
    raster_screenshot(&vicii.raster, screenshot);
}

void vicii_async_refresh(struct canvas_refresh_s *refresh) {
    raster_async_refresh(&vicii.raster, refresh);
}

void vicii_set_canvas_refresh(int enable) {
    raster_set_canvas_refresh(&vicii.raster, enable);
}

// Draws the line that has just ended; due at cycle 0 of the following line.
void vicii_raster_draw_alarm_handler(CLOCK, void *) {
    raster_sprite_status_t *sprite_status = vicii.raster.sprite_status;
    // Both latches are saved before the line is emulated, because an interrupt is raised further
    // down only if the latch was empty beforehand.
    const BYTE prev_sprite_sprite_collisions = vicii.sprite_sprite_collisions;
    const BYTE prev_sprite_background_collisions = vicii.sprite_background_collisions;
    // Taken before raster_line_emulate moves current_line on: the visible-area test is about the
    // line being finished, while the later tests of current_line are about the line that begins.
    const int line = static_cast<int>(vicii.raster.current_line);
    const bool in_visible_area =
        line >= vicii.first_displayed_line && line <= vicii.last_displayed_line;

    vicii.raster.xsmooth_shift_left = 0;
    vicii_sprites_reset_xshift();

    raster_line_emulate(&vicii.raster);

    // A new frame begins: the screen counters restart, and the light pen may latch again, which it
    // does once per frame.
    if (vicii.raster.current_line == 0) {
        raster_skip_frame(&vicii.raster,
                          vsync_do_vsync(vicii.raster.canvas, vicii.raster.skip_frame));
        vicii.memptr = 0;
        vicii.mem_counter = 0;
        vicii.light_pen.triggered = 0;
        vicii.raster.blank_off = 0;
    }

    if (in_visible_area) {
        if (!vicii.idle_state) {
            // The counter has ten bits and wraps: 1000 + 40 = 1040 becomes 16. In idle state it
            // stands still.
            vicii.mem_counter = (vicii.mem_counter + vicii.mem_counter_inc) & 0x3ff;
        }
        vicii.mem_counter_inc = VICII_SCREEN_TEXTCOLS;
        // The last line of a character row is done, so the counter becomes the start of the next
        // row. Only a bad line starts that row at once; otherwise the chip goes idle and ycounter
        // stays at 7.
        if (vicii.raster.ycounter == 7) {
            vicii.idle_state = 1;
            vicii.memptr = vicii.mem_counter;
            if (vicii.bad_line) {
                vicii.raster.ycounter = 0;
                vicii.idle_state = 0;
            }
        } else if (!vicii.idle_state || vicii.bad_line) {
            vicii.raster.ycounter = (vicii.raster.ycounter + 1) & 7;
            vicii.idle_state = 0;
        }
        // Holds for one line only, and comes after the row logic so that it overrides an idle
        // state chosen there.
        if (vicii.force_display_state) {
            vicii.idle_state = 0;
            vicii.force_display_state = 0;
        }
        vicii.bad_line = 0;
        vicii.raster.draw_idle_state = vicii.idle_state;
    }

    vicii.buf_offset = 0;
    vicii.ycounter_reset_checked = 0;
    vicii.memory_fetch_done = 0;

    if (vicii.raster.current_line == vicii.first_dma_line) {
        vicii.allow_bad_lines = !vicii.raster.blank;
    }

    if (vicii_resources.sprite_sprite_collisions_enabled &&
        sprite_status->sprite_sprite_collisions != 0 && prev_sprite_sprite_collisions == 0) {
        vicii_irq_sscoll_set();
    }
    if (vicii_resources.sprite_background_collisions_enabled &&
        sprite_status->sprite_background_collisions != 0 &&
        prev_sprite_background_collisions == 0) {
        vicii_irq_sbcoll_set();
    }

    if (vicii.idle_state) {
        const BYTE *bank = vicii.ram_base_phi2 + vicii.vbank_phi2;
        // With ECM set, address bits 9 and 10 are held low, which turns 0x3fff into 0x39ff.
        if (vicii.regs[VICII_CTRL1] & 0x40) {
            vicii.idle_data_location = IDLE_39FF;
            vicii.idle_data = bank[0x39ff];
        } else {
            vicii.idle_data_location = IDLE_3FFF;
            vicii.idle_data = bank[0x3fff];
        }
    } else {
        vicii.idle_data_location = IDLE_NONE;
    }

    // Counted from the previous line's clock and not from the current one, so a handler that runs
    // late does not shift later lines. For PAL the draws fall at 63, 126, 189 and so on.
    vicii.last_emulate_line_clk += vicii.cycles_per_line;
    vicii.draw_clk = vicii.last_emulate_line_clk + vicii.draw_cycle;
    alarm_set(vicii.raster_draw_alarm, vicii.draw_clk);
}

// Repeats until neither event is due, since the chip may be several lines behind and one event can
// follow the other. Each handler must move its own clock forward, or the loop would not end.
void vicii_handle_pending_alarms(int num_write_cycles) {
    if (num_write_cycles == 0) {
        bool ran;
        do {
            ran = false;
            if (vicii.fetch_clk <= maincpu_clk) {
                vicii_fetch_alarm_handler(0, nullptr);
                ran = true;
            }
            if (vicii.draw_clk <= maincpu_clk) {
                vicii_raster_draw_alarm_handler(0, nullptr);
                ran = true;
            }
        } while (ran);
        return;
    }

    // The accesses that matter happened in the opcode's read cycles, before its writes.
    // Before the first cycles of the clock nothing can be due.
    if (maincpu_clk < static_cast<CLOCK>(num_write_cycles)) {
        return;
    }
    // The handlers read the main clock, so it is set back while they run and restored afterwards.
    // At clock 100 with 2 write cycles they see 98; a draw due at 98 runs, but a fetch due at 98
    // waits.
    maincpu_clk -= num_write_cycles;
    bool ran;
    do {
        ran = false;
        if (vicii.fetch_clk < maincpu_clk) {
            vicii_fetch_alarm_handler(0, nullptr);
            ran = true;
        }
        if (vicii.draw_clk <= maincpu_clk) {
            vicii_raster_draw_alarm_handler(maincpu_clk - vicii.draw_clk, nullptr);
            ran = true;
        }
    } while (ran);
    maincpu_clk += num_write_cycles;
}

void vicii_handle_pending_alarms_external(int num_write_cycles) {
    if (vicii.initialized) {
        vicii_handle_pending_alarms(num_write_cycles);
    }
}

CLOCK vicii_pending_alarms_clk(void) {
    if (!vicii.initialized) {
        return CLOCK_MAX;
    }
    return vicii.fetch_clk < vicii.draw_clk ? vicii.fetch_clk : vicii.draw_clk;
}

void vicii_trigger_light_pen(CLOCK mclk) {
    // Without a line length (no timing set yet) there is no position to latch.
    if (vicii.cycles_per_line <= 0 || vicii.screen_height == 0 || vicii.light_pen.triggered) {
        return;
    }
    vicii.light_pen.triggered = 1;
    // PAL cycle 20 gives 160 - 104 = 56 and a latched x of 30. Cycle 10 gives -24, which wraps to
    // 480 and latches 242.
    int x = 8 * static_cast<int>(mclk % static_cast<CLOCK>(vicii.cycles_per_line)) - 104;
    if (x < 0) {
        x += vicii.sprite_wrap_x;
    }
    vicii.light_pen.x = x / 2 + 2;
    vicii.light_pen.y =
        static_cast<int>((mclk / static_cast<CLOCK>(vicii.cycles_per_line)) % vicii.screen_height);
    vicii_irq_lightpen_set(mclk);
}

void vicii_delay_clk(void) {}

namespace {
unsigned int vicii_delay_counter;
}

void vicii_delay_oldclk(unsigned int num) {
    vicii_delay_counter += num;
}
