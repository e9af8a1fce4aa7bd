// Emulated seconds per host second of the whole C64 running a program from a cartridge:
// the free replacement ROMs booted headless in warp mode with an 8 KB cartridge that
// starts itself and then loops in ROML, so every opcode is fetched through the cartridge.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_machine.h"
#include "c64/cart/c64cart.h"
#include "mem.h"

namespace {

using bench_machine::pal_cycles_per_second;
using bench_machine::run_cycles;

constexpr int bench_seconds = 10;

// $8000: the start vectors and CBM80; the Kernal's start-up calls; then
// loop: INC $0400; LDA $9000; JMP loop.
std::vector<unsigned char> cartridge_program(void) {
    std::vector<unsigned char> rom = {0x09, 0x80, 0x09, 0x80, 0xc3, 0xc2, 0xcd, 0x38, 0x30,
                                      0x78, 0xa2, 0xff, 0x9a, 0x20, 0x84, 0xff, 0x20, 0x87,
                                      0xff, 0x20, 0x8a, 0xff, 0x20, 0x81, 0xff, 0x58, 0xee,
                                      0x00, 0x04, 0xad, 0x00, 0x90, 0x4c, 0x1a, 0x80};
    rom.resize(0x2000, 0xff);
    return rom;
}

// The program's start-up without the endless main loop; 0 when the machine runs.
int boot(void) {
    const std::string dir = std::string(ZELM_SHARED_DIR) + "/roms/open";
    if (!bench_machine::roms_present(dir)) {
        return -1;
    }
    std::string cart = "/tmp/zelm-cart-bench-" + std::to_string(getpid()) + ".bin";
    FILE *f = std::fopen(cart.c_str(), "wb");
    if (f == nullptr) {
        return -1;
    }
    const std::vector<unsigned char> rom = cartridge_program();
    std::fwrite(rom.data(), 1, rom.size(), f);
    std::fclose(f);

    const int rc = bench_machine::init(dir, {"-cart8", cart});
    unlink(cart.c_str());
    if (rc < 0) {
        return -1;
    }
    bench_machine::start();
    // Through the cartridge's start-up into its loop, which counts at $0400.
    run_cycles(pal_cycles_per_second);
    const unsigned char count = mem_ram[0x0400];
    run_cycles(1000);
    if (mem_cartridge_type != CARTRIDGE_GENERIC_8KB || mem_ram[0x0400] == count) {
        return -2;
    }
    return 0;
}

void BM_CartridgeLoopTenSeconds(benchmark::State &state) {
    static const int booted = boot();
    if (booted == -2) {
        state.SkipWithError("the cartridge did not start its loop");
        return;
    }
    if (booted < 0) {
        state.SkipWithError("the free replacement ROMs are not in the shared directory");
        return;
    }
    for (auto _ : state) {
        run_cycles(bench_seconds * pal_cycles_per_second);
    }
    // Emulated seconds per host second.
    state.counters["emulated_s_per_s"] = benchmark::Counter(
        static_cast<double>(bench_seconds) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}

BENCHMARK(BM_CartridgeLoopTenSeconds)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
