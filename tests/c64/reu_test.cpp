// The REU in the started machine: reset state, the register read masks, the transfer
// kinds and their edge cases, the interrupt, the cycles a transfer steals from the
// instruction that starts it, and transfers that write the REU's own trigger addresses.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "c64/c64export.h"
#include "c64/c64mem.h"
#include "c64/reu.h"
#include "interrupt.h"
#include "machine_suite.h"
#include "machine_testenv.h"
#include "maincpu.h"
#include "mem.h"
#include "resources.h"
#include "sched_logcapture.h"

namespace {

// The Kernal blanks the screen (no bad lines), then waits for $02 to become non-zero,
// clears it and runs the program at $C000, which jumps back to the wait.
std::vector<BYTE> test_kernal() {
    return machine_testenv_kernal_running({
        0x78,             // SEI
        0xa9, 0x0b,       // LDA #$0B
        0x8d, 0x11, 0xd0, // STA $D011
        0xa5, 0x02,       // wait: LDA $02
        0xf0, 0xfc,       // BEQ wait
        0xa9, 0x00,       // LDA #0
        0x85, 0x02,       // STA $02
        0x4c, 0x00, 0xc0, // JMP $C000
    });
}
// Address of the LDA $02 above, given a Kernal that starts at $E000: SEI, LDA #$0B and STA $D011
// take 1 + 2 + 3 = 6 bytes. Adding code before the wait moves this address.
constexpr WORD WAIT_LOOP = 0xe006;

// The clocks at which the program stored to the probe page $CF.
std::vector<CLOCK> probe_clocks;
void probe_store(WORD addr, BYTE value) {
    (void)addr;
    (void)value;
    // The clock is read while the storing instruction is still running. Both probe stores in a
    // program are the same instruction, so this point within it cancels out when their clocks are
    // subtracted.
    probe_clocks.push_back(maincpu_clk);
}

// One machine is started for the whole suite, so C64 memory, the CPU clock and the probe hook
// carry over from test to test. Only the REU side is put back before each test, and a test that
// needs certain bytes in C64 memory must write them itself.
class Reu : public machine_testenv_suite {
  protected:
    static void SetUpTestSuite() { start_machine(test_kernal(), {"-reu"}, 40000); }
    void SetUp() override {
        ASSERT_EQ(start_result, 0);
        // Tests that choose 128 KB or switch the unit off do not undo it. Setting the size and the
        // enable here brings every test back to 512 KB.
        ASSERT_EQ(resources_set_value("REUsize", 512), 0);
        ASSERT_EQ(resources_set_value("REU", 1), 0);
        ASSERT_NE(reu_ram, nullptr);
        // With configuration 7 the I/O area is visible at $D000-$DFFF, which the accesses to $D012
        // and $DFxx need. run_program() also installs its hook for the current configuration.
        ASSERT_EQ(mem_config, 7);
        reu_reset();
        // Several cases expect zero in expansion memory they did not write, such as the byte just
        // past a transfer. The status read that follows drops flags and any interrupt left by the
        // test before.
        std::fill(reu_ram, reu_ram + reu_size, 0);
        (void)reu_read(0);
        if (maincpu_int_status->global_pending_int & IK_IRQ) {
            reu_read(0);
        }
    }

    // C64 address, REU address (24 bits), length, address control, interrupt mask.
    static void regs(WORD c64, unsigned int r, unsigned int len, BYTE control = 0, BYTE mask = 0) {
        // Each low byte goes in before its high byte, and register 1, which starts transfers, is
        // left to the caller. For example regs(0x4000, 0x070010, 1) writes $00 $40, then $10 $00
        // $07, then $01 $00. Control $80 holds the C64 address still and $40 the REU address.
        reu_store(2, c64 & 0xff);
        reu_store(3, c64 >> 8);
        reu_store(4, r & 0xff);
        reu_store(5, (r >> 8) & 0xff);
        reu_store(6, (r >> 16) & 0xff);
        reu_store(7, len & 0xff);
        reu_store(8, (len >> 8) & 0xff);
        reu_store(9, mask);
        reu_store(10, control);
    }
    static WORD c64_addr() { return static_cast<WORD>(reu_read(2) | (reu_read(3) << 8)); }
    // Only the three low bits of the bank register count here. The other five read as ones, so
    // bank 1 reads $F9 and has to be masked before it is shifted.
    static unsigned int reu_addr() {
        return reu_read(4) | (reu_read(5) << 8) | ((reu_read(6) & 7u) << 16);
    }
    static unsigned int length() { return reu_read(7) | (reu_read(8) << 8); }
    static bool irq_line() { return (maincpu_int_status->global_pending_int & IK_IRQ) != 0; }

