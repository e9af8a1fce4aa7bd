// ROM traps live in the Kernal's execution copy: a Kernal load takes them out of the
// old copy and puts them into the new one, and data reads never see them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "c64/c64.h"
#include "c64/c64memrom.h"
#include "c64/c64rom.h"
#include "machine_testenv.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "traps.h"

namespace {

// A Kernal holding the ROM's own bytes at the five serial-bus trap addresses.
std::vector<BYTE> kernal_with_serial_routines(BYTE revision) {
    // Tests read the revision back at image offset 0x1f80 to tell which Kernal is loaded.
    std::vector<BYTE> image = machine_testenv_kernal(revision, 0);
    for (const trap_t *t = c64_serial_traps; t->name != nullptr; t++) {
        // The image starts at 0xe000, so a trap at 0xe000 + n has its three check bytes at index
        // n. Without them the trap is refused, as happens with the "plain" image.
        std::memcpy(&image[t->address - 0xe000], t->check, 3);
    }
    return image;
}

// The loaded ROMs, resources and registered traps are shared by the whole suite, so a test that
// changes one has to put it back before it ends.
class RomTraps : public ::testing::Test {
  protected:
    static machine_testenv_dir_t *dir;

    static void SetUpTestSuite() {
        dir = new machine_testenv_dir_t;
        dir->write("kernal", kernal_with_serial_routines(42));
        dir->write("kernal2", kernal_with_serial_routines(43));
        dir->write("plain", machine_testenv_kernal(44, 0));
        dir->write("basic", machine_testenv_image(0x2000, 0x42, 15702));
        dir->write("chargen", std::vector<BYTE>(0x1000, 0x3c));
        machine_testenv_registry(dir->path);
        traps_init();
        ASSERT_EQ(mem_load(), 0);
        // Traps are added after mem_load because their check bytes are compared with the Kernal
        // that is loaded.
        for (const trap_t *t = c64_serial_traps; t->name != nullptr; t++) {
            traps_add(t);
        }
    }
    static void TearDownTestSuite() {
        for (const trap_t *t = c64_serial_traps; t->name != nullptr; t++) {
            traps_remove(t);
        }
        traps_shutdown();
        machine_testenv_registry_shutdown();
        // The registry was set up with this directory's path, so the directory goes last.
        delete dir;
        dir = nullptr;
    }

    static void expect_traps_installed(bool installed) {
        for (const trap_t *t = c64_serial_traps; t->name != nullptr; t++) {
            unsigned int off = t->address - 0xe000u;
            // Only the first byte of a trapped routine differs, and only in the execution copy:
            // 0x00 replaces check[0]. The ROM copy and the read function must show check[0]
            // whether or not traps are installed.
            EXPECT_EQ(c64memrom_kernal64_trap_rom[off], installed ? 0x00 : t->check[0]) << t->name;
            EXPECT_EQ(c64memrom_kernal64_rom[off], t->check[0]) << t->name;
            EXPECT_EQ(c64memrom_kernal64_read(t->address), t->check[0]) << t->name;
        }
    }
};

machine_testenv_dir_t *RomTraps::dir = nullptr;

TEST_F(RomTraps, InstalledInTheExecutionCopyOnly) {
    expect_traps_installed(true);
}

TEST_F(RomTraps, KernalReloadMovesTheTrapsToTheNewCopy) {
    ASSERT_EQ(resources_set_value_string("KernalName", "kernal2"), 0);
    EXPECT_EQ(c64memrom_kernal64_rom[0x1f80], 43);
    expect_traps_installed(true);
    // The reload must also leave the user's setting as it was.
    int enabled = 0;
    resources_get_value("VirtualDevices", &enabled);
    EXPECT_EQ(enabled, 1);
    resources_set_value_string("KernalName", "kernal");
}

TEST_F(RomTraps, SwitchingVirtualDevicesOffPutsTheRomBytesBack) {
    ASSERT_EQ(resources_set_value("VirtualDevices", 0), 0);
    expect_traps_installed(false);
    // Comparing the whole ROM also catches stray changes outside the trap addresses.
    EXPECT_EQ(
        0, std::memcmp(c64memrom_kernal64_trap_rom, c64memrom_kernal64_rom, C64_KERNAL_ROM_SIZE));
    ASSERT_EQ(resources_set_value("VirtualDevices", 1), 0);
    expect_traps_installed(true);
}

TEST_F(RomTraps, KernalWithoutTheRoutinesGetsNoTraps) {
    sched_logcapture_t log;
    // Refused traps do not make the load itself fail.
    ASSERT_EQ(resources_set_value_string("KernalName", "plain"), 0);
    EXPECT_TRUE(log.contains("Incorrect checkbyte for trap `SerialListen'.  Not installed."))
        << log.text();
    EXPECT_EQ(
        0, std::memcmp(c64memrom_kernal64_trap_rom, c64memrom_kernal64_rom, C64_KERNAL_ROM_SIZE));
    resources_set_value_string("KernalName", "kernal");
    // The traps stayed registered while refused, so loading a matching Kernal installs them again
    // without another traps_add.
    expect_traps_installed(true);
}

TEST_F(RomTraps, FailedLoadKeepsTrapsInTheOldCopy) {
    dir->write("short", std::vector<BYTE>(100, 0));
    // Calling the loader directly leaves KernalName alone, so nothing needs restoring afterwards.
    EXPECT_LT(c64rom_load_kernal("short"), 0);
    EXPECT_EQ(c64memrom_kernal64_rom[0x1f80], 42);
    expect_traps_installed(true);
}

} // namespace
