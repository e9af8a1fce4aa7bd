// End to end: the machine booted with the free ROMs and "-sounddev dump" runs
// a 6510 program that writes SID registers at known cycles, among them an
// INC $D418; the dump file shows the cycle gaps between the writes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "machine_testenv.h"
#include "mem.h"
#include "resources.h"
#include "sound_dumpfile.h"

namespace {

TEST(SoundDumpEndToEnd, RegisterWritesAppearWithTheirCycleGaps) {
    const std::string open_dir = std::string(ZELM_SHARED_DIR) + "/roms/open";
    struct stat st;
    if (stat((open_dir + "/kernal_generic.rom").c_str(), &st) != 0) {
        GTEST_SKIP() << "no free replacement ROMs in " << open_dir;
    }
    machine_testenv_dir_t dir;
    const std::string dump = dir.file("regs.sid");
    ASSERT_EQ(
        machine_testenv_start(open_dir, {"-kernal", "kernal_generic.rom", "-basic",
                                         "basic_generic.rom", "-chargen", "chargen_openroms.rom",
                                         "-sounddev", "dump", "-soundarg", dump}),
        0);
    resources_set_value("WarpMode", 1);
    machine_testenv_run(3 * 985248); // up to the BASIC prompt

    // Reached through the IRQ vector; it waits for raster line 250, below the
    // bad lines, so that the VIC-II steals no cycles between the writes.
    const std::vector<BYTE> program = {
        0xAD, 0x12, 0xD0, // C000 LDA $D012
        0xC9, 0xFA,       //      CMP #$FA
        0xD0, 0xF9,       //      BNE $C000
        0xA9, 0x11,       //      LDA #$11
        0x8D, 0x05, 0xD4, //      STA $D405
        0xEA, 0xEA,       //      NOP, NOP
        0xA9, 0x22,       //      LDA #$22
        0x8D, 0x06, 0xD4, //      STA $D406   10 cycles after the first write
        0xA2, 0x05,       //      LDX #$05
        0xCA,             // C015 DEX
        0xD0, 0xFD,       //      BNE $C015   24 cycles for the loop
        0xA9, 0x0F,       //      LDA #$0F
        0x8D, 0x18, 0xD4, //      STA $D418   32 cycles after the second
        0xEE, 0x18, 0xD4, //      INC $D418   the old value at its fifth cycle, the new at the sixth
        0x4C, 0x20, 0xC0, // C020 JMP $C020
    };
    for (size_t i = 0; i < program.size(); i++) {
        mem_ram[0xC000 + i] = program[i];
    }
    mem_ram[0x0314] = 0x00;
    mem_ram[0x0315] = 0xC0;
    machine_testenv_run(985248 / 5);
    machine_testenv_shutdown(); // closes the dump file

    const std::vector<dump_line_s> lines = read_dump(dump);
    size_t first = 0;
    while (first < lines.size() && !(lines[first].reg == 5 && lines[first].value == 0x11)) {
        first++;
    }
    ASSERT_LE(first + 5, lines.size()) << "the program's writes are not in " << dump;
    const dump_line_s want[] = {{10, 6, 0x22}, {32, 24, 0x0F}, {5, 24, 0x0F}, {1, 24, 0x10}};
    for (size_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[first + 1 + i].gap, want[i].gap);
        EXPECT_EQ(lines[first + 1 + i].reg, want[i].reg);
        EXPECT_EQ(lines[first + 1 + i].value, want[i].value);
    }
}

} // namespace
