// The CIA core against mock glue: the interrupt line around ICR reads, mask
// writes, time of day, the serial shift register, PB6, read-modify-write and
// the snapshot module.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ciacore.h"
#include "core/ciatimer.h"
#include "core_testcpu.h"
#include "interrupt.h"
#include "lib.h"

namespace {

enum class Ev { Int, RestoreInt, StorePA, StorePB, StoreSDR, PulsePC, UndumpPA, UndumpPB, Reset };

struct Event {
    Ev kind;
    int value;
    CLOCK clk;
    bool operator==(const Event &o) const {
        return kind == o.kind && value == o.value && clk == o.clk;
    }
};

std::ostream &operator<<(std::ostream &os, const Event &e) {
    return os << "{" << static_cast<int>(e.kind) << ", " << e.value << ", " << e.clk << "}";
}

// What the glue sees of the chip.
struct CiaMock {
    std::vector<Event> events;
    BYTE pa_in = 0xFF;
    BYTE pb_in = 0xFF;
    CLOCK *clk = nullptr;

    std::vector<Event> of(Ev kind) const {
        std::vector<Event> r;
        for (const Event &e : events) {
            if (e.kind == kind) {
                r.push_back(e);
            }
        }
        return r;
    }
};

CiaMock *mock_of(cia_context_t *c) {
    return static_cast<CiaMock *>(c->context);
}

void m_undump_pa(cia_context_t *c, CLOCK clk, BYTE b) {
    mock_of(c)->events.push_back({Ev::UndumpPA, b, clk});
}
void m_undump_pb(cia_context_t *c, CLOCK clk, BYTE b) {
    mock_of(c)->events.push_back({Ev::UndumpPB, b, clk});
}
void m_store_pa(cia_context_t *c, CLOCK clk, BYTE b) {
    mock_of(c)->events.push_back({Ev::StorePA, b, clk});
}
void m_store_pb(cia_context_t *c, CLOCK clk, BYTE b) {
    mock_of(c)->events.push_back({Ev::StorePB, b, clk});
}
void m_store_sdr(cia_context_t *c, BYTE b) {
    mock_of(c)->events.push_back({Ev::StoreSDR, b, *mock_of(c)->clk});
}
BYTE m_read_pa(cia_context_t *c) {
    return mock_of(c)->pa_in;
}
BYTE m_read_pb(cia_context_t *c) {
    return mock_of(c)->pb_in;
}
void m_read_icr(cia_context_t *) {}
void m_read_sdr(cia_context_t *) {}
void m_set_int(cia_context_t *c, int value, CLOCK clk) {
    mock_of(c)->events.push_back({Ev::Int, value, clk});
}
void m_restore_int(cia_context_t *c, int value) {
    mock_of(c)->events.push_back({Ev::RestoreInt, value, 0});
}
void m_reset(cia_context_t *c) {
    mock_of(c)->events.push_back({Ev::Reset, 0, *mock_of(c)->clk});
}
void m_pulse_pc(cia_context_t *c, CLOCK clk) {
    mock_of(c)->events.push_back({Ev::PulsePC, 0, clk});
}

// One CIA on its own test CPU.
struct TestCia {
    core_testcpu own;
    core_testcpu &cpu;
    CiaMock mock;
    cia_context_t *cia = nullptr;

