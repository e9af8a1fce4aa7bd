// The VIA core against mock glue: both timers, PB7, flag clearing, IFR/IER,
// the handshake lines, the shift register byte, read-modify-write, snapshots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/viacore.h"
#include "core_testcpu.h"
#include "interrupt.h"
#include "lib.h"

namespace {

// Checks the VIA core in isolation by putting recording callbacks where a drive's glue would be. A
// fixture builds a chip on a test CPU's clock, alarms and interrupt status, and passes register
// accesses to it; the callbacks append what the core reports to vectors and supply the pin levels.
// A test writes registers, runs the clock to a chosen cycle, then compares counters, flags and
// recorded calls. The CA2 and CB2 callbacks reach their record through one shared pointer, which
// the latest fixture takes over. The later tests save, restore and shift the clock of one chip and
// compare it with another cycle by cycle.
struct ViaMock {
    std::vector<int> ca2; // levels handed to set_ca2
    std::vector<int> cb2;
    std::vector<int> line; // values handed to set_int
    std::vector<int> restored;
    std::vector<BYTE> sr;                   // store_sr
    std::vector<BYTE> acr;                  // store_acr
    std::vector<std::pair<BYTE, WORD>> pra; // store_pra value and register
    BYTE pa_in = 0xFF;
    BYTE pb_in = 0xFF;
};

// set_ca2 and set_cb2 carry no context: the mock of the chip being tested.
ViaMock *current = nullptr;

// The core passes its own context to most callbacks, so with two chips alive each of these records
// lands in the right mock, unlike the CA2 and CB2 levels.
ViaMock *mock_of(via_context_t *v) {
    return static_cast<ViaMock *>(v->context);
}

void m_undump(via_context_t *, BYTE) {}
void m_store_pra(via_context_t *v, BYTE b, BYTE, WORD reg) {
    mock_of(v)->pra.push_back({b, reg});
}
void m_store_prb(via_context_t *, BYTE, BYTE, WORD) {}
BYTE m_store_pcr(via_context_t *, BYTE b, WORD) {
    return b;
}
void m_store_acr(via_context_t *v, BYTE b) {
    mock_of(v)->acr.push_back(b);
}
void m_store_sr(via_context_t *v, BYTE b) {
    mock_of(v)->sr.push_back(b);
}
void m_store_t2l(via_context_t *, BYTE) {}
BYTE m_read_pra(via_context_t *v, WORD) {
    return mock_of(v)->pa_in;
}
// Returns bare pin levels; the core itself merges in the output bits and the timer's PB7.
BYTE m_read_prb(via_context_t *v) {
    return mock_of(v)->pb_in;
}
void m_set_int(via_context_t *v, unsigned int, int value) {
    mock_of(v)->line.push_back(value);
}
// Kept apart from m_set_int so that a test can tell an interrupt line restored from a snapshot
// from one raised by a running chip.
void m_restore_int(via_context_t *v, unsigned int, int value) {
    mock_of(v)->restored.push_back(value);
}
void m_set_ca2(int level) {
    current->ca2.push_back(level);
}
void m_set_cb2(int level) {
    current->cb2.push_back(level);
}

// One chip wired to its own CPU and mock. The start clock matters when a snapshot is read, because
// the new chip must stand at the clock at which the old one was saved. The module name and its two
// alternatives decide under which names a snapshot module is written and looked for.
struct TestVia {
    core_testcpu cpu;
    ViaMock mock;
    via_context_t *via = nullptr;

