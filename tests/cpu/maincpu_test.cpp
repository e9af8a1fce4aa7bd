// The main CPU's loop bound to the C64 memory map: the functional test image in
// the all-RAM configuration, and the bus trace of a page without a fetch window.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "alarm.h"
#include "clkguard.h"
#include "c64/c64mem.h"
#include "interrupt.h"
#include "machine.h"
#include "maincpu.h"
#include "mem.h"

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
    const std::string path =
        std::string(ZELM_SHARED_DIR) + "/testdata/6502/6502_functional_test.bin";
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        GTEST_SKIP() << "6502 functional test image not found at " << path;
    }
    std::vector<BYTE> image(0x10000);
    const size_t n = std::fread(image.data(), 1, image.size(), f);
    std::fclose(f);
    ASSERT_EQ(n, image.size());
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

} // namespace
