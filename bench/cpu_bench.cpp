// Emulated 6510 cycles per host second: the interpreter on flat RAM, and the
// main CPU's loop on the C64 memory map with no alarm due, both running the
// 6502 functional test image from $0400.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "6510flat.h"
#include "alarm.h"
#include "interrupt.h"
#include "machine.h"
#include "maincpu.h"
#include "mem.h"
#include "c64/c64mem.h"

namespace {

constexpr CLOCK bench_cycles = 20000000; // within the test image's first 96 M cycles

std::vector<BYTE> load_image() {
    std::vector<BYTE> image;
    const std::string path =
        std::string(ZELM_SHARED_DIR) + "/testdata/6502/6502_functional_test.bin";
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return image;
    }
    image.resize(0x10000);
    if (std::fread(image.data(), 1, image.size(), f) != image.size()) {
        image.clear();
    }
    std::fclose(f);
    return image;
}

void BM_FlatRam(benchmark::State &state) {
    const std::vector<BYTE> image = load_image();
    if (image.empty()) {
        state.SkipWithError("6502_functional_test.bin not found");
        return;
    }
    std::vector<BYTE> ram(0x10000);
    CLOCK total = 0;
    for (auto _ : state) {
        std::memcpy(ram.data(), image.data(), ram.size());
        mos6510_flat_t cpu;
        mos6510_flat_init(&cpu, ram.data(), 0x0400);
        mos6510_flat_run(&cpu, bench_cycles);
        total += cpu.bus.clock;
        benchmark::DoNotOptimize(cpu.bus.reg_pc);
    }
    state.counters["cycles_per_second"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FlatRam)->Unit(benchmark::kMillisecond);

// The main loop: the first run serves the start-up reset request without a
// machine behind it; a trap then puts PC at the test's start.
alarm_t *stop_alarm;

void stop_callback(CLOCK, void *) {
    alarm_unset(stop_alarm);
    maincpu_mainloop_stop();
}

void restart_trap(WORD, void *) {
    maincpu_regs.pc = 0x0400;
    maincpu_regs.sp = 0xFF;
    maincpu_regs.p = P_INTERRUPT;
}

void BM_MainLoop(benchmark::State &state) {
    const std::vector<BYTE> image = load_image();
    if (image.empty()) {
        state.SkipWithError("6502_functional_test.bin not found");
        return;
    }
    static bool started = false;
    if (!started) {
        maincpu_early_init();
        machine_early_init();
        maincpu_init();
        mem_initialize_memory();
        stop_alarm = alarm_new(maincpu_alarm_context, "BenchStop", stop_callback, nullptr);
        maincpu_mainloop_begin();
        interrupt_ack_reset(maincpu_int_status);
        started = true;
    }
    CLOCK total = 0;
    for (auto _ : state) {
        std::memcpy(mem_ram + 2, image.data() + 2, 0x10000 - 2);
        // All RAM (the port's three memory lines as outputs, driven low), and the
        // VIC-II looking at bank 1, so that stores are plain RAM stores.
        pport.dir = 0x2F;
        pport.data = 0x28;
        mem_pla_config_changed();
        mem_set_vbank(1);
        maincpu_clk = 0;
        interrupt_maincpu_trigger_trap(restart_trap, nullptr);
        alarm_set(stop_alarm, bench_cycles);
        maincpu_mainloop_run();
        total += maincpu_clk;
        benchmark::DoNotOptimize(reg_pc);
    }
    state.counters["cycles_per_second"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MainLoop)->Unit(benchmark::kMillisecond);

} // namespace