    explicit TestVia(CLOCK start = 200, const char *module = "1541VIA1D0",
                     const char *alt1 = nullptr, const char *alt2 = nullptr)
        : cpu(start) {
        // Must be set before viacore_reset, which reports CA2 and CB2 through this pointer. When a
        // second TestVia is built, levels from the first one land in the second one's mock, so
        // check ca2 and cb2 on the newest fixture.
        current = &mock;
        via = static_cast<via_context_t *>(lib_calloc(1, sizeof(via_context_t)));
        via->myname = lib_stralloc("1541Drive0Via1");
        via->my_module_name = lib_stralloc(module);
        viacore_setup_context(via);
        via->my_module_name_alt1 = alt1 ? lib_stralloc(alt1) : nullptr;
        via->my_module_name_alt2 = alt2 ? lib_stralloc(alt2) : nullptr;
        via->clk_ptr = &cpu.clk;
        via->rmw_flag = &cpu.rmw_flag;
        via->irq_line = IK_IRQ;
        // The same object that current points to, so both routes fill one record.
        via->context = &mock;
        via->undump_pra = m_undump;
        via->undump_prb = m_undump;
        via->undump_pcr = m_undump;
        via->undump_acr = m_undump;
        via->store_pra = m_store_pra;
        via->store_prb = m_store_prb;
        via->store_pcr = m_store_pcr;
        via->store_acr = m_store_acr;
        via->store_sr = m_store_sr;
        via->store_t2l = m_store_t2l;
        via->read_pra = m_read_pra;
        via->read_prb = m_read_prb;
        via->set_int = m_set_int;
        via->restore_int = m_restore_int;
        via->set_ca2 = m_set_ca2;
        via->set_cb2 = m_set_cb2;
        viacore_init(via, cpu.alarms, cpu.int_status, cpu.guard);
        viacore_reset(via);
        // Drops the calls made during init and reset, so that tests see their own effects alone.
        // Assigning to mock keeps its address, so current and via->context stay valid. It also
        // puts both pin inputs back to 0xFF, so a test sets pa_in or pb_in after such a line.
        mock = ViaMock();
    }

    // The body runs before the members are destroyed, so the CPU's alarms and the mock still exist
    // while the core shuts down.
    ~TestVia() { viacore_shutdown(via); }

