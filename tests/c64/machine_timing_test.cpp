// PAL, NTSC and old-NTSC timing of the started machine: the figures each standard
// pushes, the hard reset a change brings once the machine runs, and refused values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "clkguard.h"
#include "cmdline.h"
#include "interrupt.h"
#include "machine.h"
#include "machine_testenv.h"
#include "maincpu.h"
#include "mem.h"
#include "ram.h"
#include "resources.h"

namespace {

// At the reset vector: LDA #$5A; STA $0400; loop: JMP loop.
std::vector<BYTE> test_kernal() {
    // The JMP operand $E005 counts on the code being placed at $E000: LDA takes two bytes and STA
    // three, so the JMP stands at offset 5 and jumps to itself. If an instruction is added in
    // front, the operand has to move with it.
    return machine_testenv_kernal_running({0xa9, 0x5a, 0x8d, 0x00, 0x04, 0x4c, 0x05, 0xe0});
}

// The tests share one started machine, so the video standard, the RAM contents and the clock carry
// over from one test to the next. A test that needs known values either writes its own markers or
// reads the present standard first.
class MachineTiming : public ::testing::Test {
  protected:
    static machine_testenv_dir_t *dir;
    static int start_result;
    static bool reset_pending_after_start;

    static void SetUpTestSuite() {
        dir = new machine_testenv_dir_t;
        dir->write_system_files(test_kernal());
        // "-ntsc" during start-up: the machine is not running yet.
        start_result = machine_testenv_start(dir->path, {"-ntsc"});
        // Sample this before the first run: running the machine takes a pending reset away, and
        // the flag would then read false in either case.
        reset_pending_after_start = (maincpu_int_status->global_pending_int & IK_RESET) != 0;
        resources_set_value("WarpMode", 1);
        machine_testenv_run(1000);
    }
    static void TearDownTestSuite() {
        machine_testenv_shutdown();
        delete dir;
        dir = nullptr;
    }

    static bool reset_pending() { return (maincpu_int_status->global_pending_int & IK_RESET) != 0; }

    // RAM holds exactly the power-up pattern.
    static bool ram_is_powerup_pattern() {
        // Static keeps the 64K buffer off the stack. It is refilled on each call, so the result
        // does not depend on earlier ones.
        static BYTE pattern[0x10000];
        ram_init(pattern, sizeof pattern);
        return std::memcmp(pattern, mem_ram, sizeof pattern) == 0;
    }

