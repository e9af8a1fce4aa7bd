// Host time of one REU transfer of 65,536 bytes (stash, fetch, swap, verify) on the
// started machine: the free replacement ROMs booted headless with a 512 KB REU. Each
// byte costs its stolen cycle and the VIC-II's catch-up, as in a running program.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include "alarm.h"
#include "c64/reu.h"
#include "drive/drive.h"
#include "init.h"
#include "initcmdline.h"
#include "machine.h"
#include "main.h"
#include "maincpu.h"
#include "mem.h"
#include "resources.h"
#include "sysfile.h"

namespace {

alarm_t *stop_alarm;

void stop_alarm_handler(CLOCK, void *) {
    alarm_unset(stop_alarm);
    maincpu_mainloop_stop();
}

// The program's start-up without the endless main loop, then a second of running.
int boot(void) {
    const std::string dir = std::string(ZELM_SHARED_DIR) + "/roms/open";
    struct stat st;
    if (stat((dir + "/kernal_generic.rom").c_str(), &st) != 0) {
        return -1;
    }
    console_mode = 1;
    maincpu_early_init();
    machine_setup_context();
    drive_setup_context();
    machine_early_init();
    sysfile_init(machine_name);
    if (init_resources() < 0 || init_cmdline_options() < 0 || resources_set_defaults() < 0) {
        return -1;
    }
    resources_set_value_string("Directory", dir.c_str());
    std::vector<std::string> args = {"zelm",
                                     "-kernal",
                                     "kernal_generic.rom",
                                     "-basic",
                                     "basic_generic.rom",
                                     "-chargen",
                                     "chargen_openroms.rom",
                                     "-reu"};
    std::vector<char *> argv;
    for (std::string &s : args) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    if (initcmdline_check_args(static_cast<int>(args.size()), argv.data()) < 0 || init_main() < 0 ||
        reu_ram == nullptr) {
        return -1;
    }
    resources_set_value("WarpMode", 1);
    stop_alarm = alarm_new(maincpu_alarm_context, "BenchStop", stop_alarm_handler, nullptr);
    maincpu_mainloop_begin();
    alarm_set(stop_alarm, maincpu_clk + 985248);
    maincpu_mainloop_run();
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
