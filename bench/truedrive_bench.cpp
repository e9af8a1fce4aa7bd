// LOAD of a 200-block program (50,800 bytes) from the test DOS on a true 1541, the free
// Kernal talking to it bit by bit. Counters: emulated seconds per host second, and the
// share of host time the drive and its catch-ups take, estimated against the same
// number of C64 cycles at the prompt with no drive running.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "alarm.h"
#include "bench_machine.h"
#include "drive/drive.h"
#include "init.h"
#include "initcmdline.h"
#include "kbdbuf.h"
#include "machine.h"
#include "main.h"
#include "maincpu.h"
#include "mem.h"
#include "resources.h"
#include "sysfile.h"

#ifndef TRUEDRIVE_BENCH_DOS
#define TRUEDRIVE_BENCH_DOS ""
#endif

namespace {

using namespace bench_machine;

constexpr unsigned int big_end = 0x0801 + 50800;

int boot(void) {
    if (init_with_dos1541(ZELM_OPEN_ROMS_DIR, TRUEDRIVE_BENCH_DOS, {"-truedrive"}) < 0 ||
        !rom_loaded || !drive_context[0]->drive->enable) {
        return -1;
    }
    start();
    run_cycles(3 * pal_cycles_per_second);
    return 0;
}

int booted(void) {
    static const int result = boot();
    return result;
}

// Host seconds for `cycles` main cycles at the prompt with the drive switched off.
double prompt_seconds(CLOCK cycles) {
    resources_set_value("Drive8Type", DRIVE_TYPE_NONE);
    const auto t0 = std::chrono::steady_clock::now();
    for (CLOCK done = 0; done < cycles; done += pal_cycles_per_second / 10) {
        run_cycles(pal_cycles_per_second / 10);
    }
    const double host =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    resources_set_value("Drive8Type", DRIVE_TYPE_1541);
    run_cycles(pal_cycles_per_second / 2);
    return host;
}

void BM_TrueDriveLoad200Blocks(benchmark::State &state) {
    if (booted() != 0) {
        state.SkipWithError("no free ROMs or no test DOS (acme)");
        return;
    }
    resources_set_value("Drive8IdleMethod", static_cast<int>(state.range(0)));
    double host = 0;
    CLOCK emulated = 0;
    bool complete = true;
    for (auto _ : state) {
        mem_ram[0xae] = mem_ram[0xaf] = 0;
        kbdbuf_feed("LOAD\"BIG\",8\r");
        const CLOCK start = maincpu_clk;
        const auto t0 = std::chrono::steady_clock::now();
        while ((mem_ram[0xae] | (mem_ram[0xaf] << 8)) != big_end &&
               maincpu_clk - start < 120 * pal_cycles_per_second) {
            run_cycles(pal_cycles_per_second / 50);
        }
        host += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        emulated += maincpu_clk - start;
        complete = complete && (mem_ram[0xae] | (mem_ram[0xaf] << 8)) == big_end;
        run_cycles(pal_cycles_per_second / 2); // READY. and the CLOSE
    }
    if (!complete) {
        state.SkipWithError("the LOAD did not finish");
        return;
    }
    const double seconds = static_cast<double>(emulated) / pal_cycles_per_second;
    const double alone = prompt_seconds(emulated / state.iterations());
    state.counters["emulated_s"] = seconds / static_cast<double>(state.iterations());
    state.counters["x_real_time"] = host > 0 ? seconds / host : 0;
    state.counters["drive_share"] =
        host > 0 ? 1.0 - alone * static_cast<double>(state.iterations()) / host : 0;
}
BENCHMARK(BM_TrueDriveLoad200Blocks)->Arg(2)->Arg(0)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
