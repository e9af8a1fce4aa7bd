// The "MAINCPU" snapshot module: layout, round trip, the older layout without
// the interrupt counts, and refused or truncated modules.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "interrupt.h"
#include "log.h"
#include "maincpu.h"
#include "snapshot.h"

namespace {

// Writes the CPU's snapshot module to a real file and reads it back, checking the bytes on disk,
// the restored state and the refusal of bad modules. SetUp makes a private directory and
// initialises the CPU, and TearDown undoes both. State lives in globals (maincpu_clk,
// maincpu_regs, maincpu_int_status), so a test sets them, writes, wipes them with clear_state and
// only then reads, or leftovers could pass for restored values. write_custom builds modules field
// by field for layouts the writer does not produce, and read_back opens the file and hands it to
// the reader.
class MaincpuSnapshotTest : public ::testing::Test {
  protected:
    std::string dir;
    std::string file;

    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/zelm-cpu-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        file = dir + "/cpu.zsn";
        maincpu_early_init();
        maincpu_init();
        // Registers the one interrupt source the tests use; they address it as number 0.
        interrupt_cpu_status_int_new(maincpu_int_status, "Test");
    }
    // The compressed-file layer opens its log channel on first use; close it at the end.
    static void TearDownTestSuite() { log_close_all(); }

    void TearDown() override {
        maincpu_shutdown();
        // The file goes first because rmdir removes only an empty directory.
        std::remove(file.c_str());
        rmdir(dir.c_str());
    }

    void set_state() {
        // The four bytes differ, so a wrong byte order cannot go unnoticed.
        maincpu_clk = 0x12345678;
        // The last two values are n and z, kept apart from the status byte: 0x80 means N is set,
        // and z = 0 means Z is set.
        maincpu_regs = {0xC0DE, 0x11, 0x22, 0x33, 0xF4, P_CARRY | P_DECIMAL | P_BREAK, 0x80, 0x00};
        last_opcode_info = 0x1A9;
        maincpu_int_status->irq_clk = 0x01020304;
        maincpu_int_status->nmi_clk = 0x05060708;
        maincpu_int_status->num_last_stolen_cycles = 3;
        maincpu_int_status->last_stolen_cycles_clk = 0x0A0B0C0D;
        interrupt_set_irq(maincpu_int_status, 0, 1, 0x12345000);
        // Assigned again after interrupt_set_irq, which is given a clock of its own, so that the
        // expected value holds whatever that call stores.
        maincpu_int_status->irq_clk = 0x01020304;
    }

    void clear_state() {
        maincpu_clk = 0;
        maincpu_regs = {};
        last_opcode_info = 0;
        // Drops the pending IRQ too, so a count of 1 after reading must come from the module.
        interrupt_cpu_status_reset(maincpu_int_status);
    }

    // Write a module by hand: the fields of the current layout up to count DWORDs of interrupt
    // data.
    void write_custom(BYTE major, BYTE minor, int interrupt_dwords, bool whole_registers = true) {
        snapshot_t *s = snapshot_create(file.c_str(), 1, 0, "C64");
        // A failed ASSERT here returns from this helper only; the calling test goes on.
        ASSERT_NE(s, nullptr);
        snapshot_module_t *m = snapshot_module_create(s, "MAINCPU", major, minor);
        ASSERT_NE(m, nullptr);
        snapshot_module_write_dword(m, 5000);
        snapshot_module_write_byte(m, 0x44);
        // With whole_registers false the module ends after the clock and A, five bytes of data in
        // all.
        if (whole_registers) {
            snapshot_module_write_byte(m, 0x55);
            snapshot_module_write_byte(m, 0x66);
            snapshot_module_write_byte(m, 0xFD);
            snapshot_module_write_word(m, 0xE5CF);
            snapshot_module_write_byte(m, 0x20 | P_INTERRUPT | P_ZERO);
            snapshot_module_write_dword(m, 0x58);
            // irq_clk, nmi_clk, stolen cycles (a few), their end, nirq, nnmi, mask.
            for (int i = 0; i < interrupt_dwords; i++) {
                // Index 2 is a count of cycles and stays small; the others can be told apart by
                // value, so irq_clk reads 100 and last_stolen_cycles_clk 103. Four DWORDs stop
                // just before nirq.
                snapshot_module_write_dword(m, static_cast<DWORD>(i == 2 ? 3 : 100 + i));
            }
        }
        ASSERT_EQ(snapshot_module_close(m), 0);
        ASSERT_EQ(snapshot_close(s), 0);
    }