    // On its own test CPU, or with `shared` on another chip's.
    explicit TestCia(int irq_line = IK_IRQ, CLOCK start = 100, const char *name = "CIA1",
                     core_testcpu *shared = nullptr)
        : own(start), cpu(shared ? *shared : own) {
        cia = static_cast<cia_context_t *>(lib_calloc(1, sizeof(cia_context_t)));
        ciacore_setup_context(cia);
        cia->myname = lib_stralloc(name);
        cia->clk_ptr = &cpu.clk;
        cia->rmw_flag = &cpu.rmw_flag;
        cia->irq_line = irq_line;
        cia->todticks = 100000;
        cia->context = &mock;
        mock.clk = &cpu.clk;
        cia->undump_ciapa = m_undump_pa;
        cia->undump_ciapb = m_undump_pb;
        cia->store_ciapa = m_store_pa;
        cia->store_ciapb = m_store_pb;
        cia->store_sdr = m_store_sdr;
        cia->read_ciapa = m_read_pa;
        cia->read_ciapb = m_read_pb;
        cia->read_ciaicr = m_read_icr;
        cia->read_sdr = m_read_sdr;
        cia->cia_set_int_clk = m_set_int;
        cia->cia_restore_int = m_restore_int;
        cia->do_reset_cia = m_reset;
        cia->pulse_ciapc = m_pulse_pc;
        ciacore_init(cia, cpu.alarms, cpu.int_status, cpu.guard);
        ciacore_reset(cia);
        mock.events.clear();
        // Registers are written from the next cycle on, after the reset.
        if (!shared) {
            cpu.advance_to(start + 1);
        }
    }

    ~TestCia() { ciacore_shutdown(cia); }

    void store(int reg, BYTE v) { ciacore_store(cia, static_cast<WORD>(0xDC00 + reg), v); }
    BYTE read(int reg) { return ciacore_read(cia, static_cast<WORD>(0xDC00 + reg)); }
    BYTE peek(int reg) { return ciacore_peek(cia, static_cast<WORD>(0xDC00 + reg)); }

    void timer_a(WORD latch, BYTE cra) {
        store(CIA_TAL, latch & 0xFF);
        store(CIA_TAH, latch >> 8);
        store(CIA_CRA, cra);
    }

    void timer_b(WORD latch, BYTE crb) {
        store(CIA_TBL, latch & 0xFF);
        store(CIA_TBH, latch >> 8);
        store(CIA_CRB, crb);
    }

    void set_tod(BYTE h, BYTE m, BYTE s, BYTE t) {
        store(CIA_TOD_HR, h);
        store(CIA_TOD_MIN, m);
        store(CIA_TOD_SEC, s);
        store(CIA_TOD_TEN, t);
    }

    std::vector<BYTE> tod() {
        return {peek(CIA_TOD_HR), peek(CIA_TOD_MIN), peek(CIA_TOD_SEC), peek(CIA_TOD_TEN)};
    }

