// The 64K wrap on a 6510 with its processor port at $0000/$0001: instructions at
// $FFFE and $FFFF take their operand bytes from the port's registers, code runs on
// from $FFFF into $0000, data accesses past $FFFF reach the port as LDA $00 / LDA $01
// would, and JSR, RTS, RTI and BRK push and pull the wrapped addresses.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cpu_tracebus.h"

namespace {

constexpr BYTE PORT_DIR = 0x2F;  // what LDA $00 reads
constexpr BYTE PORT_DATA = 0x37; // what LDA $01 reads
constexpr BYTE RAM_0 = 0xAA;     // the RAM cells under the port, never read by the CPU
constexpr BYTE RAM_1 = 0xBB;

bool is_jam(unsigned int op) {
    return (op & 0x0F) == 0x02 && op != 0x82 && op != 0xA2 && op != 0xC2 && op != 0xE2;
}

// Opcodes whose next PC is an absolute address rather than one relative to the opcode.
bool jumps_absolute(unsigned int op) {
    return op == 0x4C || op == 0x6C || op == 0x20 || op == 0x60 || op == 0x40 || op == 0x00;
}

struct regs_s {
    BYTE a, x, y, sp, p;
};

struct outcome_s {
    regs_s regs;
    unsigned int pc;
    std::map<unsigned int, BYTE> stores; // address outside page 1 -> last value written
    std::vector<BYTE> stack;             // page 1
};

struct machine_s {
    cpu_trace_machine_t m;
    cpu_trace_cpu_t cpu;

    machine_s() {
        // As on the C64, page 0 has no direct-fetch window: fetches go through the tables.
        m.window = false;
        m.port = true;
        m.port_regs = {PORT_DIR, PORT_DATA};
        m.ram[0] = RAM_0;
        m.ram[1] = RAM_1;
    }

    outcome_s run(unsigned int pc, const regs_s &r) {
        cpu_trace_start(cpu, m, pc);
        cpu.a = r.a;
        cpu.x = r.x;
        cpu.y = r.y;
        cpu.sp = r.sp;
        mos6510_set_status(cpu, r.p);
        m.log.clear();
        cpu_trace_passes(cpu);
        outcome_s o{{cpu.a, cpu.x, cpu.y, cpu.sp, mos6510_status(cpu)}, m.pc, {}, {}};
        for (const cpu_access_t &a : m.log) {
            if ((a.kind == 'W' || a.kind == 'Z') && (a.addr >> 8) != 1) {
                o.stores[a.addr] = a.value;
            }
        }
        o.stack.assign(m.ram.begin() + 0x100, m.ram.begin() + 0x200);
        return o;
    }
};

std::string describe(unsigned int op, const regs_s &r) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "opcode $%02X, X=$%02X Y=$%02X", op, r.x, r.y);
    return buf;
}

// Every opcode at $FFFE and at $FFFF against the same instruction at $1000 whose
// operand bytes are the ones the wrap must deliver: the byte at $FFFF and LDA $00's
// value, or LDA $00's and LDA $01's.
TEST(WrapTest, EveryOpcodeAtTheTopOfMemoryTakesItsOperandsFromThePort) {
    const regs_s reg_sets[] = {{0x5A, 0x01, 0x02, 0xF0, P_CARRY}, {0xC3, 0xFF, 0x80, 0xF8, 0x00}};
    for (unsigned int at : {0xFFFEu, 0xFFFFu}) {
        for (unsigned int op = 0; op < 256; op++) {
            if (is_jam(op)) {
                continue;
            }
            for (const regs_s &r : reg_sets) {
                SCOPED_TRACE(describe(op, r) + (at == 0xFFFE ? " at $FFFE" : " at $FFFF"));
                machine_s wrap;
                machine_s ref;
                // The stack holds a return address for RTS and RTI in both.
                for (unsigned int i = 0x100; i < 0x200; i++) {
                    wrap.m.ram[i] = ref.m.ram[i] = static_cast<BYTE>(i * 7);
                }
                wrap.m.ram[at] = static_cast<BYTE>(op);
                ref.m.ram[0x1000] = static_cast<BYTE>(op);
                if (at == 0xFFFE) {
                    wrap.m.ram[0xFFFF] = 0x12;
                    ref.m.ram[0x1001] = 0x12;
                    ref.m.ram[0x1002] = PORT_DIR;
                } else {
                    ref.m.ram[0x1001] = PORT_DIR;
                    ref.m.ram[0x1002] = PORT_DATA;
                }
                // BRK's vector is the same pair of bytes in both.
                ref.m.ram[0xFFFE] = wrap.m.ram[0xFFFE];
                ref.m.ram[0xFFFF] = wrap.m.ram[0xFFFF];
                const outcome_s w = wrap.run(at, r);
                const outcome_s e = ref.run(0x1000, r);
                EXPECT_EQ(w.regs.a, e.regs.a);
                EXPECT_EQ(w.regs.x, e.regs.x);
                EXPECT_EQ(w.regs.y, e.regs.y);
                EXPECT_EQ(w.regs.sp, e.regs.sp);
                EXPECT_EQ(w.regs.p, e.regs.p);
                if (jumps_absolute(op)) {
                    EXPECT_EQ(w.pc, e.pc);
                } else {
                    EXPECT_EQ((w.pc - at) & 0xFFFF, (e.pc - 0x1000) & 0xFFFF);
                }
                EXPECT_EQ(w.stores, e.stores);
                if (op == 0x20 || op == 0x00) {
                    // JSR and BRK push an address relative to the opcode's own.
                    const unsigned int sp = w.regs.sp;
                    auto pushed = [sp](const outcome_s &o, unsigned int from) {
                        const unsigned int lo = o.stack[(sp + 1 + from) & 0xFF];
                        const unsigned int hi = o.stack[(sp + 2 + from) & 0xFF];
                        return lo | (hi << 8);
                    };
                    const unsigned int skip = op == 0x00 ? 1 : 0; // BRK's status byte
                    EXPECT_EQ((pushed(w, skip) - at) & 0xFFFF, (pushed(e, skip) - 0x1000) & 0xFFFF);
                } else {
                    EXPECT_EQ(w.stack, e.stack);
                }
                // The RAM under the port is never touched.
                EXPECT_EQ(wrap.m.ram[0], RAM_0);
                EXPECT_EQ(wrap.m.ram[1], RAM_1);
            }
        }
    }
}

