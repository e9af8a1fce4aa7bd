// Interrupt status: IRQ level counting, NMI edges, requests and traps, dating
// inside stolen cycles, clock warps and the snapshot fields.
#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

#include "interrupt.h"
#include "maincpu.h"
#include "sched_logcapture.h"
#include "snapshot.h"

namespace {

// The tests set and release interrupt lines on a status record at made-up clocks and then read the
// record's counts, masks and dates directly. The fixture registers two sources and gives the
// record a pointer to `opinfo`, through which a test can choose an instruction that checks
// interrupts later. Stolen cycles are recorded per instruction, and an interrupt dated inside a
// recorded steal is moved by a fixup that looks those records up, so the steal must come before
// the assertion. The snapshot tests write a record to a file and read it back in two layouts,
// followed by the restore calls that each source would make.
struct InterruptTest : ::testing::Test {
    interrupt_cpu_status_t *cs = nullptr;
    unsigned int opinfo = 0;
    unsigned int src_a = 0, src_b = 0;
    void SetUp() override {
        cs = interrupt_cpu_status_new();
        interrupt_cpu_status_init(cs, &opinfo);
        src_a = interrupt_cpu_status_int_new(cs, "CIA1");
        src_b = interrupt_cpu_status_int_new(cs, "VICII");
    }
    void TearDown() override { interrupt_cpu_status_destroy(cs); }
    // Registration returns an unsigned number while the setters take a signed one.
    int a() const { return static_cast<int>(src_a); }
    int b() const { return static_cast<int>(src_b); }
};

TEST_F(InterruptTest, SourcesAreNumberedInRegistrationOrder) {
    EXPECT_EQ(src_a, 0u);
    EXPECT_EQ(src_b, 1u);
    EXPECT_EQ(cs->num_ints, 2u);
    EXPECT_STREQ(cs->int_name[0], "CIA1");
    EXPECT_STREQ(cs->int_name[1], "VICII");
    EXPECT_EQ(cs->global_pending_int, static_cast<unsigned int>(IK_NONE));
}

TEST_F(InterruptTest, IrqIsLevelCountedAndRedatedByEachAssertion) {
    interrupt_set_irq(cs, a(), 1, 100);
    interrupt_set_irq(cs, b(), 1, 105);
    // The count is of sources holding the line, not of calls, and the date is that of the newest
    // assertion.
    EXPECT_EQ(cs->nirq, 2);
    EXPECT_EQ(cs->irq_clk, 105u);
    EXPECT_EQ(interrupt_get_irq(cs, a()), IK_IRQ);
    interrupt_set_irq(cs, a(), 1, 110); // already held: no change
    EXPECT_EQ(cs->irq_clk, 105u);
    EXPECT_EQ(cs->nirq, 2);

    interrupt_set_irq(cs, a(), 0, 120);
    // VICII still holds the line, so the pending bit goes only with the last release.
    EXPECT_TRUE(cs->global_pending_int & IK_IRQ);
    interrupt_set_irq(cs, b(), 0, 121);
    EXPECT_FALSE(cs->global_pending_int & IK_IRQ);
    EXPECT_EQ(cs->nirq, 0);
}

TEST_F(InterruptTest, NmiIsAnEdgeThatStaysUntilTaken) {
    interrupt_set_nmi(cs, a(), 1, 100);
    interrupt_set_nmi(cs, b(), 1, 105);
    EXPECT_EQ(cs->nnmi, 2);
    // The second source joins a line that is already low. That makes no new edge, so the date
    // stays at 100.
    EXPECT_EQ(cs->nmi_clk, 100u);
    interrupt_set_nmi(cs, a(), 0, 110);
    interrupt_set_nmi(cs, b(), 0, 111);
    EXPECT_EQ(cs->nnmi, 0);
    // No source holds the line any more, yet the edge has not been taken. Only the acknowledgement
    // clears it.
    EXPECT_TRUE(cs->global_pending_int & IK_NMI);

    // Asserting again while the untaken edge is pending: counted, not re-dated.
    interrupt_set_nmi(cs, a(), 1, 200);
    EXPECT_EQ(cs->nnmi, 1);
    EXPECT_EQ(cs->nmi_clk, 100u);
    interrupt_set_nmi(cs, a(), 0, 201);

    interrupt_ack_nmi(cs);
    EXPECT_FALSE(cs->global_pending_int & IK_NMI);
    interrupt_set_nmi(cs, b(), 1, 300); // a new edge
    EXPECT_TRUE(cs->global_pending_int & IK_NMI);
    EXPECT_EQ(cs->nmi_clk, 300u);
}

TEST_F(InterruptTest, NmiReleasedBeforeItsLineFellMakesNoEdge) {
    // The edge exists only if the line is still held after the cycle in which it falls: a release
    // at 299 or 300 cancels it, one at 301 comes too late.
    struct {
        CLOCK release;
        bool edge;
    } cases[] = {{299, false}, {300, false}, {301, true}};
    for (const auto &c : cases) {
        // Drops an edge that an earlier case left pending, since it would hide the result of this
        // one.
        interrupt_ack_nmi(cs);
        interrupt_set_nmi(cs, a(), 1, 300); // the line falls at 300
        interrupt_set_nmi(cs, a(), 0, c.release);
        EXPECT_EQ((cs->global_pending_int & IK_NMI) != 0, c.edge) << c.release;
    }
    // While another source still holds the line, the edge stays.
    interrupt_ack_nmi(cs);
    interrupt_set_nmi(cs, a(), 1, 300);
    interrupt_set_nmi(cs, b(), 1, 300);
    interrupt_set_nmi(cs, a(), 0, 300);
    EXPECT_TRUE(cs->global_pending_int & IK_NMI);
}

TEST_F(InterruptTest, WrongCountsAndUnknownSources) {
    sched_logcapture_t log;
    // Releasing an unasserted line: nothing, no message.
    interrupt_set_irq(cs, a(), 0, 10);
    interrupt_set_nmi(cs, a(), 0, 10);
    EXPECT_EQ(log.text(), "");

    // An asserted line whose count was lost: message, bit kept.
    interrupt_set_irq(cs, a(), 1, 10);
    interrupt_set_nmi(cs, a(), 1, 10);
    // Clearing the counts by hand makes them disagree with the per-source bits, which the next two
    // releases then run into.
    cs->nirq = 0;
    cs->nnmi = 0;
    interrupt_set_irq(cs, a(), 0, 11);
    interrupt_set_nmi(cs, a(), 0, 11);
    EXPECT_TRUE(log.contains("interrupt_set_irq(): wrong nirq!"));
    EXPECT_TRUE(log.contains("interrupt_set_nmi(): wrong nnmi!"));
    EXPECT_EQ(cs->pending_int[a()], static_cast<unsigned int>(IK_IRQ | IK_NMI));
    // The count must not be taken below zero when the mismatch is found.
    EXPECT_EQ(cs->nirq, 0);

    // Source numbers outside the table and an absent record are ignored.
    const unsigned int mask = cs->global_pending_int;
    // Sources 0 and 1 are registered, so 2 is the first number outside the table.
    interrupt_set_irq(cs, 2, 1, 20);
    interrupt_set_irq(cs, -1, 1, 20);
    interrupt_set_nmi(cs, 99, 1, 20);
    interrupt_set_irq(nullptr, 0, 1, 20);
    interrupt_set_nmi(nullptr, 0, 1, 20);
    interrupt_trigger_reset(nullptr, 20);
    EXPECT_EQ(cs->global_pending_int, mask);
}

// The hooks take no argument, so they count in a global that a test has to zero before use.
int hook_runs = 0;
void count_hook(void) {
    hook_runs++;
}

TEST_F(InterruptTest, ResetKeepsSourcesAndDropsHooks) {
    interrupt_set_irq(cs, a(), 1, 50);
    interrupt_set_nmi(cs, b(), 1, 60);
    interrupt_monitor_trap_on(cs);
    interrupt_set_nmi_trap_func(cs, count_hook);
    interrupt_set_reset_trap_func(cs, count_hook);
    // Values other than zero are planted here so that the checks after the reset can tell cleared
    // fields from fields that were never touched.
    cs->num_dma_per_opcode = 3;
    cs->last_stolen_cycles_clk = 77;
    interrupt_cpu_status_reset(cs);
    EXPECT_EQ(cs->num_ints, 2u);
    EXPECT_STREQ(cs->int_name[1], "VICII");
    // The pointer given at init must outlive the reset, because the steal and fixup code goes on
    // reading the instruction's flags through it.
    EXPECT_EQ(cs->last_opcode_info_ptr, &opinfo);
    EXPECT_EQ(cs->pending_int[0], 0u);
    EXPECT_EQ(cs->pending_int[1], 0u);
    EXPECT_EQ(cs->nirq, 0);
    EXPECT_EQ(cs->global_pending_int, 0u);
    EXPECT_EQ(cs->num_dma_per_opcode, 0u);
    EXPECT_EQ(cs->last_stolen_cycles_clk, 0u);
    EXPECT_EQ(cs->nmi_trap_func, nullptr);
    EXPECT_EQ(cs->reset_trap_func, nullptr);
    // A source registered after the reset continues the numbering.
    EXPECT_EQ(interrupt_cpu_status_int_new(cs, "REU"), 2u);
}

TEST_F(InterruptTest, RequestsAndAcknowledgements) {
    hook_runs = 0;
    interrupt_set_reset_trap_func(cs, count_hook);
    interrupt_set_nmi_trap_func(cs, count_hook);
    interrupt_trigger_reset(cs, 0);
    EXPECT_TRUE(cs->global_pending_int & IK_RESET);
    interrupt_ack_reset(cs);
    EXPECT_FALSE(cs->global_pending_int & IK_RESET);
    // No NMI was ever asserted here. Acknowledging is enough to run the hook, which is why the
    // total comes to two.
    interrupt_ack_nmi(cs);
    EXPECT_EQ(hook_runs, 2);

    interrupt_trigger_dma(cs, 0);
    interrupt_monitor_trap_on(cs);
    // DMA and monitor requests are separate bits of one mask, so each can be withdrawn without the
    // other.
    EXPECT_EQ(cs->global_pending_int, static_cast<unsigned int>(IK_DMA | IK_MONITOR));
    interrupt_ack_dma(cs);
    interrupt_monitor_trap_off(cs);
    EXPECT_EQ(cs->global_pending_int, 0u);
}

struct trap_log_s {
    // Stays 0 until a handler has run; each handler stores its own number.
    int which = 0;
    WORD addr = 0;
};

void trap_one(WORD addr, void *data) {
    static_cast<trap_log_s *>(data)->which = 1;
    static_cast<trap_log_s *>(data)->addr = addr;
}

void trap_two(WORD addr, void *data) {
    static_cast<trap_log_s *>(data)->which = 2;
    static_cast<trap_log_s *>(data)->addr = addr;
}

TEST(InterruptMainCpuTest, LaterTrapReplacesEarlier) {
    interrupt_cpu_status_t *saved = maincpu_int_status;
    interrupt_cpu_status_t *cs = interrupt_cpu_status_new();
    // The trigger call takes no record and works on the main CPU's global one. The test puts its
    // own there and must put the old one back before destroying it, or the global would point to
    // freed memory.
    maincpu_int_status = cs;
    trap_log_s first, second;
    interrupt_maincpu_trigger_trap(trap_one, &first);
    // There is room for one trap. The second request replaces both the function and its data, so
    // the first log stays at 0.
    interrupt_maincpu_trigger_trap(trap_two, &second);
    EXPECT_TRUE(cs->global_pending_int & IK_TRAP);
    interrupt_do_trap(cs, 0xE5CD);
    EXPECT_FALSE(cs->global_pending_int & IK_TRAP);
    EXPECT_EQ(first.which, 0);
    EXPECT_EQ(second.which, 2);
    EXPECT_EQ(second.addr, 0xE5CD);
    maincpu_int_status = saved;
    interrupt_cpu_status_destroy(cs);
}

TEST_F(InterruptTest, TimeWarpClampsAtZero) {
    cs->irq_clk = 5000;
    cs->nmi_clk = 800;
    cs->last_stolen_cycles_clk = 1000;
    interrupt_cpu_status_time_warp(cs, 1000, 0);
    EXPECT_EQ(cs->irq_clk, 5000u);
    // 800 - 1000 would wrap around to a huge unsigned clock, so an older date is held at 0. The
    // forward warp below then starts from there and gives 10.
    interrupt_cpu_status_time_warp(cs, 1000, -1);
    EXPECT_EQ(cs->irq_clk, 4000u);
    EXPECT_EQ(cs->nmi_clk, 0u);
    EXPECT_EQ(cs->last_stolen_cycles_clk, 0u);
    interrupt_cpu_status_time_warp(cs, 10, 1);
    EXPECT_EQ(cs->irq_clk, 4010u);
    EXPECT_EQ(cs->nmi_clk, 10u);
    EXPECT_EQ(cs->last_stolen_cycles_clk, 10u);
}

// Cycle stealing: cases on a fresh record, the CPU clock at 1000 when the
// steal is made.
TEST_F(InterruptTest, StealMovesInterruptClocks) {
    struct {
        const char *what;
        CLOCK irq_clk;
        CLOCK start_clk;
        CLOCK sub;
        int num;
        unsigned int opinfo;
        CLOCK irq_after;
    } const cases[] = {
        // The first stolen cycle (995) lies before irq_clk: it counts from the end.
        {"line raised during the steal", 997, 995, 0, 3, 0, 998},
        // irq_clk before the first stolen cycle: moved later by the steal.
        {"line raised before", 990, 995, 2, 3, 0, 993},
        // First record of the instruction, starting one cycle before the clock
        // and irq_clk not before start_clk: one cycle less.
        {"last cycle of the instruction", 998, 998, 1, 3, 0, 1000},
        {"last cycle, delayed check", 997, 997, 1, 3, 0x100, 999},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.what);
        // The steal has to be the first record of its instruction, which the last two cases depend
        // on.
        interrupt_cpu_status_reset(cs);
        opinfo = tc.opinfo;
        CLOCK clk = 1000;
        cs->irq_clk = tc.irq_clk;
        cs->nmi_clk = tc.irq_clk;
        dma_steal_cycles(cs, &clk, tc.start_clk, tc.num, tc.sub);
        EXPECT_EQ(clk, 1003u);
        // In order: 995 + 3 = 998, the end of the steal; 990 + 3 = 993; and with one cycle taken
        // off, 998 + 3 - 1 = 1000 and 997 + 3 - 1 = 999.
        EXPECT_EQ(cs->irq_clk, tc.irq_after);
        EXPECT_EQ(cs->nmi_clk, tc.irq_after);
        // The first stolen cycle is `start_clk` + `sub`, so this is the clock just after the last
        // stolen one.
        EXPECT_EQ(cs->last_stolen_cycles_clk, tc.start_clk + tc.sub + 3);
        EXPECT_EQ(cs->num_dma_per_opcode, 1u);
        // The cycles the instruction still had to run when the steal began, counted from the clock
        // before the steal: 1000 - 995 = 5 in the first case.
        EXPECT_EQ(cs->num_cycles_left[0], 1000 - (tc.start_clk + tc.sub));
    }
}