    void tick() { cpu.run_to(cia->todclk); }
};

// At clock 101 timer A with latch 3 is started: write clock 100, underflows
// at 105, 109, 113, ...
constexpr CLOCK U0 = 105;

TEST(CiaCore, IcrReadReturnsFlagsClearsThemAndReleasesOneCycleLater) {
    TestCia t;
    t.store(CIA_ICR, 0x81);
    t.timer_a(3, 0x01);
    t.cpu.run_to(U0);
    EXPECT_EQ(t.mock.of(Ev::Int), (std::vector<Event>{{Ev::Int, IK_IRQ, U0 + 1}}));

    t.cpu.advance_to(U0 + 2);
    t.mock.events.clear();
    EXPECT_EQ(t.read(CIA_ICR), 0x81);
    EXPECT_EQ(t.mock.of(Ev::Int), (std::vector<Event>{{Ev::Int, 0, U0 + 3}}));
    t.cpu.advance_to(U0 + 3);
    EXPECT_EQ(t.read(CIA_ICR), 0x00);
}

TEST(CiaCore, UnderflowInTheCycleOfTheIcrReadShowsWithoutBit7) {
    TestCia t;
    t.store(CIA_ICR, 0x81);
    t.timer_a(3, 0x01);
    t.cpu.advance_to(U0); // the underflow's alarm is due but not yet run
    EXPECT_EQ(t.read(CIA_ICR), 0x01);
    EXPECT_EQ(t.mock.of(Ev::Int),
              (std::vector<Event>{{Ev::Int, IK_IRQ, U0 + 1}, {Ev::Int, 0, U0 + 1}}));
}

struct WiringCase {
    int irq_line;
    std::vector<Event> raised;
    BYTE icr;
};

// The chip's own IRQ output ignores a source one cycle after an ICR read; on
// the NMI line the edge still comes.
TEST(CiaCore, UnderflowRightAfterIcrReadOnIrqAndNmiWiring) {
    const std::vector<WiringCase> cases = {
        {IK_IRQ, {}, 0x01},
        {IK_NMI, {{Ev::Int, IK_NMI, U0 + 5}}, 0x81},
    };
    for (const WiringCase &c : cases) {
        SCOPED_TRACE(c.irq_line);
        TestCia t(c.irq_line);
        t.store(CIA_ICR, 0x81);
        t.timer_a(3, 0x01);
        t.cpu.run_to(U0 + 3);
        t.read(CIA_ICR); // at U0 + 3, the cycle before the next underflow
        t.mock.events.clear();
        t.cpu.run_to(U0 + 4);
        EXPECT_EQ(t.mock.of(Ev::Int), c.raised);
        EXPECT_EQ(t.peek(CIA_ICR), c.icr);
    }
}

TEST(CiaCore, TimerBUnderflowRightAfterIcrReadIsLostWithItsToggle) {
    TestCia t(IK_NMI);
    t.store(CIA_ICR, 0x82);
    t.timer_b(3, 0x07); // started, PB7 output in toggle mode
    EXPECT_EQ(t.peek(CIA_PRB) & 0x80, 0x80);
    t.cpu.run_to(U0 + 1);
    EXPECT_EQ(t.peek(CIA_PRB) & 0x80, 0x00);
    t.cpu.advance_to(U0 + 3);
    t.read(CIA_ICR);
    t.cpu.run_to(U0 + 5);
    EXPECT_EQ(t.peek(CIA_ICR), 0x00);
    EXPECT_EQ(t.peek(CIA_PRB) & 0x80, 0x00);
    t.cpu.run_to(U0 + 9); // the next one counts again
    EXPECT_EQ(t.peek(CIA_ICR) & 0x02, 0x02);
    EXPECT_EQ(t.peek(CIA_PRB) & 0x80, 0x80);
}

TEST(CiaCore, EnablingAPendingSourceRaisesOneCycleAfterTheWrite) {
    TestCia t;
    t.timer_a(3, 0x01);
    t.cpu.run_to(U0 + 6);
    EXPECT_TRUE(t.mock.of(Ev::Int).empty());
    EXPECT_EQ(t.peek(CIA_ICR), 0x01); // caught up lazily, no line
    t.store(CIA_ICR, 0x81);
    EXPECT_EQ(t.mock.of(Ev::Int), (std::vector<Event>{{Ev::Int, IK_IRQ, U0 + 7}}));
    t.mock.events.clear();
    t.store(CIA_ICR, 0x01); // clearing the mask bit leaves the line asserted
    EXPECT_TRUE(t.mock.of(Ev::Int).empty());
    EXPECT_EQ(t.peek(CIA_ICR), 0x81);
}

// Glue that fills the operations record is all an instance needs: two chips
// on one CPU keep their own alarms, interrupt sources and registers.
TEST(CiaCore, SeveralInstancesShareOneCpu) {
    core_testcpu cpu(100);
    TestCia one(IK_IRQ, 100, "CIA1", &cpu);
    TestCia two(IK_NMI, 100, "CIA2", &cpu);
    cpu.advance_to(101);
    EXPECT_NE(one.cia->int_num, two.cia->int_num);
    one.store(CIA_ICR, 0x81);
    one.timer_a(3, 0x01);
    two.store(CIA_ICR, 0x81);
    two.timer_a(7, 0x01);
    cpu.run_to(U0 + 4 * 5);
    EXPECT_EQ(one.mock.of(Ev::Int).front(), (Event{Ev::Int, IK_IRQ, U0 + 1}));
    EXPECT_EQ(two.mock.of(Ev::Int).front(), (Event{Ev::Int, IK_NMI, U0 + 4 + 1}));
    EXPECT_NE(one.cia->ta, two.cia->ta);
    EXPECT_EQ(ciat_read_latch(one.cia->ta, cpu.clk), 3);
    EXPECT_EQ(ciat_read_latch(two.cia->ta, cpu.clk), 7);
}

// A drive CIA that the drive type does not have stops all its alarms; the
// next reset brings it back.
TEST(CiaCore, DisableStopsEveryAlarmUntilTheNextReset) {
    TestCia t;
    t.store(CIA_ICR, 0x81);
    t.timer_a(3, 0x01);
    ciacore_disable(t.cia);
    EXPECT_EQ(t.cia->enabled, 0);
    EXPECT_EQ(t.cpu.alarms->num_pending_alarms, 0u);
    t.cpu.run_to(U0 + 100);
    EXPECT_TRUE(t.mock.of(Ev::Int).empty());
    ciacore_reset(t.cia);
    EXPECT_EQ(t.cia->enabled, 1);
    EXPECT_EQ(t.cpu.alarms->num_pending_alarms, 1u); // the time-of-day tick
}

TEST(CiaCore, TimerBCountsTimerAUnderflows) {
    TestCia t;
    t.store(CIA_ICR, 0x82);
    t.timer_b(2, 0x41); // counts timer A underflows
    t.timer_a(3, 0x01);
    // timer B counts latch + 1 pulses: the third timer A underflow (at 112) ends it
    t.cpu.run_to(U0 + 8);
    EXPECT_TRUE(t.mock.of(Ev::Int).empty());
    t.cpu.run_to(U0 + 9);
    ASSERT_EQ(t.mock.of(Ev::Int).size(), 1u);
    EXPECT_EQ(t.peek(CIA_ICR), 0x83);
}

struct HoursCase {
    BYTE written;
    bool alarm;
    BYTE stored;
};

TEST(CiaCore, HoursWritesFlipPmAtTwelveAndDropBits5And6) {
    const std::vector<HoursCase> cases = {
        {0x12, false, 0x92}, {0x92, false, 0x12}, {0x12, true, 0x12},
        {0x71, false, 0x11}, {0xF2, true, 0x92},  {0x05, false, 0x05},
    };
    for (const HoursCase &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "hours " << std::hex << int(c.written) << " alarm " << c.alarm);
        TestCia t;
        t.store(CIA_CRB, c.alarm ? 0x80 : 0x00);
        t.store(CIA_TOD_HR, c.written);
        EXPECT_EQ(c.alarm ? t.cia->todalarm[3] : t.peek(CIA_TOD_HR), c.stored);
    }
}

