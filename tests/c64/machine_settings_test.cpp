// The C64's own settings before and after the ROMs are loaded: the factory timing,
// ROM names that reload only on a change, and the settings that claim or need the
// expansion port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/c64-resources.h"
#include "c64/c64export.h"
#include "c64/c64rom.h"
#include "c64/cart/c64cart.h"
#include "machine.h"
#include "machine_testenv.h"
#include "resources.h"
#include "sched_logcapture.h"

namespace {

// Exercises C64 settings through the resource registry alone, without starting the machine, and
// checks their effect in globals, the log and the list of expansion port claims. The suite shares
// one registry and one directory of ROM files, and SetUp resets only the cartridge type. Each test
// therefore has to undo the settings and claims it makes, or later tests would see them.
class MachineSettings : public ::testing::Test {
  protected:
    static machine_testenv_dir_t *dir;

    static void SetUpTestSuite() {
        dir = new machine_testenv_dir_t;
        // These files carry the names the ROM settings are expected to hold, so that mem_load
        // finds them in this directory.
        dir->write("kernal", machine_testenv_kernal(0, 50955));
        dir->write("basic", machine_testenv_image(0x2000, 0x42, 15702));
        dir->write("chargen", std::vector<BYTE>(0x1000, 0x3c));
        // Set up ahead of the registry because settings such as Acia1Enable make their claims
        // through this list.
        c64export_resources_init();
        // Applying the factory values runs the first timing change before any chip exists.
        machine_testenv_registry(dir->path);
    }
    static void TearDownTestSuite() {
        machine_testenv_registry_shutdown();
        delete dir;
        dir = nullptr;
    }
    // -1 means no cartridge is attached, which leaves the port free for the tests that claim it.
    void SetUp() override { mem_cartridge_type = -1; }
};

machine_testenv_dir_t *MachineSettings::dir = nullptr;

TEST_F(MachineSettings, FactoryTimingIsPalBeforeTheMachineExists) {
    EXPECT_EQ(machine_timing.cycles_per_line, 63u);
    EXPECT_EQ(machine_timing.screen_lines, 312u);
    EXPECT_EQ(machine_get_cycles_per_second(), 985248);
    // 63 cycles times 312 lines is 19656.
    EXPECT_EQ(machine_get_cycles_per_frame(), 19656);
}

TEST_F(MachineSettings, RomNameReloadsOnlyWhenItChanges) {
    // The ROMs have to be loaded once first; the capture starts afterwards, so the log holds only
    // what the name changes cause.
    ASSERT_EQ(mem_load(), 0);
    dir->write("kernal2", machine_testenv_kernal(3, 50633));
    sched_logcapture_t log;
    EXPECT_EQ(resources_set_value_string("KernalName", "kernal"), 0);
    EXPECT_FALSE(log.contains("Loading system file"));
    EXPECT_EQ(resources_set_value_string("KernalName", "kernal2"), 0);
    EXPECT_TRUE(log.contains("kernal2'."));
    // The revision in the log is the 3 given to machine_testenv_kernal above, proof that the new
    // file's contents were read and not just its name stored.
    EXPECT_TRUE(log.contains("Kernal rev #3."));
    resources_set_value_string("KernalName", "kernal");
}

TEST_F(MachineSettings, EmuIdNeedsAFreeExpansionPort) {
    // Any type other than -1 counts as occupied here, even 0. Only switching on is refused:
    // switching off succeeds with the port taken.
    mem_cartridge_type = 0;
    EXPECT_LT(resources_set_value("EmuID", 1), 0);
    EXPECT_EQ(emu_id_enabled, 0);
    EXPECT_EQ(resources_set_value("EmuID", 0), 0);
    mem_cartridge_type = -1;
    EXPECT_EQ(resources_set_value("EmuID", 1), 0);
    EXPECT_EQ(emu_id_enabled, 1);
    EXPECT_EQ(resources_set_value("EmuID", 0), 0);
    EXPECT_EQ(emu_id_enabled, 0);
}

TEST_F(MachineSettings, AciaClaimsIo1) {
    // The first number after the name is the claim on I/O 1, the area the ACIA wants as well.
    // Whichever comes first keeps it, and the test tries both orders.
    static const c64export_resource_t other = {"Other", 1, 0, 0, 0};
    ASSERT_EQ(c64export_add(&other), 0);
    EXPECT_LT(resources_set_value("Acia1Enable", 1), 0);
    EXPECT_EQ(acia_de_enabled, 0);
    // Without this release the ACIA's own claim below would be refused again.
    ASSERT_EQ(c64export_remove(&other), 0);

    EXPECT_EQ(resources_set_value("Acia1Enable", 1), 0);
    EXPECT_EQ(acia_de_enabled, 1);
    EXPECT_LT(c64export_add(&other), 0);
    // Any value but 1 releases the claim, and the ACIA then stays silent.
    EXPECT_EQ(resources_set_value("Acia1Enable", 2), 0);
    EXPECT_EQ(acia_de_enabled, 0);
    EXPECT_EQ(c64export_add(&other), 0);
    EXPECT_EQ(c64export_remove(&other), 0);
}

TEST_F(MachineSettings, ExpansionClaims) {
    // Cart takes everything but the first area. High collides with it on the last flag, Low wants
    // only the free first one, and the second Cart overlaps on the third flag but passes by its
    // name.
    static const c64export_resource_t cart = {"Cart", 0, 1, 1, 1};
    static const c64export_resource_t same_name = {"Cart", 0, 0, 1, 0};
    static const c64export_resource_t romh_user = {"High", 0, 0, 0, 1};
    static const c64export_resource_t io1_user = {"Low", 1, 0, 0, 0};
    EXPECT_LT(c64export_remove(&cart), 0); // nothing held yet
    ASSERT_EQ(c64export_add(&cart), 0);
    EXPECT_EQ(c64export_query(&same_name), 0); // a re-claim under the same name passes
    EXPECT_LT(c64export_query(&romh_user), 0);
    EXPECT_EQ(c64export_query(&io1_user), 0);
    EXPECT_EQ(c64export_remove(&cart), 0);
    // The same query that failed above now passes, so the removal freed the area.
    EXPECT_EQ(c64export_query(&romh_user), 0);
    EXPECT_LT(c64export_query(nullptr), 0);
}

TEST_F(MachineSettings, VideoStandardRefusesOtherValues) {
    for (int value : {0, 1, -4}) {
        EXPECT_LT(resources_set_value("MachineVideoStandard", value), 0) << value;
    }
    // Starts at 0, one of the refused values, so a read that stores nothing cannot pass for the
    // expected -1. That is the factory value, still in place after three refusals.
    int standard = 0;
    resources_get_value("MachineVideoStandard", &standard);
    EXPECT_EQ(standard, -1);
}

} // namespace
