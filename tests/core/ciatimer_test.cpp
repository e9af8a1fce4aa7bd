// The CIA timer's pipeline: underflow clocks for each start mode, the load
// paths, the lazy catch-up against single steps, alarm prediction, snapshots.
#include <gtest/gtest.h>

#include <vector>

#include "core/ciatimer.h"
#include "core_testcpu.h"

namespace {

void no_callback(CLOCK, void *) {}

// The transition table entry of a state word, from the pipeline's rules.
ciat_tstate_t table_entry(unsigned int a) {
    ciat_tstate_t e = static_cast<ciat_tstate_t>(a & (CIAT_START | CIAT_ONE_SHOT | CIAT_PHI2));
    if ((a & CIAT_START) && (a & CIAT_PHI2)) {
        e |= CIAT_COUNT_ARMED;
    }
    if ((a & CIAT_COUNT_ARMED) || ((a & CIAT_STEP) && (a & CIAT_START))) {
        e |= CIAT_DECREMENT;
    }
    if (a & CIAT_DECREMENT) {
        e |= CIAT_DECREMENTED;
    }
    if (a & CIAT_FORCE_LOAD) {
        e |= CIAT_LOAD_ARMED;
    }
    if (a & CIAT_LOAD_ARMED) {
        e |= CIAT_LOAD;
    }
    if (a & CIAT_ONE_SHOT) {
        e |= CIAT_ONE_SHOT_D1;
    }
    if (a & CIAT_ONE_SHOT_D1) {
        e |= CIAT_ONE_SHOT_D2;
    }
    return e;
}

// One cycle of the timer by the five rules, without any shortcut; true on an
// underflow at the new clock.
bool reference_step(ciat_tstate_t &state, WORD &cnt, WORD latch) {
    if (cnt != 0 && (state & CIAT_DECREMENT)) {
        cnt--;
    }
    state = table_entry(state);
    bool underflow = false;
    if (cnt == 0 && (state & CIAT_DECREMENT)) {
        state |= CIAT_LOAD | CIAT_UNDERFLOW;
        underflow = true;
    }
    if (state & CIAT_LOAD) {
        cnt = latch;
        state &= static_cast<ciat_tstate_t>(~CIAT_DECREMENT);
    }
    if ((state & CIAT_UNDERFLOW) && (state & (CIAT_ONE_SHOT_D1 | CIAT_ONE_SHOT_D2))) {
        state &= static_cast<ciat_tstate_t>(~(CIAT_START | CIAT_COUNT_ARMED));
    }
    return underflow;
}

struct TimerFixture : ::testing::Test {
    core_testcpu cpu;
    alarm_t *alarm = nullptr;
    ciat_t t;

    void SetUp() override {
        ciat_init_table();
        alarm = alarm_new(cpu.alarms, "TestTimer", no_callback, nullptr);
        ciat_init(&t, "Test_TA", 0, alarm);
    }

    // Stopped timer with the given counter and latch, at clock 0.
    void load(WORD cnt, WORD latch) {
        t.latch = latch;
        t.cnt = cnt;
    }

