// Runs one measured case of the machine for a given emulated time and exits: the
// instruction counter (callgrind, perf) around two run lengths gives the host
// instructions per emulated cycle; with --time it prints emulated seconds per host second.
//   zelm_insn_probe prompt|nocache|sprites|flat SECONDS [--time]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "6510flat.h"
#include "bench_machine.h"
#include "mem.h"
#include "resources.h"

namespace {

using bench_machine::pal_cycles_per_second;
using bench_machine::run_cycles;

// The program's start-up on the free ROMs, in warp, up to the BASIC prompt. Sound is
// off: these cases measure the CPU, the memory map and the VIC-II, and the SID engines
// have benchmarks of their own.
int boot(void) {
    const std::string dir = std::string(ZELM_OPEN_ROMS_DIR);
    if (!bench_machine::roms_present(dir)) {
        std::fprintf(stderr, "free ROMs not in %s\n", dir.c_str());
        return -1;
    }
    return bench_machine::boot_to_prompt(dir, {"+sound"}, "ProbeStop");
}

// Eight expanded multicolour sprites in the display window, moved one pixel right per
// frame by a program at $C000 started from the prompt:
//   SEI; frame: LDA #$FA; w: CMP $D012; BNE w; LDX #$0E; m: INC $D000,X; DEX; DEX; BPL m
//   JMP frame
void start_sprites(void) {
    const BYTE program[] = {0x78, 0xa9, 0xfa, 0xcd, 0x12, 0xd0, 0xd0, 0xfb, 0xa2, 0x0e,
                            0xfe, 0x00, 0xd0, 0xca, 0xca, 0x10, 0xf9, 0x4c, 0x01, 0xc0};
    std::memcpy(mem_ram + 0xc000, program, sizeof program);
    for (int n = 0; n < 8; n++) {
        mem_ram[0x07f8 + n] = 0x0d; // shape at $0340
        mem_store(static_cast<WORD>(0xd000 + 2 * n), static_cast<BYTE>(24 + 40 * n));
        mem_store(static_cast<WORD>(0xd001 + 2 * n), static_cast<BYTE>(60 + 22 * n));
        mem_store(static_cast<WORD>(0xd027 + n), static_cast<BYTE>(n + 1));
    }
    for (int i = 0; i < 63; i++) {
        mem_ram[0x0340 + i] = static_cast<BYTE>((i % 3 == 1) ? 0x5a : 0xe7);
    }
    mem_store(0xd01c, 0xff);
    mem_store(0xd017, 0xff);
    mem_store(0xd01d, 0xff);
    mem_store(0xd015, 0xff);
    const char typed[] = "SYS49152\r";
    std::memcpy(mem_ram + 0x0277, typed, 9);
    mem_ram[0x00c6] = 9;
    run_cycles(pal_cycles_per_second / 10);
}

// The 6502 functional test image from $0400 on flat RAM.
int run_flat(CLOCK cycles, bool timed) {
    const std::string path =
        std::string(ZELM_SHARED_DIR) + "/testdata/6502/6502_functional_test.bin";
    std::vector<BYTE> ram(0x10000);
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr || std::fread(ram.data(), 1, ram.size(), f) != ram.size()) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        if (f != nullptr) {
            std::fclose(f);
        }
        return 1;
    }
    std::fclose(f);
    mos6510_flat_t cpu;
    mos6510_flat_init(&cpu, ram.data(), 0x0400);
    const auto t0 = std::chrono::steady_clock::now();
    mos6510_flat_run(&cpu, cycles);
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    if (timed) {
        std::printf("%.1f\n", static_cast<double>(cycles) / pal_cycles_per_second / d.count());
    }
    return cpu.bus.jams == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s prompt|nocache|sprites|flat SECONDS [--time]\n", argv[0]);
        return 2;
    }
    const std::string which = argv[1];
    const double seconds = std::atof(argv[2]);
    const bool timed = argc > 3 && std::strcmp(argv[3], "--time") == 0;
    if (seconds <= 0 || seconds > 1000) {
        std::fprintf(stderr, "SECONDS out of range\n");
        return 2;
    }
    const CLOCK cycles = static_cast<CLOCK>(seconds * pal_cycles_per_second);
    if (which == "flat") {
        return run_flat(cycles, timed);
    }
    if (which != "prompt" && which != "nocache" && which != "sprites") {
        std::fprintf(stderr, "unknown case %s\n", which.c_str());
        return 2;
    }
    if (boot() < 0) {
        return 1;
    }
    resources_set_value("VICIIVideoCache", which == "prompt" ? 1 : 0);
    if (which == "sprites") {
        start_sprites();
    }
    const auto t0 = std::chrono::steady_clock::now();
    run_cycles(cycles);
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    if (timed) {
        std::printf("%.1f\n", seconds / d.count());
    }
    std::fflush(stdout);
    std::_Exit(0);
}