    // The core gets a full address and reduces it to the register number itself: a store to 0x180F
    // reaches the glue as register 15.
    void store(int reg, BYTE v) { viacore_store(via, static_cast<WORD>(0x1800 + reg), v); }
    BYTE read(int reg) { return viacore_read(via, static_cast<WORD>(0x1800 + reg)); }
    BYTE peek(int reg) { return viacore_peek(via, static_cast<WORD>(0x1800 + reg)); }
    // Built from peeks because a real read of T1CL clears the timer 1 flag, which tests check
    // right after looking at the counter.
    WORD t1() { return static_cast<WORD>(peek(VIA_T1CL) | (peek(VIA_T1CH) << 8)); }
    WORD t2() { return static_cast<WORD>(peek(VIA_T2CL) | (peek(VIA_T2CH) << 8)); }
};

// Timer writes happen at clock 201: write clock W = 200.
constexpr CLOCK W = 200;

// With latch 16 the counter shows 16 at W + 1, 0 at W + 17, 0xFFFF at W + 18 and 16 again at W +
// 19. One period is therefore latch + 2 = 18 cycles.
struct T1Case {
    BYTE acr;
    std::vector<WORD> values; // at W + 1, W + 17, W + 18, W + 19
    int second_interrupt;     // IFR bit 6 again at W + 36
};

TEST(ViaCore, Timer1CountsFromTheLatchAndInterruptsAtFFFF) {
    const std::vector<T1Case> cases = {
        {0x00, {0x0010, 0x0000, 0xFFFF, 0x0010}, 0}, // one-shot
        {0x40, {0x0010, 0x0000, 0xFFFF, 0x0010}, 1}, // free-running
    };
    for (const T1Case &c : cases) {
        SCOPED_TRACE(int(c.acr));
        TestVia t;
        t.cpu.advance_to(W + 1);
        t.store(VIA_ACR, c.acr);
        t.store(VIA_T1CL, 0x10);
        t.store(VIA_T1CH, 0x00);
        std::vector<WORD> seen;
        for (CLOCK clk : {W + 1, W + 17, W + 18, W + 19}) {
            t.cpu.run_to(clk);
            seen.push_back(t.t1());
            if (clk == W + 17) {
                EXPECT_EQ(t.via->ifr & VIA_IM_T1, 0);
            }
            if (clk == W + 18) {
                EXPECT_EQ(t.via->ifr & VIA_IM_T1, VIA_IM_T1);
                // Clears the first interrupt, so that the flag at W + 36 can come from a second
                // underflow alone.
                t.store(VIA_IFR, VIA_IM_T1);
            }
        }
        EXPECT_EQ(seen, c.values);
        // W + 18 plus one period of 18. The one-shot counter has reloaded too, as its value at W +
        // 19 shows, but it sets no second flag.
        t.cpu.run_to(W + 36);
        EXPECT_EQ((t.via->ifr & VIA_IM_T1) ? 1 : 0, c.second_interrupt);
    }
}

TEST(ViaCore, Timer2CountsOnWithoutReloading) {
    TestVia t;
    t.cpu.advance_to(W + 1);
    t.store(VIA_T2CL, 0x05);
    t.store(VIA_T2CH, 0x00);
    EXPECT_EQ(t.t2(), 5);
    t.cpu.run_to(W + 6);
    EXPECT_EQ(t.via->ifr & VIA_IM_T2, 0);
    // Latch 5 plus 2 gives the underflow at W + 7, the same rule as for timer 1; one cycle later
    // the counter goes on to 0xFFFE instead of reloading.
    t.cpu.run_to(W + 7);
    EXPECT_EQ(t.t2(), 0xFFFF);
    EXPECT_EQ(t.via->ifr & VIA_IM_T2, VIA_IM_T2);
    t.cpu.run_to(W + 8);
    EXPECT_EQ(t.t2(), 0xFFFE);
    t.store(VIA_IFR, VIA_IM_T2);
    // The 16-bit counter passes zero again at W + 7 + 65536 = W + 65543, well before this clock,
    // and must not set the flag a second time.
    t.cpu.run_to(W + 70000);
    EXPECT_EQ(t.via->ifr & VIA_IM_T2, 0);
}

struct FlagReadCase {
    int reg;
    int flag;
    bool clears;
};

TEST(ViaCore, LowByteReadsClearTheTimerFlagsHighByteReadsDoNot) {
    const std::vector<FlagReadCase> cases = {
        {VIA_T1CL, VIA_IM_T1, true},
        {VIA_T1CH, VIA_IM_T1, false},
        {VIA_T2CL, VIA_IM_T2, true},
        {VIA_T2CH, VIA_IM_T2, false},
    };
    for (const FlagReadCase &c : cases) {
        SCOPED_TRACE(c.reg);
        TestVia t;
        t.cpu.advance_to(W + 1);
        t.store(VIA_T1CL, 3);
        t.store(VIA_T1CH, 0);
        t.store(VIA_T2CL, 3);
        t.store(VIA_T2CH, 0);
        // Latch 3 underflows at W + 5, so both timers have set their flags by now.
        t.cpu.run_to(W + 20);
        // Without this check a flag that was never set would pass as cleared by the read.
        ASSERT_EQ(t.via->ifr & c.flag, c.flag);
        // Has to be read and not peek, since the side effect on the flag is what is tested.
        t.read(c.reg);
        EXPECT_EQ((t.via->ifr & c.flag) == 0, c.clears);
    }
}

TEST(ViaCore, IfrShowsBit7OnlyForEnabledFlagsAndIerAlwaysReadsBit7) {
    TestVia t;
    EXPECT_EQ(t.read(VIA_IER), 0x80);
    t.cpu.advance_to(W + 1);
    t.store(VIA_T1CL, 3);
    t.store(VIA_T1CH, 0);
    t.cpu.run_to(W + 10);
    EXPECT_EQ(t.read(VIA_IFR), 0x40);
    // The core calls set_int even for a flag that is not enabled, with 0. The mock's vector was
    // emptied by the constructor, so back() relies on that call.
    EXPECT_EQ(t.mock.line.back(), 0);

    // Bit 7 of the written byte chooses between setting and clearing, and the other ones name the
    // enable bits concerned: 0xC0 enables timer 1 and 0x40 disables it.
    t.store(VIA_IER, 0xC0); // set bit 6
    EXPECT_EQ(t.read(VIA_IER), 0xC0);
    EXPECT_EQ(t.read(VIA_IFR), 0xC0);
    // The line value is the chip's irq_line, not a plain 1.
    EXPECT_EQ(t.mock.line.back(), IK_IRQ);

    t.store(VIA_IER, 0x40); // clear bit 6
    EXPECT_EQ(t.read(VIA_IER), 0x80);
    EXPECT_EQ(t.read(VIA_IFR), 0x40);
    EXPECT_EQ(t.mock.line.back(), 0);

    // Enabled again first, so that the line falls because the flag is cleared and not because the
    // interrupt is disabled.
    t.store(VIA_IER, 0xC0);
    t.store(VIA_IFR, 0x7F); // writing ones clears flags
    EXPECT_EQ(t.read(VIA_IFR), 0x00);
    EXPECT_EQ(t.mock.line.back(), 0);
}

TEST(ViaCore, Pb7FollowsTimer1InOneShotAndFreeRunningModes) {
    struct Case {
        BYTE acr;
        std::vector<int> pb7; // at W + 1, W + 17, W + 18, W + 19, W + 35, W + 36, W + 37
    };
    const std::vector<Case> cases = {
        {0x80, {0, 0, 1, 1, 1, 1, 1}}, // one-shot: low while counting, high from the underflow on
        {0xC0, {0, 0, 1, 1, 1, 0, 0}}, // free-running: inverted at every underflow
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.acr));
        TestVia t;
        t.cpu.advance_to(W + 1);
        t.store(VIA_ACR, c.acr);
        t.store(VIA_T1CL, 0x10);
        t.store(VIA_T1CH, 0x00);
        std::vector<int> seen;
        // Latch 16 underflows at W + 18 and, after a further 18 cycles, at W + 36. The
        // free-running output goes high at the first and low at the second, while the one-shot
        // output stays high.
        for (CLOCK clk : {W + 1, W + 17, W + 18, W + 19, W + 35, W + 36, W + 37}) {
            t.cpu.run_to(clk);
            // The mock's pins read 0xFF, so a 0 in bit 7 comes from the timer output and not from
            // the pin.
            seen.push_back((t.peek(VIA_PRB) & 0x80) ? 1 : 0);
        }
        EXPECT_EQ(seen, c.pb7);
    }
}

