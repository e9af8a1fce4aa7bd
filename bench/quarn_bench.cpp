// The Quarn engine's speed: the whole C64 at the BASIC prompt rendering its
// sound with Quarn at 44.1 kHz into the "speed" device (emulated seconds per
// host second, by sampling method), and the chip alone with three voices and
// the filter on (emulated chip cycles per host second, by method).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_machine.h"
#include "quarn/sid.h"
#include "resources.h"

namespace {

using bench_machine::pal_cycles_per_second;
using bench_machine::run_cycles;

constexpr int bench_seconds = 10;

// The machine at the BASIC prompt, sound through Quarn at 44.1 kHz into "speed"; 0 when
// the machine runs.
int boot(void) {
    return bench_machine::boot_to_prompt(ZELM_OPEN_ROMS_DIR, {"-sidengine", "1", "-sounddev",
                                                              "speed", "-soundrate", "44100"});
}

// state.range(0): "SidQuarnSampling" (0 fast, the factory method; 1
// interpolating; 2 resampling; 3 fast resampling).
void BM_MachineBasicPromptQuarn44k(benchmark::State &state) {
    static const int booted = boot();
    if (booted < 0) {
        state.SkipWithError("the free replacement ROMs are not in the shared directory");
        return;
    }
    resources_set_value("SidQuarnSampling", static_cast<resource_value_t>(state.range(0)));
    run_cycles(pal_cycles_per_second / 10); // the engine re-initialised
    for (auto _ : state) {
        run_cycles(bench_seconds * pal_cycles_per_second);
    }
    state.counters["emulated_s_per_s"] = benchmark::Counter(
        static_cast<double>(bench_seconds) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}

BENCHMARK(BM_MachineBasicPromptQuarn44k)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The chip alone: three voices (pulse, sawtooth, noise) with envelopes,
// the filter on with all three routed through it, 44.1 kHz samples taken
// in frames of 19656 cycles.
void BM_QuarnChip(benchmark::State &state) {
    quarn::SID sid;
    const auto method = static_cast<quarn::sampling_method>(state.range(0));
    if (!sid.set_sampling_parameters(985248, method, 44100, 19845, 0.97)) {
        state.SkipWithError("sampling set-up refused");
        return;
    }
    static const unsigned char writes[][2] = {
        {0x00, 0x51}, {0x01, 0x1D}, {0x03, 0x08}, {0x05, 0x09}, {0x06, 0xA9},
        {0x04, 0x41}, {0x07, 0x34}, {0x08, 0x07}, {0x0C, 0x22}, {0x0D, 0xC4},
        {0x0B, 0x21}, {0x0E, 0x77}, {0x0F, 0x03}, {0x13, 0x00}, {0x14, 0xF6},
        {0x12, 0x81}, {0x15, 0x05}, {0x16, 0x50}, {0x17, 0xF7}, {0x18, 0x1F}};
    for (const auto &w : writes) {
        sid.write(w[0], w[1]);
    }
    std::vector<short> buf(1024);
    constexpr int frame = 19656;
    for (auto _ : state) {
        int delta = frame;
        benchmark::DoNotOptimize(sid.clock(delta, buf.data(), static_cast<int>(buf.size())));
    }
    state.counters["chip_cycles_per_s"] =
        benchmark::Counter(static_cast<double>(frame) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

BENCHMARK(BM_QuarnChip)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

} // namespace