    // Step one cycle at a time and collect the clocks of the underflows; at
    // each clock also check that the alarm names the next underflow.
    std::vector<CLOCK> underflows_until(CLOCK end) {
        std::vector<CLOCK> seen;
        std::vector<CLOCK> predicted;
        for (CLOCK c = 1; c <= end; c++) {
            ciat_set_alarm(&t, c - 1);
            predicted.push_back(ciat_alarm_clk(&t));
            if (ciat_update(&t, c) > 0) {
                seen.push_back(c);
            }
        }
        // The prediction made at clock c - 1 is the first underflow after it.
        for (CLOCK c = 1; c <= end; c++) {
            CLOCK next = CIAT_NO_ALARM;
            for (CLOCK u : seen) {
                if (u >= c) {
                    next = u;
                    break;
                }
            }
            if (next != CIAT_NO_ALARM) {
                EXPECT_EQ(predicted[c - 1], next) << "alarm predicted at clock " << (c - 1);
            }
        }
        return seen;
    }
};

TEST_F(TimerFixture, TransitionTableFollowsThePipelineRules) {
    for (unsigned int a = 0; a <= CIAT_TABLEMASK; a++) {
        ASSERT_EQ(ciat_table[a], table_entry(a)) << "state " << std::hex << a;
    }
}

struct StartCase {
    BYTE ctrl;
    WORD cnt;
    WORD latch;
    std::vector<CLOCK> first_underflows;
};

TEST_F(TimerFixture, UnderflowClocksAfterStart) {
    const std::vector<StartCase> cases = {
        {0x01, 3, 3, {5, 9, 13, 17}},
        {0x01, 0, 0, {2, 3, 4, 5, 6}},
        {0x01, 1, 1, {3, 5, 7, 9}},
        {0x01, 2, 2, {4, 7, 10, 13}},
        // started together with a force load: first at 6, then every latch + 1
        {0x11, 9, 3, {6, 10, 14, 18}},
    };
    for (const StartCase &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "ctrl " << int(c.ctrl) << " cnt " << c.cnt << " latch " << c.latch);
        ciat_reset(&t, 0);
        load(c.cnt, c.latch);
        ciat_set_ctrl(&t, 0, c.ctrl);
        std::vector<CLOCK> seen = underflows_until(c.first_underflows.back());
        EXPECT_EQ(seen, c.first_underflows);
    }
}

TEST_F(TimerFixture, OneShotUnderflowsOnceAndStops) {
    load(3, 3);
    ciat_set_ctrl(&t, 0, 0x09);
    EXPECT_EQ(ciat_alarm_clk(&t), 5u);
    std::vector<CLOCK> seen = underflows_until(40);
    EXPECT_EQ(seen, std::vector<CLOCK>{5});
    EXPECT_EQ(ciat_is_running(&t, 40), 0);
    EXPECT_EQ(ciat_read_timer(&t, 40), 3);
    ciat_set_alarm(&t, 40);
    EXPECT_EQ(ciat_alarm_clk(&t), CIAT_NO_ALARM);
}

TEST_F(TimerFixture, ForceLoadOnStoppedTimerTakesTwoCycles) {
    load(5, 0x1234);
    ciat_set_ctrl(&t, 0, 0x10);
    ciat_update(&t, 1);
    EXPECT_EQ(ciat_read_timer(&t, 1), 5);
    ciat_update(&t, 2);
    EXPECT_EQ(ciat_read_timer(&t, 2), 0x1234);
    EXPECT_EQ(ciat_alarm_clk(&t), CIAT_NO_ALARM);
}

TEST_F(TimerFixture, LatchHighByteLoadsCounterOnlyWhenStopped) {
    ciat_set_latchlo(&t, 0, 0x34);
    EXPECT_EQ(ciat_read_timer(&t, 0), 0xFFFF); // the low byte alone never loads
    ciat_set_latchhi(&t, 0, 0x12);
    EXPECT_EQ(ciat_read_timer(&t, 0), 0x1234);

    ciat_set_ctrl(&t, 0, 0x01);
    ciat_update(&t, 10);
    const WORD running = ciat_read_timer(&t, 10);
    ciat_set_latchhi(&t, 10, 0x00);
    EXPECT_EQ(ciat_read_timer(&t, 10), running);
    EXPECT_EQ(ciat_read_latch(&t, 10), 0x0034);
}

TEST_F(TimerFixture, LatchWriteInTheLoadCycleReachesTheCounter) {
    load(2, 2);
    ciat_set_ctrl(&t, 0, 0x01);
    ciat_update(&t, 4); // underflow at 4: the load cycle
    ASSERT_TRUE(ciat_is_underflow_clk(&t, 4));
    ciat_set_latchlo(&t, 4, 0x77);
    EXPECT_EQ(ciat_read_timer(&t, 4), 0x77);
    ciat_set_latchhi(&t, 4, 0x01);
    EXPECT_EQ(ciat_read_timer(&t, 4), 0x0177);
}

struct LongRunCase {
    BYTE ctrl;
    WORD cnt;
    WORD latch;
};