// The A and B sides of the handshake logic, so one test serves both.
struct Side {
    const char *name;
    // Side A uses the low four PCR bits and side B the high four: handshake output is 0x08 for A
    // and 0x08 << 4 = 0x80 for B.
    int shift;            // PCR bits of this side
    int x1, x2;           // viacore_signal lines
    int ifr1, ifr2;       // IFR bits
    int port;             // PRA or PRB
    bool access_is_write; // the port access that starts a handshake
    // Pointer to the mock's vector for this side, used as t.mock.*s.levels, so that the test body
    // need not know whether it checks CA2 or CB2.
    std::vector<int> ViaMock::*levels;
};

const std::vector<Side> sides = {
    {"A", 0, VIA_SIG_CA1, VIA_SIG_CA2, VIA_IM_CA1, VIA_IM_CA2, VIA_PRA, false, &ViaMock::ca2},
    {"B", 4, VIA_SIG_CB1, VIA_SIG_CB2, VIA_IM_CB1, VIA_IM_CB2, VIA_PRB, true, &ViaMock::cb2},
};

// Uses register PRA and not PRA_NHS for side A, because the access without handshake would not
// pull CA2 low.
void port_access(TestVia &t, const Side &s) {
    if (s.access_is_write) {
        t.store(s.port, 0x00);
    } else {
        t.read(s.port);
    }
}

