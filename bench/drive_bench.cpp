// The machine at the BASIC prompt (free ROMs) with a true 1541 on unit 8 running a small
// DOS stand-in in its idle loop ($EBFF-$EC9B), under idle methods 2, 1 and 0; with a
// user's "dos1541" in ZELM_USER_DOS_DIR also that DOS. Sound is rendered by the
// cycle-exact SID engine at 44.1 kHz into the "speed" device. Counters: emulated seconds per
// host second (x_real_time) and drive cycles per host second (drive_cycles_per_s).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "alarm.h"
#include "bench_machine.h"
#include "drive/drive.h"
#include "init.h"
#include "initcmdline.h"
#include "machine.h"
#include "main.h"
#include "maincpu.h"
#include "resources.h"
#include "sysfile.h"

namespace {

using namespace bench_machine;

// The reset enters the idle loop $EBFF: JMP $EC9B / $EC9B: JMP $EBFF.
std::vector<unsigned char> idle_dos(void) {
    std::vector<unsigned char> rom(0x4000, 0xea);
    auto at = [&](unsigned int addr) -> unsigned char & { return rom[addr - 0xc000]; };
    const unsigned char reset[] = {0x78, 0xa2, 0xff, 0x9a, 0x4c, 0xff, 0xeb};
    for (unsigned int i = 0; i < sizeof(reset); i++) {
        at(0xc000 + i) = reset[i];
    }
    at(0xc100) = 0x40;
    at(0xebff) = 0x4c;
    at(0xec00) = 0x9b;
    at(0xec01) = 0xec;
    at(0xec9b) = 0x4c;
    at(0xec9c) = 0xff;
    at(0xec9d) = 0xeb;
    at(0xfffa) = 0x00;
    at(0xfffb) = 0xc1;
    at(0xfffc) = 0x00;
    at(0xfffd) = 0xc0;
    at(0xfffe) = 0x00;
    at(0xffff) = 0xc1;
    return rom;
}

int boot(void) {
    const std::string roms = std::string(ZELM_SHARED_DIR) + "/roms/open";
    if (!roms_present(roms)) {
        return -1;
    }
    const char *user = std::getenv("ZELM_USER_DOS_DIR");
    std::string dos_dir;
    if (user != nullptr) {
        dos_dir = user;
    } else {
        char tmpl[] = "/tmp/zelm-drive-bench-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) {
            return -1;
        }
        dos_dir = tmpl;
        const std::vector<unsigned char> rom = idle_dos();
        FILE *f = std::fopen((dos_dir + "/dos1541").c_str(), "wb");
        if (f == nullptr) {
            return -1;
        }
        std::fwrite(rom.data(), 1, rom.size(), f);
        std::fclose(f);
    }
    if (init_searching(roms, dos_dir + ":" + roms, {"-truedrive", "-sidengine", "1", "-sounddev", "speed",
                                                           "-soundrate", "44100"}) < 0) {
        return -1;
    }
    if (user == nullptr) {
        unlink((dos_dir + "/dos1541").c_str());
        rmdir(dos_dir.c_str());
    }
    if (!rom_loaded || !drive_context[0]->drive->enable) {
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

void BM_TrueDriveAtThePrompt(benchmark::State &state) {
    if (booted() != 0) {
        state.SkipWithError("no free ROMs or no drive");
        return;
    }
    resources_set_value("Drive8IdleMethod", static_cast<int>(state.range(0)));
    const CLOCK slice = pal_cycles_per_second / 10;
    double host = 0;
    CLOCK emulated = 0;
    CLOCK drive_cycles = 0;
    for (auto _ : state) {
        const CLOCK before = drive_clk[0];
        const auto t0 = std::chrono::steady_clock::now();
        run_cycles(slice);
        host += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        emulated += slice;
        drive_cycles += drive_clk[0] - before;
    }
    const double seconds = static_cast<double>(emulated) / pal_cycles_per_second;
    state.counters["x_real_time"] = host > 0 ? seconds / host : 0;
    state.counters["drive_cycles_per_s"] = host > 0 ? static_cast<double>(drive_cycles) / host : 0;
}
BENCHMARK(BM_TrueDriveAtThePrompt)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
