// Alarm scheduler hot paths: moving a chip's timer alarm, and a CPU loop's
// dispatch check with a few periodic alarms pending.
#include <benchmark/benchmark.h>

#include <vector>

#include "alarm.h"

namespace {

struct periodic_s {
    alarm_t *alarm;
    CLOCK period;
    CLOCK due;
};

void periodic_callback(CLOCK /*offset*/, void *data) {
    auto *p = static_cast<periodic_s *>(data);
    p->due += p->period;
    alarm_set(p->alarm, p->due);
}

// A timer alarm moved on every register write among eight pending alarms.
void BM_AlarmMove(benchmark::State &state) {
    alarm_context_t *ctx = alarm_context_new("MainCPU");
    std::vector<alarm_t *> alarms;
    for (int i = 0; i < 8; i++) {
        alarms.push_back(alarm_new(ctx, "Timer", periodic_callback, nullptr));
        alarm_set(alarms.back(), 1000 + static_cast<CLOCK>(i) * 100);
    }
    CLOCK clk = 5000;
    for (auto _ : state) {
        alarm_set(alarms[3], clk++);
        benchmark::DoNotOptimize(ctx->next_pending_alarm_clk);
    }
    alarm_context_destroy(ctx);
}
BENCHMARK(BM_AlarmMove);

// One dispatch check per emulated cycle, three periodic alarms (a raster line,
// two timers), reported as emulated cycles per second.
void BM_DispatchLoop(benchmark::State &state) {
    alarm_context_t *ctx = alarm_context_new("MainCPU");
    periodic_s p[3] = {{nullptr, 63, 63}, {nullptr, 1000, 1000}, {nullptr, 19656, 19656}};
    for (auto &e : p) {
        e.alarm = alarm_new(ctx, "Periodic", periodic_callback, &e);
        alarm_set(e.alarm, e.due);
    }
    CLOCK clk = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; i++) {
            clk++;
            if (clk >= ctx->next_pending_alarm_clk) {
                alarm_context_dispatch_all(ctx, &clk);
            }
        }
        benchmark::DoNotOptimize(clk);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
    alarm_context_destroy(ctx);
}
BENCHMARK(BM_DispatchLoop);

} // namespace
