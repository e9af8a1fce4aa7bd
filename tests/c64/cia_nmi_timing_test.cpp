// CIA 2's timer NMI against an ICR read, swept over the cycle of the read: the
// underflow shows in the ICR one cycle before the NMI line goes low, so exactly one
// read cycle sees $01 (the flag without bit 7), and then no NMI follows. Earlier reads
// see $00 and the NMI comes; later ones see $81 after it came.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine_testenv.h"
#include "mem.h"
#include "resources.h"

namespace {

// The Kernal waits for $02 to become non-zero, clears it and runs the program at
// $C000, which ends by jumping back. The NMI handler counts in $0401.
std::vector<BYTE> test_kernal() {
    std::vector<BYTE> k = machine_testenv_kernal_running({
        0x78,             // SEI
        0xa5, 0x02,       // wait: LDA $02
        0xf0, 0xfc,       // BEQ wait
        0xa9, 0x00,       // LDA #0
        0x85, 0x02,       // STA $02
        0x4c, 0x00, 0xc0, // JMP $C000
    });
    const std::vector<BYTE> nmi = {0xee, 0x01, 0x04, 0x40}; // INC $0401; RTI
    std::copy(nmi.begin(), nmi.end(), k.begin() + 0x300);
    k[0x1ffa] = 0x00;
    k[0x1ffb] = 0xe3;
    return k;
}

// Timer A one-shot of `latch` cycles with its NMI enabled, `delay` cycles of NOP and
// BIT, then LDA $DD0D into $0400.
std::vector<BYTE> program(int latch, int delay) {
    std::vector<BYTE> p = {
        0xa9, 0x7f,
        0x8d, 0x0d,
        0xdd, // LDA #$7F; STA $DD0D
        0xad, 0x0d,
        0xdd, // LDA $DD0D
        0xa9, 0x00,
        0x8d, 0x01,
        0x04, // LDA #0; STA $0401
        0xa9, static_cast<BYTE>(latch),
        0x8d, 0x04,
        0xdd, // LDA #latch; STA $DD04
        0xa9, 0x00,
        0x8d, 0x05,
        0xdd, // LDA #0; STA $DD05
        0xa9, 0x81,
        0x8d, 0x0d,
        0xdd, // LDA #$81; STA $DD0D
        0xa9, 0x19,
        0x8d, 0x0e,
        0xdd, // LDA #$19; STA $DD0E
    };
    if (delay % 2) {
        p.insert(p.end(), {0x24, 0x03}); // BIT $03: 3 cycles
        delay -= 3;
    }
    for (; delay > 0; delay -= 2) {
        p.push_back(0xea);
    }
    p.insert(p.end(), {0xad, 0x0d, 0xdd,                               // LDA $DD0D
                       0x8d, 0x00, 0x04,                               // STA $0400
                       0xea, 0xea, 0xea, 0xea, 0xea, 0xea, 0xea, 0xea, // the NMI's time
                       0x4c, 0x01, 0xe0});                             // JMP wait
    return p;
}

TEST(CiaNmiTiming, IcrReadInTheCycleBeforeTheLineFallsGetsTheFlagAndNoNmi) {
    machine_testenv_dir_t dir;
    dir.write_system_files(test_kernal());
    ASSERT_EQ(machine_testenv_start(dir.path, {}), 0);
    resources_set_value("WarpMode", 1);
    machine_testenv_run(2000);

    int flag_only = 0;
    std::string table;
    for (int delay = 2; delay <= 24; delay++) {
        const std::vector<BYTE> p = program(8, delay);
        std::copy(p.begin(), p.end(), mem_ram + 0xc000);
        mem_ram[0x0400] = 0x55;
        mem_ram[0x02] = 1;
        machine_testenv_run(400);
        ASSERT_EQ(mem_ram[0x02], 0) << "the program ran";
        const BYTE icr = mem_ram[0x0400];
        const int nmis = mem_ram[0x0401];
        table += std::to_string(delay) + ": $" + std::to_string(icr) + " nmi " +
                 std::to_string(nmis) + "\n";
        if (icr == 0x01) {
            flag_only++;
            EXPECT_EQ(nmis, 0) << table;
        } else {
            EXPECT_TRUE(icr == 0x00 || icr == 0x81) << table;
            EXPECT_EQ(nmis, 1) << table;
        }
    }
    EXPECT_EQ(flag_only, 1) << table;
    machine_testenv_shutdown();
}

} // namespace
