// Alarm scheduler and clock guard: due order, rescans, the full table, time
// warps and the guard's subtraction on a frame boundary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alarm.h"
#include "clkguard.h"
#include "sched_logcapture.h"

namespace {

// These tests drive an alarm context by hand. Alarms are armed at absolute clocks, a dispatch up
// to a chosen clock runs those that are due, and the callback logs what ran in the shared `fired`
// record, which the fixture empties before each test. Checks also read the context's own table,
// because an alarm's `pending_idx` and the context's next index must stay right as entries move.
// The clock guard tests work on a local clock variable, and the last test joins both halves: a
// guard callback warps the context by the amount the clock lost.
struct fired_s {
    std::vector<std::string> order;
    std::vector<CLOCK> offsets;
};

// Shared by the callback and the tests. A test that dispatches twice and compares whole lists has
// to empty it in between, as the fixture does so only once.
fired_s fired;

// Each alarm's data is its own record; the callback logs and unsets it.
void record_and_unset(CLOCK offset, void *data) {
    auto *alarm = static_cast<alarm_t *>(data);
    fired.order.push_back(alarm->name);
    fired.offsets.push_back(offset);
    // A fired alarm stays in the table until its callback unsets or moves it. Without this call it
    // would still be due, and the dispatch loop would pick it again.
    alarm_unset(alarm);
}

struct AlarmTest : ::testing::Test {
    alarm_context_t *ctx = nullptr;
    void SetUp() override {
        fired = {};
        ctx = alarm_context_new("MainCPU");
    }
    void TearDown() override { alarm_context_destroy(ctx); }
    alarm_t *make(const char *name) {
        alarm_t *a = alarm_new(ctx, name, record_and_unset, nullptr);
        // The alarm's address exists only after alarm_new() returns, so the data pointer is filled
        // in here, before the alarm can be set.
        a->data = a;
        return a;
    }
    // The clock passed is a local copy that stands still during the dispatch, so a callback's
    // offset is `clk` minus the alarm's due clock.
    void run_until(CLOCK clk) { alarm_context_dispatch_all(ctx, &clk); }
};

TEST_F(AlarmTest, NewContextHasNothingPending) {
    EXPECT_STREQ(ctx->name, "MainCPU");
    EXPECT_EQ(ctx->num_pending_alarms, 0u);
    EXPECT_EQ(ctx->next_pending_alarm_clk, CLOCK_MAX);
    EXPECT_EQ(ctx->next_pending_alarm_idx, -1);
    alarm_t *a = make("A");
    alarm_t *b = make("B");
    EXPECT_EQ(ctx->alarms, b); // newest first
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(a->prev, b);
    // An index of -1 marks an alarm that is not in the pending table.
    EXPECT_EQ(a->pending_idx, -1);
}

TEST_F(AlarmTest, SameClockRunsInSettingOrderAndRescanPrefersLaterEntry) {
    alarm_t *a = make("A");
    alarm_t *b = make("B");
    alarm_set(a, 100);
    alarm_set(b, 100);
    // An equal clock does not displace the alarm that is already next; only an earlier one does.
    EXPECT_EQ(ctx->next_pending_alarm_idx, a->pending_idx);
    run_until(100);
    EXPECT_EQ(fired.order, (std::vector<std::string>{"A", "B"}));

    // After a rescan the entry latest in the table wins among equal clocks.
    fired = {};
    alarm_t *c = make("C");
    alarm_set(a, 100);
    alarm_set(b, 100);
    alarm_set(c, 50);
    alarm_unset(c); // c was next (and last in the table): rescan
    // The table now holds A and B, both at 100. The rescan settles on B, the later entry, and A
    // runs once B has unset itself.
    EXPECT_EQ(ctx->next_pending_alarm_clk, 100u);
    run_until(100);
    EXPECT_EQ(fired.order, (std::vector<std::string>{"B", "A"}));
}

TEST_F(AlarmTest, MovingTheNextAlarmLaterMakesTheEarliestOtherNext) {
    alarm_t *a = make("A");
    alarm_t *b = make("B");
    alarm_t *c = make("C");
    alarm_set(a, 10);
    alarm_set(b, 30);
    alarm_set(c, 20);
    EXPECT_EQ(ctx->next_pending_alarm_clk, 10u);
    alarm_set(a, 40);
    // The next alarm moved from 10 to 40, so the others must be searched: C at 20 beats B at 30.
    EXPECT_EQ(ctx->next_pending_alarm_clk, 20u);
    EXPECT_EQ(ctx->pending_alarms[ctx->next_pending_alarm_idx].alarm, c);
    // Moving a non-next alarm earlier takes over at once.
    alarm_set(b, 5);
    EXPECT_EQ(ctx->pending_alarms[ctx->next_pending_alarm_idx].alarm, b);
    // Setting an alarm that is already pending changes its entry and adds no second one.
    EXPECT_EQ(ctx->num_pending_alarms, 3u);
    run_until(100);
    EXPECT_EQ(fired.order, (std::vector<std::string>{"B", "C", "A"}));
    // Dispatched at 100: B was due at 5, C at 20 and A at 40, which gives 95, 80 and 60.
    EXPECT_EQ(fired.offsets, (std::vector<CLOCK>{95, 80, 60}));
}

TEST_F(AlarmTest, UnsetKeepsTableCompactAndIndicesRight) {
    alarm_t *a = make("A");
    alarm_t *b = make("B");
    alarm_t *c = make("C");
    alarm_set(a, 300);
    alarm_set(b, 200);
    alarm_set(c, 100); // next, last entry
    alarm_unset(a);    // c moves into entry 0 and stays next
    EXPECT_EQ(ctx->num_pending_alarms, 2u);
    // The last entry fills the gap, so C goes from index 2 to 0. Both its own index and the
    // context's next index must follow, or they would point past the two entries left.
    EXPECT_EQ(c->pending_idx, 0);
    EXPECT_EQ(ctx->next_pending_alarm_idx, 0);
    EXPECT_EQ(ctx->next_pending_alarm_clk, 100u);
    EXPECT_EQ(a->pending_idx, -1);

    alarm_unset(a); // not pending: nothing changes
    EXPECT_EQ(ctx->num_pending_alarms, 2u);

    alarm_unset(c);
    EXPECT_EQ(ctx->next_pending_alarm_clk, 200u);
    alarm_unset(b);
    EXPECT_EQ(ctx->num_pending_alarms, 0u);
    EXPECT_EQ(ctx->next_pending_alarm_clk, CLOCK_MAX);
    EXPECT_EQ(ctx->next_pending_alarm_idx, -1);
}

TEST_F(AlarmTest, TableHolds256AndRefusesThe257th) {
    sched_logcapture_t log;
    std::vector<alarm_t *> alarms;
    for (int i = 0; i < 257; i++) {
        alarms.push_back(make(("A" + std::to_string(i)).c_str()));
    }
    for (int i = 0; i < 256; i++) {
        alarm_set(alarms[i], 1000 + i);
    }
    EXPECT_FALSE(log.contains("Too many alarms"));
    alarm_set(alarms[256], 10);
    EXPECT_TRUE(log.contains("alarm_set(): Too many alarms set!"));
    EXPECT_EQ(alarms[256]->pending_idx, -1);
    EXPECT_EQ(ctx->num_pending_alarms, 256u);
    // The refused alarm was due at 10, earlier than all the others. A next clock of still 1000
    // shows that the refusal left the context untouched.
    EXPECT_EQ(ctx->next_pending_alarm_clk, 1000u);

    // Any freed entry makes room again, and the alarm refused before is now accepted and becomes
    // next.
    alarm_unset(alarms[17]);
    alarm_set(alarms[256], 10);
    EXPECT_EQ(ctx->num_pending_alarms, 256u);
    EXPECT_EQ(ctx->next_pending_alarm_clk, 10u);
}

TEST_F(AlarmTest, TimeWarp) {
    alarm_t *a = make("A");
    alarm_t *b = make("B");
    // With nothing pending, CLOCK_MAX must survive the warp. Shifted by 1000 it would look like a
    // real due clock.
    alarm_context_time_warp(ctx, 1000, -1);
    EXPECT_EQ(ctx->next_pending_alarm_clk, CLOCK_MAX);

    alarm_set(a, 5000);
    alarm_set(b, 7000);
    // The last argument is the direction: 0 leaves the clocks alone, -1 moves them back and 1
    // moves them forward.
    alarm_context_time_warp(ctx, 1000, 0);
    EXPECT_EQ(ctx->next_pending_alarm_clk, 5000u);
    alarm_context_time_warp(ctx, 1000, -1);
    EXPECT_EQ(ctx->pending_alarms[a->pending_idx].clk, 4000u);
    EXPECT_EQ(ctx->pending_alarms[b->pending_idx].clk, 6000u);
    EXPECT_EQ(ctx->next_pending_alarm_clk, 4000u);
    alarm_context_time_warp(ctx, 500, 1);
    EXPECT_EQ(ctx->pending_alarms[b->pending_idx].clk, 6500u);
    EXPECT_EQ(ctx->next_pending_alarm_clk, 4500u);
}

// A periodic alarm that re-arms itself, and one that sets another alarm from
// its callback: both are run by the same dispatch loop.
struct periodic_s {
    alarm_t *self;
    alarm_t *other;
    CLOCK period;
    int runs;
};

void periodic_callback(CLOCK offset, void *data) {
    auto *p = static_cast<periodic_s *>(data);
    p->runs++;
    // The entry is still in the table while its callback runs, so the due clock can be read from
    // it. Counting the period from there, not from the dispatch clock, keeps the spacing exact
    // even when the alarm runs late.
    const CLOCK due = p->self->context->pending_alarms[p->self->pending_idx].clk;
    (void)offset;
    alarm_set(p->self, due + p->period);
    if (p->other != nullptr && p->other->pending_idx < 0) {
        alarm_set(p->other, due + 1);
    }
}

TEST_F(AlarmTest, CallbacksMaySetAlarms) {
    alarm_t *other = make("Other");
    periodic_s p{nullptr, other, 100, 0};
    p.self = alarm_new(ctx, "Periodic", periodic_callback, &p);
    alarm_set(p.self, 100);
    // One dispatch runs the periodic alarm at 100, 200 and so on up to 1000, ten times. "Other"
    // runs at 101 up to 901, nine times, and its entry at 1001 is left over. Its first offset is
    // 1000 - 101 = 899.
    run_until(1000);
    EXPECT_EQ(p.runs, 10);
    EXPECT_EQ(ctx->next_pending_alarm_clk, 1001u); // "Other", set at 1000
    // "Other" fired at 101 and unset itself, then was set again each time.
    EXPECT_EQ(fired.order.size(), 9u);
    EXPECT_EQ(fired.offsets.front(), 899u);
}

TEST_F(AlarmTest, DestroyUnlinksAnywhereInTheList) {
    alarm_t *a = make("A");
    alarm_t *b = make("B");
    alarm_t *c = make("C");
    // Being pending, B has to leave the table as well as the list when it is destroyed.
    alarm_set(b, 10);
    alarm_destroy(b); // middle of the list, pending
    EXPECT_EQ(ctx->num_pending_alarms, 0u);
    EXPECT_EQ(ctx->alarms, c);
    EXPECT_EQ(c->next, a);
    EXPECT_EQ(a->prev, c);
    alarm_destroy(c); // head
    EXPECT_EQ(ctx->alarms, a);
    EXPECT_EQ(a->prev, nullptr);
    alarm_destroy(nullptr);
}

// clock guard

struct guard_call_s {
    std::vector<std::pair<int, CLOCK>> calls;
};

void guard_callback(CLOCK sub, void *data) {
    auto *rec = static_cast<std::pair<guard_call_s *, int> *>(data);
    rec->first->calls.emplace_back(rec->second, sub);
}

TEST(ClkGuardTest, LimitMustExceedMinimum) {
    CLOCK clk = 0;
    // 0x2FFFFC is the highest limit refused here and one more is accepted. clk_guard_init()
    // applies the same rule to a guard the caller owns and answers -1 where clk_guard_new() gives
    // null.
    EXPECT_EQ(clk_guard_new(&clk, 0x2FFFFC), nullptr);
    clk_guard_t *g = clk_guard_new(&clk, 0x2FFFFD);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(clk_guard_get_clk_base(g), 0u);
    clk_guard_destroy(g);
    clk_guard_t local;
    EXPECT_EQ(clk_guard_init(&local, &clk, 0x2FFFFC), -1);
    EXPECT_EQ(clk_guard_init(&local, &clk, 0xFFF00000), 0);
}

TEST(ClkGuardTest, SubtractsWholeFramesAndCallsNewestFirst) {
    struct {
        CLOCK base;
        CLOCK clk_before;
        CLOCK sub;
        CLOCK clk_after;
    } const cases[] = {
        {19656, 0xFFF00000, 0xFFDFB438, 0x00104BC8},
        {19656, 0xFFEFFFFF, 0, 0xFFEFFFFF},
        {0, 0xFFF00000, 0xFFE00001, 0x000FFFFF},
    };
    for (const auto &tc : cases) {
        CLOCK clk = tc.clk_before;
        clk_guard_t *g = clk_guard_new(&clk, 0xFFF00000);
        ASSERT_NE(g, nullptr);
        // The base is the frame length in cycles. With 0 the subtraction is not rounded to frames.
        clk_guard_set_clk_base(g, tc.base);
        guard_call_s log;
        std::pair<guard_call_s *, int> first{&log, 1}, second{&log, 2};
        clk_guard_add_callback(g, guard_callback, &first);
        clk_guard_add_callback(g, guard_callback, &second);
        // At the limit, 0xFFE00001 is to be subtracted, rounded down to whole frames: 218399 *
        // 19656 = 0xFFDFB438. One cycle below the limit nothing happens and no callback runs.
        EXPECT_EQ(clk_guard_prevent_overflow(g), tc.sub);
        EXPECT_EQ(clk, tc.clk_after);
        if (tc.sub != 0) {
            ASSERT_EQ(log.calls.size(), 2u);
            EXPECT_EQ(log.calls[0], std::make_pair(2, tc.sub));
            EXPECT_EQ(log.calls[1], std::make_pair(1, tc.sub));
            // The position within the frame is kept.
            if (tc.base != 0) {
                // Taking off a multiple of the base leaves the remainder alone. Base 0 is kept out
                // because it cannot be a divisor.
                EXPECT_EQ(tc.clk_before % tc.base, clk % tc.base);
            }
        } else {
            EXPECT_TRUE(log.calls.empty());
        }
        clk_guard_destroy(g);
    }
}

// The machine's first guard callback shifts the alarm context back.
void warp_context(CLOCK sub, void *data) {
    alarm_context_time_warp(static_cast<alarm_context_t *>(data), sub, -1);
}

TEST_F(AlarmTest, GuardShiftsPendingAlarmsWithTheClock) {
    CLOCK clk = 0xFFF00000;
    clk_guard_t *g = clk_guard_new(&clk, 0xFFF00000);
    clk_guard_set_clk_base(g, 19656);
    clk_guard_add_callback(g, warp_context, ctx);
    alarm_t *a = make("A");
    alarm_set(a, 0xFFF00010);
    const CLOCK sub = clk_guard_prevent_overflow(g);
    EXPECT_EQ(ctx->next_pending_alarm_clk, 0xFFF00010 - sub);
    // The alarm was 16 cycles ahead of the clock and must still be so afterwards. Without the warp
    // it would lie almost a whole clock range away.
    EXPECT_EQ(ctx->next_pending_alarm_clk - clk, 0x10u);
    clk_guard_destroy(g);
}

} // namespace