TEST_F(InterruptTest, ConsecutiveStealsAddUpAndZeroIsNothing) {
    CLOCK clk = 1000;
    // A steal of no cycles must not use up a record or move the clock.
    dma_steal_cycles(cs, &clk, 990, 0, 0);
    EXPECT_EQ(clk, 1000u);
    EXPECT_EQ(cs->num_dma_per_opcode, 0u);

    dma_steal_cycles(cs, &clk, 998, 3, 0);
    EXPECT_EQ(cs->num_last_stolen_cycles, 3);
    EXPECT_EQ(cs->last_stolen_cycles_clk, 1001u);
    dma_steal_cycles(cs, &clk, 1001, 2, 0); // starts where the last ended
    EXPECT_EQ(cs->num_last_stolen_cycles, 5);
    dma_steal_cycles(cs, &clk, 1010, 1, 0);
    // The last steal ended at 1003 and this one starts at 1010, so the running length begins anew
    // at 1.
    EXPECT_EQ(cs->num_last_stolen_cycles, 1);
    // Adjoining steals share the running length, but each still gets a record of its own.
    EXPECT_EQ(cs->num_dma_per_opcode, 3u);
    EXPECT_EQ(clk, 1006u);
}

TEST_F(InterruptTest, StealRecordsAreNeverOverrun) {
    CLOCK clk = 0;
    for (unsigned int i = 0; i < INTERRUPT_MAX_DMA_PER_OPCODE + 10; i++) {
        dma_steal_cycles(cs, &clk, clk, 1, 0);
    }
    EXPECT_EQ(cs->num_dma_per_opcode, INTERRUPT_MAX_DMA_PER_OPCODE);
    // With the table full, the last record is overwritten by each further steal. It therefore
    // describes the newest one, which began one cycle before the present clock.
    EXPECT_EQ(cs->dma_start_clk[INTERRUPT_MAX_DMA_PER_OPCODE - 1], clk - 1);
}