// Data addresses formed past $FFFF, and zero-page pointers that wrap, reach the port.
TEST(WrapTest, DataAccessesPastTheTopReadThePort) {
    struct wrap_case_s {
        const char *what;
        std::vector<BYTE> code; // at $1000
        BYTE x, y;
        BYTE expect_a;
    } cases[] = {
        {"LDA $FFFF,X", {0xBD, 0xFF, 0xFF}, 1, 0, PORT_DIR},
        {"LDA $FFFF,X to $0001", {0xBD, 0xFF, 0xFF}, 2, 0, PORT_DATA},
        {"LDA $FFFE,Y", {0xB9, 0xFE, 0xFF}, 0, 3, PORT_DATA},
        {"LDA $FF,X", {0xB5, 0xFF}, 1, 0, PORT_DIR},
        {"LDA $FF,X to $01", {0xB5, 0xFF}, 2, 0, PORT_DATA},
        {"LDA ($F0),Y past $FFFF", {0xB1, 0xF0}, 0, 1, PORT_DIR},
        {"LDA ($FF,X) pointer from $FF and $00", {0xA1, 0xFF}, 0, 0, 0x77},
        {"LDA $00", {0xA5, 0x00}, 0, 0, PORT_DIR},
        {"LDA $0001", {0xAD, 0x01, 0x00}, 0, 0, PORT_DATA},
    };
    for (const wrap_case_s &c : cases) {
        SCOPED_TRACE(c.what);
        machine_s t;
        std::copy(c.code.begin(), c.code.end(), t.m.ram.begin() + 0x1000);
        t.m.ram[0xF0] = 0xFF; // ($F0) = $FFFF
        t.m.ram[0xF1] = 0xFF;
        t.m.ram[0xFF] = 0x34; // ($FF,X) = $xx34 with the high byte from LDA $00
        t.m.ram[(PORT_DIR << 8) | 0x34] = 0x77;
        const outcome_s o = t.run(0x1000, {0, c.x, c.y, 0xF0, 0});
        EXPECT_EQ(o.regs.a, c.expect_a);
    }
}

// Code running on from $FFFF into $0000 executes the port's registers, and the
// subroutine and interrupt instructions carry wrapped addresses.
TEST(WrapTest, ControlFlowAcrossTheWrap) {
    {
        machine_s t; // NOP at $FFFF, then the opcode LDA $00 gives ($2F: RLA (zp),Y) at $0000
        t.m.ram[0xFFFF] = 0xEA;
        t.run(0xFFFF, {0, 0, 0, 0xF0, 0});
        EXPECT_EQ(t.m.pc, 0x0000u);
        t.m.log.clear();
        cpu_trace_passes(t.cpu);
        ASSERT_FALSE(t.m.log.empty());
        EXPECT_EQ(t.m.log.front().addr, 0x0000u);
        EXPECT_EQ(t.m.log.front().value, PORT_DIR) << "the opcode fetch reads the port";
    }
    {
        machine_s t; // JSR at $FFFE: target low byte from $FFFF, high byte from $0000
        t.m.ram[0xFFFE] = 0x20;
        t.m.ram[0xFFFF] = 0x40;
        t.run(0xFFFE, {0, 0, 0, 0xF0, 0});
        EXPECT_EQ(t.m.pc, (PORT_DIR << 8) | 0x40u);
        EXPECT_EQ(t.m.ram[0x1F0] << 8 | t.m.ram[0x1EF], 0x0000) << "the last byte of the JSR";
        // RTS returns behind it, to $0001.
        t.m.ram[t.m.pc] = 0x60;
        cpu_trace_passes(t.cpu);
        EXPECT_EQ(t.m.pc, 0x0001u);
    }
    {
        machine_s t; // BRK at $FFFF pushes $0001
        t.m.ram[0xFFFF] = 0x00;
        t.run(0xFFFF, {0, 0, 0, 0xF0, 0});
        EXPECT_EQ(t.m.ram[0x1F0] << 8 | t.m.ram[0x1EF], 0x0001);
        EXPECT_EQ(t.m.ram[0x1EE] & P_BREAK, P_BREAK);
    }
    {
        machine_s t; // RTI and RTS pulling $FFFF: on at $FFFF, and at $0000 behind it
        t.m.ram[0x1000] = 0x40;
        t.m.ram[0x1F1] = 0x20; // status
        t.m.ram[0x1F2] = 0xFF;
        t.m.ram[0x1F3] = 0xFF;
        t.run(0x1000, {0, 0, 0, 0xF0, 0});
        EXPECT_EQ(t.m.pc, 0xFFFFu);
        t.m.ram[0x1000] = 0x60;
        t.run(0x1000, {0, 0, 0, 0xF1, 0});
        EXPECT_EQ(t.m.pc, 0x0000u);
    }
}

} // namespace
