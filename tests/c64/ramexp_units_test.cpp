// The GEORAM and the RAMCART in the started machine: their registers and windows as the
// CPU reaches them, the RAMCART's mirror at $8000 (also after a reset), and the claims
// that keep two expansions off the same lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/c64export.h"
#include "c64/c64io.h"
#include "c64/c64mem.h"
#include "c64/cart/c64cart.h"
#include "c64/georam.h"
#include "c64/ramcart.h"
#include "c64/reu.h"
#include "cart_crtfile.h"
#include "machine.h"
#include "machine_suite.h"
#include "machine_testenv.h"
#include "mem.h"
#include "resources.h"

namespace {

class RamUnits : public machine_testenv_suite {
  protected:
    static void SetUpTestSuite() {
        start_machine(machine_testenv_kernal_running({0x4c, 0x00, 0xe0}), {"+cartreset"}, 2000);
    }
    void SetUp() override {
        ASSERT_EQ(start_result, 0);
        for (const char *unit : {"REU", "GEORAM", "RAMCART"}) {
            ASSERT_EQ(resources_set_value(unit, 0), 0) << unit;
        }
        resources_set_value("RAMCART_RO", 0);
    }
    static std::string captured(int (*action)()) {
        testing::internal::CaptureStderr();
        EXPECT_LT(action(), 0);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(RamUnits, GeoramRegistersAndWindow) {
    ASSERT_EQ(resources_set_value("GEORAMsize", 512), 0);
    ASSERT_EQ(resources_set_value("GEORAM", 1), 0);
    ASSERT_EQ(mem_config, 7);
    for (unsigned int i = 0; i < georam_size; i++) {
        georam_ram[i] = static_cast<BYTE>(i ^ (i >> 8) ^ (i >> 16));
    }
    mem_store(0xdfff, 0x25); // block 37 mod 32
    mem_store(0xdffe, 0x41); // page 65 mod 64
    EXPECT_EQ(mem_read(0xdfff), 5);
    EXPECT_EQ(mem_read(0xdffe), 1);
    const unsigned int at = 5 * 16384 + 256 + 0x10;
    EXPECT_EQ(mem_read(0xde10), georam_ram[at]);
    mem_store(0xdeff, 0x99);
    EXPECT_EQ(georam_ram[5 * 16384 + 256 + 0xff], 0x99);
    // $DF00-$DF7F do not reach the registers; $DF80 does (the page).
    mem_store(0xdf7e, 0x03);
    EXPECT_EQ(mem_read(0xdf80), 1);
    EXPECT_NE(mem_read(0xdf7f), 5);
    mem_store(0xdf81, 0x02);
    EXPECT_EQ(mem_read(0xdfff), 2);
    ASSERT_EQ(resources_set_value("GEORAM", 0), 0);
}

TEST_F(RamUnits, RamcartRegistersWindowAndMirror) {
    struct {
        int size_kb, readonly;
        BYTE bank_after_1, read_8005_is_window;
    } cases[] = {
        {64, 1, 0, 0},  // no bank register, no mirror on 64 KB
        {128, 0, 1, 0}, // no mirror without RAMCART_RO
        {128, 1, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.size_kb) + " KB, RO " + std::to_string(c.readonly));
        ASSERT_EQ(resources_set_value("RAMCART", 0), 0);
        ASSERT_EQ(resources_set_value("RAMCARTsize", c.size_kb), 0);
        ASSERT_EQ(resources_set_value("RAMCART_RO", c.readonly), 0);
        ASSERT_EQ(resources_set_value("RAMCART", 1), 0);
        EXPECT_EQ(export_.exrom, 1);
        EXPECT_EQ(mem_config, 15);
        for (unsigned int i = 0; i < ramcart_size; i++) {
            ramcart_ram[i] = static_cast<BYTE>(i * 5 + (i >> 8) + (i >> 16) * 3);
        }
        mem_store(0xde01, 1);
        EXPECT_EQ(mem_read(0xde01), c.bank_after_1);
        mem_store(0xde00, 0x12);
        EXPECT_EQ(mem_read(0xde00), 0x12);
        const unsigned int page = c.bank_after_1 * 0x10000u + 0x1200;
        EXPECT_EQ(mem_read(0xdf05), ramcart_ram[page + 5]);
        mem_store(0xdf06, 0xee);
        EXPECT_EQ(ramcart_ram[page + 6], 0xee);

        mem_ram[0x8005] = 0x31;
        mem_ram[0x8105] = 0x32;
        EXPECT_EQ(mem_read(0x8005), c.read_8005_is_window ? ramcart_ram[page + 5] : 0x31);
        EXPECT_EQ(mem_read(0x8105), 0x32);
        mem_store(0x8005, 0x33);
        EXPECT_EQ(mem_ram[0x8005], 0x33);
        EXPECT_EQ(ramcart_ram[page + 5],
                  static_cast<BYTE>((page + 5) * 5 + ((page + 5) >> 8) + ((page + 5) >> 16) * 3));
    }

    // After a reset the unit asserts EXROM again and the mirror is back.
    machine_trigger_reset(MACHINE_RESET_MODE_SOFT);
    machine_testenv_run(2000);
    EXPECT_EQ(mem_config, 15);
    EXPECT_EQ(mem_read(0xde00), 0); // the registers are reset
    EXPECT_EQ(mem_read(0x8005), ramcart_ram[5]);
    ASSERT_EQ(resources_set_value("RAMCART", 0), 0);
    EXPECT_EQ(export_.exrom, 0);
    EXPECT_EQ(mem_config, 7);
}

TEST_F(RamUnits, ExpansionsNeverShareALine) {
    ASSERT_EQ(resources_set_value("REU", 1), 0);
    EXPECT_NE(captured([] {
                  return resources_set_value("GEORAM", 1);
              }).find("Resource IO2 blocked by REU."),
              std::string::npos);
    EXPECT_NE(captured([] {
                  return resources_set_value("RAMCART", 1);
              }).find("Resource IO2 blocked by REU."),
              std::string::npos);
    ASSERT_EQ(resources_set_value("REU", 0), 0);
    ASSERT_EQ(resources_set_value("RAMCART", 1), 0);
    EXPECT_NE(captured([] {
                  return resources_set_value("GEORAM", 1);
              }).find("Resource IO1 blocked by RAMCART."),
              std::string::npos);
    ASSERT_EQ(resources_set_value("RAMCART", 0), 0);
}

TEST_F(RamUnits, ASecondSidInIo2BlocksTheReu) {
    ASSERT_EQ(resources_set_value("SidStereoAddressStart", 0xdf00), 0);
    ASSERT_EQ(resources_set_value("SidStereo", 1), 0);
    const std::string text = captured([] { return resources_set_value("REU", 1); });
    EXPECT_NE(text.find("Resource IO2 blocked by STEREO_SID."), std::string::npos) << text;
    EXPECT_EQ(reu_enabled, 0);
    ASSERT_EQ(resources_set_value("SidStereo", 0), 0);
    EXPECT_EQ(resources_set_value("REU", 1), 0);
    ASSERT_EQ(resources_set_value("SidStereoAddressStart", 0xde00), 0);
}

// Streams of arbitrary accesses to each unit's I/O pages and $FF00: nothing reaches
// outside the unit's RAM (the sanitizers watch), and the registers stay in range.
TEST_F(RamUnits, ArbitraryRegisterStreams) {
    unsigned int seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0xffff;
    };
    for (const char *unit : {"REU", "GEORAM", "RAMCART"}) {
        SCOPED_TRACE(unit);
        ASSERT_EQ(resources_set_value(unit, 1), 0);
        for (int i = 0; i < 400; i++) {
            const unsigned int r = next();
            const WORD addr = static_cast<WORD>(0xde00 | (r & 0x1ff));
            const BYTE value = static_cast<BYTE>(next());
            if ((r & 0xe00) == 0) {
                mem_store(0xff00, value);
            } else if (r & 0x200) {
                (void)mem_read(addr);
            } else {
                // Short REU transfers keep the stream quick.
                mem_store(addr, (addr & 0xff0f) == 0xdf08 ? value & 3 : value);
            }
        }
        if (georam_enabled) {
            EXPECT_LT(georam_reg_read(0), 64);
            EXPECT_LT(georam_reg_read(1), georam_size / 16384);
        }
        ASSERT_EQ(resources_set_value(unit, 0), 0);
    }
}

// Runs once the Super Snapshot V4 can be attached.
TEST_F(RamUnits, ASuperSnapshotV4HoldingIo2BlocksTheReuUntilDetached) {
    const std::string rom = dir->file("ssv4.bin");
    ASSERT_TRUE(cart_test::write_file(rom, cart_test::pattern(0x8000, 0x11)));
    testing::internal::CaptureStderr();
    const int attached = cartridge_attach_image(CARTRIDGE_SUPER_SNAPSHOT, rom.c_str());
    testing::internal::GetCapturedStderr();
    if (attached < 0) {
        GTEST_SKIP() << "the Super Snapshot V4 cannot be attached in this build";
    }
    const std::string text = captured([] { return resources_set_value("REU", 1); });
    EXPECT_NE(text.find("Resource IO2 blocked by Super Snapshot V4."), std::string::npos) << text;
    cartridge_detach_image();
    EXPECT_EQ(resources_set_value("REU", 1), 0);
    ASSERT_EQ(resources_set_value("REU", 0), 0);
}

// The Retro Replay comes first in I/O 2; with $DE01 bit 6 set it hands $DF00-$DFFF to
// an enabled REU, its registers mirrored every 16 bytes, and without it the REU's
// registers are out of reach.
TEST_F(RamUnits, RetroReplaySwappedLayoutReachesTheReu) {
    ASSERT_EQ(resources_set_value("REU", 1), 0);
    const std::string rom = dir->file("rr.bin");
    ASSERT_TRUE(cart_test::write_file(rom, cart_test::pattern(0x10000, 0x22)));
    testing::internal::CaptureStderr();
    const int attached = cartridge_attach_image(CARTRIDGE_RETRO_REPLAY, rom.c_str());
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(attached, 0);
    io2_store(0xdf02, 0x34);
    EXPECT_NE(reu_read(2), 0x34);
    io1_store(0xde01, 0x40);
    io2_store(0xdf02, 0x34);
    EXPECT_EQ(reu_read(2), 0x34);
    EXPECT_EQ(io2_read(0xdf02), 0x34);
    for (WORD mirror : {0xdf12, 0xdf42, 0xdff2}) {
        EXPECT_EQ(io2_read(mirror), 0x34) << std::hex << mirror;
    }
    io2_store(0xdff3, 0x56);
    EXPECT_EQ(reu_read(3), 0x56);
    io2_store(0xdf83, 0x57);
    EXPECT_EQ(io2_read(0xdf03), 0x57);
    // Without the REU the whole window reads 0 and ignores writes.
    ASSERT_EQ(resources_set_value("REU", 0), 0);
    EXPECT_EQ(io2_read(0xdf02), 0);
    EXPECT_EQ(io2_read(0xdf42), 0);
    cartridge_detach_image();
    ASSERT_EQ(resources_set_value("REU", 0), 0);
}

} // namespace
