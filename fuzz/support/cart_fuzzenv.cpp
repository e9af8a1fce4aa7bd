// The least of the machine a cartridge needs, for the cartridge fuzz target: the main
// CPU's alarm context, interrupt status and clock guard, a headless VIC-II for the open
// bus, the memory map, the port claims and the cartridge settings.
#include <cstdio>
#include <cstdlib>

#include "alarm.h"
#include "c64/c64export.h"
#include "c64/c64mem.h"
#include "c64/cart/c64cart.h"
#include "clkguard.h"
#include "log.h"
#include "main.h"
#include "maincpu.h"
#include "mem.h"
#include "resources.h"
#include "vicii/vicii.h"
#include "video/video.h"

namespace {

int video_standard = -1; // PAL

int set_video_standard(resource_value_t v, void *) {
    video_standard = static_cast<int>(v);
    vicii_change_timing(nullptr);
    return 0;
}

const resource_t fuzz_resources[] = {
    {"MachineVideoStandard", RES_INTEGER, -1, &video_standard, set_video_standard, nullptr},
    RESOURCE_LIST_END};

// At exit everything the start registered goes again, so the leak check sees only what
// the inputs left behind.
void fuzz_cart_env_stop(void) {
    cartridge_detach_image();
    cartridge_resources_shutdown();
    vicii_shutdown();
    alarm_context_destroy(maincpu_alarm_context);
    maincpu_alarm_context = nullptr;
    clk_guard_destroy(maincpu_clk_guard);
    maincpu_clk_guard = nullptr;
    maincpu_shutdown();
    resources_shutdown();
    log_close_all();
}

} // namespace

extern "C" void fuzz_cart_env_start(void) {
    console_mode = 1;
    // The log is not needed: every refusal would print a line.
    log_init_with_fd(std::fopen("/dev/null", "w"));
    resources_init("C64");
    maincpu_early_init();
    maincpu_init();
    maincpu_alarm_context = alarm_context_new("MainCPU");
    maincpu_clk_guard = clk_guard_new(&maincpu_clk, 0xfff00000);
    resources_register(fuzz_resources);
    video_resources_pal_init();
    vicii_resources_init();
    c64export_resources_init();
    cartridge_resources_init();
    resources_set_defaults();
    resources_set_value("CartridgeReset", 0);
    mem_chargen_rom_ptr = mem_chargen_rom;
    mem_color_ram_vicii = mem_color_ram;
    mem_color_ram_cpu = mem_color_ram;
    vicii_init(0);
    mem_initialize_memory();
    cartridge_init();
    std::atexit(fuzz_cart_env_stop);
}
