// The main CPU's loop bound to the C64 memory map: the functional test image in
// the all-RAM configuration, the bus trace of a page without a fetch window, and the
// requests an instruction makes, seen at the instruction boundary they are due at.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "alarm.h"
#include "clkguard.h"
#include "c64/c64mem.h"
#include "c64/c64memrom.h"
#include "interrupt.h"
#include "machine.h"
#include "maincpu.h"
#include "mem.h"
#include "cpu_functional_image.h"

namespace {

alarm_t *stop_alarm;
unsigned int start_pc;

void stop_callback(CLOCK, void *) {
    alarm_unset(stop_alarm);
    maincpu_mainloop_stop();
}

// At the end of the program the CPU's records go again, the stop alarm with its context.
class maincpu_release : public ::testing::Environment {
  public:
    void TearDown() override {
        alarm_context_destroy(maincpu_alarm_context);
        maincpu_alarm_context = nullptr;
        stop_alarm = nullptr;
        if (maincpu_clk_guard != nullptr) {
            clk_guard_destroy(maincpu_clk_guard);
            maincpu_clk_guard = nullptr;
        }
        maincpu_shutdown();
    }
};

::testing::Environment *const maincpu_release_environment =
    ::testing::AddGlobalTestEnvironment(new maincpu_release);

void start_trap(WORD, void *) {
    maincpu_regs.pc = start_pc;
    maincpu_regs.sp = 0xFF;
    maincpu_regs.p = P_INTERRUPT;
}

// The main CPU on the memory map, without the chips: the start-up reset request
// is acknowledged unserved and a trap puts PC where the test starts.
void maincpu_test_start(unsigned int pc) {
    static bool started = false;
    if (!started) {
        maincpu_early_init();
        machine_early_init();
        maincpu_init();
        mem_initialize_memory();
        stop_alarm = alarm_new(maincpu_alarm_context, "TestStop", stop_callback, nullptr);
        maincpu_mainloop_begin();
        interrupt_ack_reset(maincpu_int_status);
        started = true;
    }
    // All RAM, and the VIC-II on bank 1 so that stores are plain RAM stores.
    pport.dir = 0x2F;
    pport.data = 0x28;
    mem_pla_config_changed();
    mem_set_vbank(1);
    maincpu_clk = 0;
    start_pc = pc;
    interrupt_maincpu_trigger_trap(start_trap, nullptr);
}

void maincpu_test_run_until(CLOCK clk) {
    alarm_set(stop_alarm, clk);
    maincpu_mainloop_run();
}

TEST(MaincpuTest, FunctionalTestPassesOnTheMemoryMap) {
    std::vector<BYTE> image;
    if (!cpu_functional_image_load(image)) {
        GTEST_SKIP() << "6502 functional test image not found at " << cpu_functional_image_path();
    }
    ASSERT_EQ(image.size(), 0x10000u);
    maincpu_test_start(0x0400);
    for (unsigned int i = 2; i < 0x10000; i++) {
        mem_ram[i] = image[i];
    }
    // The image passes after about 96 million cycles and then loops at $3469.
    maincpu_test_run_until(100000000);
    EXPECT_EQ(reg_pc, 0x3469u);
}

struct bus_event_t {
    char kind;
    unsigned int addr;
    CLOCK clk;
    int rmw;
    bool operator==(const bus_event_t &o) const {
        return kind == o.kind && addr == o.addr && clk == o.clk && rmw == o.rmw;
    }
};
std::vector<bus_event_t> bus_events;

BYTE traced_read(WORD addr) {
    bus_events.push_back({'R', addr, maincpu_clk, maincpu_rmw_flag});
    return mem_ram[addr];
}

void traced_store(WORD addr, BYTE value) {
    bus_events.push_back({'W', addr, maincpu_clk, maincpu_rmw_flag});
    mem_ram[addr] = value;
}

TEST(MaincpuTest, PageWithoutAWindowFetchesThroughTheTables) {
    maincpu_test_start(0xC000);
    // Pages $C0 and $C1 of the all-RAM configuration go through traced handlers,
    // and $C0 has no direct-fetch window.
    mem_read_tab_set(0, 0xC0, traced_read);
    mem_read_tab_set(0, 0xC1, traced_read);
    mem_read_base_set(0, 0xC0, nullptr);
    mem_set_write_hook(0, 0xC1, traced_store);
    const BYTE program[] = {0xEE, 0x00, 0xC1, 0x4C, 0x03, 0xC0}; // INC $C100; JMP *
    for (unsigned int i = 0; i < sizeof program; i++) {
        mem_ram[0xC000 + i] = program[i];
    }
    mem_ram[0xC100] = 0x41;
    bus_events.clear();
    maincpu_test_run_until(9);

    const std::vector<bus_event_t> want = {
        {'R', 0xC000, 0, 0}, {'R', 0xC001, 1, 0}, {'R', 0xC002, 2, 0}, // fetch at T, T+1, T+2
        {'R', 0xC100, 3, 0}, {'W', 0xC100, 6, 1},                      // INC: read T+3, write T+6
        {'R', 0xC003, 6, 0}, {'R', 0xC004, 7, 0}, {'R', 0xC005, 8, 0}, // JMP fetched from T = 6
    };
    ASSERT_GE(bus_events.size(), want.size());
    EXPECT_EQ(std::vector<bus_event_t>(bus_events.begin(), bus_events.begin() + want.size()), want);
    EXPECT_EQ(mem_ram[0xC100], 0x42);
    EXPECT_EQ(maincpu_rmw_flag, 0);

    mem_initialize_memory(); // put the tables back
}

// Code that runs on past $FFFF with the Kernal in goes on in page 0 from RAM: the top
// page's fetch window must not be used there. BIT abs at $FFFF takes its operand from
// the processor port at $0000-$0001; the program at $0002 stores a mark and loops.
TEST(MaincpuTest, SteppingPastFFFFLeavesTheKernalWindow) {
    maincpu_test_start(0xFFFD);
    pport.data = 0x2E; // the Kernal at $E000, I/O in, RAM at $A000
    mem_pla_config_changed();
    BYTE *top = c64memrom_kernal64_rom + 0x1FFD;
    const BYTE saved[3] = {top[0], top[1], top[2]};
    top[0] = 0xEA; // NOP at $FFFD
    top[1] = 0xEA; // NOP at $FFFE
    top[2] = 0x2C; // BIT abs at $FFFF
    const BYTE program[] = {0xA9, 0x42, 0x8D, 0x00, 0xC0, 0x4C, 0x07, 0x00}; // at $0002
    for (unsigned int i = 0; i < sizeof program; i++) {
        mem_ram[2 + i] = program[i];
    }
    mem_ram[0xC000] = 0;
    maincpu_test_run_until(40);
    EXPECT_EQ(mem_ram[0xC000], 0x42);
    EXPECT_EQ(reg_pc, 0x0007u);
    for (int i = 0; i < 3; i++) {
        top[i] = saved[i];
    }
}

// What the store into page $C1 does during the instruction.
enum class store_action { nmi, irq, alarm, stop };

struct request_case_t {
    const char *name;
    std::vector<BYTE> program; // at $C000; the store into $C100 makes the request
    store_action action;
    unsigned int want_pc; // interrupts: the PC pushed; alarm, stop: PC at that point
    CLOCK want_clk;       // interrupts: the handler's first fetch; alarm, stop: the clock
};

store_action current_action;
unsigned int test_line;
alarm_t *probe_alarm;
CLOCK probe_clk;
unsigned int probe_pc;

void probe_callback(CLOCK, void *) {
    alarm_unset(probe_alarm);
    probe_clk = maincpu_clk;
    probe_pc = reg_pc;
}

void request_store(WORD addr, BYTE value) {
    mem_ram[addr] = value;
    switch (current_action) {
    case store_action::nmi:
        interrupt_set_nmi(maincpu_int_status, static_cast<int>(test_line), 1, maincpu_clk);
        break;
    case store_action::irq:
        interrupt_set_irq(maincpu_int_status, static_cast<int>(test_line), 1, maincpu_clk);
        break;
    case store_action::alarm:
        alarm_set(probe_alarm, maincpu_clk + 1);
        break;
    case store_action::stop:
        maincpu_mainloop_stop();
        break;
    }
}

BYTE handler_read(WORD addr) {
    bus_events.push_back({'R', addr, maincpu_clk, maincpu_rmw_flag});
    return mem_ram[addr];
}

// Stores are counted at the end of their instruction (STA abs: T+4); an interrupt is
// taken at the first boundary two cycles after its line changed, and one instruction
// after a CLI or PLP that clears I; its handler's first fetch comes 7 cycles later.
TEST(MaincpuTest, RequestsMadeDuringAnInstructionAreSeenAtTheirBoundary) {
    const BYTE nop = 0xEA;
    const std::vector<BYTE> cli_store = {0x58, 0x8D, 0x00, 0xC1, nop, nop, nop, nop};
    const request_case_t cases[] = {
        // CLI 0-2, STA 2-6 (NMI at 6, due 8), NOP 6-8: taken at 8.
        {"nmi", cli_store, store_action::nmi, 0xC005, 15},
        {"irq", cli_store, store_action::irq, 0xC005, 15},
        // The alarm due at 7 runs at the boundary at 8, before the NOP at $C005.
        {"alarm", cli_store, store_action::alarm, 0xC005, 8},
        {"stop", cli_store, store_action::stop, 0xC004, 6},
        // Under I: STA 0-4 (IRQ at 4), NOP 4-6, CLI 6-8, NOP 8-10: taken at 10.
        {"cli", {0x8D, 0x00, 0xC1, nop, 0x58, nop, nop, nop}, store_action::irq, 0xC006, 17},
        // LDA #0 0-2, PHA 2-5, STA 5-9 (IRQ at 9), PLP 9-13, NOP 13-15: taken at 15.
        {"plp",
         {0xA9, 0x00, 0x48, 0x8D, 0x00, 0xC1, 0x28, nop, nop, nop},
         store_action::irq,
         0xC008,
         22},
    };
    for (const request_case_t &tc : cases) {
        SCOPED_TRACE(tc.name);
        maincpu_test_start(0xC000);
        if (probe_alarm == nullptr) {
            probe_alarm = alarm_new(maincpu_alarm_context, "TestProbe", probe_callback, nullptr);
            test_line = interrupt_cpu_status_int_new(maincpu_int_status, "TestLine");
        }
        mem_set_write_hook(0, 0xC1, request_store);
        // Both vectors lead to $C300, a page read through the tables: JMP $C300.
        mem_read_tab_set(0, 0xC3, handler_read);
        mem_read_base_set(0, 0xC3, nullptr);
        const BYTE handler[] = {0x4C, 0x00, 0xC3};
        for (unsigned int i = 0; i < sizeof handler; i++) {
            mem_ram[0xC300 + i] = handler[i];
        }
        mem_ram[0xFFFA] = mem_ram[0xFFFE] = 0x00;
        mem_ram[0xFFFB] = mem_ram[0xFFFF] = 0xC3;
        for (size_t i = 0; i < tc.program.size(); i++) {
            mem_ram[0xC000 + i] = tc.program[i];
        }
        mem_ram[0xC000 + tc.program.size()] = 0x4C; // JMP to itself
        mem_ram[0xC001 + tc.program.size()] = static_cast<BYTE>(tc.program.size());
        mem_ram[0xC002 + tc.program.size()] = 0xC0;
        mem_ram[0x01FE] = mem_ram[0x01FF] = 0;
        current_action = tc.action;
        probe_clk = 0;
        bus_events.clear();
        maincpu_test_run_until(40);
        alarm_unset(stop_alarm);

        if (tc.action == store_action::alarm) {
            EXPECT_EQ(probe_clk, tc.want_clk);
            EXPECT_EQ(probe_pc, tc.want_pc);
        } else if (tc.action == store_action::stop) {
            EXPECT_EQ(maincpu_clk, tc.want_clk);
            EXPECT_EQ(reg_pc, tc.want_pc);
        } else {
            EXPECT_EQ(mem_ram[0x01FF] << 8 | mem_ram[0x01FE], tc.want_pc);
            ASSERT_FALSE(bus_events.empty());
            EXPECT_EQ(bus_events.front().addr, 0xC300u);
            EXPECT_EQ(bus_events.front().clk, tc.want_clk);
        }
        interrupt_set_nmi(maincpu_int_status, static_cast<int>(test_line), 0, maincpu_clk);
        interrupt_set_irq(maincpu_int_status, static_cast<int>(test_line), 0, maincpu_clk);
        mem_initialize_memory();
    }
}

} // namespace