TEST(ViaCore, HandshakeOutputIsRaisedByTheActiveEdgeOnlyAfterAPortAccess) {
    for (const Side &s : sides) {
        SCOPED_TRACE(s.name);
        TestVia t;
        t.store(VIA_PCR,
                static_cast<BYTE>(0x08 << s.shift)); // handshake output, active edge falling
        // Forgets what the PCR write itself reported, so that the vector starts empty.
        t.mock = ViaMock();
        viacore_signal(t.via, s.x1, VIA_SIG_FALL); // still high: nothing to end
        EXPECT_TRUE((t.mock.*s.levels).empty());
        EXPECT_EQ(t.via->ifr & s.ifr1, s.ifr1);

        // Pulls the second line low, the 0 in the expected levels; the falling edge further down
        // adds the 1.
        port_access(t, s);
        viacore_signal(t.via, s.x1, VIA_SIG_RISE); // the wrong edge does nothing
        viacore_signal(t.via, s.x1, VIA_SIG_FALL);
        EXPECT_EQ(t.mock.*s.levels, (std::vector<int>{0, 1}));
    }
}

TEST(ViaCore, PulseOutputStaysLowUntilThePcrIsWritten) {
    for (const Side &s : sides) {
        SCOPED_TRACE(s.name);
        TestVia t;
        t.store(VIA_PCR, static_cast<BYTE>(0x0A << s.shift)); // pulse output
        t.mock = ViaMock();
        port_access(t, s);
        // This edge would end a handshake, but in pulse mode it adds no level, so the vector still
        // holds the single 0.
        viacore_signal(t.via, s.x1, VIA_SIG_FALL);
        EXPECT_EQ(t.mock.*s.levels, (std::vector<int>{0}));
        // Writing the value already in the PCR is enough to bring the line back to high.
        t.store(VIA_PCR, static_cast<BYTE>(0x0A << s.shift));
        EXPECT_EQ((t.mock.*s.levels).back(), 1);
    }
}

// In input mode, bit 2 of pcr selects the rising edge and bit 1 makes the flag independent of port
// accesses. So 0x06 reacts to a rise and keeps its flag.
struct InputCase {
    BYTE pcr; // for side A; shifted for side B
    int edge;
    bool sets;
    bool kept_by_access; // survives the port access
};

TEST(ViaCore, SecondLineAsInterruptInput) {
    const std::vector<InputCase> cases = {
        {0x00, VIA_SIG_FALL, true, false}, // negative edge, cleared by the port access
        {0x00, VIA_SIG_RISE, false, false},
        {0x04, VIA_SIG_RISE, true, false}, // positive edge
        {0x02, VIA_SIG_FALL, true, true},  // independent: the port access leaves it
        {0x06, VIA_SIG_RISE, true, true},
        {0x08, VIA_SIG_FALL, false, false}, // output mode: the line is ignored
    };
    for (const Side &s : sides) {
        for (const InputCase &c : cases) {
            SCOPED_TRACE(testing::Message()
                         << s.name << " pcr " << int(c.pcr) << " edge " << c.edge);
            TestVia t;
            t.store(VIA_PCR, static_cast<BYTE>(c.pcr << s.shift));
            viacore_signal(t.via, s.x2, c.edge);
            EXPECT_EQ((t.via->ifr & s.ifr2) != 0, c.sets);
            if (c.sets) {
                port_access(t, s);
                EXPECT_EQ((t.via->ifr & s.ifr2) != 0, c.kept_by_access);
            }
        }
    }
}

TEST(ViaCore, PortWritesHandTheGlueTheOutputsAndTheRegister) {
    TestVia t;
    // Bits set as inputs go out as ones: with DDRA 0x0F the glue gets register | 0xF0. The DDRA
    // write itself reports 0x00 | 0xF0 = 0xF0 as register 3, then 0x05 gives 0xF5 and 0x0A gives
    // 0xFA.
    t.store(VIA_DDRA, 0x0F);
    t.store(VIA_PRA, 0x05);
    t.store(VIA_PRA_NHS, 0x0A);
    // Register 15 is passed as 15, so that a glue can leave it out of the handshake.
    EXPECT_EQ(t.mock.pra, (std::vector<std::pair<BYTE, WORD>>{{0xF0, 3}, {0xF5, 1}, {0xFA, 15}}));
    // Port A reads back the glue's pins even for output bits, hence 0xFF although the low half
    // drives 0x0A.
    EXPECT_EQ(t.read(VIA_PRA_NHS), 0xFF);
    t.mock.pb_in = 0xF0;
    t.store(VIA_DDRB, 0x0F);
    t.store(VIA_PRB, 0x03);
    EXPECT_EQ(t.read(VIA_PRB), 0xF3); // inputs from the pins, outputs from the register
}

