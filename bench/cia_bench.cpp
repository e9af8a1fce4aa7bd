// Cost of one emulated PAL second (50 frames of 19656 cycles) of a CIA: idle, with a timer
// that nobody watches, and with timer interrupts acknowledged by an ICR read
// as an interrupt handler would. Timers are alarm-driven, so only the events
// cost anything, not the cycles in between.
#include <benchmark/benchmark.h>

#include "alarm.h"
#include "clkguard.h"
#include "core/ciacore.h"
#include "interrupt.h"
#include "lib.h"
#include "log.h"

namespace {

constexpr CLOCK PAL_FRAME = 19656;    // cycles per PAL frame
constexpr int FRAMES_PER_SECOND = 50; // 982800 cycles: about one PAL second
constexpr CLOCK HANDLER_DELAY = 30;   // cycles from the line to the handler's ICR read

struct BenchCpu {
    CLOCK clk = 1000;
    int rmw_flag = 0;
    unsigned int last_opcode_info = 0;
    alarm_context_t *alarms;
    interrupt_cpu_status_t *int_status;
    clk_guard_t *guard;
    bool irq = false;
    CLOCK irq_clk = 0;
    long interrupts = 0;

    BenchCpu() {
        alarms = alarm_context_new("BenchCPU");
        int_status = interrupt_cpu_status_new();
        interrupt_cpu_status_init(int_status, &last_opcode_info);
        guard = clk_guard_new(&clk, 0xFFF00000u);
        // Added first, so it runs last: the alarms move after the chips did.
        clk_guard_add_callback(guard, shift_alarms, this);
    }

    static void shift_alarms(CLOCK sub, void *data) {
        BenchCpu *cpu = static_cast<BenchCpu *>(data);
        alarm_context_time_warp(cpu->alarms, sub, -1);
        interrupt_cpu_status_time_warp(cpu->int_status, sub, -1);
        cpu->irq_clk -= sub;
    }

    ~BenchCpu() {
        clk_guard_destroy(guard);
        interrupt_cpu_status_destroy(int_status);
        alarm_context_destroy(alarms);
    }
};

void g_store(cia_context_t *, CLOCK, BYTE) {}
void g_sdr(cia_context_t *, BYTE) {}
BYTE g_read(cia_context_t *) {
    return 0xFF;
}
void g_void(cia_context_t *) {}
void g_restore(cia_context_t *, int) {}
void g_pulse(cia_context_t *, CLOCK) {}
void g_set_int(cia_context_t *c, int value, CLOCK clk) {
    BenchCpu *cpu = static_cast<BenchCpu *>(c->context);
    if (value && !cpu->irq) {
        cpu->irq = true;
        cpu->irq_clk = clk;
        cpu->interrupts++;
    } else if (!value) {
        cpu->irq = false;
    }
}

cia_context_t *bench_cia(BenchCpu &cpu) {
    cia_context_t *cia = static_cast<cia_context_t *>(lib_calloc(1, sizeof(cia_context_t)));
    ciacore_setup_context(cia);
    cia->myname = lib_stralloc("CIA1");
    cia->clk_ptr = &cpu.clk;
    cia->rmw_flag = &cpu.rmw_flag;
    cia->irq_line = IK_IRQ;
    cia->todticks = 100000;
    cia->context = &cpu;
    cia->undump_ciapa = g_store;
    cia->undump_ciapb = g_store;
    cia->store_ciapa = g_store;
    cia->store_ciapb = g_store;
    cia->store_sdr = g_sdr;
    cia->read_ciapa = g_read;
    cia->read_ciapb = g_read;
    cia->read_ciaicr = g_void;
    cia->read_sdr = g_void;
    cia->cia_set_int_clk = g_set_int;
    cia->cia_restore_int = g_restore;
    cia->do_reset_cia = g_void;
    cia->pulse_ciapc = g_pulse;
    ciacore_init(cia, cpu.alarms, cpu.int_status, cpu.guard);
    ciacore_reset(cia);
    cpu.clk++;
    return cia;
}

// Run one frame: alarms at their clocks, and each interrupt acknowledged by
// reading the ICR HANDLER_DELAY cycles after the line rose. The clock guard
// looks once per frame, as the machine's does.
void run_frame(BenchCpu &cpu, cia_context_t *cia) {
    const CLOCK end = cpu.clk + PAL_FRAME;
    for (;;) {
        CLOCK next = cpu.alarms->next_pending_alarm_clk;
        const bool ack_first = cpu.irq && cpu.irq_clk + HANDLER_DELAY < next;
        if (ack_first) {
            next = cpu.irq_clk + HANDLER_DELAY;
        }
        if (next > end) {
            break;
        }
        cpu.clk = next;
        if (ack_first) {
            ciacore_read(cia, CIA_ICR);
        } else {
            alarm_context_dispatch_all(cpu.alarms, &cpu.clk);
        }
    }
    cpu.clk = end;
    clk_guard_prevent_overflow(cpu.guard);
}

struct Setup {
    WORD latch_a;
    BYTE cra;
    WORD latch_b;
    BYTE crb;
    BYTE mask;
};

void bench_cia_second(benchmark::State &state, const Setup &s) {
    log_init_with_fd(stderr);
    BenchCpu cpu;
    cia_context_t *cia = bench_cia(cpu);
    ciacore_store(cia, CIA_TAL, s.latch_a & 0xFF);
    ciacore_store(cia, CIA_TAH, s.latch_a >> 8);
    ciacore_store(cia, CIA_TBL, s.latch_b & 0xFF);
    ciacore_store(cia, CIA_TBH, s.latch_b >> 8);
    ciacore_store(cia, CIA_ICR, static_cast<BYTE>(0x80 | s.mask));
    ciacore_store(cia, CIA_CRB, s.crb);
    ciacore_store(cia, CIA_CRA, s.cra);
    ciacore_store(cia, CIA_TOD_TEN, 0); // the time-of-day clock runs too

    long seconds = 0;
    for (auto _ : state) {
        for (int f = 0; f < FRAMES_PER_SECOND; f++) {
            run_frame(cpu, cia);
        }
        seconds++;
    }
    state.counters["interrupts/s"] = benchmark::Counter(static_cast<double>(cpu.interrupts) /
                                                        static_cast<double>(seconds ? seconds : 1));
    state.SetLabel("per emulated second");
    ciacore_shutdown(cia);
}

} // namespace

// Nothing started: only the time-of-day tick, ten alarms per second.
BENCHMARK_CAPTURE(bench_cia_second, idle, Setup{0xFFFF, 0x00, 0xFFFF, 0x00, 0x00});
// Timer A runs continuously but nobody watches it: caught up only when read.
BENCHMARK_CAPTURE(bench_cia_second, timer_a_unobserved, Setup{0x4025, 0x01, 0xFFFF, 0x00, 0x00});
// The Kernal's jiffy interrupt: timer A at latch 0x4025 (about 60 Hz), acknowledged each time.
BENCHMARK_CAPTURE(bench_cia_second, timer_a_jiffy_irq, Setup{0x4025, 0x01, 0xFFFF, 0x00, 0x01});
// A fast raster-split style timer: an interrupt every 100 cycles.
BENCHMARK_CAPTURE(bench_cia_second, timer_a_irq_every_100, Setup{99, 0x01, 0xFFFF, 0x00, 0x01});
// Timer B counting timer A underflows, interrupting on timer B.
BENCHMARK_CAPTURE(bench_cia_second, timer_b_counts_a, Setup{999, 0x01, 9, 0x41, 0x02});
