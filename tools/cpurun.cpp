// cpurun: run a 64 KB memory image on a bare 6510 with flat RAM from a start
// address until the PC stops moving; print the final PC and the cycle count.
//   cpurun IMAGE [START [EXPECT]]   START and EXPECT in hex ($0400, 0x0400 or 0400)
// With EXPECT the exit status is 0 only when the run ended at that address.
// Exit status: 0 done, 1 wrong or no stop, 2 bad arguments or image, 77 image absent.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "6510flat.h"

// 6502 test programs finish within a few hundred million cycles; a run that
// goes on past this is reported as not stopping.
static constexpr CLOCK cpurun_max_clk = 0xF0000000u;

static bool cpurun_parse_address(const char *text, unsigned int *addr) {
    if (*text == '$') {
        text++;
    }
    char *end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 16);
    if (end == text || *end != '\0' || v > 0xFFFF) {
        return false;
    }
    *addr = static_cast<unsigned int>(v);
    return true;
}

int main(int argc, char **argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s IMAGE [START [EXPECT]]\n", argv[0]);
        return 2;
    }
    unsigned int start = 0x0400;
    unsigned int expect = 0;
    if (argc >= 3 && !cpurun_parse_address(argv[2], &start)) {
        std::fprintf(stderr, "cpurun: bad start address `%s'.\n", argv[2]);
        return 2;
    }
    if (argc >= 4 && !cpurun_parse_address(argv[3], &expect)) {
        std::fprintf(stderr, "cpurun: bad expected address `%s'.\n", argv[3]);
        return 2;
    }

    FILE *f = std::fopen(argv[1], "rb");
    if (f == nullptr) {
        const bool absent = errno == ENOENT;
        std::fprintf(stderr, "cpurun: cannot open `%s'.\n", argv[1]);
        return absent ? 77 : 2;
    }
    std::vector<BYTE> ram(0x10000 + 1, 0);
    const size_t n = std::fread(ram.data(), 1, ram.size(), f);
    std::fclose(f);
    if (n != 0x10000) {
        std::fprintf(stderr, "cpurun: `%s' holds %zu bytes; a 64 KB image has 65536.\n", argv[1],
                     n);
        return 2;
    }

    mos6510_flat_t cpu;
    mos6510_flat_init(&cpu, ram.data(), start);
    const bool stopped = mos6510_flat_run_until_stuck(&cpu, cpurun_max_clk);
    std::printf("PC=$%04X cycles=%u\n", cpu.bus.reg_pc, static_cast<unsigned int>(cpu.bus.clock));
    if (!stopped) {
        std::fprintf(stderr, "cpurun: the program did not stop within %u cycles.\n",
                     static_cast<unsigned int>(cpurun_max_clk));
        return 1;
    }
    if (argc >= 4 && cpu.bus.reg_pc != expect) {
        std::fprintf(stderr, "cpurun: stopped at $%04X, expected $%04X.\n", cpu.bus.reg_pc, expect);
        return 1;
    }
    return 0;
}