TEST(ViaCore, ShiftRegisterByteGoesToTheGlueInEveryMode) {
    for (BYTE mode = 0; mode < 8; mode++) {
        SCOPED_TRACE(int(mode));
        TestVia t;
        // The shift mode sits in bits 2 to 4 of the ACR, so mode 7 is 0x1C.
        const BYTE acr = static_cast<BYTE>(mode << 2);
        t.store(VIA_ACR, acr);
        t.store(VIA_SR, static_cast<BYTE>(0x40 + mode));
        EXPECT_EQ(t.mock.acr, (std::vector<BYTE>{acr}));
        EXPECT_EQ(t.mock.sr, (std::vector<BYTE>{static_cast<BYTE>(0x40 + mode)}));
        EXPECT_EQ(t.read(VIA_SR), 0x40 + mode);
        EXPECT_EQ(t.read(VIA_ACR), acr);
        t.cpu.run_to(W + 5000);
        EXPECT_EQ(t.via->ifr & VIA_IM_SR, 0); // shifting is the glue's
    }
}

TEST(ViaCore, ReadModifyWriteWritesTheOldValueFirst) {
    TestVia t;
    t.store(VIA_DDRA, 0xFF);
    t.mock.pa_in = 0x5A;
    // Gives the core the old value 0x5A, which the read-modify-write store below writes out first.
    // With DDRA 0xFF it reaches the glue unaltered.
    t.read(VIA_PRA_NHS);
    // Removes the record left by the DDRA write.
    t.mock.pra.clear();
    t.cpu.rmw_flag = 1;
    t.store(VIA_PRA_NHS, 0x33);
    // The store consumes the flag; if it stayed set, the next plain store would be doubled too.
    EXPECT_EQ(t.cpu.rmw_flag, 0);
    EXPECT_EQ(t.mock.pra, (std::vector<std::pair<BYTE, WORD>>{{0x5A, 15}, {0x33, 15}}));
}

TEST(ViaCore, ResetState) {
    TestVia t;
    t.store(VIA_SR, 0x99);
    t.store(VIA_PCR, 0xCC); // both outputs held low
    t.mock = ViaMock();
    viacore_reset(t.via);
    // Compares the whole vector, so reset must report the high level exactly once per line.
    EXPECT_EQ(t.mock.ca2, std::vector<int>{1});
    EXPECT_EQ(t.mock.cb2, std::vector<int>{1});
    EXPECT_EQ(t.read(VIA_SR), 0x99); // the shift register keeps its value
    EXPECT_EQ(t.read(VIA_PCR), 0x00);
    EXPECT_EQ(t.read(VIA_T1LL), 0xFF);
    EXPECT_EQ(t.read(VIA_IER), 0x80);
}

// ---- snapshot ----

int write_via(core_testsnapshot &file, TestVia &t) {
    snapshot_t *s = file.create();
    if (!s) {
        return -2;
    }
    const int rc = viacore_snapshot_write_module(t.via, s);
    snapshot_close(s);
    return rc;
}

int read_via(core_testsnapshot &file, TestVia &t) {
    snapshot_t *s = file.open();
    if (!s) {
        return -2;
    }
    const int rc = viacore_snapshot_read_module(t.via, s);
    snapshot_close(s);
    return rc;
}

