// A 200-block LOAD through the bit-level IEC device on unit 8, typed at the prompt
// of the free ROMs (whose Kernal takes no serial trap, so every bit crosses the
// bus lines). Counters: the load's emulated seconds (emulated_s), emulated
// seconds per host second (x_real_time) and the bytes loaded.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "attach.h"
#include "bench_machine.h"
#include "kbdbuf.h"
#include "mem.h"

namespace {

// Counts the screen rows that begin with the prompt, reading the 25 rows of 40 characters directly
// from screen RAM at $0400.
int ready_rows(void) {
    int n = 0;
    for (int r = 0; r < 25; r++) {
        const BYTE *row = &mem_ram[0x0400 + r * 40];
        // "READY." in screen codes, then blanks.
        if (row[0] == 18 && row[1] == 5 && row[2] == 1 && row[3] == 4 && row[4] == 25 &&
            row[5] == 46 && row[6] == 32) {
            n++;
        }
    }
    return n;
}

void IecDeviceLoad200Blocks(benchmark::State &state) {
    const std::string dir = (std::filesystem::temp_directory_path() / "zelm-iec-bench").string();
    std::filesystem::create_directories(dir);
    const std::string prg = dir + "/big.prg", d64 = dir + "/big.d64";
    // The load address $0801, low byte first; LOAD consumes these two bytes and does not store
    // them.
    std::string program = {0x01, 0x08};
    // A disk block carries 254 data bytes, so 200 blocks are 50800 bytes. Mixing in the high byte
    // of `i` makes neighbouring pages differ (i = 0 gives 0, i = 256 gives 1), so a misplaced page
    // shows in the comparison.
    for (int i = 0; program.size() < 200 * 254; i++) {
        program.push_back(static_cast<char>(i ^ (i >> 8)));
    }
    if (FILE *f = std::fopen(prg.c_str(), "wb")) {
        std::fwrite(program.data(), 1, program.size(), f);
        std::fclose(f);
    }
    const std::string cmd =
        "cc1541 -q -n bench -i zz -f big -w " + prg + " " + d64 + " >/dev/null 2>&1";
    // The order matters: the image must exist and the machine must be running before the disk is
    // attached.
    if (std::system(cmd.c_str()) != 0 ||
        bench_machine::boot_to_prompt(ZELM_OPEN_ROMS_DIR, {"-iecdevice8"}) < 0 ||
        file_system_attach_disk(8, d64.c_str()) < 0) {
        state.SkipWithError("no cc1541 or no free ROMs");
        return;
    }
    double emulated = 0, host = 0;
    bool exact = false;
    for (auto _ : state) {
        // $93 clears the screen, removing the start-up's "READY.", so the next one seen means that
        // LOAD has ended.
        kbdbuf_feed("\x93LOAD\"BIG\",8\r");
        const CLOCK start = maincpu_clk;
        const auto t0 = std::chrono::steady_clock::now();
        // Lets the typed line be taken up before the first check, which the old prompt could
        // otherwise satisfy.
        bench_machine::run_cycles(20000);
        // $C6 counts the keys still waiting. The wait is bounded at 20000 slices, about 406
        // emulated seconds, and the measured time is rounded up to a whole slice.
        for (int i = 0; i < 20000 && !(mem_ram[0xc6] == 0 && ready_rows() > 0); i++) {
            bench_machine::run_cycles(20000);
        }
        const auto t1 = std::chrono::steady_clock::now();
        emulated = static_cast<double>(maincpu_clk - start) / bench_machine::pal_cycles_per_second;
        host = std::chrono::duration<double>(t1 - t0).count();
        // Compares RAM itself, so the part of the program lying under the BASIC ROM is checked
        // too.
        exact =
            program.compare(2, std::string::npos, reinterpret_cast<const char *>(&mem_ram[0x0801]),
                            program.size() - 2) == 0;
    }
    if (!exact) {
        state.SkipWithError("the loaded program differs");
    }
    state.counters["emulated_s"] = emulated;
    state.counters["host_s"] = host;
    state.counters["x_real_time"] = host > 0 ? emulated / host : 0;
    state.counters["bytes"] = static_cast<double>(program.size());
    std::filesystem::remove_all(dir);
}
BENCHMARK(IecDeviceLoad200Blocks)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
