// Emulated cycles per host second of the main CPU's loop on the C64 memory map, running
// the 6502 functional test image from $0400: with no checkpoint, with one breakpoint
// that is never hit (the hooks run before every instruction), and with one watchpoint
// (every access goes through the watch tables and is queued and checked).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alarm.h"
#include "c64/c64mem.h"
#include "interrupt.h"
#include "machine.h"
#include "maincpu.h"
#include "mem.h"
#include "monitor/asm.h"
#include "monitor/mon_breakpoint.h"
#include "monitor/monitor.h"

namespace {

// The stop alarm is set to this clock value, and every iteration restarts the clock at 0, so it is
// the length of one iteration in emulated cycles.
constexpr CLOCK bench_cycles = 20000000;
// Locations the test program never executes or touches.
constexpr WORD never_run = 0xF000;
constexpr WORD never_accessed = 0xCFF0;

// Returns the full 64 KB image or an empty vector. A missing file and a short read both come back
// empty, so the caller has one failure to test.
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

alarm_t *stop_alarm;

// Called from the alarm context once the clock reaches the alarm. The alarm is removed first so
// that it stays quiet until the next iteration sets it again.
void stop_callback(CLOCK, void *) {
    alarm_unset(stop_alarm);
    maincpu_mainloop_stop();
}

// Sets the registers from inside the running loop, as a trap, so each iteration enters the program
// at $0400 with a full stack and IRQs masked.
void restart_trap(WORD, void *) {
    maincpu_regs.pc = 0x0400;
    maincpu_regs.sp = 0xFF;
    maincpu_regs.p = P_INTERRUPT;
}

enum class checkpoints_t { none, breakpoint, watchpoint };

void run_main_loop(benchmark::State &state, checkpoints_t kind) {
    const std::vector<BYTE> image = load_image();
    if (image.empty()) {
        state.SkipWithError("6502_functional_test.bin not found");
        return;
    }
    // The benchmark library calls this function many times in one process, but the machine, the
    // alarm and the monitor are set up only on the first call.
    static bool started = false;
    static monitor_cpu_type_t asm6502;
    if (!started) {
        maincpu_early_init();
        machine_early_init();
        maincpu_init();
        mem_initialize_memory();
        stop_alarm = alarm_new(maincpu_alarm_context, "BenchStop", stop_callback, nullptr);
        maincpu_mainloop_begin();
        interrupt_ack_reset(maincpu_int_status);
        asm6502_init(&asm6502);
        monitor_cpu_type_t *types[2] = {&asm6502, nullptr};
        monitor_interface_t *drives[4] = {nullptr, nullptr, nullptr, nullptr};
        monitor_init(maincpu_monitor_interface_get(), drives, types);
        started = true;
    }
    // Stays -1 when no checkpoint is wanted, which skips the check and the deletion after the
    // loop.
    int num = -1;
    if (kind == checkpoints_t::breakpoint) {
        num = breakpoint_add_checkpoint(new_addr(e_comp_space, never_run), bad_addr, false, false,
                                        false, false, false);
    } else if (kind == checkpoints_t::watchpoint) {
        num = breakpoint_add_checkpoint(new_addr(e_comp_space, never_accessed), bad_addr, false,
                                        true, true, false, false);
    }
    CLOCK total = 0;
    for (auto _ : state) {
        // Reloads RAM so every iteration runs the same program. Addresses 0 and 1 are left out
        // because they are the processor port, set through pport below.
        std::memcpy(mem_ram + 2, image.data() + 2, 0x10000 - 2);
        // The low three bits of $2F make the bank lines outputs and those of $28 drive them low,
        // which maps RAM over the whole 64 KB. The new mapping takes effect through
        // mem_pla_config_changed.
        pport.dir = 0x2F;
        pport.data = 0x28;
        mem_pla_config_changed();
        mem_set_vbank(1);
        maincpu_clk = 0;
        interrupt_maincpu_trigger_trap(restart_trap, nullptr);
        alarm_set(stop_alarm, bench_cycles);
        maincpu_mainloop_run();
        // Adds the clock actually reached, not bench_cycles, so cycles run past the alarm are
        // counted too.
        total += maincpu_clk;
        benchmark::DoNotOptimize(reg_pc);
    }
    if (num > 0) {
        // The hit count has to be read before the checkpoint is deleted. The deletion keeps it
        // from slowing the benchmarks that run afterwards.
        if (find_checkpoint(num)->hit_count != 0) {
            state.SkipWithError("the checkpoint was hit");
        }
        mon_breakpoint_delete_checkpoint(num);
    }
    state.counters["cycles_per_second"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}

void BM_MainLoopNoCheckpoint(benchmark::State &state) {
    run_main_loop(state, checkpoints_t::none);
}
BENCHMARK(BM_MainLoopNoCheckpoint)->Unit(benchmark::kMillisecond);

void BM_MainLoopBreakpointNeverHit(benchmark::State &state) {
    run_main_loop(state, checkpoints_t::breakpoint);
}
BENCHMARK(BM_MainLoopBreakpointNeverHit)->Unit(benchmark::kMillisecond);

void BM_MainLoopWatchpoint(benchmark::State &state) {
    run_main_loop(state, checkpoints_t::watchpoint);
}
BENCHMARK(BM_MainLoopWatchpoint)->Unit(benchmark::kMillisecond);

} // namespace