// A run of one-cycle steals leaves the record as many single steals leave it: the
// interrupt clocks before, inside and after the run, a run that continues the last
// steal or not, and runs that reach and pass the last steal record.
TEST_F(InterruptTest, StealRunIsManySingleSteals) {
    struct steal_run_case_s {
        CLOCK irq_clk, nmi_clk, last_stolen;
        unsigned int records_before, num;
        unsigned int opinfo;
    };
    constexpr unsigned int max = INTERRUPT_MAX_DMA_PER_OPCODE;
    const steal_run_case_s cases[] = {
        {900, 2000, 0, 0, 40, 0},          {1000, 1001, 1000, 0, 40, 0},
        {1020, 999, 1000, 2, 40, 0},       {1039, 1040, 7, 1, 1, 0x100},
        {1041, 5000, 1000, 0, 300, 0x100}, {0, 0, 1000, max - 5, 3, 0},
        {1, 1200, 0, max - 5, 100, 0},     {950, 1050, 1000, max, 20, 0},
    };
    for (const steal_run_case_s &tc : cases) {
        // `one` receives the steals singly and `run` receives them in one call. Both start from
        // identical fields, so any difference comes from the call.
        interrupt_cpu_status_t *one = interrupt_cpu_status_new();
        interrupt_cpu_status_init(one, &opinfo);
        interrupt_cpu_status_t *run = interrupt_cpu_status_new();
        interrupt_cpu_status_init(run, &opinfo);
        opinfo = tc.opinfo;
        for (interrupt_cpu_status_t *r : {one, run}) {
            r->irq_clk = tc.irq_clk;
            r->nmi_clk = tc.nmi_clk;
            r->last_stolen_cycles_clk = tc.last_stolen;
            // Cases whose last steal ended at 1000 continue it: 5 + 40 = 45 for a run of 40. In
            // the others the length starts over and ends as the length of the run.
            r->num_last_stolen_cycles = 5;
            r->num_dma_per_opcode = tc.records_before;
        }
        CLOCK clk = 1000;
        for (unsigned int i = 0; i < tc.num; i++) {
            dma_steal_cycles(one, &clk, clk, 1, 0);
        }
        // The run is given its start by value and moves no clock; `clk` was advanced by the single
        // steals alone.
        dma_steal_cycle_run(run, 1000, tc.num);
        EXPECT_EQ(clk, 1000 + tc.num);
        EXPECT_EQ(run->irq_clk, one->irq_clk) << tc.irq_clk;
        EXPECT_EQ(run->nmi_clk, one->nmi_clk) << tc.nmi_clk;
        EXPECT_EQ(run->last_stolen_cycles_clk, one->last_stolen_cycles_clk);
        EXPECT_EQ(run->num_last_stolen_cycles, one->num_last_stolen_cycles);
        ASSERT_EQ(run->num_dma_per_opcode, one->num_dma_per_opcode) << tc.records_before;
        // Records below `records_before` were only claimed by the count and never filled, so they
        // are skipped. If the table was already full, the last record is the one rewritten and is
        // compared alone.
        for (unsigned int k = tc.records_before < max ? tc.records_before : max - 1;
             k < one->num_dma_per_opcode; k++) {
            EXPECT_EQ(run->num_cycles_left[k], one->num_cycles_left[k]) << k;
            EXPECT_EQ(run->dma_start_clk[k], one->dma_start_clk[k]) << k;
        }
        // An assertion dated inside the run is fixed up to the same clock.
        interrupt_set_irq(one, interrupt_cpu_status_int_new(one, "X"), 1, 1000 + tc.num / 2);
        interrupt_set_irq(run, interrupt_cpu_status_int_new(run, "X"), 1, 1000 + tc.num / 2);
        EXPECT_EQ(run->irq_clk, one->irq_clk);
        interrupt_cpu_status_destroy(one);
        interrupt_cpu_status_destroy(run);
    }
    opinfo = 0;
}

