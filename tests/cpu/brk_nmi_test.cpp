// An NMI edge against BRK, swept over BRK's cycles, on the main CPU (CIA 2's timer A)
// and on a drive CPU (a line driven from the drive's alarms). An edge by BRK's cycle 4
// takes BRK over; an edge in cycles 5 to 7, or in the handler's first cycle, lets BRK
// go through $FFFE and is taken after the handler's first instruction; a later one
// after the handler's RTI.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "alarm.h"
#include "drive/drive.h"
#include "drive_testenv.h"
#include "interrupt.h"
#include "machine_testenv.h"
#include "maincpu.h"
#include "mem.h"
#include "resources.h"

namespace {

typedef std::vector<BYTE> bytes_t;

// The store that starts the timer is in cycle W, NOP NOP NOP follow, then BRK in W+7 to
// W+13; the NMI line falls in cycle W+N+4. What the NMI handler finds on the stack:
enum class stacked { brk_return, handler_plus_1 };
struct brk_nmi_case_s {
    int n;
    stacked pc;
    BYTE p; // stacked P & $14
};

const brk_nmi_case_s cases[] = {
    {3, stacked::brk_return, 0x10},     {4, stacked::brk_return, 0x10},
    {5, stacked::brk_return, 0x10},     {6, stacked::brk_return, 0x10},
    {7, stacked::handler_plus_1, 0x04}, {8, stacked::handler_plus_1, 0x04},
    {9, stacked::handler_plus_1, 0x04}, {10, stacked::handler_plus_1, 0x04},
    {11, stacked::brk_return, 0x00},    {12, stacked::brk_return, 0x00},
};

// --- the main CPU ---

constexpr unsigned int main_program = 0xc000;
constexpr unsigned int main_brk = 0xc02a;
constexpr unsigned int main_irq = 0xe400; // NOP; RTI
constexpr unsigned int main_result = 0x0410;

// The Kernal waits for $02 to become non-zero, clears it and runs the program at $C000,
// which jumps back. The NMI handler keeps the stacked P & $14 and PC and counts.
bytes_t main_kernal() {
    // clang-format off
    bytes_t k = machine_testenv_kernal_running({
        0x78,             // SEI
        0xa5, 0x02,       // wait: LDA $02
        0xf0, 0xfc,       // BEQ wait
        0xa9, 0x00,       // LDA #0
        0x85, 0x02,       // STA $02
        0x4c, 0x00, 0xc0, // JMP $C000
    });
    // clang-format on
    // clang-format off
    const bytes_t nmi = {
        0xba,             // TSX
        0xbd, 0x01, 0x01, // LDA $0101,X
        0x29, 0x14,       // AND #$14
        0x8d, 0x10, 0x04, // STA $0410
        0xbd, 0x02, 0x01, // LDA $0102,X
        0x8d, 0x11, 0x04, // STA $0411
        0xbd, 0x03, 0x01, // LDA $0103,X
        0x8d, 0x12, 0x04, // STA $0412
        0xee, 0x13, 0x04, // INC $0413
        0x40,             // RTI
    };
    // clang-format on
    std::copy(nmi.begin(), nmi.end(), k.begin() + 0x300);
    k[0x400] = 0xea; // the IRQ/BRK handler: NOP; RTI
    k[0x401] = 0x40;
    k[0x1ffa] = 0x00;
    k[0x1ffb] = 0xe3;
    k[0x1ffe] = main_irq & 0xff;
    k[0x1fff] = main_irq >> 8;
    return k;
}

// CIA 2 timer A one-shot of latch n with its NMI enabled, the raster in the lower
// border, I clear; the force-loading store, three NOPs, BRK.
bytes_t main_code(int n) {
    // clang-format off
    bytes_t p = {
        0xa2, 0xff, 0x9a,                               // LDX #$FF; TXS
        0xa9, 0x7f, 0x8d, 0x0d, 0xdd,                   // LDA #$7F; STA $DD0D
        0xad, 0x0d, 0xdd,                               // LDA $DD0D
        0xa9, static_cast<BYTE>(n), 0x8d, 0x04, 0xdd,   // LDA #n; STA $DD04
        0xa9, 0x00, 0x8d, 0x05, 0xdd,                   // LDA #0; STA $DD05
        0xa9, 0x81, 0x8d, 0x0d, 0xdd,                   // LDA #$81; STA $DD0D
        0xad, 0x12, 0xd0, 0xc9, 0xfa, 0xd0, 0xf9,       // LDA $D012; CMP #$FA; BNE
        0x58,                                           // CLI
        0xa9, 0x19,                                     // LDA #$19
    };
    // clang-format on
    p.insert(p.end(), {0x8d, 0x0e, 0xdd}); // STA $DD0E: cycle W is its last
    p.insert(p.end(), {0xea, 0xea, 0xea}); // NOP NOP NOP
    EXPECT_EQ(main_program + p.size(), main_brk);
    p.insert(p.end(), {0x00, 0xea});       // BRK
    p.insert(p.end(), 12, 0xea);           // the NMI's time after the RTI
    p.insert(p.end(), {0x4c, 0x01, 0xe0}); // JMP wait
    return p;
}

// --- the drive CPU ---

constexpr unsigned int drive_program = 0x0300;
constexpr unsigned int drive_irq = 0xc100; // NOP; RTI
constexpr unsigned int drive_result = 0x0210;

// The idle DOS stand-in with $FFFE at NOP; RTI and $FFFA at a handler like the main one.
bytes_t drive_dos() {
    bytes_t rom = drive_testenv_idle_dos(0x4000);
    auto at = [&](unsigned int addr) -> BYTE & { return rom[addr - 0xc000]; };
    at(0xc100) = 0xea;
    at(0xc101) = 0x40;
    // clang-format off
    const bytes_t nmi = {
        0xba,                   // TSX
        0xbd, 0x01, 0x01,       // LDA $0101,X
        0x29, 0x14,             // AND #$14
        0x8d, 0x10, 0x02,       // STA $0210
        0xbd, 0x02, 0x01,       // LDA $0102,X
        0x8d, 0x11, 0x02,       // STA $0211
        0xbd, 0x03, 0x01,       // LDA $0103,X
        0x8d, 0x12, 0x02,       // STA $0212
        0xee, 0x13, 0x02,       // INC $0213
        0x40,                   // RTI
    };
    // clang-format on
    std::copy(nmi.begin(), nmi.end(), rom.begin() + 0x200);
    at(0xfffa) = 0x00;
    at(0xfffb) = 0xc2;
    return rom;
}

machine_testenv_dir_t *env_dir = nullptr;

struct brk_nmi_env_s : ::testing::Environment {
    void SetUp() override {
        env_dir = new machine_testenv_dir_t();
        env_dir->write_system_files(main_kernal());
        env_dir->write("dos1541", drive_dos());
        ASSERT_EQ(machine_testenv_start(env_dir->path, {"-truedrive"}), 0);
        resources_set_value("WarpMode", 1);
        machine_testenv_run(40000);
    }
    void TearDown() override {
        machine_testenv_shutdown();
        delete env_dir;
    }
};

::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new brk_nmi_env_s);