TEST(ViaCore, SnapshotModuleOf22BytesRoundTrips) {
    core_testsnapshot file;
    TestVia a;
    a.cpu.advance_to(W + 1);
    a.store(VIA_DDRA, 0x0F);
    a.store(VIA_PRA, 0x05);
    a.store(VIA_ACR, 0xC0);
    a.store(VIA_PCR, 0xEC); // CA2 held low, CB2 high
    // Enables timers 1 and 2. Timer 1 with latch 0x0234 = 564 has a period of 566 cycles and has
    // underflowed five times by W + 3000; timer 2 with latch 0x1000 = 4096 is due at W + 4098,
    // after the snapshot.
    a.store(VIA_IER, 0xE0);
    a.store(VIA_T1CL, 0x34);
    a.store(VIA_T1CH, 0x02);
    a.store(VIA_T2CL, 0x00);
    a.store(VIA_T2CH, 0x10);
    a.mock.pa_in = 0x77;
    a.read(VIA_PRA);
    a.cpu.run_to(W + 3000);
    ASSERT_EQ(write_via(file, a), 0);

    snapshot_t *s = file.open();
    ASSERT_NE(s, nullptr);
    BYTE major = 0;
    BYTE minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, "1541VIA1D0", &major, &minor);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    // The module's size includes its 22-byte header as well as the 22 data bytes.
    EXPECT_EQ(m->size, 22u + 22u);
    snapshot_module_close(m);
    snapshot_close(s);

    // Starts at the clock at which a was saved, so that both chips can be run to the same clocks
    // afterwards.
    TestVia b(W + 3000);
    // The pins are not part of the chip's state; without equal pins the port A comparison below
    // would fail.
    b.mock.pa_in = a.mock.pa_in;
    ASSERT_EQ(read_via(file, b), 0);
    // Bit 7 is masked off because it is no interrupt source; what remains is the pending and
    // enabled timer 1 flag, 0x40.
    EXPECT_EQ(b.mock.restored, std::vector<int>{a.via->ifr & a.via->ier & 0x7F});
    EXPECT_EQ(b.via->ila, 0x77);
    EXPECT_EQ(b.via->ca2_state, 0);
    EXPECT_EQ(b.via->cb2_state, 1);
    // Runs past timer 2's underflow at W + 4098, so its restored alarm must fire as well. The step
    // of 37 shares no factor with the period of 566, so the samples fall at changing points of
    // timer 1's cycle.
    for (CLOCK clk = W + 3001; clk < W + 20000; clk += 37) {
        a.cpu.run_to(clk);
        b.cpu.run_to(clk);
        ASSERT_EQ(a.t1(), b.t1()) << clk;
        ASSERT_EQ(a.t2(), b.t2()) << clk;
        ASSERT_EQ(a.peek(VIA_PRB) & 0x80, b.peek(VIA_PRB) & 0x80) << clk;
        for (int reg : {VIA_PRA_NHS, VIA_DDRA, VIA_ACR, VIA_PCR, VIA_IFR, VIA_IER}) {
            ASSERT_EQ(a.peek(reg), b.peek(reg)) << "register " << reg << " at " << clk;
        }
    }
}

struct NameCase {
    const char *written;
    const char *alt1;
    const char *alt2;
    int result;
};

TEST(ViaCore, SnapshotIsFoundUnderItsAlternativeNames) {
    const std::vector<NameCase> cases = {
        {"1541VIA1D0", nullptr, nullptr, 0},     {"VIA1D0", "VIA1D0", "VIA1D1541", 0},
        {"VIA1D1541", "VIA1D0", "VIA1D1541", 0}, {"VIA1D1541", nullptr, nullptr, -1},
        {"VIA2D0", "VIA1D0", "VIA1D1541", -1},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.written);
        core_testsnapshot file;
        // The first chip's module name is the name written to the file; the second chip looks for
        // its own name and the alternatives given.
        TestVia a(W, c.written);
        ASSERT_EQ(write_via(file, a), 0);
        TestVia b(W, "1541VIA1D0", c.alt1, c.alt2);
        EXPECT_EQ(read_via(file, b), c.result);
    }
}