    int read_back() {
        BYTE major = 0, minor = 0;
        snapshot_t *s = snapshot_open(file.c_str(), &major, &minor, "C64");
        if (s == nullptr) {
            // A file that cannot be opened gives -2, so a test expecting -1 passes only if the
            // module itself was refused.
            return -2;
        }
        const int result = maincpu_snapshot_read_module(s);
        snapshot_close(s);
        return result;
    }
};

TEST_F(MaincpuSnapshotTest, WritesTheFieldsInOrderLittleEndian) {
    set_state();
    snapshot_t *s = snapshot_create(file.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(maincpu_snapshot_write_module(s), 0);
    ASSERT_EQ(snapshot_close(s), 0);

    FILE *f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<BYTE> bytes(512);
    // Cutting the buffer to the count read lets the size check below see the file's length.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);

    const size_t hdr = SNAPSHOT_FIRST_MODULE_OFFSET;
    // 43 data bytes: clock 4, A X Y SP 4, PC 2, status 1, last opcode info 4, and seven interrupt
    // DWORDs making 28.
    ASSERT_EQ(bytes.size(), hdr + SNAPSHOT_MODULE_HEADER_SIZE + 43);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&bytes[hdr])), "MAINCPU");
    EXPECT_EQ(bytes[hdr + 16], 1); // major
    EXPECT_EQ(bytes[hdr + 17], 1); // minor
    const std::vector<BYTE> data(bytes.begin() + hdr + SNAPSHOT_MODULE_HEADER_SIZE, bytes.end());
    // The status byte is assembled from three places: C, D and B from p, N from n, and Z from z
    // being zero, with bit 0x20 added.
    const std::vector<BYTE> want = {
        0x78,
        0x56,
        0x34,
        0x12, // clock
        0x11,
        0x22,
        0x33,
        0xF4, // A X Y SP
        0xDE,
        0xC0,                                                 // PC
        0x80 | 0x20 | P_BREAK | P_DECIMAL | P_ZERO | P_CARRY, // status: z = 0 means Z set
        0xA9,
        0x01,
        0x00,
        0x00, // last opcode info
        0x04,
        0x03,
        0x02,
        0x01, // irq_clk
        0x08,
        0x07,
        0x06,
        0x05, // nmi_clk
        0x03,
        0x00,
        0x00,
        0x00, // num_last_stolen_cycles
        0x0D,
        0x0C,
        0x0B,
        0x0A, // last_stolen_cycles_clk
        0x01,
        0x00,
        0x00,
        0x00, // nirq
        0x00,
        0x00,
        0x00,
        0x00, // nnmi
        IK_IRQ,
        0x00,
        0x00,
        0x00, // global_pending_int
    };
    EXPECT_EQ(data, want);
}

