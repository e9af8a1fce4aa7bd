// The RIOT core against mock glue: the prescaled timer, the flags and the
// interrupt line, PA7 edges, read-modify-write and the snapshot module.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/riotcore.h"
#include "core_testcpu.h"
#include "lib.h"

namespace {

// The callbacks append their arguments here, so a test can compare whole call sequences, with
// order and clock, instead of just the final state. pa_in is the level that port A reads deliver.
struct RiotMock {
    std::vector<std::pair<int, CLOCK>> irq; // set_irq value and clock
    std::vector<int> restored;
    std::vector<BYTE> pa;
    std::vector<BYTE> undump_pa;
    BYTE pa_in = 0xFF;
};

RiotMock *mock_of(riot_context_t *r) {
    return static_cast<RiotMock *>(r->context);
}

void m_undump_pa(riot_context_t *r, BYTE b) {
    mock_of(r)->undump_pa.push_back(b);
}
void m_undump_pb(riot_context_t *, BYTE) {}
void m_store_pa(riot_context_t *r, BYTE b) {
    mock_of(r)->pa.push_back(b);
}
void m_store_pb(riot_context_t *, BYTE) {}
BYTE m_read_pa(riot_context_t *r) {
    return mock_of(r)->pa_in;
}
BYTE m_read_pb(riot_context_t *) {
    return 0xFF;
}
void m_reset(riot_context_t *) {}
void m_set_irq(riot_context_t *r, int value, CLOCK clk) {
    mock_of(r)->irq.push_back({value, clk});
}
void m_restore_irq(riot_context_t *r, int value) {
    mock_of(r)->restored.push_back(value);
}

// Addresses: bit 2 clear the ports; bits 4 and 2 a timer write with bits 1-0
// the prescaler and bit 3 the interrupt; bit 2 alone the edge control.
constexpr WORD TIMER_W_DIV8_IRQ = 0x1D;
// 0x1C is binary 11100: bits 4 and 2 make it a timer write, bit 3 turns the interrupt on and zero
// in bits 1-0 selects a prescaler of 1. 0x16 below is 10110, so its clear bit 3 leaves the
// interrupt off.
constexpr WORD TIMER_W_DIV1_IRQ = 0x1C;
constexpr WORD TIMER_W_DIV64 = 0x16;
constexpr WORD TIMER_R_IRQ = 0x0C;
constexpr WORD TIMER_R = 0x04;
constexpr WORD FLAGS_R = 0x05;

// The chip keeps pointers into cpu and mock, so the fixture must stay at its address while the
// chip lives. A copy would also shut the same chip down twice.
struct TestRiot {
    core_testcpu cpu;
    RiotMock mock;
    riot_context_t *riot = nullptr;

    explicit TestRiot(CLOCK start = 1000, const char *name = "RIOT1D0") : cpu(start) {
        riot = static_cast<riot_context_t *>(lib_calloc(1, sizeof(riot_context_t)));
        riot->myname = lib_stralloc(name);
        riot->clk_ptr = &cpu.clk;
        riot->rmw_flag = &cpu.rmw_flag;
        riot->context = &mock;
        riotcore_setup_context(riot);
        riot->undump_pra = m_undump_pa;
        riot->undump_prb = m_undump_pb;
        riot->store_pra = m_store_pa;
        riot->store_prb = m_store_pb;
        riot->read_pra = m_read_pa;
        riot->read_prb = m_read_pb;
        riot->reset = m_reset;
        riot->set_irq = m_set_irq;
        riot->restore_irq = m_restore_irq;
        riotcore_init(riot, cpu.alarms, cpu.guard, 0);
        riotcore_reset(riot);
        // Drops whatever the reset reported, so a test that expects an empty or exact call list
        // sees just its own actions.
        mock = RiotMock();
    }

    ~TestRiot() { riotcore_shutdown(riot); }

