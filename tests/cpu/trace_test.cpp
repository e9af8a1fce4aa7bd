// Bus traces of single instructions: which address each cycle touches, at which
// clock, through which table entry, and with the read-modify-write flag.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "cpu_tracebus.h"

namespace {

// Runs one instruction at a time on a logging machine and compares its bus accesses, final clock
// and PC with lists written by hand. A table row supplies the program, a setup step and the
// accesses; expected() shifts their cycles by T so that they can be compared with bus_log().
// Separate tests cover what the rows leave out: zero-page reads, a JSR that overwrites its own
// operand, and fetches that go through the tables. CPU state is set after cpu_trace_start and
// before cpu_trace_passes.
constexpr CLOCK T = 100;
constexpr unsigned int ORG = 0x0200;

struct expect_access_t {
    // 'R' is a read, 'W' a write through the table, and 'Z' a store through the page-0 handler.
    char kind;
    unsigned int addr;
    // Kept apart from addr because it cannot be derived from it: $0000 reached by counting past
    // $FFFF uses entry 0x100, while a plain zero-page access uses entry 0.
    unsigned int page;
    CLOCK at; // cycles after T
    int rmw;
};

struct trace_case_t {
    const char *name;
    std::vector<BYTE> program;
    // May be empty. It runs after cpu_trace_start, so what it sets is what the instruction finds.
    std::function<void(cpu_trace_cpu_t &, cpu_trace_machine_t &)> setup;
    std::vector<expect_access_t> accesses;
    // Cycles are counted from T, whereas next_pc is a full address.
    CLOCK cycles;
    unsigned int next_pc;
};

std::vector<cpu_access_t> expected(const trace_case_t &tc) {
    std::vector<cpu_access_t> out;
    for (const auto &e : tc.accesses) {
        // A write listed at cycle 5 becomes clock 105. The value is filled with 0, as the rows do
        // not state the byte that was moved.
        out.push_back({e.kind, e.addr, e.page, 0, T + e.at, e.rmw});
    }
    return out;
}

// In the branch rows flag_z = 1 means Z is clear, since the flag counts as set when the field is
// zero; $D0 therefore branches and $F0 does not. An offset of $80 is -128: $0202 - 128 = $0182,
// and the second dummy read at $0282 has the new low byte with the old page.
const std::vector<trace_case_t> trace_cases = {
    {"LDA abs,X across a page: dummy read of the uncarried address, then the read",
     {0xBD, 0xFF, 0x10},
     [](auto &c, auto &) { c.x = 1; },
     {{'R', 0x1000, 0x10, 3, 0}, {'R', 0x1100, 0x11, 4, 0}},
     5,
     ORG + 3},
    {"LDA abs,X within a page: one read",
     {0xBD, 0x10, 0x10},
     [](auto &c, auto &) { c.x = 1; },
     {{'R', 0x1011, 0x10, 3, 0}},
     4,
     ORG + 3},
    {"STA abs,X: dummy read even without a page cross, write at T+5",
     {0x9D, 0x00, 0x20},
     [](auto &c, auto &) { c.x = 0; },
     {{'R', 0x2000, 0x20, 3, 0}, {'W', 0x2000, 0x20, 5, 0}},
     5,
     ORG + 3},
    {"INC of an I/O register: one read at T+3, one write at T+6 with the rmw flag",
     {0xEE, 0x20, 0xD0},
     nullptr,
     {{'R', 0xD020, 0xD0, 3, 0}, {'W', 0xD020, 0xD0, 6, 1}},
     6,
     ORG + 3},
    {"ASL abs,X across a page: dummy, read, write at T+7",
     {0x1E, 0xF0, 0x10},
     [](auto &c, auto &) { c.x = 0x20; },
     {{'R', 0x1010, 0x10, 3, 0}, {'R', 0x1110, 0x11, 4, 0}, {'W', 0x1110, 0x11, 7, 1}},
     7,
     ORG + 3},
    {"INC zp: write through the page-0 table entry at T+5",
     {0xE6, 0x10},
     nullptr,
     {{'W', 0x0010, 0x00, 5, 1}},
     5,
     ORG + 2},
    {"DEC zp,X: read through the page-0 table entry at T+2, write at T+6",
     {0xD6, 0x10},
     [](auto &c, auto &) { c.x = 0xF5; },
     {{'R', 0x0005, 0x00, 2, 0}, {'W', 0x0005, 0x00, 6, 1}},
     6,
     ORG + 2},
    {"STA zp,X wraps in page 0 and stores through the page-0 handler at T+4",
     {0x95, 0xF0},
     [](auto &c, auto &) { c.x = 0x20; },
     {{'Z', 0x0010, 0x00, 4, 0}},
     4,
     ORG + 2},
    {"SAX zp,Y stores through the page-0 table entry",
     {0x97, 0x10},
     [](auto &c, auto &) { c.y = 1; },
     {{'W', 0x0011, 0x00, 4, 0}},
     4,
     ORG + 2},
    {"JMP ($10FF) takes its high byte from $1000",
     {0x6C, 0xFF, 0x10},
     [](auto &, auto &m) {
         // The two pokes make $1234 the target. Only a high byte taken from $1000, without a carry
         // into $1100, gives that PC.
         cpu_trace_poke(m, 0x10FF, {0x34});
         cpu_trace_poke(m, 0x1000, {0x12});
     },
     {{'R', 0x10FF, 0x10, 3, 0}, {'R', 0x1000, 0x10, 4, 0}},
     5,
     0x1234},
    {"LDA ($FF),Y takes the pointer's high byte from $00",
     {0xB1, 0xFF},
     [](auto &c, auto &m) {
         // With Y at 0 no page is crossed, so the data read at $1234 is the only access listed.
         c.y = 0;
         m.ram[0xFF] = 0x34;
         m.ram[0x00] = 0x12;
     },
     {{'R', 0x1234, 0x12, 4, 0}},
     5,
     ORG + 2},
    {"LDA ($10),Y across a page: dummy read at T+4, read at T+5",
     {0xB1, 0x10},
     [](auto &c, auto &m) {
         // $30F8 + $10 = $3108. The dummy read uses the low byte $08 with the page not yet
         // corrected, which gives $3008.
         c.y = 0x10;
         m.ram[0x10] = 0xF8;
         m.ram[0x11] = 0x30;
     },
     {{'R', 0x3008, 0x30, 4, 0}, {'R', 0x3108, 0x31, 5, 0}},
     6,
     ORG + 2},
    {"STA ($10),Y: dummy read at T+4 always, write at T+6",
     {0x91, 0x10},
     [](auto &c, auto &m) {
         // Y = 0 rules out a page crossing, so the read at T+4 cannot be blamed on one.
         c.y = 0;
         m.ram[0x10] = 0x00;
         m.ram[0x11] = 0x30;
     },
     {{'R', 0x3000, 0x30, 4, 0}, {'W', 0x3000, 0x30, 6, 0}},
     6,
     ORG + 2},
    {"SLO ($10,X): read at T+5, write at T+8",
     {0x03, 0x0E},
     [](auto &c, auto &m) {
         // $0E + 2 = $10, so the pointer is taken from $10/$11 and leads to $4000.
         c.x = 2;
         m.ram[0x10] = 0x00;
         m.ram[0x11] = 0x40;
     },
     {{'R', 0x4000, 0x40, 5, 0}, {'W', 0x4000, 0x40, 8, 1}},
     8,
     ORG + 2},
    {"DCP ($10),Y: dummy at T+4, read at T+5, write at T+8",
     {0xD3, 0x10},
     [](auto &c, auto &m) {
         // $4000 + 1 stays in its page, so the dummy read and the real read both hit $4001, one
         // cycle apart.
         c.y = 1;
         m.ram[0x10] = 0x00;
         m.ram[0x11] = 0x40;
     },
     {{'R', 0x4001, 0x40, 4, 0}, {'R', 0x4001, 0x40, 5, 0}, {'W', 0x4001, 0x40, 8, 1}},
     8,
     ORG + 2},
    {"LDA $FFFF,X reads $0000 through table entry 256",
     {0xBD, 0xFF, 0xFF},
     [](auto &c, auto &) { c.x = 1; },
     {{'R', 0xFF00, 0xFF, 3, 0}, {'R', 0x0000, 0x100, 4, 0}},
     5,
     ORG + 3},
    {"RTS to $00FF: dummy read of $00FF at T+5, resumes at $0100",
     {0x60},
     [](auto &c, auto &m) {
         // The pulls come from $1FE and $1FF and give $00FF; RTS adds 1, so execution resumes in
         // the next page.
         c.sp = 0xFD;
         m.ram[0x1FE] = 0xFF;
         m.ram[0x1FF] = 0x00;
     },
     {{'R', 0x00FF, 0x00, 5, 0}},
     6,
     0x0100},
    {"JSR reads the target's high byte at T+5, after the pushes",
     {0x20, 0x00, 0x30},
     [](auto &c, auto &) { c.sp = 0xFF; },
     {{'R', 0x0202, 0x02, 5, 0}},
     6,
     0x3000},
    {"BRK without a trap: vector read at T+7, high byte first",
     {0x00, 0xEA},
     [](auto &, auto &m) {
         // Low byte first in memory: $00 at $FFFE and $90 at $FFFF make the vector $9000.
         cpu_trace_poke(m, 0xFFFE, {0x00, 0x90});
     },
     {{'R', 0xFFFF, 0xFF, 7, 0}, {'R', 0xFFFE, 0xFF, 7, 0}},
     7,
     0x9000},
    {"branch taken within the page: dummy read of the next address at T+2",
     {0xD0, 0x10},
     [](auto &c, auto &) { c.flag_z = 1; },
     {{'R', 0x0202, 0x02, 2, 0}},
     3,
     0x0212},
    {"branch taken across a page: second dummy read at T+3",
     {0xD0, 0x80},
     [](auto &c, auto &) { c.flag_z = 1; },
     {{'R', 0x0202, 0x02, 2, 0}, {'R', 0x0282, 0x02, 3, 0}},
     4,
     0x0182},
    {"branch not taken: no access",
     {0xF0, 0x10},
     [](auto &c, auto &) { c.flag_z = 1; },
     {},
     2,
     ORG + 2},
    {"NOOP abs,X reads like a load",
     {0x1C, 0xFF, 0x10},
     [](auto &c, auto &) { c.x = 1; },
     {{'R', 0x1000, 0x10, 3, 0}, {'R', 0x1100, 0x11, 4, 0}},
     5,
     ORG + 3},
    {"NOOP zp,X makes no access", {0x14, 0x10}, nullptr, {}, 4, ORG + 2},
    {"SHA abs,Y across a page stores at the final address",
     {0x9F, 0xF0, 0x12},
     [](auto &c, auto &) {
         // $12F0 + $20 = $1310. The dummy read still has page $12, and the store must use page
         // $13.
         c.a = c.x = 0xFF;
         c.y = 0x20;
     },
     {{'R', 0x1210, 0x12, 3, 0}, {'W', 0x1310, 0x13, 5, 0}},
     5,
     ORG + 3},
};

class TraceTest : public ::testing::TestWithParam<trace_case_t> {};

TEST_P(TraceTest, AccessesAtTheirCycles) {
    const trace_case_t &tc = GetParam();
    cpu_trace_machine_t m;
    cpu_trace_cpu_t cpu;
    cpu_trace_poke(m, ORG, {});
    for (size_t i = 0; i < tc.program.size(); i++) {
        m.ram[ORG + i] = tc.program[i];
    }
    cpu_trace_start(cpu, m, ORG, T);
    // Calling an empty std::function would throw, and rows without a setup pass nullptr.
    if (tc.setup) {
        tc.setup(cpu, m);
    }
    cpu_trace_passes(cpu);
    const auto got = m.bus_log();
    EXPECT_EQ(got, expected(tc)) << tc.name << "\n" << cpu_trace_format(got);
    EXPECT_EQ(m.clk, T + tc.cycles) << tc.name;
    EXPECT_EQ(m.pc, tc.next_pc) << tc.name;
}

// The row's index makes the test name, because the descriptions hold spaces and punctuation that
// googletest does not accept there.
INSTANTIATE_TEST_SUITE_P(Cases, TraceTest, ::testing::ValuesIn(trace_cases),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

TEST(TraceTest, ZeroPageIndexingWrapsAndPointerReadsStayInPageZero) {
    cpu_trace_machine_t m;
    cpu_trace_cpu_t cpu;
    cpu_trace_poke(m, ORG, {0xB5, 0xFF}); // LDA $FF,X
    m.ram[0x01] = 0x5A;
    cpu_trace_start(cpu, m, ORG, T);
    // $FF + 2 = $101, which has to wrap to $01, where the $5A was placed.
    cpu.x = 2;
    cpu_trace_passes(cpu);
    // Opcode and operand come from the direct-fetch window and leave no entry, so the zero-page
    // read stands alone in the log.
    ASSERT_EQ(m.log.size(), 1u);
    EXPECT_EQ(m.log[0].kind, 'z');
    EXPECT_EQ(m.log[0].addr, 0x01u);
    EXPECT_EQ(cpu.a, 0x5A);

    cpu_trace_machine_t m2;
    cpu_trace_poke(m2, ORG, {0xB1, 0xFF}); // LDA ($FF),Y
    cpu_trace_start(cpu, m2, ORG, T);
    cpu_trace_passes(cpu);
    std::vector<unsigned int> zp;
    for (const auto &a : m2.log) {
        // Keeps only the two pointer reads; the read of the data they point to is not of interest
        // here.
        if (a.kind == 'z') {
            zp.push_back(a.addr);
        }
    }
    // The order counts too: low byte from $FF, then high byte from $00 and not from $0100.
    EXPECT_EQ(zp, (std::vector<unsigned int>{0xFF, 0x00}));
}

TEST(TraceTest, JsrSeesAPushOverItsOwnOperand) {
    // JSR at $01FD with SP=$FF: pushing the return address $01FF overwrites the
    // operand's high byte at $01FF with $01 before the CPU reads it.
    cpu_trace_machine_t m;
    cpu_trace_cpu_t cpu;
    // The $99 must not reach PC. If the high byte were fetched before the pushes, the jump would
    // go to $9940 instead of $0140.
    cpu_trace_poke(m, 0x01FD, {0x20, 0x40, 0x99});
    cpu_trace_start(cpu, m, 0x01FD, T);
    cpu.sp = 0xFF;
    cpu_trace_passes(cpu);
    EXPECT_EQ(m.pc, 0x0140u);
    // The low byte of the pushed $01FF replaced the operand's $40, which the CPU had already read
    // by then.
    EXPECT_EQ(m.ram[0x01FE], 0xFF);
    EXPECT_EQ(m.clk, T + 6);
}

TEST(TraceTest, FetchOutsideTheWindowGoesThroughTheTables) {
    struct fetch_case_t {
        std::vector<BYTE> program;
        std::vector<expect_access_t> accesses;
        CLOCK cycles;
    };
    const std::vector<fetch_case_t> cases = {
        // LDA abs: opcode at T, both operand bytes at T+1 and T+2, then the read at T+3.
        {{0xAD, 0x00, 0x30},
         {{'R', 0x0200, 2, 0, 0},
          {'R', 0x0201, 2, 1, 0},
          {'R', 0x0202, 2, 2, 0},
          {'R', 0x3000, 0x30, 3, 0}},
         4},
        // JSR fetches two bytes; its high byte is read by the instruction at T+5.
        {{0x20, 0x00, 0x30},
         {{'R', 0x0200, 2, 0, 0}, {'R', 0x0201, 2, 1, 0}, {'R', 0x0202, 2, 5, 0}},
         6},
        // An implied opcode still reads the byte after it at T+1.
        {{0xEA}, {{'R', 0x0200, 2, 0, 0}, {'R', 0x0201, 2, 1, 0}}, 2},
    };
    for (const auto &fc : cases) {
        cpu_trace_machine_t m;
        cpu_trace_cpu_t cpu;
        // Turning the window off makes the opcode and operand fetches show up in the log, at their
        // own cycles.
        m.window = false;
        for (size_t i = 0; i < fc.program.size(); i++) {
            m.ram[ORG + i] = fc.program[i];
        }
        cpu_trace_start(cpu, m, ORG, T);
        cpu.sp = 0xFF;
        cpu_trace_passes(cpu);
        // A carrier for the access list so that expected() can be reused; its program, cycles and
        // PC are not looked at.
        trace_case_t tc{"", {}, nullptr, fc.accesses, 0, 0};
        EXPECT_EQ(m.bus_log(), expected(tc)) << cpu_trace_format(m.bus_log());
        EXPECT_EQ(m.clk, T + fc.cycles);
    }
}

TEST(TraceTest, FetchAtTheTopOfMemoryWrapsThroughEntry256) {
    cpu_trace_machine_t m;
    cpu_trace_cpu_t cpu;
    // The fetches must go through the tables here, or their entry numbers could not be checked.
    m.window = false;
    cpu_trace_poke(m, 0xFFFF, {0xAD}); // LDA $3412 with its operand at $0000/$0001
    cpu_trace_poke(m, 0x0000, {0x12, 0x34});
    cpu_trace_start(cpu, m, 0xFFFF, T);
    cpu_trace_passes(cpu);
    const auto got = m.bus_log();
    // One opcode fetch, two operand fetches and the data read.
    ASSERT_EQ(got.size(), 4u) << cpu_trace_format(got);
    // $FFFF + 1 = $10000, whose upper part is entry 0x100. Entry 0 would mean that the address was
    // wrapped before the lookup.
    EXPECT_EQ(got[1].page, 0x100u);
    EXPECT_EQ(got[2].page, 0x100u);
    EXPECT_EQ(got[3].addr, 0x3412u);
    // $FFFF + 3 = $10002, cut to 16 bits.
    EXPECT_EQ(m.pc, 0x0002u);
}

} // namespace
