// Runs one measured case of the machine for a given emulated time and exits: the
// instruction counter (callgrind, perf) around two run lengths gives the host
// instructions per emulated cycle; with --time it prints emulated seconds per host second.
//   zelm_insn_probe CASE SECONDS [--time]
// Cases of the core: prompt, nocache, sprites, flat (sound off). The whole program as it
// is run: factory (the factory settings, sound on), reu (a REU stash/fetch loop), load (a
// LOAD through a true 1541 running the test DOS), drive1 and drive4 (one and four idle
// true 1541s at the prompt); these but factory run with sound off; factoryload is the
// LOAD with every factory setting, sound on, as a user runs it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "6510flat.h"
#include "bench_machine.h"
#include "kbdbuf.h"
#include "mem.h"
#include "resources.h"

#ifndef TRUEDRIVE_BENCH_DOS
#define TRUEDRIVE_BENCH_DOS ""
#endif

namespace {

using bench_machine::pal_cycles_per_second;
using bench_machine::run_cycles;

constexpr const char *usage_cases = "prompt|nocache|sprites|flat|factory|reu|load|factoryload|drive1|drive4";

// The program's start-up on the free ROMs, in warp, up to the BASIC prompt. The core's
// cases run with sound off: they measure the CPU, the memory map and the VIC-II, and the
// SID engines have benchmarks of their own. "factory" keeps every factory setting (sound
// on); "reu" adds a 512 KB REU; the drive cases add the test DOS as the 1541's ROM, with
// true drive emulation on (as it is by default) and the given number of 1541s;
// "factoryload" keeps sound on.
int boot(const std::string &which) {
    const std::string dir = std::string(ZELM_OPEN_ROMS_DIR);
    if (!bench_machine::roms_present(dir)) {
        std::fprintf(stderr, "free ROMs not in %s\n", dir.c_str());
        return -1;
    }
    if (which == "factory") {
        return bench_machine::boot_to_prompt(dir, {}, "ProbeStop");
    }
    if (which == "reu") {
        return bench_machine::boot_to_prompt(dir, {"+sound", "-reu"}, "ProbeStop");
    }
    if (which == "load" || which == "factoryload" || which == "drive1" || which == "drive4") {
        std::vector<std::string> args;
        if (which != "factoryload") {
            args.push_back("+sound");
        }
        if (which == "drive4") {
            for (const char *unit : {"9", "10", "11"}) {
                args.insert(args.end(), {std::string("-drive") + unit + "type", "1541"});
            }
        }
        if (bench_machine::init_with_dos1541(dir, TRUEDRIVE_BENCH_DOS, args) < 0 ||
            !drive_context[0]->drive->enable) {
            std::fprintf(stderr, "no test DOS (acme) or the true drive is off\n");
            return -1;
        }
        bench_machine::start("ProbeStop");
        run_cycles(3 * pal_cycles_per_second);
        return 0;
    }
    return bench_machine::boot_to_prompt(dir, {"+sound"}, "ProbeStop");
}

// A program at $C000 started from the prompt that stashes the 256 bytes at $C100 into
// the REU and fetches them back, over and over (autoload keeps the registers):
//   LDA #0; STA $DF02; STA $DF04..$DF07; STA $DF0A; LDA #$C1; STA $DF03; LDA #1; STA $DF08
//   loop: LDA #$B0; STA $DF01; LDA #$B1; STA $DF01; JMP loop
void start_reu(void) {
    const BYTE program[] = {0xa9, 0x00, 0x8d, 0x02, 0xdf, 0x8d, 0x04, 0xdf, 0x8d, 0x05, 0xdf,
                            0x8d, 0x06, 0xdf, 0x8d, 0x07, 0xdf, 0x8d, 0x0a, 0xdf, 0xa9, 0xc1,
                            0x8d, 0x03, 0xdf, 0xa9, 0x01, 0x8d, 0x08, 0xdf, 0xa9, 0xb0, 0x8d,
                            0x01, 0xdf, 0xa9, 0xb1, 0x8d, 0x01, 0xdf, 0x4c, 0x1e, 0xc0};
    std::memcpy(mem_ram + 0xc000, program, sizeof program);
    for (int i = 0; i < 256; i++) {
        mem_ram[0xc100 + i] = static_cast<BYTE>(i * 7);
    }
    const char typed[] = "SYS49152\r";
    std::memcpy(mem_ram + 0x0277, typed, 9);
    mem_ram[0x00c6] = 9;
    run_cycles(pal_cycles_per_second / 10);
}

// LOAD"BIG",8: the test DOS's 200-block file, whose transfer lasts far longer than the
// measured runs; a tenth of a second lets the command reach the drive.
void start_load(void) {
    kbdbuf_feed("LOAD\"BIG\",8\r");
    run_cycles(pal_cycles_per_second / 10);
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
        std::fprintf(stderr, "usage: %s %s SECONDS [--time]\n", argv[0], usage_cases);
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
    const std::string known = std::string("|") + usage_cases + "|";
    if (known.find("|" + which + "|") == std::string::npos) {
        std::fprintf(stderr, "unknown case %s\n", which.c_str());
        return 2;
    }
    if (boot(which) < 0) {
        return 1;
    }
    if (which == "nocache" || which == "sprites") {
        resources_set_value("VICIIVideoCache", 0);
    }
    if (which == "sprites") {
        start_sprites();
    } else if (which == "reu") {
        start_reu();
    } else if (which == "load" || which == "factoryload") {
        start_load();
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
