// Emulated seconds per host second of the whole C64 at the BASIC prompt: the free
// replacement ROMs booted headless in warp mode, the VIC-II drawing every line of
// every frame into the frame buffer.
#include <benchmark/benchmark.h>

#include "bench_machine.h"

namespace {

using bench_machine::pal_cycles_per_second;
using bench_machine::run_cycles;

constexpr int bench_seconds = 10;

int boot(void) {
    return bench_machine::boot_to_prompt(ZELM_OPEN_ROMS_DIR);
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