    void store(WORD a, BYTE v) { riotcore_store(riot, a, v); }
    BYTE read(WORD a) { return riotcore_read(riot, a); }
};

constexpr CLOCK C = 1000;

TEST(RiotCore, PrescaledTimerRaisesTheFlagAtZeroAndThenCountsEachCycle) {
    TestRiot t;
    t.store(TIMER_W_DIV8_IRQ, 10);
    // The count reads 9 as soon as 10 is written, so the zero comes after (10 - 1) * 8 = 72 cycles
    // and not 80. Checking at 71 and 72 pins the exact cycle.
    t.cpu.run_to(C + 71);
    EXPECT_TRUE(t.mock.irq.empty());
    t.cpu.run_to(C + 72);
    EXPECT_EQ(t.mock.irq, (std::vector<std::pair<int, CLOCK>>{{1, C + 72}}));
    EXPECT_EQ(t.read(FLAGS_R), 0x80);

    // One chip serves the whole table, which also shows that reads along the way do not disturb
    // the count. Past the zero it drops by one a cycle: 0xF7 at C + 80 is 247, which runs out 247
    // cycles later at C + 327 and then wraps to 0xFF.
    TestRiot r;
    r.store(TIMER_W_DIV8_IRQ, 10);
    const std::vector<std::pair<CLOCK, BYTE>> table = {
        {C, 9},         {C + 7, 9},     {C + 8, 8},      {C + 71, 1},     {C + 72, 0},
        {C + 80, 0xF7}, {C + 81, 0xF6}, {C + 327, 0x00}, {C + 328, 0xFF}, {C + 329, 0xFE},
    };
    for (const auto &[clk, value] : table) {
        r.cpu.run_to(clk);
        EXPECT_EQ(r.read(TIMER_R_IRQ), value) << "at C + " << (clk - C);
    }
}

TEST(RiotCore, ReadingTheTimerAtZeroClearsTheFlagForGood) {
    TestRiot t;
    t.store(TIMER_W_DIV8_IRQ, 10);
    t.cpu.run_to(C + 72);
    EXPECT_EQ(t.read(TIMER_R_IRQ), 0);
    // Seven cycles after the zero the flag is still down, and the call list shows a single raise
    // and a single drop, both at C + 72.
    t.cpu.run_to(C + 79);
    EXPECT_EQ(t.read(FLAGS_R), 0x00);
    EXPECT_EQ(t.mock.irq, (std::vector<std::pair<int, CLOCK>>{{1, C + 72}, {0, C + 72}}));
}

TEST(RiotCore, WritingZeroSetsTheTimerFlagAtOnce) {
    TestRiot t;
    t.store(TIMER_W_DIV1_IRQ, 0);
    EXPECT_EQ(t.mock.irq, (std::vector<std::pair<int, CLOCK>>{{1, C}}));
    EXPECT_EQ(t.read(FLAGS_R), 0x80);

    TestRiot u; // without the interrupt enabled the flag waits for the zero
    u.store(0x14, 0);
    EXPECT_TRUE(u.mock.irq.empty());
    EXPECT_EQ(u.read(FLAGS_R), 0x00);
}

TEST(RiotCore, TimerReadsClearTheFlagAndSwitchTheInterruptByAddressBit3) {
    TestRiot t;
    t.store(TIMER_W_DIV1_IRQ, 5);
    t.cpu.run_to(C + 4);
    EXPECT_EQ(t.read(FLAGS_R), 0x80);
    t.read(TIMER_R); // clears the flag, interrupt off
    EXPECT_EQ(t.read(FLAGS_R), 0x00);
    EXPECT_EQ(t.mock.irq.back(), (std::pair<int, CLOCK>{0, C + 4}));

    t.store(TIMER_W_DIV64, 3); // interrupt off from the write
    // The new write happened at C + 4, so the zero is due (3 - 1) * 64 = 128 cycles after that;
    // this stops one cycle short.
    t.cpu.run_to(C + 4 + 64 * 2 - 1);
    EXPECT_EQ(t.read(FLAGS_R), 0x00);
    t.read(TIMER_R_IRQ); // switched on: the zero still to come raises it
    t.cpu.run_to(C + 4 + 64 * 2);
    EXPECT_EQ(t.mock.irq.back(), (std::pair<int, CLOCK>{1, C + 4 + 64 * 2}));
    EXPECT_EQ(t.read(FLAGS_R), 0x80);
}

struct EdgeCase {
    WORD edgectrl; // the address of the edge-control write
    int edge;      // riotcore_signal type: 0 falling, 1 rising
    BYTE flags;
    bool line;
};

TEST(RiotCore, Pa7EdgeOfTheProgrammedPolaritySetsTheFlag) {
    // Address bit 0 chooses the rising edge and bit 1 lets the flag pull the line. So 0x06 with a
    // falling edge gives 0x40 and an asserted line, while 0x07 with the same edge gives neither.
    const std::vector<EdgeCase> cases = {
        {0x04, 0, 0x40, false}, {0x04, 1, 0x00, false}, {0x05, 1, 0x40, false},
        {0x06, 0, 0x40, true},  {0x07, 1, 0x40, true},  {0x07, 0, 0x00, false},
    };
    for (const EdgeCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "ctrl " << c.edgectrl << " edge " << c.edge);
        TestRiot t;
        t.store(c.edgectrl, 0xFF); // the data is ignored
        riotcore_signal(t.riot, 0, c.edge);
        // The line must be checked before the flags are read, because that read clears the PA7
        // flag and releases the line.
        EXPECT_EQ(t.riot->r_irqline != 0, c.line);
        EXPECT_EQ(t.read(FLAGS_R), c.flags);
        EXPECT_EQ(t.read(FLAGS_R), 0x00); // reading clears the PA7 flag
        EXPECT_EQ(t.riot->r_irqline, 0);
    }
    TestRiot t; // an edge of the other polarity clears a pending flag
    t.store(0x04, 0);
    riotcore_signal(t.riot, 0, 0);
    riotcore_signal(t.riot, 0, 1);
    EXPECT_EQ(t.read(FLAGS_R), 0x00);
}