// An assertion dated inside a steal that has already been added to the clock.
TEST_F(InterruptTest, AssertionInsideAStealIsFixedUp) {
    struct {
        const char *what;
        unsigned int opinfo;
        unsigned int cycles_left; // instruction cycles after the steal's start
        // Written as if the steal began at 1000. It really begins `cycles_left` earlier, so the
        // check subtracts that.
        CLOCK expect;
    } const cases[] = {
        {"no instruction cycles left", 0, 0, 1003},
        {"one cycle left", 0, 1, 1001},
        {"one cycle left, delayed check", 0x100, 1, 1003},
        {"two cycles left, delayed check", 0x100, 2, 1000},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.what);
        interrupt_cpu_status_reset(cs);
        opinfo = tc.opinfo;
        CLOCK clk = 1000;
        dma_steal_cycles(cs, &clk, 1000 - tc.cycles_left, 3, 0);
        interrupt_set_irq(cs, a(), 1, 1000 - tc.cycles_left + 1);
        // An instruction needs one cycle left to notice the interrupt, or two with the delayed
        // check. With enough left, the date is the end of the steal minus that need minus 1;
        // otherwise it is the end itself. With two left and a delayed check the steal runs from
        // 998 to 1001, and 1001 - 2 - 1 = 998. With one left and the same check, the date is the
        // end, 1002.
        EXPECT_EQ(cs->irq_clk, tc.expect - tc.cycles_left);
        interrupt_set_irq(cs, a(), 0, clk);
    }
}

