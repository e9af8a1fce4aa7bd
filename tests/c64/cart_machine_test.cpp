// The cartridge in the started machine: with "CartridgeReset" 0 an attach leaves the
// running program going on, and a snapshot neither records nor changes the cartridge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/c64export.h"
#include "c64/cart/c64cart.h"
#include "c64/cart/c64cartmem.h"
#include "cart_crtfile.h"
#include "interrupt.h"
#include "machine.h"
#include "machine_suite.h"
#include "machine_testenv.h"
#include "maincpu.h"
#include "mem.h"
#include "resources.h"

namespace {

// At the reset vector: loop: INC $0401; JMP loop.
std::vector<BYTE> counting_kernal() {
    return machine_testenv_kernal_running({0xee, 0x01, 0x04, 0x4c, 0x00, 0xe0});
}

class CartMachine : public machine_testenv_suite {
  protected:
    static void SetUpTestSuite() { start_machine(counting_kernal(), {"+cartreset"}, 5000); }
};

TEST_F(CartMachine, AttachWithoutResetAndSnapshotsLeaveTheCartridge) {
    const std::string rom = dir->file("8k.bin");
    ASSERT_TRUE(cart_test::write_file(rom, cart_test::pattern(0x2000, 0x30)));

    const BYTE before = mem_ram[0x0401];
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_GENERIC_8KB, rom.c_str()), 0);
    EXPECT_EQ(maincpu_int_status->global_pending_int & IK_RESET, 0u);
    machine_testenv_run(2000);
    // The Kernal loop goes on under the 8 KB cartridge.
    EXPECT_NE(mem_ram[0x0401], before);
    EXPECT_EQ(mem_read(0x8000), 0x30);

    const std::string snap = dir->file("cart.zsn");
    ASSERT_EQ(machine_write_snapshot(snap.c_str(), 0, 0, 0), 0);
    for (const auto &m : machine_testenv_snapshot_modules(snap)) {
        EXPECT_EQ(m.name.find("CART"), std::string::npos) << m.name;
    }
    roml_banks[0x10] = 0x99;
    ASSERT_EQ(machine_read_snapshot(snap.c_str(), 0), 0);
    machine_testenv_run(2000);
    EXPECT_EQ(mem_cartridge_type, CARTRIDGE_GENERIC_8KB);
    EXPECT_EQ(c64cart_type, CARTRIDGE_GENERIC_8KB);
    EXPECT_EQ(roml_banks[0x10], 0x99);
    const c64export_resource_t other = {"OTHER", 0, 0, 1, 0};
    testing::internal::CaptureStderr();
    EXPECT_LT(c64export_query(&other), 0);
    testing::internal::GetCapturedStderr();
    cartridge_detach_image();
}

} // namespace