TEST(ViaCore, SnapshotOfANewerVersionIsRefused) {
    core_testsnapshot file;
    snapshot_t *s = file.create();
    ASSERT_NE(s, nullptr);
    // An empty module will do, since the version alone must lead to the refusal.
    snapshot_module_t *m = snapshot_module_create(s, "1541VIA1D0", 2, 1);
    ASSERT_NE(m, nullptr);
    snapshot_module_close(m);
    snapshot_close(s);
    TestVia t;
    core_testlog log;
    EXPECT_EQ(read_via(file, t), -1);
    EXPECT_NE(log.text().find("Snapshot module version (2.1) newer than 1.0."), std::string::npos);
}

// A module cut anywhere is refused and leaves the chip as it was.
TEST(ViaCore, CutSnapshotModuleChangesNothing) {
    // Stops at 21, the longest module that is still incomplete.
    for (unsigned int length = 0; length < 22; length++) {
        SCOPED_TRACE(length);
        core_testsnapshot file;
        snapshot_t *s = file.create();
        ASSERT_NE(s, nullptr);
        snapshot_module_t *m = snapshot_module_create(s, "1541VIA1D0", 1, 0);
        ASSERT_NE(m, nullptr);
        const BYTE bytes[22] = {0x55, 0xff, 0xaa, 0xff, 0x34, 0x12, 0x10, 0x00, 0x99, 0x20, 0x00,
                                0xc0, 0x77, 0x40, 0x0e, 0x7f, 0x7f, 0x80, 0x00, 0xc0, 0x11, 0x22};
        ASSERT_EQ(snapshot_module_write_byte_array(m, bytes, length), 0);
        snapshot_module_close(m);
        snapshot_close(s);
        TestVia t;
        // Sets up known register values, so that a partly applied module would show in the peeks
        // below.
        t.store(VIA_DDRA, 0x0f);
        t.store(VIA_PRA, 0x05);
        t.store(VIA_ACR, 0x00);
        t.store(VIA_PCR, 0x00);
        core_testlog log;
        EXPECT_EQ(read_via(file, t), -1);
        EXPECT_NE(log.text().find("cut short"), std::string::npos) << log.text();
        EXPECT_EQ(t.peek(VIA_DDRA), 0x0f);
        EXPECT_EQ(t.peek(VIA_ACR), 0x00);
        EXPECT_EQ(t.peek(VIA_PCR), 0x00);
        EXPECT_EQ(t.peek(VIA_IER), 0x80); // no interrupt enabled
    }
}

TEST(ViaCore, ClockOverflowKeepsTheTimersInStep) {
    TestVia a;
    TestVia b;
    for (TestVia *t : {&a, &b}) {
        t->cpu.advance_to(W + 1);
        t->store(VIA_ACR, 0xC0);
        t->store(VIA_T1CL, 0x21);
        t->store(VIA_T1CH, 0x01);
        t->store(VIA_T2CL, 0xFF);
        t->store(VIA_T2CH, 0xFF);
        // Timer 2 has already underflowed at 200 + 65537 = 65737, so a set flag has to survive the
        // clock shift too.
        t->cpu.run_to(90000);
    }
    const CLOCK sub = 80000;
    // Moves the clock by hand, so the chip's stored clocks and its alarms have to be moved by the
    // same amount before the chip is run again.
    b.cpu.clk -= sub;
    // The chip first, the alarms last: the order of the clock guard's callbacks.
    viacore_clk_overflow_callback(sub, b.via);
    alarm_context_time_warp(b.cpu.alarms, sub, -1);
    for (CLOCK clk = 90001; clk < 200000; clk += 611) {
        a.cpu.run_to(clk);
        // The same moment on b's shifted clock: 90001 for a is 10001 for b.
        b.cpu.run_to(clk - sub);
        ASSERT_EQ(a.t1(), b.t1()) << clk;
        ASSERT_EQ(a.t2(), b.t2()) << clk;
        ASSERT_EQ(a.peek(VIA_PRB) & 0x80, b.peek(VIA_PRB) & 0x80) << clk;
        ASSERT_EQ(a.peek(VIA_IFR), b.peek(VIA_IFR)) << clk;
    }
}

} // namespace
