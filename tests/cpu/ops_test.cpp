// Results and flags of decimal arithmetic and of the undocumented opcodes.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "cpu_tracebus.h"
#include "maincpu.h"

namespace {

// Executes single 6510 instructions on a small logging machine and checks the registers, flags,
// memory, cycles and writes they leave behind. The tests that run code build a new machine and
// CPU, place the opcode and its operands at ORG, call cpu_trace_start, then load registers or
// status and let cpu_trace_passes execute. One test takes its inputs and results from the op_cases
// table, while two loops walk all 256 opcodes against a cycle table and against
// maincpu_opcode_write_cycles. The last test runs nothing and only samples fetch_tab.
constexpr unsigned int ORG = 0x0200;

// -1: not checked. Flags in expect_flags are compared under flag_mask.
struct op_case_t {
    const char *name;
    std::vector<BYTE> program;
    int a, x, y, sp;
    BYTE status; // C, D, V as set before the instruction
    // mem_addr of -1 leaves memory alone, and mem_value is then ignored.
    int mem_addr, mem_value;
    // These are int so that -1 stays distinct from 0xFF, which is a real expected result in
    // several rows.
    int expect_a, expect_x, expect_sp;
    // expect_flags must lie within flag_mask: the masked status is compared with it whole, so a
    // bit outside the mask could not match. Zero in both switches the flag check off, as the store
    // rows do.
    BYTE flag_mask, expect_flags;
    int expect_mem_addr, expect_mem;
};

// A case shows as its name when a check fails (not as raw bytes with their padding).
void PrintTo(const op_case_t &c, std::ostream *os) {
    *os << c.name;
}

// Short names keep the table rows readable; they serve for the starting status as well as for the
// mask and the expected flags.
constexpr BYTE C = P_CARRY, Z = P_ZERO, D = P_DECIMAL, V = P_OVERFLOW, N = P_SIGN;
constexpr BYTE NZCV = N | Z | C | V;

// clang-format off
const std::vector<op_case_t> op_cases = {
    // decimal ADC
    {"ADC dec 99+01", {0x69, 0x01}, 0x99, 0, 0, 0xFF, D, -1, -1, 0x00, -1, -1, N | Z | C, N | C, -1, -1},
    {"ADC dec 50+50", {0x69, 0x50}, 0x50, 0, 0, 0xFF, D, -1, -1, 0x00, -1, -1, C | V, C | V, -1, -1},
    {"ADC dec 09+01", {0x69, 0x01}, 0x09, 0, 0, 0xFF, D, -1, -1, 0x10, -1, -1, NZCV, 0, -1, -1},
    {"ADC dec 58+46+C", {0x69, 0x46}, 0x58, 0, 0, 0xFF, D | C, -1, -1, 0x05, -1, -1, C, C, -1, -1},
    {"ADC bin 7F+01", {0x69, 0x01}, 0x7F, 0, 0, 0xFF, 0, -1, -1, 0x80, -1, -1, NZCV, N | V, -1, -1},
    {"ADC bin FF+01", {0x69, 0x01}, 0xFF, 0, 0, 0xFF, 0, -1, -1, 0x00, -1, -1, NZCV, Z | C, -1, -1},
    // decimal SBC (flags from the binary difference)
    {"SBC dec 00-01", {0xE9, 0x01}, 0x00, 0, 0, 0xFF, D | C, -1, -1, 0x99, -1, -1, N | Z | C, N, -1, -1},
    {"SBC dec 10-01", {0xE9, 0x01}, 0x10, 0, 0, 0xFF, D | C, -1, -1, 0x09, -1, -1, C, C, -1, -1},
    {"SBC dec 46-12", {0xE9, 0x12}, 0x46, 0, 0, 0xFF, D | C, -1, -1, 0x34, -1, -1, NZCV, C, -1, -1},
    {"SBC bin 80-01", {0xE9, 0x01}, 0x80, 0, 0, 0xFF, C, -1, -1, 0x7F, -1, -1, NZCV, C | V, -1, -1},
    {"USBC dec 00-01", {0xEB, 0x01}, 0x00, 0, 0, 0xFF, D | C, -1, -1, 0x99, -1, -1, N | Z | C, N, -1, -1},
    {"USBC bin 10-01", {0xEB, 0x01}, 0x10, 0, 0, 0xFF, C, -1, -1, 0x0F, -1, -1, NZCV, C, -1, -1},
    // immediate undocumented
    {"ANC sets C from bit 7", {0x0B, 0xF0}, 0x81, 0, 0, 0xFF, 0, -1, -1, 0x80, -1, -1, N | Z | C, N | C, -1, -1},
    {"ASR", {0x4B, 0x03}, 0xFF, 0, 0, 0xFF, 0, -1, -1, 0x01, -1, -1, N | Z | C, C, -1, -1},
    {"ANE", {0x8B, 0xFF}, 0x00, 0xFF, 0, 0xFF, 0, -1, -1, 0xEE, -1, -1, N | Z, N, -1, -1},
    {"LXA", {0xAB, 0xFF}, 0x11, 0x00, 0, 0xFF, 0, -1, -1, 0xFF, 0xFF, -1, N | Z, N, -1, -1},
    {"SBX", {0xCB, 0x01}, 0xF0, 0x0F, 0, 0xFF, 0, -1, -1, 0xF0, 0xFF, -1, N | Z | C, N, -1, -1},
    {"SBX equal", {0xCB, 0x0F}, 0xFF, 0x0F, 0, 0xFF, 0, -1, -1, -1, 0x00, -1, N | Z | C, Z | C, -1, -1},
    {"ARR bin FF&FF with C", {0x6B, 0xFF}, 0xFF, 0, 0, 0xFF, C, -1, -1, 0xFF, -1, -1, NZCV, N | C, -1, -1},
    {"ARR bin 40 no C", {0x6B, 0xFF}, 0x40, 0, 0, 0xFF, 0, -1, -1, 0x20, -1, -1, NZCV, V, -1, -1},
    {"ARR dec adjusts both digits", {0x6B, 0xFF}, 0xFF, 0, 0, 0xFF, D | C, -1, -1, 0x55, -1, -1, N | C | V, N | C, -1, -1},
    // stores with the page mask
    {"SHA abs,Y across a page", {0x9F, 0xF0, 0x12}, 0xFF, 0xFF, 0x20, 0xFF, 0, -1, -1, -1, -1, -1, 0, 0, 0x1310, 0x14},
    {"SHX abs,Y", {0x9E, 0x00, 0x30}, 0, 0xFF, 0x01, 0xFF, 0, -1, -1, -1, -1, -1, 0, 0, 0x3001, 0x31},
    {"SHY abs,X", {0x9C, 0x00, 0x30}, 0, 0x01, 0x0F, 0xFF, 0, -1, -1, -1, -1, -1, 0, 0, 0x3001, 0x01},
    {"SHS sets SP = A AND X", {0x9B, 0x00, 0x30}, 0xF3, 0x3F, 0x00, 0x00, 0, -1, -1, -1, -1, 0x33, 0, 0, 0x3000, 0x31},
    {"SAX zp", {0x87, 0x10}, 0xF0, 0x3C, 0, 0xFF, 0, -1, -1, -1, -1, -1, 0, 0, 0x0010, 0x30},
    // loads
    {"LAS", {0xBB, 0x00, 0x20}, 0x00, 0x00, 0x00, 0xF0, 0, 0x2000, 0x3C, 0x30, 0x30, 0x30, N | Z, 0, -1, -1},
    {"LAX zp,Y", {0xB7, 0x10}, 0, 0, 0x01, 0xFF, 0, 0x0011, 0x80, 0x80, 0x80, -1, N | Z, N, -1, -1},
    // read-modify-write undocumented
    {"DCP 00 with A=FF", {0xCF, 0x00, 0x20}, 0xFF, 0, 0, 0xFF, 0, 0x2000, 0x00, 0xFF, -1, -1, N | Z | C, Z | C, 0x2000, 0xFF},
    {"ISB dec", {0xEF, 0x00, 0x20}, 0x10, 0, 0, 0xFF, D | C, 0x2000, 0x00, 0x09, -1, -1, C, C, 0x2000, 0x01},
    {"SLO", {0x0F, 0x00, 0x20}, 0x01, 0, 0, 0xFF, 0, 0x2000, 0x81, 0x03, -1, -1, N | Z | C, C, 0x2000, 0x02},
    {"RLA", {0x2F, 0x00, 0x20}, 0xFF, 0, 0, 0xFF, C, 0x2000, 0x80, 0x01, -1, -1, N | Z | C, C, 0x2000, 0x01},
    {"SRE", {0x4F, 0x00, 0x20}, 0xFF, 0, 0, 0xFF, 0, 0x2000, 0x03, 0xFE, -1, -1, N | Z | C, N | C, 0x2000, 0x01},
    {"RRA bin", {0x6F, 0x00, 0x20}, 0x10, 0, 0, 0xFF, C, 0x2000, 0x02, 0x91, -1, -1, N | Z | C, N, 0x2000, 0x81},
    {"RRA dec uses the rotated-out carry", {0x6F, 0x00, 0x20}, 0x09, 0, 0, 0xFF, D, 0x2000, 0x03, 0x11, -1, -1, C, 0, 0x2000, 0x01},
    // documented flags that the two tests above rely on
    {"BIT", {0x2C, 0x00, 0x20}, 0x01, 0, 0, 0xFF, 0, 0x2000, 0xC0, 0x01, -1, -1, N | Z | V, N | Z | V, -1, -1},
    {"CMP less", {0xC9, 0x20}, 0x10, 0, 0, 0xFF, 0, -1, -1, 0x10, -1, -1, N | Z | C, N, -1, -1},
    {"ROR A through C", {0x6A}, 0x01, 0, 0, 0xFF, C, -1, -1, 0x80, -1, -1, N | Z | C, N | C, -1, -1},
};
// clang-format on

class OpTest : public ::testing::TestWithParam<op_case_t> {};

// Memory is filled before the start and registers after it, so a row's values are the ones the
// instruction sees.
TEST_P(OpTest, ResultAndFlags) {
    const op_case_t &tc = GetParam();
    cpu_trace_machine_t m;
    cpu_trace_cpu_t cpu;
    for (size_t i = 0; i < tc.program.size(); i++) {
        m.ram[ORG + i] = tc.program[i];
    }
    // The address decides, not the value: the DCP row stores an explicit 0x00 at $2000, and -1
    // must not be used as an index.
    if (tc.mem_addr >= 0) {
        m.ram[tc.mem_addr] = static_cast<BYTE>(tc.mem_value);
    }
    cpu_trace_start(cpu, m, ORG);
    cpu.a = static_cast<BYTE>(tc.a);
    cpu.x = static_cast<BYTE>(tc.x);
    cpu.y = static_cast<BYTE>(tc.y);
    cpu.sp = static_cast<BYTE>(tc.sp);
    // Interrupts are masked in each row. No row has P_INTERRUPT in its flag_mask, so the extra bit
    // does not reach the comparison.
    mos6510_set_status(cpu, static_cast<BYTE>(tc.status | P_INTERRUPT));
    cpu_trace_passes(cpu);

    if (tc.expect_a >= 0) {
        EXPECT_EQ(cpu.a, tc.expect_a) << tc.name;
    }
    // Zero counts as an expected value. "SBX equal" computes ($FF AND $0F) - $0F = 0 and expects X
    // to be 0x00, while it leaves A unchecked.
    if (tc.expect_x >= 0) {
        EXPECT_EQ(cpu.x, tc.expect_x) << tc.name;
    }
    // Only SHS and LAS use this check. LAS reads $3C with SP at $F0 and expects $3C AND $F0 = $30
    // in A, X and SP alike.
    if (tc.expect_sp >= 0) {
        EXPECT_EQ(cpu.sp, tc.expect_sp) << tc.name;
    }
    // Flags outside the mask may come out either way. "ADC dec 50+50" masks with C | V, so it says
    // nothing about N and Z.
    EXPECT_EQ(mos6510_status(cpu) & tc.flag_mask, tc.expect_flags) << tc.name;
    // Read-modify-write rows check both the new memory byte and the register result. "RRA dec"
    // rotates $03 with carry clear to $01 and carries a 1 out, so A becomes 09 + 01 + 1 = 11 in
    // decimal.
    if (tc.expect_mem_addr >= 0) {
        EXPECT_EQ(m.ram[tc.expect_mem_addr], tc.expect_mem) << tc.name;
    }
}

// Googletest accepts only letters, digits and underscores in these names, so the row's index is
// used instead of text such as "ADC dec 99+01". A row inserted in the middle renumbers the ones
// after it.
INSTANTIATE_TEST_SUITE_P(Cases, OpTest, ::testing::ValuesIn(op_cases),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

// Every opcode but the twelve JAMs is an instruction; each has the cycle count
// of its addressing mode (no page crossing, branches not taken).
TEST(OpTest, EveryOpcodeHasItsCycleCount) {
    // clang-format off
    static constexpr BYTE cycles[256] = {
        7, 6, 0, 8, 3, 3, 5, 5, 3, 2, 2, 2, 4, 4, 6, 6, 2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
        6, 6, 0, 8, 3, 3, 5, 5, 4, 2, 2, 2, 4, 4, 6, 6, 2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
        6, 6, 0, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6, 2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
        6, 6, 0, 8, 3, 3, 5, 5, 4, 2, 2, 2, 5, 4, 6, 6, 2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
        2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4, 2, 6, 0, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5,
        2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4, 2, 5, 0, 5, 4, 4, 4, 4, 2, 4, 2, 4, 4, 4, 4, 4,
        2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6, 2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
        2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6, 2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
    };
    // clang-format on
    for (unsigned int op = 0; op < 256; op++) {
        // A new machine for each opcode keeps the clock, the memory and the JAM reports of one
        // from leaking into the next.
        cpu_trace_machine_t m;
        cpu_trace_cpu_t cpu;
        // The same bytes serve whatever addressing mode the opcode has: $10 as immediate or zero
        // page, $3010 as absolute, and +16 as a branch offset.
        m.ram[ORG] = static_cast<BYTE>(op);
        m.ram[ORG + 1] = 0x10; // zero-page pointers at $10/$11 lead to $3000
        m.ram[ORG + 2] = 0x30;
        m.ram[0x10] = 0x00;
        m.ram[0x11] = 0x30;
        cpu_trace_start(cpu, m, ORG);
        // Room on both sides of SP keeps stack traffic inside page 1 without a wrap: BRK pushes to
        // $1F0-$1EE, RTI pulls from $1F1-$1F3.
        cpu.sp = 0xF0;
        // Flags chosen so that no branch is taken: N, V, C, Z as each branch needs.
        switch (op) {
        // BPL, BVC, BCC and BNE branch on a clear flag, so setting all four flags holds them back.
        // A taken branch would need 3 cycles and miss the table's 2.
        case 0x10:
        case 0x50:
        case 0x90:
        case 0xD0:
            mos6510_set_status(cpu, N | V | C | Z);
            break;
        default:
            // BMI, BVS, BCS and BEQ branch on a set flag and fall through here. Decimal mode is
            // off as well.
            mos6510_set_status(cpu, 0);
            break;
        }
        cpu_trace_passes(cpu);
        // A JAM has 0 in the cycle table, so it is judged by its single report and by PC still
        // standing on the opcode, and then leaves the loop before the cycle check.
        if (mos6510_is_jam(op)) {
            EXPECT_EQ(m.jam_reports.size(), 1u) << std::hex << op;
            EXPECT_EQ(m.pc, ORG) << std::hex << op;
            continue;
        }
        EXPECT_TRUE(m.jam_reports.empty()) << "opcode $" << std::hex << op << " ran as JAM";
        // No clock was passed to cpu_trace_start, and 100 is where it begins in that case. JSR,
        // with 6 in the table, must end at 106.
        EXPECT_EQ(m.clk - 100, cycles[op]) << "opcode $" << std::hex << op;
    }
}

} // namespace

namespace {

// The write-cycle table matches what each opcode does on the bus: the
// read-modify-write opcodes write once with the rmw flag set, stores write
// once without it, PHP/PHA/JSR/BRK write only to the stack.
TEST(OpTest, WriteCycleTableMatchesTheBusWrites) {
    for (unsigned int op = 0; op < 256; op++) {
        if (mos6510_is_jam(op)) {
            continue;
        }
        cpu_trace_machine_t m;
        cpu_trace_cpu_t cpu;
        m.ram[ORG] = static_cast<BYTE>(op);
        m.ram[ORG + 1] = 0x10;
        m.ram[ORG + 2] = 0x30;
        // With $30 as the pointer's high byte, indirect stores land away from the program, the
        // zero page and the stack.
        m.ram[0x11] = 0x30;
        cpu_trace_start(cpu, m, ORG);
        cpu.sp = 0xF0;
        cpu_trace_passes(cpu);
        unsigned int rmw_writes = 0, plain_writes = 0;
        // 'W' and 'Z' are both stores and count alike; reads are passed over. The kind and the rmw
        // flag matter here, not the address.
        for (const auto &a : m.log) {
            if (a.kind == 'W' || a.kind == 'Z') {
                (a.rmw ? rmw_writes : plain_writes)++;
            }
        }
        // A table value of 2 stands for a read-modify-write opcode, yet the log shows it as one
        // write with rmw set. INC $3010 ($EE) thus gives one rmw write and no plain one.
        const CLOCK w = maincpu_opcode_write_cycles[op];
        // Without this exception JSR's 2 would be taken for a read-modify-write, and the 1 of PHP
        // and PHA for a store, although their pushes are not logged as such writes.
        const bool stack_only = op == 0x00 || op == 0x08 || op == 0x20 || op == 0x48;
        EXPECT_EQ(rmw_writes, (w == 2 && !stack_only) ? 1u : 0u) << "opcode $" << std::hex << op;
        EXPECT_EQ(plain_writes, (w == 1 && !stack_only) ? 1u : 0u) << "opcode $" << std::hex << op;
        // The flag must be down again after the instruction, or the next plain store would be
        // logged as a read-modify-write.
        EXPECT_EQ(m.rmw, 0) << "opcode $" << std::hex << op;
    }
    // The loop does not pin the numbers of the stack opcodes, so they are checked here: BRK pushes
    // two address bytes and the status, JSR two address bytes, PHP and PHA one byte. PLA only
    // reads.
    EXPECT_EQ(maincpu_opcode_write_cycles[0x00], 3u);
    EXPECT_EQ(maincpu_opcode_write_cycles[0x20], 2u);
    EXPECT_EQ(maincpu_opcode_write_cycles[0x08], 1u);
    EXPECT_EQ(maincpu_opcode_write_cycles[0x48], 1u);
    EXPECT_EQ(maincpu_opcode_write_cycles[0x68], 0u);
}

// JSR has a 0 although its operand is two bytes long: it reads the high byte itself, after its
// pushes.
TEST(OpTest, SlowFetchReadsTheSecondOperandByteOnlyForAbsoluteForms) {
    // opcode, fetch_tab
    const std::vector<std::pair<unsigned int, int>> cases = {
        {0x20, 0}, {0x0C, 1}, {0x0D, 1}, {0x19, 1}, {0x1B, 1}, {0x1D, 1}, {0x6C, 1},
        {0x09, 0}, {0x0B, 0}, {0xA9, 0}, {0xB1, 0}, {0xEA, 0}, {0x9B, 1}, {0xBE, 1},
    };
    for (const auto &[op, want] : cases) {
        EXPECT_EQ(fetch_tab[op], want) << "opcode $" << std::hex << op;
    }
}

} // namespace
