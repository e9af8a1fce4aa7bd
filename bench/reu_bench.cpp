// Host time of one REU transfer of 65,536 bytes (stash, fetch, swap, verify) on the
// started machine: the free replacement ROMs booted headless with a 512 KB REU. Each
// byte costs its stolen cycle and the VIC-II's catch-up, as in a running program.
#include <benchmark/benchmark.h>

#include "bench_machine.h"
#include "c64/reu.h"
#include "mem.h"

namespace {

// The machine started with a 512 KB REU, then a second of running.
int boot(void) {
    if (bench_machine::init(std::string(ZELM_SHARED_DIR) + "/roms/open", {"-reu"}) < 0 ||
        reu_ram == nullptr) {
        return -1;
    }
    bench_machine::start();
    bench_machine::run_cycles(985248);
    return 0;
}

// 65,536 bytes between C64 $C000, held fixed so that no I/O register is touched, and
// REU $000000 up. After the stash all those REU bytes equal the C64 byte, so the swap
// keeps them so and the verify runs to the end.
void transfer(BYTE kind) {
    for (WORD r = 2; r <= 9; r++) {
        reu_store(r, 0);
    }
    reu_store(3, 0xc0);
    reu_store(10, 0x80);
    reu_store(1, static_cast<BYTE>(0x90 | kind));
}

void BM_ReuTransfer64K(benchmark::State &state) {
    static const int booted = boot();
    if (booted < 0) {
        state.SkipWithError("the free replacement ROMs are not in the shared directory");
        return;
    }
    const BYTE kind = static_cast<BYTE>(state.range(0));
    const CLOCK start = maincpu_clk;
    for (auto _ : state) {
        transfer(kind);
    }
    state.SetLabel(kind == 0 ? "stash" : kind == 1 ? "fetch" : kind == 2 ? "swap" : "verify");
    state.counters["cycles"] =
        static_cast<double>(maincpu_clk - start) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_ReuTransfer64K)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace
