// A headless VIC-II with the least of the machine around it, for the chip's tests.
#include "vicii_testbed.h"

#include <cstring>

#include <gtest/gtest.h>

#include "alarm.h"
#include "clkguard.h"
#include "interrupt.h"
#include "log.h"
#include "main.h"
#include "maincpu.h"
#include "mem.h"
#include "raster/raster.h"
#include "resources.h"
#include "video/video.h"
#include "vsync.h"

namespace {

// Sets up one VIC-II with the CPU contexts it needs and lets tests drive it by moving the main
// clock. The costly set-up happens once per program, while each start puts clocks, memory and chip
// state back to a fixed point, so a start has to come before the other calls. Tests turn a line
// and cycle into a clock, run the alarms up to it and access the chip there. The current frame's
// first clock is kept apart from the main clock, so a clock that overshoots does not shift later
// positions.
bool started = false;
std::vector<CLOCK> frame_ends;

void record_frame_end(void) {
    frame_ends.push_back(maincpu_clk);
}
CLOCK frame_base = 0;
int video_standard_setting = VICII_TEST_PAL;

int set_video_standard(resource_value_t v, void *) {
    // Stored before the timing change, because the resource reads its value from this variable and
    // a lookup during the change must find the new standard.
    video_standard_setting = static_cast<int>(v);
    vicii_change_timing(nullptr);
    return 0;
}

const resource_t testbed_resources[] = {{"MachineVideoStandard", RES_INTEGER, VICII_TEST_PAL,
                                         &video_standard_setting, set_video_standard, nullptr},
                                        RESOURCE_LIST_END};

// At the end of the program the chip and what the test bed set up are released.
class vicii_testbed_environment : public ::testing::Environment {
  public:
    void TearDown() override {
        // The environment is registered even when no test used the chip, and then there is nothing
        // to release.
        if (!started) {
            return;
        }
        vicii_shutdown();
        alarm_context_destroy(maincpu_alarm_context);
        maincpu_alarm_context = nullptr;
        clk_guard_destroy(maincpu_clk_guard);
        maincpu_clk_guard = nullptr;
        maincpu_shutdown();
        resources_shutdown();
        log_close_all();
    }
};

// Registered before the tests run, as GoogleTest requires.
::testing::Environment *const testbed_environment =
    ::testing::AddGlobalTestEnvironment(new vicii_testbed_environment);

void start_once(void) {
    console_mode = 1;
    resources_init("C64");
    maincpu_early_init();
    maincpu_init();
    maincpu_alarm_context = alarm_context_new("MainCPU");
    maincpu_clk_guard = clk_guard_new(&maincpu_clk, 0xfff00000);
    // Registration has to come before the defaults are set, since that step gives the registered
    // resources their values.
    resources_register(testbed_resources);
    video_resources_pal_init();
    vicii_resources_init();
    resources_set_defaults();
    mem_chargen_rom_ptr = mem_chargen_rom;
    mem_color_ram_vicii = mem_color_ram;
    mem_color_ram_cpu = mem_color_ram;
    vicii_set_chargen_addr_options(0x7000, 0x1000);
    vicii_init(0);
    vsync_init(record_frame_end);
}

} // namespace

void vicii_testbed_start(int video_standard) {
    if (!started) {
        start_once();
        started = true;
    }
    // This runs set_video_standard, so the line and frame timing is settled before the clocks are
    // zeroed and the chip is powered up.
    resources_set_value("MachineVideoStandard", video_standard);

    maincpu_clk = 0;
    frame_base = 0;
    maincpu_rmw_flag = 0;
    // $EA is the 6510's NOP.
    last_opcode_info = 0xea;
    reg_pc = 0;
    interrupt_cpu_status_reset(maincpu_int_status);
    std::memset(mem_ram, 0, sizeof(mem_ram));
    std::memset(mem_color_ram, 0, sizeof(mem_color_ram));
    std::memset(mem_chargen_rom, 0, sizeof(mem_chargen_rom));
    // The ROM array was changed in place, so its generation number moves on to mark the glyphs as
    // new.
    mem_chargen_rom_generation++;

    vicii_powerup();
    vicii_reset_registers();
    // No real mode is -1, so the update below cannot take the mode for unchanged.
    vicii.video_mode = -1;
    vicii_update_video_mode(0);
    vicii_update_memory_ptrs(0);
    vicii.sprite_sprite_collisions = 0;
    vicii.sprite_background_collisions = 0;
    raster_force_repaint(&vicii.raster);
    // Cleared last, so frame ends noted during the power-up are dropped.
    frame_ends.clear();
}

// The reference is to the live list: it grows while alarms run and is emptied by the next start.
const std::vector<CLOCK> &vicii_testbed_frame_ends(void) {
    return frame_ends;
}

CLOCK vicii_testbed_clk(unsigned int line, unsigned int cycle) {
    return frame_base + static_cast<CLOCK>(line) * static_cast<CLOCK>(vicii.cycles_per_line) +
           cycle;
}

void vicii_testbed_next_frame(void) {
    frame_base += vicii.screen_height * static_cast<CLOCK>(vicii.cycles_per_line);
    vicii_testbed_run_until(frame_base);
}

void vicii_testbed_run_until(CLOCK target) {
    for (;;) {
        // Asked afresh on each pass, because an alarm may set itself or another one again; one due
        // exactly at target still runs.
        const CLOCK next = alarm_context_next_pending_clk(maincpu_alarm_context);
        if (next > target || maincpu_alarm_context->next_pending_alarm_idx < 0) {
            break;
        }
        // The clock may already be past the alarm after a steal; it is never turned back here, and
        // the alarm runs late.
        if (maincpu_clk < next) {
            maincpu_clk = next;
        }
        alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
    }
    if (maincpu_clk < target) {
        maincpu_clk = target;
    }
}

void vicii_testbed_store(CLOCK clk, WORD addr, BYTE value) {
    // Stopping at clk - 1 leaves an alarm due at clk itself pending while the chip handles the
    // access.
    vicii_testbed_run_until(clk - 1);
    maincpu_clk = clk;
    vicii_store(addr, value);
}

BYTE vicii_testbed_read(CLOCK clk, WORD addr) {
    vicii_testbed_run_until(clk - 1);
    maincpu_clk = clk;
    return vicii_read(addr);
}

BYTE vicii_testbed_pixel(unsigned int y, int x) {
    const video_canvas_t *canvas = vicii.raster.canvas;
    const unsigned int width = canvas->draw_buffer->draw_buffer_width;
    const int left = static_cast<int>(vicii.raster.geometry->extra_offscreen_border_left);
    // The sum is made signed before the cast, so a small negative x reaches into the off-screen
    // border.
    return canvas->draw_buffer->draw_buffer[y * width + static_cast<unsigned int>(left + x)];
}

void vicii_testbed_text_screen(void) {
    vicii_store(0xd011, 0x1b);
    vicii_store(0xd016, 0x08);
    vicii_store(0xd018, 0x18);
}
