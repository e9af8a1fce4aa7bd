// The TPI core against mock glue: interrupt and priority modes of the
// active-interrupt register, latches, mask, CA/CB handshakes and snapshots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/tpicore.h"
#include "core_testcpu.h"
#include "lib.h"

namespace {

// The chip's outputs are logged as sequences, so a handshake that goes low and high again within
// one access is still visible. ca and cb hold levels, while line holds the values given to
// set_int.
struct TpiMock {
    std::vector<int> line; // set_int values
    std::vector<int> restored;
    std::vector<int> ca;
    std::vector<int> cb;
    std::vector<BYTE> pa;
    std::vector<BYTE> pc;
    BYTE pa_in = 0xFF;
};

// set_int and restore_int carry no context: the mock of the chip being tested.
TpiMock *current = nullptr;

TpiMock *mock_of(tpi_context_t *t) {
    return static_cast<TpiMock *>(t->context);
}

void m_store_pa(tpi_context_t *t, BYTE b) {
    mock_of(t)->pa.push_back(b);
}
void m_store_pb(tpi_context_t *, BYTE) {}
void m_store_pc(tpi_context_t *t, BYTE b) {
    mock_of(t)->pc.push_back(b);
}
BYTE m_read_pa(tpi_context_t *t) {
    return mock_of(t)->pa_in;
}
BYTE m_read_pb(tpi_context_t *) {
    return 0xFF;
}
BYTE m_read_pc(tpi_context_t *) {
    return 0x3C;
}
void m_undump(tpi_context_t *, BYTE) {}
void m_reset(tpi_context_t *) {}
void m_set_ca(tpi_context_t *t, int level) {
    mock_of(t)->ca.push_back(level);
}
void m_set_cb(tpi_context_t *t, int level) {
    mock_of(t)->cb.push_back(level);
}
// The call lands in the fixture built last, so a test with two chips must be done with line
// changes of the first before it builds the second.
void m_set_int(unsigned int, int value) {
    current->line.push_back(value);
}
void m_restore_int(unsigned int, int value) {
    current->restored.push_back(value);
}

constexpr int IRQ = 2;

struct TestTpi {
    CLOCK clk = 500;
    int rmw_flag = 0;
    TpiMock mock;
    tpi_context_t *tpi = nullptr;

    TestTpi() {
        current = &mock;
        tpi = static_cast<tpi_context_t *>(lib_calloc(1, sizeof(tpi_context_t)));
        tpi->myname = lib_stralloc("TPI");
        tpi->clk_ptr = &clk;
        tpi->rmw_flag = &rmw_flag;
        tpi->context = &mock;
        tpicore_setup_context(tpi);
        tpi->log = LOG_DEFAULT;
        tpi->irq_line = IRQ;
        tpi->store_pa = m_store_pa;
        tpi->store_pb = m_store_pb;
        tpi->store_pc = m_store_pc;
        tpi->read_pa = m_read_pa;
        tpi->read_pb = m_read_pb;
        tpi->read_pc = m_read_pc;
        tpi->undump_pa = m_undump;
        tpi->undump_pb = m_undump;
        tpi->undump_pc = m_undump;
        tpi->reset = m_reset;
        tpi->set_ca = m_set_ca;
        tpi->set_cb = m_set_cb;
        tpi->set_int = m_set_int;
        tpi->restore_int = m_restore_int;
        tpicore_reset(tpi);
        mock = TpiMock();
    }

    ~TestTpi() { tpicore_shutdown(tpi); }