TEST_F(InterruptTest, FixupPicksTheStealRecordOfTheAssertion) {
    // The records are filled by hand, oldest first. `opinfo` is 0, so the need is one cycle, and
    // the answer is 120 - 1 - 1 = 118 whenever the chosen record leaves enough.
    cs->num_dma_per_opcode = 2;
    cs->dma_start_clk[0] = 100;
    cs->num_cycles_left[0] = 5;
    cs->dma_start_clk[1] = 110;
    cs->num_cycles_left[1] = 2;
    cs->last_stolen_cycles_clk = 120;
    CLOCK out = 0;
    // Newest record: its cycles left (2) meet need 1.
    interrupt_fixup_int_clk(cs, 115, &out);
    EXPECT_EQ(out, 118u);
    // Between the records, close to the second: 2 + (110 - 108 - 1) = 3.
    interrupt_fixup_int_clk(cs, 108, &out);
    EXPECT_EQ(out, 118u);
    // Before every record: the first record's count.
    interrupt_fixup_int_clk(cs, 50, &out);
    EXPECT_EQ(out, 118u);
    cs->num_cycles_left[0] = 0;
    interrupt_fixup_int_clk(cs, 50, &out);
    // No cycle was left before the steal, so the interrupt counts only from its end.
    EXPECT_EQ(out, 120u);
}