    // Runs `program` at $C000 (it must end with JMP WAIT_LOOP) with the probe page set.
    static void run_program(const std::vector<BYTE> &program) {
        // The flag at $02 is set before the machine runs, and the Kernal clears it just before
        // jumping to $C000. The final check therefore proves that the program was started, not
        // that it finished; the caller finds that out from the number of probe clocks. The closing
        // jump to the wait loop leaves the machine ready for the next program.
        std::copy(program.begin(), program.end(), mem_ram + 0xc000);
        mem_set_write_hook(mem_config, 0xcf, probe_store);
        mem_pla_config_changed();
        probe_clocks.clear();
        mem_ram[0x02] = 1;
        machine_testenv_run(300000);
        ASSERT_EQ(mem_ram[0x02], 0);
    }
};

TEST_F(Reu, ResetStateAndReadMasks) {
    EXPECT_EQ(reu_read(0), 0x10); // size flag from 256 KB on, version 0
    EXPECT_EQ(reu_read(1), 0x10);
    EXPECT_EQ(length(), 0xffffu);
    // Bits that do not exist read as ones: five in the bank register, five in the interrupt mask
    // and six in the address control. Writing $05, $A0 and $40 below therefore reads back as $FD,
    // $BF and $7F.
    EXPECT_EQ(reu_read(6), 0xf8);
    EXPECT_EQ(reu_read(9), 0x1f);
    EXPECT_EQ(reu_read(10), 0x3f);
    for (WORD r = 11; r <= 15; r++) {
        // Registers 11 to 15 hold nothing: the $12 is dropped and the read still gives $FF.
        reu_store(r, 0x12);
        EXPECT_EQ(reu_read(r), 0xff) << r;
    }
    reu_store(6, 0x05);
    reu_store(9, 0xa0);
    reu_store(10, 0x40);
    EXPECT_EQ(reu_read(6), 0xfd);
    EXPECT_EQ(reu_read(9), 0xbf);
    EXPECT_EQ(reu_read(10), 0x7f);
    // The registers answer all over I/O 2, every 16 bytes.
    EXPECT_EQ(mem_read(0xdf16), 0xfd);
    // Only the low four address bits pick the register, so $DFF9 is register 9, the interrupt
    // mask.
    EXPECT_EQ(mem_read(0xdff9), 0xbf);

    ASSERT_EQ(resources_set_value("REUsize", 128), 0);
    reu_reset();
    EXPECT_EQ(reu_read(0), 0x00);
}

TEST_F(Reu, LowByteRegistersAreReloadedFromTheirShadowsByTheHighByte) {
    reu_store(2, 0x34);
    reu_store(4, 0x56);
    reu_store(7, 0x78);
    // This leaves $4000 as the C64 address. The low byte $99 is readable as soon as it is written,
    // and the high byte $41 then joins it without disturbing it, which gives $4199.
    regs(0x4000, 0, 4); // the low bytes written through regs() land in the shadows too
    reu_store(2, 0x99);
    EXPECT_EQ(reu_read(2), 0x99);
    reu_store(3, 0x41);
    EXPECT_EQ(reu_read(2), 0x99);
    EXPECT_EQ(c64_addr(), 0x4199);
}

TEST_F(Reu, TransferEdgeCases) {
    struct edge_case_s {
        const char *name;
        std::function<void()> run;
    };
    const edge_case_s cases[] = {
        {"length 0 moves 65,536 bytes",
         [] {
             mem_ram[0x4000] = 0x5a;
             // Control $80 keeps reading the one byte at $4000, so all 65,536 destination bytes
             // must hold $5A and the byte after them must stay zero.
             regs(0x4000, 0, 0, 0x80);
             reu_store(1, 0x90);
             EXPECT_EQ(reu_ram[0], 0x5a);
             EXPECT_EQ(reu_ram[0xffff], 0x5a);
             EXPECT_EQ(reu_ram[0x10000], 0x00);
             EXPECT_EQ(reu_addr(), 0x10000u);
             // A transfer that runs to its end leaves 1 in the length registers, not 0. The status
             // $50 below is end of block ($40) plus the size flag ($10).
             EXPECT_EQ(length(), 1u);
             EXPECT_EQ(reu_read(0), 0x50);
         }},
        {"$90 stashes at once",
         [] {
             for (int i = 0; i < 8; i++)
                 mem_ram[0x4000 + i] = static_cast<BYTE>(0x10 + i);
             regs(0x4000, 0x20, 8);
             // In the command, bit 7 means execute, bit 4 means do not wait for $FF00, and the two
             // low bits choose stash, fetch, swap or verify (0 to 3). The execute bit is clear
             // again once the transfer is over.
             reu_store(1, 0x90);
             for (int i = 0; i < 8; i++)
                 EXPECT_EQ(reu_ram[0x20 + i], 0x10 + i);
             EXPECT_EQ(c64_addr(), 0x4008);
             EXPECT_EQ(reu_addr(), 0x28u);
             EXPECT_EQ(reu_read(1) & 0x80, 0);
         }},
        {"$80 waits for $FF00; $FF00 with nothing pending does nothing",
         [] {
             mem_store(0xff00, 0x00);
             mem_ram[0x4000] = 0x77;
             regs(0x4000, 0x30, 1);
             reu_store(1, 0x80);
             EXPECT_EQ(reu_ram[0x30], 0x00);
             // The execute bit stays set while the command waits, and nothing has been copied yet.
             EXPECT_EQ(reu_read(1), 0x80);
             mem_store(0xff00, 0x12);
             EXPECT_EQ(reu_ram[0x30], 0x77);
             // The store that triggers the transfer still reaches the RAM at $FF00.
             EXPECT_EQ(mem_ram[0xff00], 0x12);
             // A new source byte makes a repeated transfer visible: if the used-up command were
             // still armed, $66 would replace $77.
             mem_ram[0x4000] = 0x66;
             regs(0x4000, 0x30, 1);
             mem_store(0xff00, 0x12);
             EXPECT_EQ(reu_ram[0x30], 0x77);
         }},
        {"a fixed C64 address takes 65,536 fetched bytes, the last one wins",
         [] {
             for (unsigned int i = 0; i < 0x10000; i++)
                 reu_ram[i] = static_cast<BYTE>(i * 3);
             regs(0x4100, 0, 0, 0x80);
             reu_store(1, 0x91);
             EXPECT_EQ(mem_ram[0x4100], static_cast<BYTE>(0xffff * 3));
             // SetUp() does not clear C64 memory, so this relies on no earlier case having stored
             // to $4101. The last byte fetched is the low byte of 0xffff * 3 = $2FFFD, that is
             // $FD.
             EXPECT_EQ(mem_ram[0x4101], 0x00);
             EXPECT_EQ(c64_addr(), 0x4100);
         }},
        {"a fixed REU address takes every stashed byte",
         [] {
             for (int i = 0; i < 16; i++)
                 mem_ram[0x4000 + i] = static_cast<BYTE>(i + 1);
             regs(0x4000, 5, 16, 0x40);
             reu_store(1, 0x90);
             // All 16 bytes land on address 5 in turn, so the last one, with the value 16,
             // remains.
             EXPECT_EQ(reu_ram[5], 16);
             EXPECT_EQ(reu_ram[6], 0);
             EXPECT_EQ(reu_addr(), 5u);
         }},
        {"128 KB: $1FFFF and one more byte wrap to 0, bank reads $FA",
         [] {
             ASSERT_EQ(resources_set_value("REUsize", 128), 0);
             ASSERT_NE(reu_ram, nullptr);
             mem_ram[0x4000] = 0xa1;
             mem_ram[0x4001] = 0xa2;
             regs(0x4000, 0x1ffff, 2);
             reu_store(1, 0x90);
             EXPECT_EQ(reu_ram[0x1ffff], 0xa1);
             EXPECT_EQ(reu_ram[0], 0xa2);
             // The size limits which memory is reached, not how far the bank register counts. From
             // $1FFFF, two bytes carry the register into bank 2, read as $F8 | 2 = $FA, although
             // the second byte was stored at 0.
             EXPECT_EQ(reu_read(6), 0xfa);
         }},
        {"the bank register selects 64 KB banks modulo the size",
         [] {
             ASSERT_EQ(resources_set_value("REUsize", 128), 0);
             mem_ram[0x4000] = 0xb1;
             regs(0x4000, 0x070010, 1); // bank 7 on a unit of two banks: bank 1
             reu_store(1, 0x90);
             EXPECT_EQ(reu_ram[0x10010], 0xb1);
         }},
        {"swap exchanges both sides",
         [] {
             for (int i = 0; i < 4; i++) {
                 mem_ram[0x4000 + i] = static_cast<BYTE>(0xc0 + i);
                 reu_ram[0x100 + i] = static_cast<BYTE>(0xd0 + i);
             }
             regs(0x4000, 0x100, 4);
             reu_store(1, 0x92);
             for (int i = 0; i < 4; i++) {
                 EXPECT_EQ(mem_ram[0x4000 + i], 0xd0 + i);
                 EXPECT_EQ(reu_ram[0x100 + i], 0xc0 + i);
             }
         }},
        {"verify of identical memory: end of block, no error",
         [] {
             // The stash makes both sides equal whatever C64 memory holds. Since it moves the
             // addresses and the length, regs() has to run again before the verify.
             regs(0x4000, 0, 10);
             reu_store(1, 0x90);
             regs(0x4000, 0, 10);
             reu_store(1, 0x93);
             // Reading the status clears its flags, so it is read once and kept. Of the bits in
             // $60, $40 is end of block and $20 is a verify error.
             const BYTE status = reu_read(0);
             EXPECT_EQ(status & 0x60, 0x40);
             EXPECT_EQ(length(), 1u);
         }},
        {"verify difference at the 3rd of 10 bytes",
         [] {
             for (int i = 0; i < 10; i++)
                 mem_ram[0x4000 + i] = reu_ram[0x200 + i] = 0x33;
             reu_ram[0x202] = 0x34;
             regs(0x4000, 0x200, 10);
             reu_store(1, 0x93);
             // The differing byte counts as done: three of ten bytes are used, so 7 remain and
             // both addresses point just past it, at $4003 and $203.
             EXPECT_EQ(length(), 7u);
             EXPECT_EQ(c64_addr(), 0x4003);
             EXPECT_EQ(reu_addr(), 0x203u);
             EXPECT_EQ(reu_read(0) & 0x60, 0x20);
         }},
        {"verify difference in the last byte leaves length 0",
         [] {
             for (int i = 0; i < 4; i++)
                 mem_ram[0x4000 + i] = reu_ram[i] = 0x44;
             reu_ram[3] = 0x45;
             regs(0x4000, 0, 4);
             reu_store(1, 0x93);
             // Compare the clean verify above, which ends with length 1. A difference in the last
             // byte counts down all the way, 4 - 4 = 0, and end of block is not reported.
             EXPECT_EQ(length(), 0u);
             EXPECT_EQ(reu_read(0) & 0x60, 0x20);
         }},
        {"mask $A0: a verify error interrupts; status reads $B0, then without bits 7-5",
         [] {
             reu_ram[0] = 1;
             mem_ram[0x4000] = 2;
             regs(0x4000, 0, 1, 0, 0xa0);
             reu_store(1, 0x93);
             EXPECT_TRUE(irq_line());
             // $B0 is interrupt pending ($80), verify error ($20) and the size flag ($10). This
             // read also releases the interrupt line, and only the size flag is left for the next
             // one.
             EXPECT_EQ(reu_read(0), 0xb0);
             EXPECT_FALSE(irq_line());
             EXPECT_EQ(reu_read(0), 0x10);
         }},
        {"masks $20 and $80 alone: no interrupt from a verify error",
         [] {
             // An interrupt needs both the enable bit $80 and the bit of its source, here $20. The
             // error flag is still set without them, so the status reads $20 + $10 = $30.
             for (BYTE mask : {BYTE{0x20}, BYTE{0x80}}) {
                 reu_ram[0] = 1;
                 mem_ram[0x4000] = 2;
                 regs(0x4000, 0, 1, 0, mask);
                 reu_store(1, 0x93);
                 EXPECT_FALSE(irq_line()) << int(mask);
                 EXPECT_EQ(reu_read(0), 0x30) << int(mask);
             }
         }},
        {"mask $C0 interrupts after every transfer",
         [] {
             // The order matters: the stash makes both sides equal, and the fetch and swap keep
             // them so. The verify at the end then finds no difference and reaches end of block
             // like the others.
             for (BYTE command : {BYTE{0x90}, BYTE{0x91}, BYTE{0x92}, BYTE{0x93}}) {
                 regs(0x4000, 0, 3, 0, 0xc0);
                 reu_store(1, command);
                 EXPECT_TRUE(irq_line()) << int(command);
                 EXPECT_EQ(reu_read(0) & 0xc0, 0xc0) << int(command);
                 EXPECT_FALSE(irq_line()) << int(command);
             }
         }},
        {"autoload keeps the registers",
         [] {
             regs(0x4000, 0x1234, 0x20);
             // $B0 is the immediate stash $90 with the autoload bit $20. Without that bit the C64
             // address would end at $4020.
             reu_store(1, 0xb0);
             EXPECT_EQ(c64_addr(), 0x4000);
             EXPECT_EQ(reu_addr(), 0x1234u);
             EXPECT_EQ(length(), 0x20u);
         }},
    };
    for (const edge_case_s &c : cases) {
        SCOPED_TRACE(c.name);
        // The framework calls SetUp() once per test, not once per table row. Calling it again
        // gives each case zeroed expansion memory, 512 KB and no leftover flags.
        SetUp();
        c.run();
    }
}

TEST_F(Reu, TransfersThatWriteTheirOwnTriggersStartNothing) {
    // Every fetched byte is $91 (fetch, at once) written to a fixed $DF01.
    std::fill(reu_ram, reu_ram + 0x100, 0x91);
    regs(0xdf01, 0, 0x100, 0x80);
    // The clock advances inside reu_store(), so the difference is the cost of the transfer alone.
    // One cycle for each of the 256 bytes shows that none of the $91 bytes started another
    // transfer.
    const CLOCK before = maincpu_clk;
    reu_store(1, 0x91);
    EXPECT_EQ(maincpu_clk - before, 0x100u);
    EXPECT_EQ(reu_read(1) & 0x80, 0);
    EXPECT_EQ(length(), 1u);

    // A waiting command written by the transfer is not started by its $FF00 stores.
    reu_ram[0] = 0x80;
    reu_ram[1] = 0x00;
    regs(0xdf01, 0, 1, 0x80);
    reu_store(1, 0x91);
    // Eight bytes go to a fixed $FF00, the address that releases a waiting command. Eight cycles
    // mean that only this transfer ran, and the separate store to $FF00 afterwards shows that
    // nothing is still waiting.
    regs(0xff00, 0x10, 8, 0x80);
    const CLOCK start = maincpu_clk;
    reu_store(1, 0x91);
    EXPECT_EQ(maincpu_clk - start, 8u);
    mem_store(0xff00, 0);
    EXPECT_EQ(maincpu_clk - start, 8u);
}

TEST_F(Reu, AnInstructionStartingATransferOfNBytesTakes4PlusNCycles) {
    for (const BYTE kind : {BYTE{0x90}, BYTE{0x91}, BYTE{0x92}, BYTE{0x93}}) {
        for (const unsigned int n : {1u, 2u, 100u, 1000u}) {
            SCOPED_TRACE(std::to_string(kind) + " of " + std::to_string(n));
            // The verify compares equal memory, so that it runs to the end.
            std::fill(mem_ram + 0x4000, mem_ram + 0x4000 + n, 0);
            // The program sets every register it depends on each time, since the transfer before
            // has moved the addresses and the length. The probe stores stand directly around STA
            // $DF01, so nothing else is timed.
            run_program({
                0xa9,           static_cast<BYTE>(n & 0xff),
                0x8d,           0x07,
                0xdf, // length
                0xa9,           static_cast<BYTE>(n >> 8),
                0x8d,           0x08,
                0xdf, //
                0xa9,           0x00,
                0x8d,           0x02,
                0xdf,           0x8d,
                0x04,           0xdf, // addresses
                0x8d,           0x05,
                0xdf,           0x8d,
                0x06,           0xdf,
                0x8d,           0x0a,
                0xdf, //
                0xa9,           0x40,
                0x8d,           0x03,
                0xdf,                 // C64 $4000
                0xa9,           kind, //
                0x8d,           0x00,
                0xcf, // STA probe
                0x8d,           0x01,
                0xdf, // STA $DF01
                0x8d,           0x00,
                0xcf, // STA probe
                0x4c,           WAIT_LOOP & 0xff,
                WAIT_LOOP >> 8,
            });
            ASSERT_EQ(probe_clocks.size(), 2u);
            // A swap reads and writes both sides and needs two cycles per byte. The distance
            // between the probes is STA $DF01 (4), the stolen cycles and the second STA (4): a
            // swap of 100 bytes gives 4 + 200 + 4 = 208.
            const CLOCK per_byte = kind == 0x92 ? 2 : 1;
            EXPECT_EQ(probe_clocks[1] - probe_clocks[0], 4 + per_byte * n + 4);
        }
    }
}

TEST_F(Reu, AStashFromTheRasterRegisterSeesTheLineChangeEvery63Bytes) {
    // With the C64 address fixed on the raster register and one byte moved per cycle, 126 bytes
    // sample it over exactly two PAL lines of 63 cycles.
    regs(0xd012, 0, 126, 0x80);
    reu_store(1, 0x90);
    std::vector<unsigned int> changes;
    for (unsigned int i = 1; i < 126; i++) {
        if (reu_ram[i] != reu_ram[i - 1]) {
            EXPECT_EQ(reu_ram[i], static_cast<BYTE>(reu_ram[i - 1] + 1)) << i;
            changes.push_back(i);
        }
    }
    ASSERT_FALSE(changes.empty());
    for (size_t k = 1; k < changes.size(); k++) {
        EXPECT_EQ(changes[k] - changes[k - 1], 63u);
    }
    // Changes can fall at indexes 1 to 125. A first one at 10 has a second at 73, and a third
    // would need 136; a first one at 63 stands alone.
    EXPECT_LE(changes.size(), 2u);
}

TEST_F(Reu, AClaimOnIo2RefusesTheEnableUntilItIsReleased) {
    // SetUp() has enabled the REU, so it must let go of I/O 2 before another holder can claim it.
    ASSERT_EQ(resources_set_value("REU", 0), 0);
    const c64export_resource_t holder = {"Super Snapshot V4", 1, 1, 1, 1};
    ASSERT_EQ(c64export_add(&holder), 0);
    testing::internal::CaptureStderr();
    EXPECT_LT(resources_set_value("REU", 1), 0);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("Resource IO2 blocked by Super Snapshot V4."), std::string::npos) << text;
    // A refused enable must leave the unit wholly off, with no memory attached. Once the claim is
    // removed, the same setting succeeds.
    EXPECT_EQ(reu_enabled, 0);
    EXPECT_EQ(reu_ram, nullptr);
    ASSERT_EQ(c64export_remove(&holder), 0);
    EXPECT_EQ(resources_set_value("REU", 1), 0);
}

} // namespace
