// The main loop in the whole machine, started as the program starts it (console
// mode, the free replacement ROMs): the loop's own start-up reset, and a reset
// requested by a queued trap, each served in one pass.
#include <gtest/gtest.h>

#include <string>

#include "alarm.h"
#include "init.h"
#include "interrupt.h"
#include "log.h"
#include "machine.h"
#include "main.h"
#include "maincpu.h"
#include "mem.h"
#include "resources.h"
#include "sysfile.h"
#include "drive/drive.h"

namespace {

alarm_t *stop_alarm;

void stop_callback(CLOCK, void *) {
    alarm_unset(stop_alarm);
    maincpu_mainloop_stop();
}

// The Kernal's reset vector points at SEI.
constexpr unsigned int kernal_reset_entry = 0xFCE2;

class MachineBootTest : public ::testing::Test {
  protected:
    static bool machine_up;

    static void SetUpTestSuite() {
        const std::string roms = std::string(ZELM_OPEN_ROMS_DIR) + "/";
        console_mode = 1;
        maincpu_early_init();
        machine_setup_context();
        drive_setup_context();
        machine_early_init();
        sysfile_init("C64");
        if (init_resources() < 0 || init_cmdline_options() < 0 || resources_set_defaults() < 0) {
            return;
        }
        resources_set_value_string("KernalName", (roms + "kernal_generic.rom").c_str());
        resources_set_value_string("BasicName", (roms + "basic_generic.rom").c_str());
        resources_set_value_string("ChargenName", (roms + "chargen_openroms.rom").c_str());
        log_init();
        if (init_main() < 0) {
            return;
        }
        stop_alarm = alarm_new(maincpu_alarm_context, "TestStop", stop_callback, nullptr);
        machine_up = true;
    }

    // The exit path's shutdown releases what the start-up took.
    static void TearDownTestSuite() { machine_shutdown(); }

    void SetUp() override {
        if (!machine_up) {
            FAIL() << "the machine did not start with the ROMs in " << ZELM_OPEN_ROMS_DIR;
        }
    }
};
bool MachineBootTest::machine_up = false;

void reset_trap(WORD, void *) {
    machine_trigger_reset(MACHINE_RESET_MODE_SOFT);
}

TEST_F(MachineBootTest, FirstPassServesTheStartUpResetThenATrapResetIsServedInItsPass) {
    // Stop after the first pass: the alarm falls due when the reset sets the clock to 6.
    maincpu_mainloop_begin();
    alarm_set(stop_alarm, 1);
    maincpu_mainloop_run();
    EXPECT_EQ(maincpu_clk, 6u + 2u) << "clock 6 after the reset, then SEI";
    EXPECT_EQ(maincpu_regs.pc, kernal_reset_entry + 1);
    EXPECT_EQ(maincpu_regs.a, 0);
    EXPECT_EQ(maincpu_regs.x, 0);
    EXPECT_EQ(maincpu_regs.y, 0);
    EXPECT_EQ(maincpu_regs.sp, 0);
    EXPECT_EQ(maincpu_regs.z, 0) << "Z reads as set";
    EXPECT_EQ(maincpu_regs.p, P_INTERRUPT) << "only SEI's I";

    // Let the Kernal run a while, then queue a trap that asks for a reset.
    alarm_set(stop_alarm, 20000);
    maincpu_mainloop_run();
    ASSERT_GE(maincpu_clk, 20000u);
    interrupt_maincpu_trigger_trap(reset_trap, nullptr);
    alarm_set(stop_alarm, 0);
    maincpu_mainloop_run();
    EXPECT_EQ(maincpu_clk, 6u + 2u);
    EXPECT_EQ(maincpu_regs.pc, kernal_reset_entry + 1);
    EXPECT_FALSE(maincpu_int_status->global_pending_int & (IK_TRAP | IK_RESET));
}

// The Kernal and BASIC of the replacement ROMs run on the whole machine until
// BASIC reports its free memory on the screen.
TEST_F(MachineBootTest, KernalBootReachesTheBasicBanner) {
    machine_trigger_reset(MACHINE_RESET_MODE_HARD);
    alarm_set(stop_alarm, 0);
    maincpu_mainloop_run();
    const std::string wanted = "BASIC BYTES FREE";
    std::string screen;
    for (int step = 0; step < 80; step++) {
        alarm_set(stop_alarm, maincpu_clk + 100000);
        maincpu_mainloop_run();
        screen.clear();
        for (unsigned int i = 0; i < 25 * 40; i++) {
            const BYTE code = mem_ram[0x0400 + i];
            screen += static_cast<char>(code < 0x20 ? code + 0x40 : (code < 0x40 ? code : '.'));
        }
        if (screen.find(wanted) != std::string::npos) {
            break;
        }
    }
    EXPECT_NE(screen.find(wanted), std::string::npos)
        << "screen after " << maincpu_clk << " cycles:\n"
        << screen;
}

} // namespace
