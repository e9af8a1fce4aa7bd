// Emulated seconds per host second of the whole C64 at the BASIC prompt: the free
// replacement ROMs booted headless in warp mode, the VIC-II drawing every line of
// every frame into the frame buffer.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include "alarm.h"
#include "drive/drive.h"
#include "init.h"
#include "initcmdline.h"
#include "machine.h"
#include "main.h"
#include "maincpu.h"
#include "resources.h"
#include "sysfile.h"

namespace {

constexpr CLOCK pal_cycles_per_second = 985248;
constexpr int bench_seconds = 10;

alarm_t *stop_alarm;

void stop_alarm_handler(CLOCK, void *) {
    alarm_unset(stop_alarm);
    maincpu_mainloop_stop();
}

void run_cycles(CLOCK cycles) {
    alarm_set(stop_alarm, maincpu_clk + cycles);
    maincpu_mainloop_run();
}

// The program's start-up without the endless main loop; 0 when the machine runs.
int boot(void) {
    const std::string dir = std::string(ZELM_OPEN_ROMS_DIR);
    struct stat st;
    if (stat((dir + "/kernal_generic.rom").c_str(), &st) != 0) {
        return -1;
    }
    console_mode = 1;
    maincpu_early_init();
    machine_setup_context();
    drive_setup_context();
    machine_early_init();
    sysfile_init(machine_name);
    if (init_resources() < 0 || init_cmdline_options() < 0 || resources_set_defaults() < 0) {
        return -1;
    }
    resources_set_value_string("Directory", dir.c_str());
    std::vector<std::string> args = {"zelm",
                                     "-kernal",
                                     "kernal_generic.rom",
                                     "-basic",
                                     "basic_generic.rom",
                                     "-chargen",
                                     "chargen_openroms.rom"};
    std::vector<char *> argv;
    for (std::string &s : args) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    if (initcmdline_check_args(static_cast<int>(args.size()), argv.data()) < 0 || init_main() < 0) {
        return -1;
    }
    resources_set_value("WarpMode", 1);
    stop_alarm = alarm_new(maincpu_alarm_context, "BenchStop", stop_alarm_handler, nullptr);
    maincpu_mainloop_begin();
    // Up to the BASIC prompt.
    run_cycles(3 * pal_cycles_per_second);
    return 0;
}

// state.range(0): the line cache on (1, the factory value) or off (0: every line of
// every frame is drawn from the chip's data).
void BM_BasicPromptTenSeconds(benchmark::State &state) {
    static const int booted = boot();
    if (booted < 0) {
        state.SkipWithError("the free replacement ROMs are not in the shared directory");
        return;
    }
    resources_set_value("VICIIVideoCache", static_cast<resource_value_t>(state.range(0)));
    for (auto _ : state) {
        run_cycles(bench_seconds * pal_cycles_per_second);
    }
    // Emulated seconds per host second.
    state.counters["emulated_s_per_s"] = benchmark::Counter(
        static_cast<double>(bench_seconds) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}

BENCHMARK(BM_BasicPromptTenSeconds)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