    void store(int reg, BYTE v) { tpicore_store(tpi, static_cast<WORD>(0xDF00 + reg), v); }
    BYTE read(int reg) { return tpicore_read(tpi, static_cast<WORD>(0xDF00 + reg)); }
    void pulse(int input) // assert and release an interrupt input
    {
        tpicore_set_int(tpi, input, 1);
        tpicore_set_int(tpi, input, 0);
    }
};

TEST(TpiCore, InterruptModeLatchesActivatesAndAcknowledges) {
    TestTpi t;
    t.store(TPI_CREG, 0x01); // interrupt mode
    t.store(TPI_DDPC, 0x1F); // mask: all inputs
    tpicore_set_int(t.tpi, 0, 1);
    EXPECT_EQ(t.tpi->c_tpi[TPI_PC] & 0x1F, 0x01);
    EXPECT_EQ(t.tpi->c_tpi[TPI_AIR], 0x01);
    EXPECT_EQ(t.mock.line, std::vector<int>{IRQ});
    // Bit 5 reflects the asserted interrupt line: once the AIR read acknowledges the input, the
    // same read of port C gives 0xC0, with bit 5 and the latch gone.
    EXPECT_EQ(t.read(TPI_PC), 0xC0 | 0x20 | 0x01);

    EXPECT_EQ(t.read(TPI_AIR), 0x01);
    EXPECT_EQ(t.tpi->c_tpi[TPI_PC] & 0x1F, 0x00);
    EXPECT_EQ(t.tpi->irq_stack, 0x00);
    EXPECT_EQ(t.mock.line.back(), 0);
    EXPECT_EQ(t.read(TPI_PC), 0xC0);

    // an input held asserted latches once
    tpicore_set_int(t.tpi, 1, 1);
    t.read(TPI_AIR);
    // The level was 1 already, so there is no new edge and the latch cleared by the AIR read stays
    // clear.
    tpicore_set_int(t.tpi, 1, 1);
    EXPECT_EQ(t.tpi->c_tpi[TPI_PC] & 0x1F, 0x00);
}

TEST(TpiCore, PriorityModeLetsAHigherInputOvertakeAndRestoresTheLowerOne) {
    TestTpi t;
    t.store(TPI_CREG, 0x03); // interrupt and priority mode
    t.store(TPI_DDPC, 0x1F);
    tpicore_set_int(t.tpi, 1, 1);
    EXPECT_EQ(t.tpi->c_tpi[TPI_AIR], 0x02);
    t.pulse(3); // I3 latches on assertion (CR bit 2 clear)
    EXPECT_EQ(t.tpi->c_tpi[TPI_AIR], 0x08);
    EXPECT_EQ(t.read(TPI_AIR), 0x08);
    EXPECT_EQ(t.mock.line.back(), 0);
    // The write, not the read before it, ends the service of I3: it brings the waiting I1 back
    // into AIR and raises the line again.
    t.store(TPI_AIR, 0x00);
    EXPECT_EQ(t.tpi->c_tpi[TPI_AIR], 0x02);
    EXPECT_EQ(t.mock.line.back(), IRQ);

    // a lower input does not overtake a latched higher one
    TestTpi u;
    u.store(TPI_CREG, 0x03);
    u.store(TPI_DDPC, 0x1F);
    u.pulse(4);
    u.pulse(2);
    EXPECT_EQ(u.tpi->c_tpi[TPI_AIR], 0x10);
    // 0x10 | 0x04: I2 waits on the stack next to the active I4.
    EXPECT_EQ(u.tpi->irq_stack, 0x14);
}

TEST(TpiCore, WithoutPriorityStackedInputsBecomeActiveTogether) {
    TestTpi t;
    t.store(TPI_CREG, 0x01);
    t.store(TPI_DDPC, 0x1F);
    t.pulse(0);
    t.pulse(1);
    t.pulse(2);
    EXPECT_EQ(t.tpi->c_tpi[TPI_AIR], 0x01);
    EXPECT_EQ(t.tpi->irq_stack, 0x07);
    EXPECT_EQ(t.read(TPI_AIR), 0x01);
    // Reading AIR took bit 0 out of the stack, 0x07 - 0x01 = 0x06, and moved both remaining inputs
    // into AIR in one go, which empties the stack and raises the line again.
    EXPECT_EQ(t.tpi->c_tpi[TPI_AIR], 0x06);
    EXPECT_EQ(t.tpi->irq_stack, 0x00);
    EXPECT_EQ(t.mock.line.back(), IRQ);
    EXPECT_EQ(t.read(TPI_AIR), 0x06);
    EXPECT_EQ(t.mock.line.back(), 0);
}

TEST(TpiCore, PortCWritesClearLatchesAndUnmaskingRaisesLatchedInputs) {
    TestTpi t;
    t.store(TPI_CREG, 0x01);
    t.store(TPI_DDPC, 0x00); // all masked: inputs only latch
    t.pulse(0);
    t.pulse(2);
    EXPECT_EQ(t.tpi->c_tpi[TPI_PC] & 0x1F, 0x05);
    EXPECT_TRUE(t.mock.line.empty());
    // Zero bits clear latches and one bits leave them: 0x05 & 0xFE = 0x04, so I0 goes and I2
    // stays.
    t.store(TPI_PC, 0xFE);
    EXPECT_EQ(t.tpi->c_tpi[TPI_PC] & 0x1F, 0x04);

    // Unmasking I2 is enough to raise it, with no new edge, because its latch is still set.
    t.store(TPI_DDPC, 0x04);
    EXPECT_EQ(t.tpi->c_tpi[TPI_AIR], 0x04);
    EXPECT_EQ(t.mock.line, std::vector<int>{IRQ});
    EXPECT_TRUE(t.mock.pc.empty()); // interrupt mode: nothing goes to port C's pins
}

TEST(TpiCore, EdgeSelectOfI3AndI4) {
    struct Case {
        BYTE cr;
        int input;
        bool on_assert;
    };
    // CR bit 2 selects the edge for I3 and bit 3 the edge for I4; a clear bit latches on
    // assertion, a set bit on release. So 0x05 = 0x01 | 0x04 delays I3 to its release.
    const std::vector<Case> cases = {
        {0x01, 3, true}, {0x05, 3, false}, {0x01, 4, true}, {0x09, 4, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "cr " << int(c.cr) << " I" << c.input);
        TestTpi t;
        t.store(TPI_CREG, c.cr);
        t.store(TPI_DDPC, 0x1F);
        tpicore_set_int(t.tpi, c.input, 1);
        EXPECT_EQ((t.tpi->c_tpi[TPI_PC] >> c.input) & 1, c.on_assert ? 1 : 0);
        tpicore_set_int(t.tpi, c.input, 0);
        EXPECT_EQ((t.tpi->c_tpi[TPI_PC] >> c.input) & 1, 1);
    }
    TestTpi t; // inputs above 4 are ignored
    t.store(TPI_CREG, 0x01);
    tpicore_set_int(t.tpi, 5, 1);
    tpicore_set_int(t.tpi, -1, 1);
    EXPECT_EQ(t.tpi->c_tpi[TPI_PC], 0);
}

TEST(TpiCore, CaPulseModeGivesLowThenHighInOneRead) {
    TestTpi t;
    t.store(TPI_CREG, 0x10); // CA pulse mode (bits 5-4 = 01)
    // The control write itself can report a CA level, as the pulse case of the CB test shows for
    // CB, so the list is emptied before the read.
    t.mock.ca.clear();
    t.read(TPI_PA);
    EXPECT_EQ(t.mock.ca, (std::vector<int>{0, 1}));
    EXPECT_EQ(t.tpi->ca_state, 1);
}

TEST(TpiCore, CaHandshakeStaysLowUntilTheActiveEdgeOfI3) {
    TestTpi t;
    t.store(TPI_CREG, 0x01); // interrupt mode, CA handshake (bits 5-4 = 00)
    t.read(TPI_PA);
    EXPECT_EQ(t.mock.ca, std::vector<int>{0});
    tpicore_set_int(t.tpi, 2, 1); // another input does not end it
    EXPECT_EQ(t.tpi->ca_state, 0);
    // With CR bit 2 clear, assertion is the active edge of I3, which lets CA go high again.
    tpicore_set_int(t.tpi, 3, 1);
    EXPECT_EQ(t.mock.ca, (std::vector<int>{0, 1}));
}

TEST(TpiCore, CbFollowsPortBWritesAndManualModes) {
    struct Case {
        BYTE cr;
        std::vector<int> cb; // after the CR write and a PB write
    };
    // Bits 7-6 of CR choose the mode. In the two manual modes the single entry comes from the CR
    // write, and the PB write adds none.
    const std::vector<Case> cases = {
        {0x00, {0}},       // handshake: low after the write
        {0x40, {1, 0, 1}}, // pulse: the CR write raises it, the PB write pulses
        {0x80, {0}},       // manual low
        {0xC0, {1}},       // manual high
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.cr));
        TestTpi t;
        t.store(TPI_CREG, c.cr);
        t.store(TPI_PB, 0x55);
        EXPECT_EQ(t.mock.cb, c.cb);
    }
}