struct TickCase {
    std::vector<BYTE> written; // hours, minutes, seconds, tenths as written
    std::vector<BYTE> after;   // as read after one tick
};

TEST(CiaCore, TimeOfDayTicksInBcdWithAmPm) {
    const std::vector<TickCase> cases = {
        {{0x01, 0x00, 0x00, 0x05}, {0x01, 0x00, 0x00, 0x06}},
        {{0x01, 0x00, 0x09, 0x09}, {0x01, 0x00, 0x10, 0x00}},
        {{0x01, 0x59, 0x59, 0x09}, {0x02, 0x00, 0x00, 0x00}},
        {{0x09, 0x59, 0x59, 0x09}, {0x10, 0x00, 0x00, 0x00}},
        {{0x11, 0x59, 0x59, 0x09}, {0x92, 0x00, 0x00, 0x00}}, // 11 AM to 12 PM
        {{0x12, 0x59, 0x59, 0x09}, {0x81, 0x00, 0x00, 0x00}}, // 12 PM (written 0x12) to 1 PM
        {{0x91, 0x59, 0x59, 0x09}, {0x12, 0x00, 0x00, 0x00}}, // 11 PM to 12 AM
    };
    for (const TickCase &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.written[0]) << ":" << int(c.written[1])
                                        << ":" << int(c.written[2]) << "." << int(c.written[3]));
        TestCia t;
        t.set_tod(c.written[0], c.written[1], c.written[2], c.written[3]);
        t.tick();
        EXPECT_EQ(t.tod(), c.after);
    }
}

