// The whole machine started as the program starts it, with built-in ROM images: the
// CPU runs the Kernal from its reset vector in the power-on memory configuration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/c64mem.h"
#include "interrupt.h"
#include "machine.h"
#include "machine_testenv.h"
#include "maincpu.h"
#include "mem.h"

namespace {

// At the reset vector: LDA #$5A; STA $0400; loop: INC $0401; JMP loop.
std::vector<BYTE> test_kernal() {
    return machine_testenv_kernal_running(
        {0xa9, 0x5a, 0x8d, 0x00, 0x04, 0xee, 0x01, 0x04, 0x4c, 0x05, 0xe0});
}

class MachineStart : public ::testing::Test {
  protected:
    static machine_testenv_dir_t *dir;
    static int start_result;

    static void SetUpTestSuite() {
        dir = new machine_testenv_dir_t;
        dir->write_system_files(test_kernal());
        start_result = machine_testenv_start(dir->path, {});
    }
    static void TearDownTestSuite() {
        machine_testenv_shutdown();
        delete dir;
        dir = nullptr;
    }
};

machine_testenv_dir_t *MachineStart::dir = nullptr;
int MachineStart::start_result = -100;

TEST_F(MachineStart, RunsTheKernalFromItsResetVector) {
    ASSERT_EQ(start_result, 0);
    // Nothing is reset before the main loop asks for it.
    EXPECT_EQ(maincpu_int_status->global_pending_int & IK_RESET, 0u);
    machine_testenv_run(2000);
    EXPECT_EQ(mem_ram[0x0400], 0x5a);
    EXPECT_GT(mem_ram[0x0401], 0);
    EXPECT_EQ(mem_config, 7);
    EXPECT_EQ(zero_read(0x01), 0x1f);
}

TEST_F(MachineStart, StartsWithPalTiming) {
    ASSERT_EQ(start_result, 0);
    EXPECT_EQ(machine_timing.cycles_per_line, 63u);
    EXPECT_EQ(machine_timing.screen_lines, 312u);
    EXPECT_EQ(machine_get_cycles_per_frame(), 19656);
    EXPECT_EQ(machine_get_cycles_per_second(), 985248);
}

TEST_F(MachineStart, SoftResetRestartsTheKernal) {
    ASSERT_EQ(start_result, 0);
    machine_testenv_run(1000);
    mem_ram[0x0400] = 0;
    mem_ram[0x1234] = 0x77;
    machine_trigger_reset(MACHINE_RESET_MODE_SOFT);
    machine_testenv_run(1000);
    EXPECT_EQ(mem_ram[0x0400], 0x5a);
    EXPECT_EQ(mem_ram[0x1234], 0x77); // a soft reset leaves RAM alone
}

TEST_F(MachineStart, LineAndCycleFollowTheClock) {
    ASSERT_EQ(start_result, 0);
    machine_testenv_run(100);
    unsigned int line = 0;
    int cycle = 0;
    machine_get_line_cycle(&line, &cycle);
    EXPECT_EQ(line, (maincpu_clk / 63) % 312);
    EXPECT_EQ(cycle, static_cast<int>(maincpu_clk % 63));
}

} // namespace