// snapshot fields

struct SnapshotFile {
    char path[64];
    SnapshotFile() {
        // The process number keeps test programs that run side by side from sharing a file.
        std::snprintf(path, sizeof(path), "interrupt_test_%d.zsn", static_cast<int>(getpid()));
    }
    // Runs on every way out of the test, including the early return of a failed ASSERT, so no file
    // is left behind.
    ~SnapshotFile() { std::remove(path); }
};

TEST_F(InterruptTest, SnapshotRoundTripRestoresCounts) {
    SnapshotFile file;
    interrupt_set_irq(cs, a(), 1, 100);
    interrupt_set_nmi(cs, b(), 1, 200);
    cs->num_last_stolen_cycles = 3;
    cs->last_stolen_cycles_clk = 90;
    snapshot_t *s = snapshot_create(file.path, 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, "MAINCPU", 1, 1);
    ASSERT_EQ(interrupt_write_snapshot(cs, m), 0);
    ASSERT_EQ(interrupt_write_new_snapshot(cs, m), 0);
    // The two writers together put seven four-byte values into the module.
    EXPECT_EQ(m->size, 22u + 7 * 4);
    snapshot_module_close(m);
    // This module gets only the first group of values. The missing second group is what later
    // tells the reader that it has the older layout.
    m = snapshot_module_create(s, "OLDCPU", 1, 0);
    ASSERT_EQ(interrupt_write_snapshot(cs, m), 0);
    snapshot_module_close(m);
    snapshot_close(s);

    interrupt_cpu_status_t *rs = interrupt_cpu_status_new();
    interrupt_cpu_status_init(rs, &opinfo);
    // The restore calls name a source by its number, so the sources must be registered in the same
    // order as in the saved record.
    interrupt_cpu_status_int_new(rs, "CIA1");
    interrupt_cpu_status_int_new(rs, "VICII");
    BYTE major, minor;
    s = snapshot_open(file.path, &major, &minor, "C64");
    ASSERT_NE(s, nullptr);

    // The current layout: counts read back, restore calls only set the bits.
    m = snapshot_module_open(s, "MAINCPU", &major, &minor);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(interrupt_read_snapshot(rs, m), 0);
    EXPECT_EQ(interrupt_read_new_snapshot(rs, m), 0);
    snapshot_module_close(m);
    EXPECT_EQ(rs->needs_global_restore, 0);
    interrupt_restore_irq(rs, 0, 1);
    interrupt_restore_nmi(rs, 1, 1);
    EXPECT_EQ(rs->irq_clk, 100u);
    EXPECT_EQ(rs->nmi_clk, 200u);
    // The count was already 1 when it was read. Had the restore call counted the source again, it
    // would be 2.
    EXPECT_EQ(rs->nirq, 1);
    EXPECT_EQ(rs->nnmi, 1);
    EXPECT_EQ(rs->global_pending_int, static_cast<unsigned int>(IK_IRQ | IK_NMI));
    EXPECT_EQ(rs->last_stolen_cycles_clk, 90u);

    // The older layout: the restore calls rebuild counts and mask.
    m = snapshot_module_open(s, "OLDCPU", &major, &minor);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(interrupt_read_snapshot(rs, m), 0);
    // Missing counts are not an error: the call succeeds and sets the flag that makes the restore
    // calls do the counting.
    EXPECT_EQ(interrupt_read_new_snapshot(rs, m), 0);
    EXPECT_EQ(rs->needs_global_restore, 1);
    // The record still held the mask of the first read. It has to start from zero, or bits of the
    // earlier state would survive.
    EXPECT_EQ(rs->global_pending_int, 0u);
    interrupt_restore_irq(rs, 0, 1);
    interrupt_restore_irq(rs, 1, 1);
    interrupt_restore_nmi(rs, 1, 1);
    EXPECT_EQ(rs->nirq, 2);
    EXPECT_EQ(rs->nnmi, 1);
    EXPECT_EQ(rs->global_pending_int, static_cast<unsigned int>(IK_IRQ | IK_NMI));
    // The restore calls take no clock, so the date remains the one read from the file.
    EXPECT_EQ(rs->irq_clk, 100u);
    interrupt_restore_irq(rs, 0, 0);
    interrupt_restore_irq(rs, 1, 0);
    // Restoring a source as inactive takes it off the count, and the IRQ bit goes with the last of
    // them.
    EXPECT_EQ(rs->global_pending_int, static_cast<unsigned int>(IK_NMI));

    snapshot_module_close(m);
    snapshot_close(s);
    interrupt_cpu_status_destroy(rs);
}