TEST(RiotCore, ReadModifyWriteWritesTheOldValueOnlyWhenFlagged) {
    TestRiot t;
    t.store(0x01, 0xFF); // DDRA
    t.mock.pa_in = 0x5A;
    // This read leaves 0x5A behind as the old value that a flagged store writes first.
    t.read(0x00);
    t.mock.pa.clear();
    t.store(0x00, 0x11);
    EXPECT_EQ(t.mock.pa, std::vector<BYTE>{0x11});
    t.read(0x00);
    t.mock.pa.clear();
    t.cpu.rmw_flag = 1;
    t.store(0x00, 0x33);
    EXPECT_EQ(t.cpu.rmw_flag, 0);
    EXPECT_EQ(t.mock.pa, (std::vector<BYTE>{0x5A, 0x33}));
}

// ---- snapshot ----

int write_riot(core_testsnapshot &file, TestRiot &t) {
    snapshot_t *s = file.create();
    if (!s) {
        return -2;
    }
    const int rc = riotcore_snapshot_write_module(t.riot, s);
    snapshot_close(s);
    return rc;
}

int read_riot(core_testsnapshot &file, TestRiot &t) {
    snapshot_t *s = file.open();
    if (!s) {
        // -2 separates a file that would not open from the -1 with which the core refuses a
        // module, so a refusal test cannot pass by accident.
        return -2;
    }
    const int rc = riotcore_snapshot_read_module(t.riot, s);
    snapshot_close(s);
    return rc;
}

TEST(RiotCore, SnapshotModuleOf12BytesRoundTrips) {
    core_testsnapshot file;
    TestRiot a;
    a.store(0x01, 0x0F);
    a.store(0x00, 0x05);
    a.store(0x07, 0); // PA7 rising edge, interrupt on
    riotcore_signal(a.riot, 0, 1);
    a.store(0x1F, 200); // prescaler 1024, interrupt on
    // 5000 = 4 * 1024 + 904, so the snapshot is taken in the middle of a prescaler period and a
    // lost phase would show up in the comparison below.
    a.cpu.run_to(C + 5000);
    ASSERT_EQ(write_riot(file, a), 0);

    snapshot_t *s = file.open();
    ASSERT_NE(s, nullptr);
    BYTE major = 9;
    BYTE minor = 9;
    snapshot_module_t *m = snapshot_module_open(s, "RIOT1D0", &major, &minor);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(m->size, 22u + 12u);
    snapshot_module_close(m);
    snapshot_close(s);

    TestRiot b(C + 5000);
    ASSERT_EQ(read_riot(file, b), 0);
    EXPECT_EQ(b.mock.restored, std::vector<int>{1});
    // Bits 7-4 are inputs and come out as ones: 0x05 | 0xF0 = 0xF5.
    EXPECT_EQ(b.mock.undump_pa, std::vector<BYTE>{0xF5});
    // the phase within the 1024-cycle prescaler period survives
    for (CLOCK clk = C + 5001; clk < C + 260000; clk += 331) {
        a.cpu.run_to(clk);
        b.cpu.run_to(clk);
        // The flag is compared ahead of the timer read, since that read clears it.
        ASSERT_EQ(a.riot->r_irqfl, b.riot->r_irqfl) << clk;
        ASSERT_EQ(a.read(TIMER_R_IRQ), b.read(TIMER_R_IRQ)) << clk;
    }
}

