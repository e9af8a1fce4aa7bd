// Between instructions: interrupt acceptance and its delays, interrupt entry,
// ROM traps behind BRK, JAM, queued traps and resets, and alarms in the pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <vector>

#include <unistd.h>

#include "cpu_tracebus.h"

namespace {

constexpr CLOCK T = 100;

struct machine_fixture_t {
    cpu_trace_machine_t m;
    cpu_trace_cpu_t cpu;
    int source = 0;

    machine_fixture_t(unsigned int pc, std::initializer_list<BYTE> program) {
        cpu_trace_poke(m, pc, program);
        cpu_trace_poke(m, 0xFFFA,
                       {0x00, 0xA0, 0x00, 0x80, 0x00, 0x90}); // NMI $A000, reset $8000, IRQ $9000
        cpu_trace_poke(m, 0x9000, {0xEA});
        cpu_trace_poke(m, 0xA000, {0xEA});
        cpu_trace_poke(m, 0x8000, {0xEA});
        source = static_cast<int>(interrupt_cpu_status_int_new(m.cs, "Test"));
        cpu_trace_start(cpu, m, pc, T);
        cpu.sp = 0xFF;
    }

    // The PC that an interrupt entry pushed (SP was $FF before it).
    unsigned int pushed_pc() const { return m.ram[0x1FE] | (m.ram[0x1FF] << 8); }
    BYTE pushed_status() const { return m.ram[0x1FD]; }
};

struct latency_case_t {
    const char *name;
    unsigned int org;
    std::vector<BYTE> program;
    bool i_flag;
    CLOCK irq_at;           // clock of the IRQ assertion
    unsigned int passes;    // passes to run
    unsigned int pushed_pc; // where the IRQ interrupted the program
};

// A case shows as its name when a check fails (not as raw bytes with their padding).
void PrintTo(const latency_case_t &c, std::ostream *os) {
    *os << c.name;
}

const std::vector<latency_case_t> latency_cases = {
    {"CLI: the next instruction runs before the IRQ",
     0x0200,
     {0x58, 0xEA, 0xEA},
     true,
     50,
     3,
     0x0202},
    {"SEI: an IRQ due during SEI is still taken after it",
     0x0200,
     {0x78, 0xEA, 0xEA},
     false,
     99,
     2,
     0x0201},
    {"taken branch in its page: the IRQ test comes a cycle late",
     0x0200,
     {0xD0, 0x00, 0xEA, 0xEA},
     false,
     101,
     3,
     0x0203},
    {"taken branch across a page: no extra delay", 0x02FD, {0xD0, 0x01}, false, 102, 2, 0x0300},
    {"plain instruction: the IRQ is taken two cycles after its line",
     0x0200,
     {0xEA, 0xEA},
     false,
     100,
     2,
     0x0201},
};

class LatencyTest : public ::testing::TestWithParam<latency_case_t> {};

TEST_P(LatencyTest, IrqTakenAfterTheRightInstruction) {
    const latency_case_t &tc = GetParam();
    machine_fixture_t f(tc.org, {});
    for (size_t i = 0; i < tc.program.size(); i++) {
        f.m.ram[tc.org + i] = tc.program[i];
    }
    f.cpu.flag_z = 1; // BNE taken
    mos6510_set_flag(f.cpu, P_INTERRUPT, tc.i_flag);
    interrupt_set_irq(f.m.cs, f.source, 1, tc.irq_at);
    cpu_trace_passes(f.cpu, tc.passes - 1);
    EXPECT_EQ(f.cpu.sp, 0xFF) << tc.name << ": taken too early";
    cpu_trace_passes(f.cpu);
    EXPECT_EQ(f.cpu.sp, 0xFC) << tc.name << ": not taken";
    EXPECT_EQ(f.pushed_pc(), tc.pushed_pc) << tc.name;
    // The handler's first instruction ran in the pass that took the IRQ.
    EXPECT_EQ(f.m.pc, 0x9001u) << tc.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, LatencyTest, ::testing::ValuesIn(latency_cases),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

TEST(InterruptTest, EntryPushesBClearAndReadsTheVectorBeforeItsCycles) {
    machine_fixture_t f(0x0200, {0xEA});
    mos6510_set_status(f.cpu, P_CARRY | P_BREAK);
    interrupt_set_irq(f.m.cs, f.source, 1, 0);
    mos6510_interrupt_entry(f.cpu, 0xFFFE);
    EXPECT_EQ(f.pushed_status() & (P_BREAK | P_UNUSED | P_CARRY), P_UNUSED | P_CARRY);
    EXPECT_EQ(f.pushed_pc(), 0x0200u);
    EXPECT_TRUE(f.cpu.p & P_INTERRUPT);
    EXPECT_FALSE(f.cpu.p & P_BREAK);
    const std::vector<cpu_access_t> vec = {{'R', 0xFFFF, 0xFF, 0, T, 0},
                                           {'R', 0xFFFE, 0xFF, 0, T, 0}};
    EXPECT_EQ(f.m.bus_log(), vec) << cpu_trace_format(f.m.bus_log());
    EXPECT_EQ(f.m.clk, T + 7);
    EXPECT_EQ(f.m.opinfo, 0u);
    EXPECT_EQ(f.m.pc, 0x9000u);
}

TEST(InterruptTest, PhpThenPlaGivesBAndBit5Set) {
    machine_fixture_t f(0x0200, {0x08, 0x68}); // PHP, PLA
    mos6510_set_status(f.cpu, P_CARRY);
    cpu_trace_passes(f.cpu, 2);
    EXPECT_EQ(f.cpu.a, P_CARRY | P_BREAK | P_UNUSED);
    EXPECT_EQ(f.m.clk, T + 7);
}

TEST(InterruptTest, NmiWinsWhenDueAndIrqIsTakenWhileTheNmiIsNotYetDue) {
    {
        machine_fixture_t f(0x0200, {0xEA});
        interrupt_set_nmi(f.m.cs, f.source, 1, T + 4);  // due at T+6, after the vector fetch
        interrupt_set_irq(f.m.cs, f.source, 1, T - 50); // due long ago
        cpu_trace_passes(f.cpu);
        EXPECT_EQ(f.m.pc, 0x9001u) << "the IRQ is taken while the NMI is not due";
        EXPECT_TRUE(f.m.cs->global_pending_int & IK_NMI);
    }
    {
        machine_fixture_t f(0x0200, {0xEA});
        interrupt_set_nmi(f.m.cs, f.source, 1, T - 2);
        interrupt_set_irq(f.m.cs, f.source, 1, T - 50);
        cpu_trace_passes(f.cpu);
        EXPECT_EQ(f.m.pc, 0xA001u) << "a due NMI comes first";
        EXPECT_FALSE(f.m.cs->global_pending_int & IK_NMI) << "taking the NMI acknowledges it";
        EXPECT_TRUE(f.m.cs->global_pending_int & IK_IRQ) << "the IRQ stays pending";
    }
}

// An NMI asserted at T+k, due at T+k+2, against a BRK or an IRQ entry starting at T:
// due at T or before, the NMI comes first; due before the sequence's vector fetch
// (cycle 5), it takes the sequence over with what was pushed; later, the sequence
// runs through $FFFE and the NMI stays pending.
enum class nmi_outcome { first, takes_over, after };

nmi_outcome expected_nmi_outcome(int k) {
    if (k + 2 <= 0) {
        return nmi_outcome::first;
    }
    return k + 2 <= 5 ? nmi_outcome::takes_over : nmi_outcome::after;
}

// The NMI line goes low at T+k: known before the instruction (a source that dated
// its change ahead), or from an alarm of that clock, which the CPU dispatches only
// between instructions.
void assert_nmi_at(machine_fixture_t &f, int k, bool from_alarm) {
    const CLOCK at = static_cast<CLOCK>(static_cast<int>(T) + k);
    if (!from_alarm) {
        interrupt_set_nmi(f.m.cs, f.source, 1, at);
        return;
    }
    f.m.alarm_clk = at;
    f.m.alarm_func = [&f, at]() { interrupt_set_nmi(f.m.cs, f.source, 1, at); };
}

TEST(InterruptTest, NmiDuringBrkTakesItOver) {
    for (bool from_alarm : {false, true}) {
        for (int k = -4; k <= 9; k++) {
            SCOPED_TRACE(testing::Message() << "k " << k << (from_alarm ? " from an alarm" : ""));
            machine_fixture_t f(0x0200, {0x00, 0xEA}); // BRK
            mos6510_set_status(f.cpu, P_CARRY);
            assert_nmi_at(f, k, from_alarm);
            cpu_trace_passes(f.cpu);
            if (from_alarm && k > 0) {
                cpu_trace_passes(f.cpu); // the alarm runs before the next instruction
            }
            switch (expected_nmi_outcome(k)) {
            case nmi_outcome::first:
                EXPECT_EQ(f.pushed_pc(), 0x0200u);
                EXPECT_EQ(f.pushed_status() & P_BREAK, 0);
                EXPECT_EQ(f.m.pc, 0xA001u);
                break;
            case nmi_outcome::takes_over:
                EXPECT_EQ(f.pushed_pc(), 0x0202u) << "BRK's return address";
                EXPECT_EQ(f.pushed_status() & (P_BREAK | P_CARRY), P_BREAK | P_CARRY);
                EXPECT_EQ(f.cpu.sp, 0xFC) << "one frame on the stack";
                EXPECT_FALSE(f.m.cs->global_pending_int & IK_NMI) << "the NMI is taken";
                if (from_alarm && k > 0) {
                    EXPECT_EQ(f.m.pc, 0xA001u) << "through the NMI vector";
                } else {
                    EXPECT_EQ(f.m.pc, 0xA000u) << "through the NMI vector";
                    EXPECT_EQ(f.m.clk, T + 7);
                }
                break;
            case nmi_outcome::after:
                EXPECT_EQ(f.pushed_pc(), 0x0202u);
                EXPECT_EQ(f.pushed_status() & P_BREAK, P_BREAK);
                // Through the IRQ vector; an NMI already due in the second pass still
                // waits for the handler's first instruction, which runs in that pass.
                EXPECT_EQ(f.cpu.sp, 0xFC);
                EXPECT_EQ(f.m.pc & ~1u, 0x9000u);
                // An alarm at T+8 or later is dispatched after the handler's first instruction.
                EXPECT_EQ((f.m.cs->global_pending_int & IK_NMI) != 0, !from_alarm || k < 8);
                break;
            }
        }
    }
}

TEST(InterruptTest, NmiDuringIrqEntryTakesItOver) {
    for (bool from_alarm : {false, true}) {
        for (int k = -4; k <= 9; k++) {
            SCOPED_TRACE(testing::Message() << "k " << k << (from_alarm ? " from an alarm" : ""));
            machine_fixture_t f(0x0200, {0xEA});
            interrupt_set_irq(f.m.cs, f.source, 1, T - 50);
            assert_nmi_at(f, k, from_alarm && k > 0);
            cpu_trace_passes(f.cpu);
            EXPECT_EQ(f.pushed_pc(), 0x0200u);
            EXPECT_EQ(f.pushed_status() & P_BREAK, 0);
            switch (expected_nmi_outcome(k)) {
            case nmi_outcome::first:
            case nmi_outcome::takes_over:
                EXPECT_EQ(f.m.pc, 0xA001u) << "through the NMI vector";
                EXPECT_FALSE(f.m.cs->global_pending_int & IK_NMI);
                break;
            case nmi_outcome::after:
                EXPECT_EQ(f.m.pc, 0x9001u);
                // An alarm at T+8 or later is dispatched after the handler's first instruction.
                EXPECT_EQ((f.m.cs->global_pending_int & IK_NMI) != 0, !from_alarm || k < 8);
                break;
            }
            EXPECT_TRUE(f.m.cs->global_pending_int & IK_IRQ) << "the IRQ line is still held";
        }
    }
}

TEST(InterruptTest, AlarmDueDuringEntryRunsBeforeTheHandlersFirstInstruction) {
    machine_fixture_t f(0x0200, {0xEA});
    cpu_trace_poke(f.m, 0x9000, {0xAD, 0x00, 0x20}); // LDA $2000
    interrupt_set_irq(f.m.cs, f.source, 1, 0);
    f.m.alarm_clk = T + 3;
    cpu_trace_passes(f.cpu);
    const auto log = f.m.bus_log();
    ASSERT_EQ(log.size(), 4u) << cpu_trace_format(log);
    EXPECT_EQ(log[2].kind, 'A');
    EXPECT_EQ(log[2].clk, T + 7);
    EXPECT_EQ(log[3].addr, 0x2000u);
    EXPECT_EQ(log[3].clk, T + 7 + 3);
}

TEST(TrapTest, QueuedTrapThatRequestsAResetIsServedInTheSamePass) {
    machine_fixture_t f(0x0200, {0xEA});
    f.cpu.a = 0x42;
    static unsigned int seen_pc;
    static BYTE seen_a;
    static cpu_trace_machine_t *machine;
    machine = &f.m;
    f.m.cs->trap_func = [](WORD addr, void *) {
        seen_pc = addr;
        seen_a = machine->regs.a;
        machine->regs.a = 0x17; // a trap may change registers
        interrupt_trigger_reset(machine->cs, machine->clk);
    };
    f.m.cs->global_pending_int |= IK_TRAP;
    cpu_trace_passes(f.cpu);
    EXPECT_EQ(seen_pc, 0x0200u);
    EXPECT_EQ(seen_a, 0x42);
    EXPECT_EQ(f.m.resets, 1u);
    EXPECT_EQ(f.cpu.a, 0x17);
    EXPECT_FALSE(f.m.cs->global_pending_int & (IK_TRAP | IK_RESET));
    // The reset took the vector and the instruction there ran in the same pass.
    EXPECT_EQ(f.m.pc, 0x8001u);
    EXPECT_EQ(f.m.clk, 6u + 2u);
}

TEST(TrapTest, BrkHandsTheTrapOpcodeToTheHandler) {
    struct brk_case_t {
        const char *name;
        bool allowed;
        DWORD result;
        unsigned int pc;
        CLOCK cycles;
        BYTE sp;
    };
    const std::vector<brk_case_t> cases = {
        {"trap ran: resume where the handler put PC", true, 0, 0x1234, 7, 0xFF},
        {"ROM's own instruction: LDA #$42 runs instead", true, 0x0042A9, 0x0202, 2, 0xFF},
        {"no trap here: the real BRK", true, 0xFFFFFFFF, 0x9000, 7, 0xFC},
        {"trap not allowed: the real BRK", false, 0, 0x9000, 7, 0xFC},
    };
    for (const auto &bc : cases) {
        machine_fixture_t f(0x0200, {0x00, 0x00});
        f.m.traps_allowed = bc.allowed;
        const DWORD result = bc.result;
        f.m.trap_func = [result](mos6510_regs_t &regs) {
            if (result == 0) {
                regs.pc = 0x1234;
            }
            return result;
        };
        f.m.ram[0x1234] = 0xEA;
        mos6510_pass(f.cpu);
        EXPECT_EQ(f.m.pc, bc.pc) << bc.name;
        EXPECT_EQ(f.m.clk, T + bc.cycles) << bc.name;
        EXPECT_EQ(f.cpu.sp, bc.sp) << bc.name;
        if (bc.result == 0x0042A9) {
            EXPECT_EQ(f.cpu.a, 0x42);
            EXPECT_EQ(f.m.opinfo & 0xFF, 0xA9u);
        }
        if (bc.sp == 0xFC) {
            EXPECT_EQ(f.pushed_pc(), 0x0202u) << bc.name;
            EXPECT_EQ(f.pushed_status() & (P_BREAK | P_UNUSED), P_BREAK | P_UNUSED);
            EXPECT_EQ(f.cpu.p & (P_BREAK | P_INTERRUPT), P_BREAK | P_INTERRUPT);
        }
    }
}

TEST(JamTest, NoActionKeepsTheCpuJammedAndReportsOnce) {
    machine_fixture_t f(0x0200, {0x02});
    f.m.jam_answers = {MOS6510_JAM_NONE};
    cpu_trace_passes(f.cpu, 5);
    EXPECT_EQ(f.m.pc, 0x0200u);
    EXPECT_EQ(f.m.clk, T + 5);
    EXPECT_EQ(f.m.jam_reports, (std::vector<unsigned int>{0x0200}));

    // A jammed CPU answers no interrupt.
    mos6510_set_flag(f.cpu, P_INTERRUPT, false);
    interrupt_set_irq(f.m.cs, f.source, 1, 0);
    interrupt_set_nmi(f.m.cs, f.source, 1, 0);
    cpu_trace_passes(f.cpu, 3);
    EXPECT_EQ(f.m.pc, 0x0200u);
    EXPECT_EQ(f.cpu.sp, 0xFF);

    // A reset frees it; jamming again is a new jam, reported again.
    interrupt_set_irq(f.m.cs, f.source, 0, 0);
    interrupt_trigger_reset(f.m.cs, f.m.clk);
    f.m.ram[0x8000] = 0x02;
    cpu_trace_passes(f.cpu, 2);
    EXPECT_EQ(f.m.pc, 0x8000u);
    EXPECT_EQ(f.m.jam_reports, (std::vector<unsigned int>{0x0200, 0x8000}));
}

// The monitor a JAM may enter reads its commands from the standard input: "x" leaves it
// (at the end of its input it would end the test program).
void feed_monitor_exits() {
    char name[] = "/tmp/zelm-jam-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "x\nx\nx\n", 6), 6);
    close(fd);
    ASSERT_NE(freopen(name, "r", stdin), nullptr);
    unlink(name);
}

TEST(JamTest, HandlerResultsChooseTheReaction) {
    feed_monitor_exits();
    struct jam_case_t {
        const char *name;
        unsigned int answer;
        unsigned int pc;
        unsigned int resets;
        unsigned int powerups;
    };
    const std::vector<jam_case_t> cases = {
        {"reset: the reset vector", MOS6510_JAM_RESET, 0x8000, 1, 0},
        {"hard reset: power-up first, then the reset vector", MOS6510_JAM_HARD_RESET, 0x8000, 1, 1},
        {"monitor: stays on the opcode", MOS6510_JAM_MONITOR, 0x0200, 0, 0},
    };
    for (const auto &jc : cases) {
        machine_fixture_t f(0x0200, {0x12});
        f.m.jam_answers = {jc.answer};
        interrupt_trigger_reset(f.m.cs, 0);
        interrupt_ack_reset(f.m.cs);
        mos6510_pass(f.cpu);
        EXPECT_EQ(f.m.pc, jc.pc) << jc.name;
        EXPECT_EQ(f.m.resets, jc.resets) << jc.name;
        EXPECT_EQ(f.m.powerups, jc.powerups) << jc.name;
        EXPECT_FALSE(f.m.cs->global_pending_int & IK_RESET) << jc.name;
        EXPECT_EQ(f.m.jam_reports, (std::vector<unsigned int>{0x0200})) << jc.name;
    }
    // Back from the monitor on the JAM opcode: still the same jam, not reported again.
    machine_fixture_t f(0x0200, {0x12});
    f.m.jam_answers = {MOS6510_JAM_MONITOR};
    cpu_trace_passes(f.cpu, 3);
    EXPECT_EQ(f.m.jam_reports.size(), 1u);
    EXPECT_EQ(f.m.pc, 0x0200u);
}

} // namespace

namespace {

TEST(RequestTest, DmaAndMonitorRequestsAreServedBeforeTheInstruction) {
    machine_fixture_t f(0x0200, {0xE8}); // INX
    f.m.cs->global_pending_int |= IK_DMA | IK_MONITOR;
    cpu_trace_passes(f.cpu);
    EXPECT_FALSE(f.m.cs->global_pending_int & IK_DMA) << "DMA is acknowledged";
    EXPECT_TRUE(f.m.cs->global_pending_int & IK_MONITOR)
        << "the monitor bit stays until the monitor drops it";
    EXPECT_EQ(caller_space, e_comp_space);
    EXPECT_EQ(f.cpu.x, 1);
    EXPECT_EQ(f.m.clk, T + 2);
}

TEST(RequestTest, ResetKeepsRegistersButPc) {
    machine_fixture_t f(0x0200, {0xEA});
    f.cpu.a = 0x12;
    f.cpu.sp = 0x80;
    mos6510_set_flag(f.cpu, P_INTERRUPT, false);
    interrupt_trigger_reset(f.m.cs, 0);
    cpu_trace_passes(f.cpu);
    EXPECT_EQ(f.m.resets, 1u);
    EXPECT_EQ(f.m.pc, 0x8001u);
    EXPECT_EQ(f.cpu.a, 0x12);
    EXPECT_EQ(f.cpu.sp, 0x80) << "SP is not moved";
    EXPECT_FALSE(f.cpu.p & P_INTERRUPT) << "I is not set";
    const auto log = f.m.bus_log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].addr, 0xFFFDu) << "high byte first";
    EXPECT_EQ(log[1].addr, 0xFFFCu);
}

} // namespace

