// The +60K in the started machine: at base $D100 the register switches $1000-$FFFF to
// its RAM for the CPU (opcode fetches included) while the VIC-II keeps the C64's RAM; at
// base $D040 the register cannot be reached.
#include <gtest/gtest.h>

#include <vector>

#include "c64/c64mem.h"
#include "c64/plus60k.h"
#include "machine.h"
#include "machine_suite.h"
#include "machine_testenv.h"
#include "mem.h"
#include "resources.h"

namespace {

// The Kernal waits for $02 to become non-zero, clears it and runs the program at $C000.
std::vector<BYTE> test_kernal() {
    return machine_testenv_kernal_running({
        0x78,             // SEI
        0xa5, 0x02,       // wait: LDA $02
        0xf0, 0xfc,       // BEQ wait
        0xa9, 0x00,       // LDA #0
        0x85, 0x02,       // STA $02
        0x4c, 0x00, 0xc0, // JMP $C000
    });
}

class Plus60k : public machine_testenv_suite {
  protected:
    static void SetUpTestSuite() { start_machine(test_kernal(), {"-60k"}, 5000); }
    // A base change takes effect at the next reset.
    static void base(int value) {
        ASSERT_EQ(resources_set_value("PLUS60Kbase", value), 0);
        machine_trigger_reset(1);
        machine_testenv_run(5000);
        ASSERT_EQ(mem_config, 7);
    }
};

TEST_F(Plus60k, RegisterAtD100SwitchesTheCpusRam) {
    base(0xd100);
    ASSERT_EQ(plus60k_enabled, 1);
    mem_ram[0x0800] = 0x08;
    mem_ram[0x2000] = 0x20;
    mem_store(0xd1ff, 0x80);
    EXPECT_EQ(plus60k_reg, 1);
    EXPECT_EQ(mem_read(0x2000), 0x00); // enabled without image: cleared
    mem_store(0x2000, 0x5a);
    mem_store(0x0800, 0x09);
    mem_store(0xff00, 0x77);
    EXPECT_EQ(plus60k_ram[0x1000], 0x5a);
    EXPECT_EQ(plus60k_ram[0xef00], 0x77);
    EXPECT_EQ(mem_ram[0x2000], 0x20); // what the VIC-II sees stays
    EXPECT_EQ(mem_ram[0x0800], 0x09); // $0800 is never switched
    EXPECT_EQ(mem_read(0xd100), 0xff);
    EXPECT_EQ(mem_read(0xd234), 0xd2);
    EXPECT_EQ(mem_read(0xd3ff), 0xd3);
    mem_store(0xd180, 0x00);
    EXPECT_EQ(plus60k_reg, 0);
    EXPECT_EQ(mem_read(0x2000), 0x20);
}

// The program at $C000 (in both RAMs) switches the +60K in and jumps to $4000, where the
// +60K RAM holds "LDA #$42; STA $0400; JMP $C008" and the C64 RAM something else; at
// $C008 it switches back and signals the end.
TEST_F(Plus60k, OpcodesComeFromTheSelectedRam) {
    base(0xd100);
    const std::vector<BYTE> in_plus60k = {0xa9, 0x42, 0x8d, 0x00, 0x04, 0x4c, 0x08, 0xc0};
    std::copy(in_plus60k.begin(), in_plus60k.end(), plus60k_ram + 0x3000);
    const std::vector<BYTE> in_c64 = {0xa9, 0x13, 0x8d, 0x00, 0x04, 0x4c, 0x0d, 0xc0};
    std::copy(in_c64.begin(), in_c64.end(), mem_ram + 0x4000);
    const std::vector<BYTE> program = {0xa9, 0x80, 0x8d, 0x00, 0xd1, // STA $D100
                                       0x4c, 0x00, 0x40,             // JMP $4000
                                       0xa9, 0x00, 0x8d, 0x00, 0xd1, // $C008: STA $D100
                                       0xa9, 0x01, 0x85, 0x03,       // $C00D: STA $03
                                       0x4c, 0x01, 0xe0};
    // The instruction after the switch is fetched from the +60K RAM already.
    std::copy(program.begin(), program.end(), mem_ram + 0xc000);
    std::copy(program.begin(), program.end(), plus60k_ram + 0xb000);
    mem_ram[0x03] = 0;
    mem_ram[0x0400] = 0;
    mem_ram[0x02] = 1;
    machine_testenv_run(5000);
    EXPECT_EQ(mem_ram[0x03], 1);
    EXPECT_EQ(mem_ram[0x0400], 0x42);
    EXPECT_EQ(plus60k_reg, 0);
}

TEST_F(Plus60k, RegisterAtD040CannotBeReached) {
    base(0xd040);
    for (WORD a : {WORD{0xd040}, WORD{0xd07f}, WORD{0xd0ff}, WORD{0xd100}}) {
        mem_store(a, 0x80);
        EXPECT_EQ(plus60k_reg, 0) << a;
    }
    EXPECT_EQ(mem_read(0xd1ff), 0xd1);
    EXPECT_EQ(mem_read(0xd300), 0xd3);
    // $D000-$D0FF stay the VIC-II: its border colour register keeps four bits.
    mem_store(0xd020, 0x03);
    EXPECT_EQ(mem_read(0xd020) & 0x0f, 0x03);
    base(0xd100);
}

TEST_F(Plus60k, DisablingRestoresThePlainMap) {
    ASSERT_EQ(resources_set_value("PLUS60K", 0), 0);
    machine_testenv_run(5000);
    mem_ram[0x2000] = 0x20;
    mem_store(0xd1ff, 0x80);
    EXPECT_EQ(mem_read(0x2000), 0x20);
    ASSERT_EQ(resources_set_value("PLUS60K", 1), 0);
    machine_testenv_run(5000);
}

} // namespace
