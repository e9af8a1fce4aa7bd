// The Kemlo engine alone: one emulated second at 44.1 kHz with three voices
// sounding (pulse, sawtooth, noise), rendered a PAL frame's worth at a time,
// with the filter on (every voice through the low-pass) and off. The counter
// is emulated seconds per host second.
#include <benchmark/benchmark.h>

#include <vector>

#include "main.h"
#include "resources.h"
#include "sid/kemlo.h"
#include "sid/sid.h"
#include "sound.h"
#include "vsync.h"

namespace {

constexpr int RATE = 44100;
constexpr int PAL_CLOCK = 985248;
constexpr int FRAME_SAMPLES = RATE / 50;

void bench_setup(void) {
    static bool done = false;
    if (!done) {
        console_mode = 1;
        resources_init("C64");
        vsync_resources_init();
        sound_resources_init();
        sid_resources_init();
        resources_set_defaults();
        done = true;
    }
}

void bench_kemlo_second(benchmark::State &state, int filters) {
    bench_setup();
    resources_set_value("SidFilters", filters);
    BYTE shadow[32] = {};
    sound_t *chip = kemlo_open(shadow);
    if (kemlo_init(chip, RATE, PAL_CLOCK) != 1) {
        state.SkipWithError("kemlo_init failed");
        return;
    }
    const BYTE regs[][2] = {
        {0x00, 0x45}, {0x01, 0x1D}, {0x02, 0x00}, {0x03, 0x08}, {0x05, 0x11}, {0x06, 0xF8},
        {0x04, 0x41}, {0x07, 0xA0}, {0x08, 0x0E}, {0x0C, 0x22}, {0x0D, 0xF8}, {0x0B, 0x21},
        {0x0E, 0x00}, {0x0F, 0x30}, {0x13, 0x05}, {0x14, 0xF8}, {0x12, 0x81}, {0x15, 0x03},
        {0x16, 0x60}, {0x17, 0xF7}, {0x18, 0x1F},
    };
    for (const auto &r : regs) {
        kemlo_store(chip, r[0], r[1]);
    }
    std::vector<SWORD> buf(FRAME_SAMPLES);
    int delta = 0;
    long checksum = 0;
    for (auto _ : state) {
        for (int f = 0; f < 50; f++) {
            kemlo_calculate_samples(chip, buf.data(), FRAME_SAMPLES, 1, &delta);
            checksum += buf[f];
        }
        benchmark::DoNotOptimize(checksum);
    }
    state.counters["emulated_s_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel("per emulated second");
    kemlo_close(chip);
}

BENCHMARK_CAPTURE(bench_kemlo_second, filter_on, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_kemlo_second, filter_off, 0)->Unit(benchmark::kMillisecond);

} // namespace