// The shortcuts of ciat_update must give exactly what single steps give.
TEST_F(TimerFixture, UpdateOverAMillionCyclesEqualsSingleSteps) {
    const std::vector<LongRunCase> cases = {
        {0x01, 3, 3},      {0x01, 0, 0},     {0x01, 1, 1},           {0x01, 2, 2}, {0x01, 1000, 37},
        {0x11, 9, 0xFFFF}, {0x09, 500, 500}, {0x01, 0xFFFF, 0xFFFF}, {0x21, 7, 7}};
    constexpr CLOCK N = 1000000;
    for (const LongRunCase &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "ctrl " << int(c.ctrl) << " cnt " << c.cnt << " latch " << c.latch);
        ciat_t stepped;
        ciat_init(&stepped, "stepped", 0, alarm);
        stepped.cnt = c.cnt;
        stepped.latch = c.latch;
        ciat_set_ctrl(&stepped, 0, c.ctrl);
        ciat_t jumped = stepped;

        // The rules themselves, one cycle at a time.
        ciat_tstate_t ref_state = stepped.state;
        WORD ref_cnt = stepped.cnt;
        int ref_n = 0;
        for (CLOCK clk = 1; clk <= N; clk++) {
            ref_n += reference_step(ref_state, ref_cnt, c.latch) ? 1 : 0;
        }

        int stepped_n = 0;
        for (CLOCK clk = 1; clk <= N; clk++) {
            stepped_n += ciat_update(&stepped, clk);
        }
        const int jumped_n = ciat_update(&jumped, N);

        EXPECT_EQ(stepped_n, ref_n);
        EXPECT_EQ(stepped.state, ref_state);
        EXPECT_EQ(stepped.cnt, ref_cnt);
        EXPECT_EQ(jumped_n, stepped_n);
        EXPECT_EQ(jumped.state, stepped.state);
        EXPECT_EQ(jumped.cnt, stepped.cnt);
        EXPECT_EQ(jumped.clk, N);

        // Uneven chunks land on the same state as well.
        ciat_t chunked;
        ciat_init(&chunked, "chunked", 0, alarm);
        chunked.cnt = c.cnt;
        chunked.latch = c.latch;
        ciat_set_ctrl(&chunked, 0, c.ctrl);
        int chunked_n = 0;
        CLOCK clk = 0;
        for (CLOCK step = 1; clk < N; step = step * 7 % 1013 + 1) {
            clk = clk + step > N ? N : clk + step;
            chunked_n += ciat_update(&chunked, clk);
        }
        EXPECT_EQ(chunked_n, stepped_n);
        EXPECT_EQ(chunked.state, stepped.state);
        EXPECT_EQ(chunked.cnt, stepped.cnt);
    }
}

// A latch-0 timer left alone underflows every cycle: over most of the clock's
// range the count no longer fits an int, but stays positive with its parity.
TEST_F(TimerFixture, HugeUnderflowCountsKeepTheirParity) {
    const std::vector<std::pair<CLOCK, int>> cases = {{3000000000u, 0x7FFFFFFF},
                                                      {3000000001u, 0x7FFFFFFE}};
    for (const auto &[end, count] : cases) {
        ciat_reset(&t, 0);
        load(0, 0);
        ciat_set_ctrl(&t, 0, 0x01); // underflows at 2, 3, ..., end
        EXPECT_EQ(ciat_update(&t, end), count) << end;
        EXPECT_EQ(t.clk, end);
    }
}

TEST_F(TimerFixture, UpdateToAnEarlierClockChangesNothing) {
    load(3, 3);
    ciat_set_ctrl(&t, 0, 0x01);
    ciat_update(&t, 100);
    const ciat_t before = t;
    EXPECT_EQ(ciat_update(&t, 100), 0);
    EXPECT_EQ(ciat_update(&t, 50), 0);
    EXPECT_EQ(t.state, before.state);
    EXPECT_EQ(t.cnt, before.cnt);
    EXPECT_EQ(t.clk, before.clk);
}