TEST(CiaCore, ResetLeavesTheClockStoppedAtOneOClock) {
    TestCia t;
    EXPECT_EQ(t.tod(), (std::vector<BYTE>{0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(t.cia->todstopped, 1);
    for (int i = 0; i < 3; i++) {
        t.tick();
    }
    EXPECT_EQ(t.tod(), (std::vector<BYTE>{0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(std::vector<BYTE>(t.cia->todalarm, t.cia->todalarm + 4),
              (std::vector<BYTE>{0, 0, 0, 0}));
}

TEST(CiaCore, HoursWriteStopsAndHoursReadLatchesUntilTenths) {
    TestCia t;
    t.set_tod(0x01, 0x00, 0x00, 0x00);
    t.tick();
    EXPECT_EQ(t.peek(CIA_TOD_TEN), 0x01);

    // writing the hours stops the clock until the tenths are written
    t.store(CIA_TOD_HR, 0x02);
    t.tick();
    EXPECT_EQ(t.peek(CIA_TOD_TEN), 0x01);
    t.store(CIA_TOD_TEN, 0x01);
    t.tick();
    EXPECT_EQ(t.peek(CIA_TOD_TEN), 0x02);

    // reading the hours latches all four until the tenths are read; the clock runs on
    EXPECT_EQ(t.read(CIA_TOD_HR), 0x02);
    t.tick();
    t.tick();
    EXPECT_EQ(t.read(CIA_TOD_SEC), 0x00);
    EXPECT_EQ(t.read(CIA_TOD_TEN), 0x02);
    EXPECT_EQ(t.read(CIA_TOD_TEN), 0x04);
}

TEST(CiaCore, TimeOfDayAlarmRaisesTheLineAtTheTick) {
    TestCia t;
    t.store(CIA_CRB, 0x80);
    t.set_tod(0x01, 0x00, 0x00, 0x01);
    t.store(CIA_CRB, 0x00);
    t.set_tod(0x01, 0x00, 0x00, 0x00);
    t.store(CIA_ICR, 0x84);
    EXPECT_TRUE(t.mock.of(Ev::Int).empty());
    const CLOCK tick = t.cia->todclk;
    t.tick();
    EXPECT_EQ(t.mock.of(Ev::Int), (std::vector<Event>{{Ev::Int, IK_IRQ, tick}}));
    EXPECT_EQ(t.read(CIA_ICR), 0x84);
}

TEST(CiaCore, SerialOutputTakesTheByteAtAnUnderflowAndSendsIt14UnderflowsLater) {
    TestCia t;
    t.timer_a(3, 0x41); // started, serial port output
    t.cpu.advance_to(U0 - 2);
    t.store(CIA_SDR, 0xA5);
    t.cpu.run_to(U0 + 4 * 7);
    t.store(CIA_SDR, 0x3C); // written while the first byte is on its way
    t.cpu.run_to(U0 + 4 * 40);

    // taken at U0, sent 14 underflows later; the second follows without a gap
    EXPECT_EQ(t.mock.of(Ev::StoreSDR), (std::vector<Event>{{Ev::StoreSDR, 0xA5, U0 + 4 * 14},
                                                           {Ev::StoreSDR, 0x3C, U0 + 4 * 28}}));
    EXPECT_EQ(t.peek(CIA_ICR) & 0x08, 0x08);

    // a byte arriving on the serial input is ignored in output mode
    ciacore_set_sdr(t.cia, 0x55);
    EXPECT_EQ(t.peek(CIA_SDR), 0x3C);
}

TEST(CiaCore, SerialInputAndFlagRaiseTheirSources) {
    TestCia t;
    t.store(CIA_ICR, 0x98);
    ciacore_set_sdr(t.cia, 0x55);
    EXPECT_EQ(t.peek(CIA_SDR), 0x55);
    ciacore_set_flag(t.cia);
    EXPECT_EQ(t.read(CIA_ICR), 0x98);
    EXPECT_EQ(t.mock.of(Ev::Int).front(), (Event{Ev::Int, IK_IRQ, 101}));
}

struct Pb6Case {
    BYTE cra;
    std::vector<int> pb6; // at clocks U0 - 1, U0, U0 + 1, U0 + 4, U0 + 5
};

TEST(CiaCore, Pb6ToggleAndPulseModes) {
    const std::vector<Pb6Case> cases = {
        {0x07, {1, 0, 0, 1, 1}}, // toggle: 1 after the start, inverted at each underflow
        {0x03, {0, 1, 0, 1, 0}}, // pulse: 1 only in the underflow cycle
    };
    for (const Pb6Case &c : cases) {
        SCOPED_TRACE(int(c.cra));
        TestCia t;
        t.timer_a(3, c.cra);
        std::vector<int> seen;
        for (CLOCK clk : {U0 - 1, U0, U0 + 1, U0 + 4, U0 + 5}) {
            t.cpu.advance_to(clk);
            seen.push_back((t.peek(CIA_PRB) & 0x40) ? 1 : 0);
        }
        EXPECT_EQ(seen, c.pb6);
    }
}

TEST(CiaCore, PortWritesReportChangedOutputsAndPulsePc) {
    TestCia t;
    t.store(CIA_DDRA, 0xFF); // PRA 0 now drives all lines low
    t.store(CIA_PRA, 0x00);  // unchanged output: not reported again
    t.store(CIA_PRB, 0x12);
    t.read(CIA_PRB);
    EXPECT_EQ(t.mock.events,
              (std::vector<Event>{
                  {Ev::StorePA, 0x00, 101}, {Ev::PulsePC, 0, 100}, {Ev::PulsePC, 0, 101}}));
}

TEST(CiaCore, ReadModifyWriteWritesTheOldValueOneCycleEarlier) {
    TestCia t;
    t.store(CIA_DDRA, 0xFF);
    t.mock.pa_in = 0x5A;
    t.cpu.advance_to(200);
    EXPECT_EQ(t.read(CIA_PRA), 0x5A);
    t.mock.events.clear();
    t.cpu.advance_to(202);
    t.cpu.rmw_flag = 1;
    t.store(CIA_PRA, 0x33);
    EXPECT_EQ(t.cpu.rmw_flag, 0);
    EXPECT_EQ(t.mock.events,
              (std::vector<Event>{{Ev::StorePA, 0x5A, 201}, {Ev::StorePA, 0x33, 202}}));
}

TEST(CiaCore, SeveralReadsAtOneClockCountAsSuccessiveCycles) {
    TestCia t;
    t.timer_a(0x100, 0x01);
    t.cpu.advance_to(200);
    const BYTE first = t.read(CIA_TAL);
    const BYTE second = t.read(CIA_TAL);
    EXPECT_EQ(first - second, 1);
}

// ---- snapshot ----

// A CIA in a state that touches every field of the module.
void make_busy(TestCia &t) {
    t.store(CIA_DDRA, 0x3F);
    t.store(CIA_PRA, 0x15);
    t.store(CIA_DDRB, 0x0F);
    t.store(CIA_PRB, 0x0A);
    t.store(CIA_CRB, 0x80);
    t.set_tod(0x04, 0x00, 0x00, 0x00); // alarm 4:00:00.0
    t.store(CIA_CRB, 0x00);
    t.set_tod(0x03, 0x45, 0x12, 0x07);
    t.store(CIA_ICR, 0x83);
    t.timer_a(0x0123, 0x43); // serial output, PB6 pulse
    t.timer_b(0x0050, 0x09); // one-shot
    t.tick();
    t.cpu.run_to(t.cpu.clk + 40);
    t.store(CIA_SDR, 0x5E);
    t.cpu.run_to(t.cpu.clk + 0x0124 * 3 + 17);
    t.store(CIA_SDR, 0x77); // waits while 0x5E is being sent
    t.read(CIA_TOD_HR);     // latched
    t.cpu.run_to(t.cpu.clk + 50);
    ASSERT_NE(t.cia->sr_bits, 0u);
    ASSERT_EQ(t.cia->sdr_valid, 1);
}

TEST(CiaCore, SnapshotModuleIsVersion12With44BytesAndRoundTrips) {
    core_testsnapshot file;
    TestCia a;
    make_busy(a);
    const CLOCK c = a.cpu.clk;

    snapshot_t *s = file.create();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(ciacore_snapshot_write_module(a.cia, s), 0);
    ASSERT_EQ(snapshot_close(s), 0);

    // The module's layout.
    s = file.open();
    ASSERT_NE(s, nullptr);
    BYTE major = 0;
    BYTE minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, "CIA1", &major, &minor);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 2);
    EXPECT_EQ(m->size, 22u + 44u);
    BYTE data[44];
    ASSERT_EQ(snapshot_module_read_byte_array(m, data, 44), 0);
    EXPECT_EQ(data[0], 0x15);
    EXPECT_EQ(data[13], 0x03);
    EXPECT_EQ(data[43], 1); // the line is asserted
    snapshot_module_close(m);
    snapshot_close(s);

    // Restore into a fresh chip standing at the same clock.
    TestCia b(IK_IRQ, c - 1);
    s = file.open();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(ciacore_snapshot_read_module(b.cia, s), 0);
    snapshot_close(s);

    EXPECT_EQ(b.mock.of(Ev::UndumpPA), (std::vector<Event>{{Ev::UndumpPA, 0xD5, c}}));
    EXPECT_EQ(b.mock.of(Ev::UndumpPB), (std::vector<Event>{{Ev::UndumpPB, 0xFA, c}}));
    EXPECT_EQ(b.mock.of(Ev::RestoreInt), (std::vector<Event>{{Ev::RestoreInt, IK_IRQ, 0}}));

    for (ciat_t *ta : {a.cia->ta, a.cia->tb}) {
        ciat_t *tb = ta == a.cia->ta ? b.cia->ta : b.cia->tb;
        EXPECT_EQ(tb->cnt, ta->cnt);
        EXPECT_EQ(tb->latch, ta->latch);
        EXPECT_EQ(tb->state, ta->state);
        EXPECT_EQ(tb->alarmclk, ta->alarmclk);
    }
    EXPECT_EQ(0, std::memcmp(b.cia->c_cia, a.cia->c_cia, 16));
    EXPECT_EQ(0, std::memcmp(b.cia->todalarm, a.cia->todalarm, 4));
    EXPECT_EQ(0, std::memcmp(b.cia->todlatch, a.cia->todlatch, 4));
    EXPECT_EQ(b.cia->todlatched, 1);
    EXPECT_EQ(b.cia->todstopped, a.cia->todstopped);
    EXPECT_EQ(b.cia->todclk, a.cia->todclk);
    EXPECT_EQ(b.cia->irqflags, a.cia->irqflags);
    EXPECT_EQ(b.cia->irq_enabled, 1);
    EXPECT_EQ(b.cia->sr_bits, a.cia->sr_bits);
    EXPECT_EQ(b.cia->shifter, a.cia->shifter);
    EXPECT_EQ(b.cia->sdr_valid, a.cia->sdr_valid);
    EXPECT_EQ(b.cia->tat, a.cia->tat);
    EXPECT_EQ(b.cia->tbt, a.cia->tbt);

    // Both chips go on alike.
    a.mock.events.clear();
    b.mock.events.clear();
    for (CLOCK clk = c + 7; clk < c + 300000; clk += 997) {
        a.cpu.run_to(clk);
        b.cpu.run_to(clk);
        for (int reg = 0; reg < 16; reg++) {
            ASSERT_EQ(a.peek(reg), b.peek(reg)) << "register " << reg << " at " << clk;
        }
    }
    EXPECT_EQ(a.mock.events, b.mock.events);
}

// A module written with the given version and data bytes.
void write_module(core_testsnapshot &file, BYTE major, BYTE minor, const std::vector<BYTE> &data) {
    snapshot_t *s = file.create();
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, "CIA1", major, minor);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(
        snapshot_module_write_byte_array(m, data.data(), static_cast<unsigned int>(data.size())),
        0);
    ASSERT_EQ(snapshot_module_close(m), 0);
    ASSERT_EQ(snapshot_close(s), 0);
}

int read_module(core_testsnapshot &file, TestCia &t) {
    snapshot_t *s = file.open();
    if (s == nullptr) {
        return -2;
    }
    const int rc = ciacore_snapshot_read_module(t.cia, s);
    snapshot_close(s);
    return rc;
}

struct BadModuleCase {
    BYTE major;
    BYTE minor;
    int offset; // byte to change, -1 for none
    BYTE value;
    const char *message;
};

TEST(CiaCore, SnapshotReaderRefusesNewerVersionsAndFieldsOutOfRange) {
    const std::vector<BadModuleCase> cases = {
        {2, 0, -1, 0, "Snapshot module version (2.0) newer than 1.2."},
        {0, 9, -1, 0, "Snapshot module version (0.9) newer than 1.2."},
        {1, 2, 11, 0x7F, "Invalid time-of-day hours 0x7f"},
        {1, 2, 26, 0x41, "Invalid time-of-day alarm hours 0x41"},
        {1, 2, 32, 0x20, "Invalid latched time-of-day hours 0x20"},
        {1, 2, 38, 0xE0, "invalid timer state 0xe000"},
        {1, 2, 40, 0x40, "invalid timer state 0x4000"},
    };
    for (const BadModuleCase &c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<BYTE> data(44, 0);
        data[11] = 0x01;
        if (c.offset >= 0) {
            data[static_cast<size_t>(c.offset)] = c.value;
        }
        core_testsnapshot file;
        write_module(file, c.major, c.minor, data);
        TestCia t;
        core_testlog log;
        EXPECT_EQ(read_module(file, t), -1);
        EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    }
}

TEST(CiaCore, SnapshotReaderToleratesOlderShorterModules) {
    // version 1.0: no state words, no shift state, no line byte
    std::vector<BYTE> data(37, 0);
    data[4] = 0x10;  // timer A counter 0x0010
    data[11] = 0x01; // 1:00:00.0
    data[13] = 0x01; // mask: timer A
    data[14] = 0x01; // CRA: started
    data[16] = 0x10; // latch
    core_testsnapshot file;
    write_module(file, 1, 0, data);
    TestCia t;
    ASSERT_EQ(read_module(file, t), 0);
    EXPECT_EQ(t.cia->irq_enabled, 0);
    // the started timer runs on from its control byte
    EXPECT_EQ(ciat_alarm_clk(t.cia->ta), t.cpu.clk + 0x10);

    core_testsnapshot missing;
    write_module(missing, 1, 2, {});
    TestCia u(IK_IRQ, 100, "CIA2");
    EXPECT_EQ(read_module(missing, u), -1);
}

TEST(CiaCore, ClockOverflowKeepsTimersAndTimeOfDayInStep) {
    TestCia a;
    TestCia b;
    for (TestCia *t : {&a, &b}) {
        t->store(CIA_ICR, 0x81);
        t->timer_a(0x1000, 0x01);
        t->set_tod(0x01, 0x00, 0x00, 0x00);
        t->cpu.run_to(50000);
    }
    const CLOCK sub = 40000;
    b.cpu.clk -= sub;
    // The chip first, the alarms last: the order of the clock guard's callbacks.
    ciacore_clk_overflow_callback(sub, b.cia);
    alarm_context_time_warp(b.cpu.alarms, sub, -1);
    for (CLOCK clk = 50001; clk < 400000; clk += 1237) {
        a.cpu.run_to(clk);
        b.cpu.run_to(clk - sub);
        ASSERT_EQ(a.peek(CIA_TAL), b.peek(CIA_TAL)) << clk;
        ASSERT_EQ(a.peek(CIA_TAH), b.peek(CIA_TAH)) << clk;
        ASSERT_EQ(a.tod(), b.tod()) << clk;
    }
}

} // namespace