TEST_F(MaincpuSnapshotTest, RoundTripRestoresRegistersClockAndInterruptState) {
    set_state();
    snapshot_t *s = snapshot_create(file.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(maincpu_snapshot_write_module(s), 0);
    ASSERT_EQ(snapshot_close(s), 0);

    clear_state();
    // Raised beforehand so that finding 0 afterwards proves the read cleared it.
    maincpu_rmw_flag = 1;
    ASSERT_EQ(read_back(), 0);
    EXPECT_EQ(maincpu_rmw_flag, 0);
    EXPECT_EQ(maincpu_clk, 0x12345678u);
    EXPECT_EQ(maincpu_regs.pc, 0xC0DEu);
    EXPECT_EQ(maincpu_regs.a, 0x11);
    EXPECT_EQ(maincpu_regs.x, 0x22);
    EXPECT_EQ(maincpu_regs.y, 0x33);
    EXPECT_EQ(maincpu_regs.sp, 0xF4);
    // N and Z are not left in p after a read; they return through n and z. The unused bit does
    // stay in p.
    EXPECT_EQ(maincpu_regs.p, P_CARRY | P_DECIMAL | P_BREAK | P_UNUSED);
    EXPECT_TRUE(maincpu_regs.n & 0x80);
    EXPECT_EQ(maincpu_regs.z, 0) << "Z set";
    EXPECT_EQ(last_opcode_info, 0x1A9u);
    EXPECT_EQ(maincpu_int_status->irq_clk, 0x01020304u);
    EXPECT_EQ(maincpu_int_status->nmi_clk, 0x05060708u);
    EXPECT_EQ(maincpu_int_status->last_stolen_cycles_clk, 0x0A0B0C0Du);
    EXPECT_EQ(maincpu_int_status->nirq, 1);
    EXPECT_EQ(maincpu_int_status->global_pending_int, static_cast<unsigned int>(IK_IRQ));
    // This module carries the counts itself, so nothing is left for the chips to rebuild.
    EXPECT_EQ(maincpu_int_status->needs_global_restore, 0);
}

TEST_F(MaincpuSnapshotTest, OlderModuleWithoutInterruptCountsStillReads) {
    write_custom(1, 0, 4);
    clear_state();
    ASSERT_EQ(read_back(), 0);
    EXPECT_EQ(maincpu_clk, 5000u);
    EXPECT_EQ(maincpu_regs.pc, 0xE5CFu);
    EXPECT_EQ(maincpu_regs.sp, 0xFD);
    EXPECT_EQ(maincpu_regs.z, 0);
    EXPECT_TRUE(maincpu_regs.p & P_INTERRUPT);
    EXPECT_EQ(maincpu_int_status->irq_clk, 100u);
    EXPECT_EQ(maincpu_int_status->last_stolen_cycles_clk, 103u);
    // The chips' modules rebuild the counts from their lines.
    EXPECT_EQ(maincpu_int_status->needs_global_restore, 1);
    // Plays the part of a chip's module raising its line again; the count and the pending bit must
    // follow.
    interrupt_restore_irq(maincpu_int_status, 0, 1);
    EXPECT_EQ(maincpu_int_status->nirq, 1);
    EXPECT_TRUE(maincpu_int_status->global_pending_int & IK_IRQ);
}

TEST_F(MaincpuSnapshotTest, TruncatedOrUnknownModulesAreRefused) {
    // Registers cut short: failure, nothing applied, not even the clock read first.
    write_custom(1, 1, 0, false);
    clear_state();
    // A value that is neither the cleared 0 nor the module's 0x44, so a partly applied module
    // would show.
    maincpu_regs.a = 0x99;
    EXPECT_EQ(read_back(), -1);
    EXPECT_EQ(maincpu_clk, 0u);
    EXPECT_EQ(maincpu_regs.a, 0x99);

    // Interrupt clocks missing: failure, the registers untouched.
    write_custom(1, 1, 2);
    // The state is deliberately not cleared again: the 0x99 in A has to survive both refusals.
    EXPECT_EQ(read_back(), -1);
    EXPECT_EQ(maincpu_regs.a, 0x99);
    EXPECT_EQ(maincpu_clk, 0u);

    // A newer major version has another layout.
    write_custom(2, 0, 7);
    // The module holds all the fields up to the seventh interrupt DWORD, so only its version can
    // be the reason for the refusal.
    clear_state();
    EXPECT_EQ(read_back(), -1);
    EXPECT_EQ(maincpu_clk, 0u);

    // No module at all.
    snapshot_t *s = snapshot_create(file.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_close(s);
    // The result is -1 and not -2: the file opens, but it has no such module.
    EXPECT_EQ(read_back(), -1);
}

} // namespace
