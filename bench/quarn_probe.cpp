// Runs one measured case of the whole machine with the Quarn engine for a given emulated
// time and exits; bench/insn_per_cycle.sh counts it over two run lengths.
//   zelm_quarn_probe idle|fast|interpolate|resample|resamplefast SECONDS [--time]
// idle: the factory settings at the BASIC prompt, no voice playing (22050 Hz into the
// default device). The others: a tune of three voices through the filter, played by a
// program at $C000, at 44100 Hz into the "speed" device, by "SidQuarnSampling" 0-3.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_machine.h"
#include "mem.h"

namespace {

using bench_machine::pal_cycles_per_second;
using bench_machine::run_cycles;

// Once a frame, at raster line $FA, the program sets voice 1's and voice 2's
// frequencies from an eight-note table, voice 3's high byte, voice 1's pulse width
// and the cutoff from a frame counter:
//   SEI; frame: LDA #$FA; w: CMP $D012; BNE w; INC $C0F0; LDA $C0F0; AND #7; TAY
//   LDA $C100,Y; STA $D400; LDA $C108,Y; STA $D401; LSR; STA $D408; LDA $C100,Y
//   STA $D407; LDA $C110,Y; STA $D40F; LDA $C0F0; STA $D402; LSR; LSR; STA $D416
//   JMP frame
void start_tune(void) {
    const BYTE program[] = {0x78, 0xa9, 0xfa, 0xcd, 0x12, 0xd0, 0xd0, 0xfb, 0xee, 0xf0, 0xc0,
                            0xad, 0xf0, 0xc0, 0x29, 0x07, 0xa8, 0xb9, 0x00, 0xc1, 0x8d, 0x00,
                            0xd4, 0xb9, 0x08, 0xc1, 0x8d, 0x01, 0xd4, 0x4a, 0x8d, 0x08, 0xd4,
                            0xb9, 0x00, 0xc1, 0x8d, 0x07, 0xd4, 0xb9, 0x10, 0xc1, 0x8d, 0x0f,
                            0xd4, 0xad, 0xf0, 0xc0, 0x8d, 0x02, 0xd4, 0x4a, 0x4a, 0x8d, 0x16,
                            0xd4, 0x4c, 0x01, 0xc0};
    const BYTE notes[24] = {0x25, 0x3f, 0x9a, 0xe3, 0x8e, 0xd6, 0x5e, 0x4b,  // low bytes
                            0x11, 0x13, 0x15, 0x16, 0x19, 0x1c, 0x20, 0x22,  // high bytes
                            0x08, 0x08, 0x0a, 0x0b, 0x0c, 0x0e, 0x10, 0x11}; // voice 3
    std::memcpy(mem_ram + 0xc000, program, sizeof program);
    std::memcpy(mem_ram + 0xc100, notes, sizeof notes);
    // Pulse, sawtooth and triangle with envelopes held at their sustain levels, all
    // three through the low-pass filter with resonance, full volume.
    const BYTE setup[][2] = {{0x03, 0x08}, {0x05, 0x09}, {0x06, 0xa9}, {0x04, 0x41},
                             {0x0c, 0x22}, {0x0d, 0xc4}, {0x0b, 0x21}, {0x13, 0x00},
                             {0x14, 0xf6}, {0x12, 0x11}, {0x15, 0x05}, {0x16, 0x50},
                             {0x17, 0xf7}, {0x18, 0x1f}};
    for (const auto &s : setup) {
        mem_store(static_cast<WORD>(0xd400 + s[0]), s[1]);
    }
    const char typed[] = "SYS49152\r";
    std::memcpy(mem_ram + 0x0277, typed, 9);
    mem_ram[0x00c6] = 9;
    run_cycles(pal_cycles_per_second / 10);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s idle|fast|interpolate|resample|resamplefast SECONDS [--time]\n",
                     argv[0]);
        return 2;
    }
    const std::string which = argv[1];
    const double seconds = std::atof(argv[2]);
    const bool timed = argc > 3 && std::strcmp(argv[3], "--time") == 0;
    if (seconds <= 0 || seconds > 1000) {
        std::fprintf(stderr, "SECONDS out of range\n");
        return 2;
    }
    const char *const methods[] = {"fast", "interpolate", "resample", "resamplefast"};
    int method = -1;
    for (int i = 0; i < 4; i++) {
        if (which == methods[i]) {
            method = i;
        }
    }
    if (which != "idle" && method < 0) {
        std::fprintf(stderr, "unknown case %s\n", which.c_str());
        return 2;
    }
    const std::string dir = std::string(ZELM_OPEN_ROMS_DIR);
    std::vector<std::string> args;
    if (method >= 0) {
        args = {"-sidengine", "1", "-sounddev", "speed", "-soundrate", "44100", "-quarnsamp",
                std::to_string(method)};
    }
    if (bench_machine::boot_to_prompt(dir, args, "ProbeStop") < 0) {
        std::fprintf(stderr, "cannot start the machine on the free ROMs in %s\n", dir.c_str());
        return 1;
    }
    if (method >= 0) {
        start_tune();
    }
    const CLOCK cycles = static_cast<CLOCK>(seconds * pal_cycles_per_second);
    const auto t0 = std::chrono::steady_clock::now();
    run_cycles(cycles);
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    if (timed) {
        std::printf("%.1f\n", seconds / d.count());
    }
    std::fflush(stdout);
    std::_Exit(0);
}