// The drive's NMI line, driven from an alarm at the clock of the edge.
struct drive_nmi_line_s {
    drive_context_t *drv;
    unsigned int source;
    alarm_t *alarm;
};

drive_nmi_line_s drive_line{};

void drive_nmi_fall(CLOCK offset, void *data) {
    auto *line = static_cast<drive_nmi_line_s *>(data);
    alarm_unset(line->alarm);
    interrupt_set_nmi(line->drv->cpu->int_status, line->source, 1, *line->drv->clk_ptr - offset);
}

struct result_s {
    unsigned int pc;
    int p;
    int nmis;
};

std::string describe(const result_s &r) {
    char s[64];
    std::snprintf(s, sizeof s, "PC $%04X, P & $14 $%02X, %d NMI", r.pc, r.p, r.nmis);
    return s;
}

result_s run_main(int n) {
    const bytes_t p = main_code(n);
    std::copy(p.begin(), p.end(), mem_ram + main_program);
    std::memset(mem_ram + main_result, 0, 4);
    mem_ram[0x02] = 1;
    machine_testenv_run(40000);
    EXPECT_EQ(mem_ram[0x02], 0) << "the program ran";
    const BYTE *r = mem_ram + main_result;
    return {static_cast<unsigned int>(r[1] | (r[2] << 8)), r[0], r[3]};
}

result_s run_drive(int n) {
    drive_context_t *drv = drive_context[0];
    drivecpu_execute(drv, maincpu_clk); // any reset still pending is served
    BYTE *ram = drv->cpud->drive_ram;
    const bytes_t code = {0xea, 0xea, 0xea, 0x00, 0xea, 0xea, 0xea, 0xea,
                          0xea, 0xea, 0xea, 0xea, 0xea, 0x4c, 0x0d, 0x03}; // ... JMP $030D
    std::memcpy(ram + drive_program, code.data(), code.size());
    std::memset(ram + drive_result, 0, 4);
    drv->cpu->cpu.jammed = false;
    drv->cpu->cpu.sp = 0xff;
    drv->cpu->cpu.p = 0; // I clear
    drivecpu_jump(drv, drive_program);
    // The first NOP starts at S, so the store's cycle W would be S-1 and cycle W+N+4
    // has the clock S+N+3.
    const CLOCK s = *drv->clk_ptr;
    alarm_set(drive_line.alarm, s + static_cast<CLOCK>(n) + 3);
    for (int i = 0; i < 40; i++) {
        drv->cpu->stop_clk = *drv->clk_ptr + 1000;
        drivecpu_step(drv);
    }
    interrupt_set_nmi(drv->cpu->int_status, drive_line.source, 0, *drv->clk_ptr);
    const BYTE *r = ram + drive_result;
    return {static_cast<unsigned int>(r[1] | (r[2] << 8)), r[0], r[3]};
}

TEST(BrkNmi, EdgeInBrkCyclesFiveToSevenIsTakenAfterTheHandlersFirstInstruction) {
    drive_context_t *drv = drive_context[0];
    ASSERT_NE(drv, nullptr);
    ASSERT_TRUE(drv->drive->enable) << "true drive emulation on unit 8";
    drive_line.drv = drv;
    drive_line.source = interrupt_cpu_status_int_new(drv->cpu->int_status, "TestNMI");
    drive_line.alarm = alarm_new(drv->cpu->alarm_context, "TestNMI", drive_nmi_fall, &drive_line);

    for (const brk_nmi_case_s &c : cases) {
        SCOPED_TRACE(testing::Message() << "N " << c.n);
        const unsigned int brk_return[2] = {main_brk + 2, drive_program + 5};
        const unsigned int handler_plus_1[2] = {main_irq + 1, drive_irq + 1};
        const result_s got[2] = {run_main(c.n), run_drive(c.n)};
        for (int cpu = 0; cpu < 2; cpu++) {
            const unsigned int pc =
                c.pc == stacked::brk_return ? brk_return[cpu] : handler_plus_1[cpu];
            const result_s want = {pc, c.p, 1};
            EXPECT_EQ(describe(got[cpu]), describe(want)) << (cpu == 0 ? "main CPU" : "drive CPU");
        }
    }
}

} // namespace