TEST_F(TimerFixture, TimersThatCannotUnderflowHaveNoAlarm) {
    // "No alarm" is the largest clock value.
    EXPECT_EQ(CIAT_NO_ALARM, 0xFFFFFFFFu);
    // stopped; counting an external source (CNT) that never comes; stopped
    // after a one-shot underflow
    const std::vector<BYTE> ctrls = {0x00, 0x20, 0x21, 0x08};
    for (BYTE ctrl : ctrls) {
        ciat_reset(&t, 0);
        load(3, 3);
        ciat_set_ctrl(&t, 0, ctrl);
        EXPECT_EQ(ciat_alarm_clk(&t), 0xFFFFFFFFu) << "ctrl " << int(ctrl);
        EXPECT_EQ(alarm->pending_idx, -1);
    }
    // A pulse on a stopped timer does nothing; on a started one it counts one down.
    ciat_reset(&t, 0);
    load(3, 3);
    ciat_single_step(&t, 0);
    ciat_update(&t, 3);
    EXPECT_EQ(ciat_read_timer(&t, 3), 3);
    ciat_reset(&t, 0);
    load(3, 3);
    ciat_set_ctrl(&t, 0, 0x21);
    ciat_single_step(&t, 0);
    ciat_update(&t, 3);
    EXPECT_EQ(ciat_read_timer(&t, 3), 2);
}

TEST_F(TimerFixture, ClockOverflowShiftsClockAndAlarm) {
    load(100, 100);
    ciat_set_ctrl(&t, 0, 0x01);
    ciat_update(&t, 50);
    const CLOCK a = ciat_alarm_clk(&t);
    ciat_prevent_clock_overflow(&t, 40);
    EXPECT_EQ(t.clk, 10u);
    EXPECT_EQ(ciat_alarm_clk(&t), a - 40);

    ciat_reset(&t, 0);
    ciat_prevent_clock_overflow(&t, 0);
    EXPECT_EQ(ciat_alarm_clk(&t), CIAT_NO_ALARM);
}

struct SnapshotWordCase {
    WORD word;
    int result;
};

// The state word from a file indexes the transition table: only values a
// pipeline can hold are taken.
TEST_F(TimerFixture, SnapshotStateWordIsRangeChecked) {
    const std::vector<SnapshotWordCase> cases = {
        {0x0863, 0}, {0x1FFF, 0}, {0x2000, -1}, {0xC000, -1}, {0xFFFF, -1}};
    for (const SnapshotWordCase &c : cases) {
        core_testsnapshot file;
        snapshot_t *s = file.create();
        ASSERT_NE(s, nullptr);
        snapshot_module_t *m = snapshot_module_create(s, "TIMER", 1, 2);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(snapshot_module_write_word(m, c.word), 0);
        ASSERT_EQ(snapshot_module_close(m), 0);
        ASSERT_EQ(snapshot_close(s), 0);

        s = file.open();
        ASSERT_NE(s, nullptr);
        BYTE major = 0;
        BYTE minor = 0;
        m = snapshot_module_open(s, "TIMER", &major, &minor);
        ASSERT_NE(m, nullptr);
        ciat_reset(&t, 0);
        EXPECT_EQ(ciat_load_snapshot(&t, 0, 5, 5, 0x01, m, 0x102), c.result) << std::hex << c.word;
        if (c.result == 0) {
            EXPECT_EQ(t.state, c.word);
        } else {
            EXPECT_EQ(t.state, 0);
        }
        snapshot_module_close(m);
        snapshot_close(s);
    }
}

// A version 1.0 module carries no state words: a started timer runs on from
// its control byte.
TEST_F(TimerFixture, VersionOneZeroRebuildsStateFromControl) {
    ciat_load_snapshot(&t, 0, 3, 3, 0x01, nullptr, 0x100);
    EXPECT_EQ(ciat_alarm_clk(&t), 3u);
    ciat_load_snapshot(&t, 0, 3, 3, 0x21, nullptr, 0x100);
    EXPECT_EQ(ciat_alarm_clk(&t), CIAT_NO_ALARM);
    EXPECT_TRUE(ciat_is_running(&t, 0));
}

} // namespace