TEST(TpiCore, PortsOutsideInterruptMode) {
    TestTpi t;
    t.store(TPI_DDPA, 0xF0);
    t.store(TPI_PA, 0x30);
    // Input bits are driven as ones: the direction write gives 0x00 | 0x0F = 0x0F and the data
    // write 0x30 | 0x0F = 0x3F. Changing the direction register alone therefore already updates
    // the pins.
    EXPECT_EQ(t.mock.pa, (std::vector<BYTE>{0x0F, 0x3F}));
    t.store(TPI_DDPC, 0xFF);
    t.store(TPI_PC, 0x12);
    EXPECT_EQ(t.mock.pc, (std::vector<BYTE>{0x00, 0x12}));
    EXPECT_EQ(t.read(TPI_PC), 0x3C); // the pins
    EXPECT_EQ(t.read(TPI_DDPA), 0xF0);
}

TEST(TpiCore, ReadModifyWriteWritesTheOldValueFirst) {
    TestTpi t;
    t.store(TPI_DDPA, 0xFF);
    t.mock.pa_in = 0x5A;
    t.store(TPI_CREG, 0x30); // CA manual high: PA reads leave it alone
    t.read(TPI_PA);
    t.mock.pa.clear();
    // The flag marks the next store as the end of a read-modify-write: the core first writes back
    // 0x5A from the last read, then the new value. It also clears the flag, so a later plain store
    // writes once.
    t.rmw_flag = 1;
    t.store(TPI_PA, 0x33);
    EXPECT_EQ(t.rmw_flag, 0);
    EXPECT_EQ(t.mock.pa, (std::vector<BYTE>{0x5A, 0x33}));
}