TEST(RiotCore, MissingModuleNewerVersionAndBadPrescalerAreRefused) {
    core_testsnapshot file;
    TestRiot a(C, "RIOT2D0");
    ASSERT_EQ(write_riot(file, a), 0);
    {
        TestRiot b;
        core_testlog log;
        EXPECT_EQ(read_riot(file, b), -1);
        EXPECT_NE(log.text().find("Could not find snapshot module RIOT1D0"), std::string::npos);
    }

    struct BadCase {
        BYTE major;
        WORD divider;
        WORD phase;
        const char *message;
    };
    // The first case has a valid prescaler, so the version alone must cause the refusal. In the
    // last the prescaler is valid too, but a phase of 64 would already be a full period.
    const std::vector<BadCase> cases = {
        {1, 8, 0, "Snapshot module version (1.0) newer than 0.0."},
        {0, 0, 0, "Invalid timer prescaler 0"},
        {0, 3, 0, "Invalid timer prescaler 3"},
        {0, 64, 64, "Invalid timer prescaler 64 (phase 64)"},
    };
    for (const BadCase &c : cases) {
        SCOPED_TRACE(c.message);
        core_testsnapshot bad;
        snapshot_t *s = bad.create();
        ASSERT_NE(s, nullptr);
        snapshot_module_t *m = snapshot_module_create(s, "RIOT1D0", c.major, 0);
        const BYTE head[7] = {0, 0, 0, 0, 0, 0, 5};
        // The writes must follow the module layout, 7 + 2 + 2 + 1 = 12 bytes, or the reader would
        // take other bytes for the prescaler and phase.
        snapshot_module_write_byte_array(m, head, 7);
        snapshot_module_write_word(m, c.divider);
        snapshot_module_write_word(m, c.phase);
        snapshot_module_write_byte(m, 1);
        snapshot_module_close(m);
        snapshot_close(s);
        TestRiot b;
        core_testlog log;
        EXPECT_EQ(read_riot(bad, b), -1);
        EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
        EXPECT_NE(b.riot->r_divider, 0);
    }
}

TEST(RiotCore, ClockOverflowKeepsTheTimerValue) {
    TestRiot a;
    TestRiot b;
    for (TestRiot *t : {&a, &b}) {
        t->store(0x1F, 100);
        t->cpu.run_to(C + 50000);
    }
    // 30000 is not a multiple of 1024, so a mistake in the phase would show. It also exceeds the
    // write clock of 1000, so the moment of the write falls below zero on the new time scale.
    const CLOCK sub = 30000;
    b.cpu.clk -= sub;
    // The chip first, the alarms last: the order of the clock guard's callbacks.
    riotcore_clk_overflow_callback(sub, b.riot);
    alarm_context_time_warp(b.cpu.alarms, sub, -1);
    for (CLOCK clk = C + 50001; clk < C + 400000; clk += 777) {
        a.cpu.run_to(clk);
        // The same moment on b's shifted scale. The loop crosses the zero at C + 99 * 1024 = C +
        // 101376, so prescaled and single-cycle counting are both compared.
        b.cpu.run_to(clk - sub);
        ASSERT_EQ(a.read(TIMER_R_IRQ), b.read(TIMER_R_IRQ)) << clk;
        ASSERT_EQ(a.read(FLAGS_R), b.read(FLAGS_R)) << clk;
    }
}

} // namespace

// A peek of every address returns what a read at that clock returns and changes none of
// the chip's state: in the count, at the zero, and counting on from 0xFF after it.
TEST(RiotCore, PeekReturnsWhatAReadReturnsAndChangesNothing) {
    for (CLOCK at : {C + 30, C + 72, C + 100}) {
        for (WORD a = 0; a < 0x20; a++) {
            SCOPED_TRACE(testing::Message() << "C + " << (at - C) << ", address " << a);
            // A new chip for each address, since the closing read may clear flags or change the
            // interrupt setting.
            TestRiot t;
            t.store(TIMER_W_DIV8_IRQ, 10);
            t.cpu.run_to(at);
            const riot_context_t before = *t.riot;
            const size_t lines = t.mock.irq.size();
            const BYTE peeked = riotcore_peek(t.riot, a);
            EXPECT_EQ(t.riot->r_write_clk, before.r_write_clk);
            EXPECT_EQ(t.riot->r_N, before.r_N);
            EXPECT_EQ(t.riot->r_divider, before.r_divider);
            EXPECT_EQ(t.riot->r_irqfl, before.r_irqfl);
            EXPECT_EQ(t.riot->r_irqen, before.r_irqen);
            EXPECT_EQ(t.riot->read_clk, before.read_clk);
            EXPECT_EQ(t.riot->last_read, before.last_read);
            EXPECT_EQ(t.mock.irq.size(), lines);
            // The real read comes last and at the same clock; done earlier, it could change the
            // state that the peek is checked against.
            EXPECT_EQ(peeked, t.read(a));
        }
    }
}