TEST_F(InterruptTest, RestoreNmiClearsEdgeDatedAtCurrentClock) {
    // Set by hand to put the restore call on the path that rebuilds counts and mask.
    cs->needs_global_restore = 1;
    const CLOCK saved = maincpu_clk;
    // The restore call compares the NMI's date with this global clock, which other tests share, so
    // it is put back at the end.
    maincpu_clk = 500;
    cs->nmi_clk = 500;
    interrupt_restore_nmi(cs, a(), 1);
    EXPECT_TRUE(cs->global_pending_int & IK_NMI);
    interrupt_restore_nmi(cs, a(), 0);
    // Dated 500 at clock 500, the edge goes when the line is restored as released. Dated 400, as
    // below, it is older than the present cycle and stays pending.
    EXPECT_FALSE(cs->global_pending_int & IK_NMI);
    cs->nmi_clk = 400;
    interrupt_restore_nmi(cs, a(), 1);
    interrupt_restore_nmi(cs, a(), 0);
    EXPECT_TRUE(cs->global_pending_int & IK_NMI);
    maincpu_clk = saved;
}

TEST_F(InterruptTest, TruncatedModuleFailsOnTheFirstMissingValue) {
    SnapshotFile file;
    snapshot_t *s = snapshot_create(file.path, 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, "MAINCPU", 1, 1);
    // Two values are written where the reader expects more, so it fails at the third.
    snapshot_module_write_dword(m, 0x1234);
    snapshot_module_write_dword(m, 0x5678);
    snapshot_module_close(m);
    snapshot_close(s);

    BYTE major, minor;
    s = snapshot_open(file.path, &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    m = snapshot_module_open(s, "MAINCPU", &major, &minor);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(interrupt_read_snapshot(cs, m), -1);
    // Values read before the failure stay in the record, so a failed read leaves it partly
    // changed.
    EXPECT_EQ(cs->irq_clk, 0x1234u);
    EXPECT_EQ(cs->nmi_clk, 0x5678u);
    EXPECT_EQ(cs->needs_global_restore, 0);
    snapshot_module_close(m);
    snapshot_close(s);
}

} // namespace