TEST(TpiCore, SnapshotRoundTripsAndRefusesOtherVersions) {
    core_testsnapshot file;
    TestTpi a;
    a.store(TPI_CREG, 0x73); // interrupt and priority mode, CA high, CB pulse
    a.store(TPI_DDPC, 0x1F);
    a.pulse(1);
    // Two pending inputs in priority mode leave one active and one waiting, so the snapshot has to
    // carry the stack as well as the registers.
    a.pulse(3);
    snapshot_t *s = file.create();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(tpicore_snapshot_write_module(a.tpi, s), 0);
    snapshot_close(s);

    TestTpi b;
    s = file.open();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(tpicore_snapshot_read_module(b.tpi, s), 0);
    snapshot_close(s);
    EXPECT_EQ(0, std::memcmp(a.tpi->c_tpi, b.tpi->c_tpi, 8));
    EXPECT_EQ(b.tpi->irq_stack, a.tpi->irq_stack);
    EXPECT_EQ(b.tpi->ca_state, a.tpi->ca_state);
    EXPECT_EQ(b.tpi->cb_state, a.tpi->cb_state);
    // The load releases the line first and then asserts it; both calls reach b's mock because b
    // was built last.
    EXPECT_EQ(b.mock.restored, (std::vector<int>{0, IRQ}));

    core_testsnapshot newer;
    s = newer.create();
    ASSERT_NE(s, nullptr);
    // The module holds no data, so the version check alone has to refuse it.
    snapshot_module_close(snapshot_module_create(s, "TPI", 2, 0));
    snapshot_close(s);
    TestTpi c;
    core_testlog log;
    s = newer.open();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(tpicore_snapshot_read_module(c.tpi, s), -1);
    snapshot_close(s);
    EXPECT_NE(log.text().find("Snapshot module version (2.0) newer than 1.0."), std::string::npos);
}

} // namespace

// A peek of every register returns what a read returns, without lowering CA or popping
// the active interrupt: in interrupt mode with a latched input, and in CA pulse mode.
TEST(TpiCore, PeekReturnsWhatAReadReturnsAndChangesNothing) {
    for (BYTE creg : {BYTE{0x01}, BYTE{0x10}}) {
        for (int reg = 0; reg < 8; reg++) {
            SCOPED_TRACE(testing::Message() << "CR " << int(creg) << ", register " << reg);
            TestTpi t;
            t.store(TPI_CREG, creg);
            t.store(TPI_DDPC, 0x1F);
            // In interrupt mode I0 becomes active, so a real AIR read would pop it; with CR 0x10 a
            // real PA read would pulse CA. These are the side effects a peek must avoid.
            tpicore_set_int(t.tpi, 0, 1);
            // The writes and the interrupt above may have filled the lists; emptying them makes
            // the later checks speak for the peek alone.
            t.mock = TpiMock();
            BYTE regs[8];
            std::memcpy(regs, t.tpi->c_tpi, sizeof regs);
            const BYTE stack = t.tpi->irq_stack;
            const BYTE ca = t.tpi->ca_state;
            const BYTE peeked = tpicore_peek(t.tpi, static_cast<WORD>(0xDF00 + reg));
            EXPECT_EQ(std::memcmp(regs, t.tpi->c_tpi, sizeof regs), 0);
            EXPECT_EQ(t.tpi->irq_stack, stack);
            EXPECT_EQ(t.tpi->ca_state, ca);
            EXPECT_TRUE(t.mock.ca.empty());
            EXPECT_TRUE(t.mock.line.empty());
            // The real read comes last because it may acknowledge the interrupt or move CA.
            EXPECT_EQ(peeked, t.read(reg));
        }
    }
}