    // Passes one option through the command line parser as if the program had been started with
    // it. The parser wants writable strings and a null-terminated vector, hence the copy of the
    // option and the closing nullptr.
    static int parse_option(const char *option) {
        char arg0[] = "zelm";
        std::string opt = option;
        char *argv[] = {arg0, opt.data(), nullptr};
        int argc = 2;
        return cmdline_parse(&argc, argv);
    }
};

machine_testenv_dir_t *MachineTiming::dir = nullptr;
int MachineTiming::start_result = -100;
// Starts as true so that the EXPECT_FALSE can pass only if the set-up really took the sample.
bool MachineTiming::reset_pending_after_start = true;

TEST_F(MachineTiming, NtscOnTheCommandLineAtStartUpSetsTimingWithoutReset) {
    ASSERT_EQ(start_result, 0);
    EXPECT_FALSE(reset_pending_after_start);
    int standard = 0;
    resources_get_value("MachineVideoStandard", &standard);
    EXPECT_EQ(standard, -2);
    EXPECT_EQ(mem_ram[0x0400], 0x5a); // the CPU then started normally
}

TEST_F(MachineTiming, EachStandardPushesItsFiguresAndHardResets) {
    ASSERT_EQ(start_result, 0);
    // Each row must differ from the standard before it, because setting the current one brings no
    // reset. The machine comes in with NTSC, so the table opens with PAL; the last row puts NTSC
    // back.
    struct {
        const char *option;
        int value;
        unsigned int cycles_per_line;
        unsigned int lines;
        long cycles_per_frame;
        long cycles_per_sec;
        double frames_per_sec;
    } cases[] = {
        {"-pal", -1, 63, 312, 19656, 985248, 50.124542124542124},
        {"-ntsc", -2, 65, 263, 17095, 1022730, 59.82626498976309},
        {"-ntscold", -3, 64, 262, 16768, 1022730, 60.99296278625955},
        {"-ntsc", -2, 65, 263, 17095, 1022730, 59.82626498976309},
    };
    for (const auto &c : cases) {
        // Two marks to be undone: $0400 gets $5A again only if the Kernal restarts, and $5B at
        // $3000, which must differ from the power-up pattern, goes only if RAM is refilled.
        mem_ram[0x0400] = 0;
        mem_ram[0x3000] = 0x5b;
        ASSERT_EQ(parse_option(c.option), 0) << c.option;
        EXPECT_EQ(machine_timing.cycles_per_line, c.cycles_per_line) << c.option;
        EXPECT_EQ(machine_timing.screen_lines, c.lines) << c.option;
        // A frame is cycles per line times lines: 63 * 312 = 19656 for PAL. The refresh rate
        // follows from it, 985248 / 19656 = 50.1245.
        EXPECT_EQ(machine_get_cycles_per_frame(), c.cycles_per_frame) << c.option;
        EXPECT_EQ(machine_get_cycles_per_second(), c.cycles_per_sec) << c.option;
        EXPECT_DOUBLE_EQ(machine_timing.rfsh_per_sec, c.frames_per_sec) << c.option;
        EXPECT_EQ(clk_guard_get_clk_base(maincpu_clk_guard), static_cast<CLOCK>(c.cycles_per_frame))
            << c.option;
        // A hard reset: RAM back to its power-up pattern and the reset line raised.
        EXPECT_TRUE(ram_is_powerup_pattern()) << c.option;
        // RAM is refilled during the option call itself, but the CPU's reset stays pending until
        // the machine next runs.
        EXPECT_TRUE(reset_pending()) << c.option;
        machine_testenv_run(1000);
        EXPECT_FALSE(reset_pending()) << c.option;
        EXPECT_EQ(mem_ram[0x0400], 0x5a) << c.option;
    }
}

TEST_F(MachineTiming, SettingTheCurrentStandardChangesNothing) {
    ASSERT_EQ(start_result, 0);
    int standard = 0;
    resources_get_value("MachineVideoStandard", &standard);
    mem_ram[0x3000] = 0x5b;
    EXPECT_EQ(resources_set_value("MachineVideoStandard", standard), 0);
    EXPECT_EQ(mem_ram[0x3000], 0x5b);
    EXPECT_FALSE(reset_pending());
}

TEST_F(MachineTiming, OtherValuesAreRefused) {
    ASSERT_EQ(start_result, 0);
    const long before = machine_get_cycles_per_second();
    int standard_before = 0;
    resources_get_value("MachineVideoStandard", &standard_before);
    // The accepted values are -3 to -1; 0 and -4 are the nearest neighbours on either side.
    for (int value : {0, 1, -4, 63}) {
        mem_ram[0x3000] = 0x5b;
        EXPECT_LT(resources_set_value("MachineVideoStandard", value), 0) << value;
        int standard = 0;
        resources_get_value("MachineVideoStandard", &standard);
        EXPECT_EQ(standard, standard_before) << value;
        EXPECT_EQ(machine_get_cycles_per_second(), before) << value;
        EXPECT_EQ(mem_ram[0x3000], 0x5b) << value;
        EXPECT_FALSE(reset_pending()) << value;
    }
}

// Accepted addresses lie in $D420-$D7E0 or $DE00-$DFE0. The rejected ones include the first SID's
// own $D400 and the addresses one past each upper end.
TEST(MachineServices, SecondSidAddressRange) {
    struct {
        unsigned int address;
        int result;
    } cases[] = {{0xd420, 0},  {0xd7e0, 0},  {0xde00, 0},  {0xdfe0, 0},  {0xd500, 0}, {0xd400, -1},
                 {0xd7e1, -1}, {0xddff, -1}, {0xdfe1, -1}, {0xe000, -1}, {0, -1}};
    for (const auto &c : cases) {
        EXPECT_EQ(machine_sid2_check_range(c.address), c.result) << std::hex << c.address;
    }
}

TEST(MachineServices, FixedAnswers) {
    EXPECT_EQ(machine_has_restore_key(), 1);
    EXPECT_EQ(machine_num_keyboard_mappings(), 3);
    EXPECT_EQ(machine_tape_type_default(), 3);
    EXPECT_STREQ(machine_name, "C64");
    EXPECT_EQ(machine_video_canvas_get(1), nullptr);
    // The handheld's JAM dialog offers no choice: the CPU goes on.
    EXPECT_EQ(machine_jam("   Main CPU: JAM at $%04X   ", 0x1234), JAM_NONE);
}

} // namespace