namespace {

// A drive CPU's binding adds its byte-ready line on V; the same interpreter body
// sees it before PHP, BVC and BVS, and tells the drive about CLV.
struct drive_like_bus_t : cpu_trace_bus_t {
    bool ready = false;
    unsigned int clv_calls = 0;
    bool byte_ready() { return ready; }
    void clv() { clv_calls++; }
};

TEST(ByteReadyTest, DriveBindingSetsVBeforePhpBvcBvs) {
    struct v_case_t {
        const char *name;
        std::vector<BYTE> program;
        bool ready;
        unsigned int pc_after;
    };
    const std::vector<v_case_t> cases = {
        {"BVC with a byte ready is not taken", {0x50, 0x10}, true, 0x0202},
        {"BVC without a byte is taken", {0x50, 0x10}, false, 0x0212},
        {"BVS with a byte ready is taken", {0x70, 0x10}, true, 0x0212},
        {"PHP pushes V from the byte-ready line", {0x08}, true, 0x0201},
    };
    for (const auto &vc : cases) {
        cpu_trace_machine_t m;
        mos6510_cpu_t<drive_like_bus_t> cpu{};
        cpu.bus.m = &m;
        cpu.bus.ready = vc.ready;
        for (size_t i = 0; i < vc.program.size(); i++) {
            m.ram[0x0200 + i] = vc.program[i];
        }
        m.clk = T;
        mos6510_jump(cpu, 0x0200);
        cpu.sp = 0xFF;
        mos6510_pass(cpu);
        EXPECT_EQ(m.pc, vc.pc_after) << vc.name;
        EXPECT_EQ((cpu.p & P_OVERFLOW) != 0, vc.ready) << vc.name;
        if (vc.program[0] == 0x08) {
            EXPECT_TRUE(m.ram[0x1FF] & P_OVERFLOW) << vc.name;
        }
    }
    cpu_trace_machine_t m;
    mos6510_cpu_t<drive_like_bus_t> cpu{};
    cpu.bus.m = &m;
    m.ram[0x0200] = 0xB8; // CLV
    mos6510_jump(cpu, 0x0200);
    cpu.p = P_OVERFLOW;
    mos6510_pass(cpu);
    EXPECT_EQ(cpu.bus.clv_calls, 1u);
    EXPECT_FALSE(cpu.p & P_OVERFLOW);
}

} // namespace
