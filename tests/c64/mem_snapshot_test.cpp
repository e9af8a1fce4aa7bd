// The "C64MEM" and "C64ROM" snapshot modules: round trips, refused versions and
// damaged modules that must leave the machine's memory as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "c64/c64mem.h"
#include "c64/c64memrom.h"
#include "c64/cart/c64cart.h"
#include "machine_testenv.h"
#include "mem.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "snapshot.h"

namespace {

// Saves the C64's RAM, processor port and, on request, its ROMs to a snapshot file and checks what
// a later read does to them. The state lives in globals, which the fixture fills with a known
// pattern before each test. A test then writes a file, either through the emulator's own writer or
// module by module by hand, and reads it back. Where the read has to fail, the globals are
// compared with what they held before it. The registry and the directory for the files are shared
// by the whole suite, so the tests use different file names.
class MemSnapshot : public ::testing::Test {
  protected:
    static machine_testenv_dir_t *dir;

    static void SetUpTestSuite() {
        dir = new machine_testenv_dir_t;
        machine_testenv_registry(dir->path);
    }
    static void TearDownTestSuite() {
        // The registry was started on the directory's path, so it is shut down before the
        // directory object goes.
        machine_testenv_registry_shutdown();
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        for (unsigned int i = 0; i < 0x10000; i++) {
            // The page number is added because i * 7 alone repeats every 256 bytes. With it $0001
            // holds 7 and $0101 holds 8, so RAM restored one page off does not compare equal.
            mem_ram[i] = static_cast<BYTE>(i * 7 + (i >> 8));
        }
        pport.dir = 0x2f;
        pport.data = 0x35;
        export_.exrom = 1;
        export_.game = 0;
        // The memory configuration is derived from the port and the cartridge lines, so this has
        // to follow the four assignments above.
        mem_pla_config_changed();
    }

    std::string write_mem(const char *name, int save_roms) {
        std::string path = dir->file(name);
        snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
        EXPECT_NE(s, nullptr);
        EXPECT_EQ(c64_snapshot_write_module(s, save_roms), 0);
        snapshot_close(s);
        return path;
    }

    static int read_mem(const std::string &path) {
        BYTE major;
        BYTE minor;
        snapshot_t *s = snapshot_open(path.c_str(), &major, &minor, "C64");
        if (s == nullptr) {
            // A file that cannot be opened gets a value of its own, so that a test expecting -1
            // passes only if the module reader itself refused.
            return -100;
        }
        int result = c64_snapshot_read_module(s);
        snapshot_close(s);
        return result;
    }

    // A "C64MEM" module written by hand: `version` and the first `ram_bytes` of RAM.
    std::string write_raw_mem(const char *name, BYTE major, BYTE minor, unsigned int ram_bytes,
                              bool with_pins) {
        std::string path = dir->file(name);
        snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
        snapshot_module_t *m = snapshot_module_create(s, "C64MEM", major, minor);
        // The port's data register comes first, then its direction register, then the two
        // cartridge lines. The data value differs from the 0x35 set in SetUp, so a register taken
        // over from a refused file shows up.
        snapshot_module_write_byte(m, 0x37);
        snapshot_module_write_byte(m, 0x2f);
        snapshot_module_write_byte(m, 0);
        snapshot_module_write_byte(m, 0);
        std::vector<BYTE> ram(ram_bytes, 0xee);
        if (ram_bytes > 0) {
            snapshot_module_write_byte_array(m, ram.data(), ram_bytes);
        }
        // These three bytes of port pin levels end the module. With them and the full RAM it has 4
        // + 65536 + 3 = 65543 bytes, the size the emulator's own writer produces.
        if (with_pins) {
            snapshot_module_write_byte(m, 0x37);
            snapshot_module_write_byte(m, 0x37);
            snapshot_module_write_byte(m, 0x2f);
        }
        snapshot_module_close(m);
        snapshot_close(s);
        return path;
    }

    // Returns a copy by value, so it keeps the old contents when a read changes mem_ram
    // afterwards.
    static std::vector<BYTE> ram_copy() { return std::vector<BYTE>(mem_ram, mem_ram + 0x10000); }
};

machine_testenv_dir_t *MemSnapshot::dir = nullptr;

TEST_F(MemSnapshot, MemoryModuleRoundTrips) {
    const std::vector<BYTE> ram = ram_copy();
    const pport_t port = pport;
    std::string path = write_mem("mem.zsn", 0);

    auto modules = machine_testenv_snapshot_modules(path);
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].name, "C64MEM");
    EXPECT_EQ(modules[0].major, 0);
    EXPECT_EQ(modules[0].minor, 0);
    EXPECT_EQ(modules[0].data_size, 65543u);

    // RAM, port and EXROM are all changed before the read, so the values checked below can only
    // come from the file.
    std::memset(mem_ram, 0, 0x10000);
    pport = pport_t{};
    export_.exrom = 0;
    mem_pla_config_changed();

    ASSERT_EQ(read_mem(path), 0);
    EXPECT_EQ(ram_copy(), ram);
    EXPECT_EQ(pport.dir, port.dir);
    EXPECT_EQ(pport.data, port.data);
    EXPECT_EQ(pport.data_out, port.data_out);
    EXPECT_EQ(pport.data_read, port.data_read);
    EXPECT_EQ(export_.exrom, 1);
    // The low three bits of the port's data, 0x35, are outputs and give 5; EXROM at 1 adds 8. GAME
    // is 0 and adds nothing.
    EXPECT_EQ(mem_config, (5 | 8));
}

TEST_F(MemSnapshot, NewerModuleVersionIsRefused) {
    // The module is complete, pin levels included, so its minor version is the only reason to
    // refuse it.
    std::string path = write_raw_mem("v01.zsn", 0, 1, 0x10000, true);
    const std::vector<BYTE> ram = ram_copy();
    sched_logcapture_t log;
    EXPECT_EQ(read_mem(path), -1);
    EXPECT_TRUE(log.contains("Snapshot module version (0.1) newer than 0.0.")) << log.text();
    EXPECT_EQ(ram_copy(), ram);
}

TEST_F(MemSnapshot, DamagedModulesChangeNothing) {
    struct {
        const char *name;
        unsigned int ram_bytes;
    } cases[] = {{"cut-ram.zsn", 1000}, {"no-ram.zsn", 0}, {"one-short.zsn", 0xffff}};
    for (const auto &c : cases) {
        std::string path = write_raw_mem(c.name, 0, 0, c.ram_bytes, false);
        const std::vector<BYTE> ram = ram_copy();
        const pport_t port = pport;
        EXPECT_EQ(read_mem(path), -1) << c.name;
        EXPECT_EQ(ram_copy(), ram) << c.name;
        EXPECT_EQ(pport.dir, port.dir) << c.name;
        EXPECT_EQ(pport.data, port.data) << c.name;
    }
    // No module at all.
    std::string path = dir->file("empty.zsn");
    // The file is a valid snapshot that opens, so the result is -1 for the absent module and not
    // the -100 of read_mem.
    snapshot_close(snapshot_create(path.c_str(), 1, 0, "C64"));
    EXPECT_EQ(read_mem(path), -1);
}

TEST_F(MemSnapshot, ModuleWithoutPinLevelsKeepsThem) {
    std::string path = write_raw_mem("nopins.zsn", 0, 0, 0x10000, false);
    pport.data_out = 0x12;
    pport.data_read = 0x34;
    // Differs from the direction register in the file, so the 0x2f found after the read shows that
    // the value was recomputed.
    pport.dir_read = 0x56;
    ASSERT_EQ(read_mem(path), 0);
    // The pattern from SetUp has 0x7e at this address, so 0xee proves that the RAM was loaded
    // although the module ends right after it.
    EXPECT_EQ(mem_ram[0x1234], 0xee);
    EXPECT_EQ(pport.dir, 0x2f);
    EXPECT_EQ(pport.data, 0x37);
    // The configuration change recomputes them from the registers just read.
    EXPECT_EQ(pport.dir_read, 0x2f);
    // Data 0x37 gives 7 in its low three bits, and both cartridge lines are 0 in the file.
    EXPECT_EQ(mem_config, 7);
}

TEST_F(MemSnapshot, RomModuleRoundTripsAndRefreshesTheExecutionCopy) {
    std::vector<BYTE> kernal = machine_testenv_kernal(3, 50633);
    std::memcpy(c64memrom_kernal64_rom, kernal.data(), kernal.size());
    // Basic and the character ROM get different fill bytes, so a mix-up of the two in the file
    // would be noticed.
    std::memset(c64memrom_basic64_rom, 0x42, sizeof c64memrom_basic64_rom);
    std::memset(mem_chargen_rom, 0x3c, sizeof mem_chargen_rom);
    std::string path = write_mem("roms.zsn", 1);

    auto modules = machine_testenv_snapshot_modules(path);
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[1].name, "C64ROM");
    EXPECT_EQ(modules[1].data_size, 8192u + 8192u + 4096u);

    std::memset(c64memrom_kernal64_rom, 0, sizeof c64memrom_kernal64_rom);
    // The execution copy is cleared too. It is not counted in the module's 20480 bytes, so the
    // read has to rebuild it from the Kernal image.
    std::memset(c64memrom_kernal64_trap_rom, 0, sizeof c64memrom_kernal64_trap_rom);
    std::memset(c64memrom_basic64_rom, 0, sizeof c64memrom_basic64_rom);
    std::memset(mem_chargen_rom, 0, sizeof mem_chargen_rom);
    sched_logcapture_t log;
    ASSERT_EQ(read_mem(path), 0);
    EXPECT_EQ(std::vector<BYTE>(c64memrom_kernal64_rom, c64memrom_kernal64_rom + 0x2000), kernal);
    EXPECT_EQ(0, std::memcmp(c64memrom_kernal64_trap_rom, kernal.data(), kernal.size()));
    // The last byte of each ROM is checked, which a read that stopped early would leave at 0.
    EXPECT_EQ(c64memrom_basic64_rom[0x1fff], 0x42);
    EXPECT_EQ(mem_chargen_rom[0x0fff], 0x3c);
    EXPECT_FALSE(log.contains("Unknown Kernal image"));
}

// A revision asked for in "KernalRev" applies to a Kernal read from a snapshot too,
// in the image and in the copy the CPU executes.
TEST_F(MemSnapshot, RomModuleKernalIsPatchedInBothCopies) {
    std::vector<BYTE> kernal = machine_testenv_kernal(3, 50633);
    std::memcpy(c64memrom_kernal64_rom, kernal.data(), kernal.size());
    std::string path = write_mem("patch.zsn", 1);
    // Set only after the file is written, so the snapshot holds the revision 3 image and the
    // change has to happen on reading.
    resources_set_value_string("KernalRev", "0");
    EXPECT_EQ(read_mem(path), 0);
    resources_set_value_string("KernalRev", "");
    // Offset 0x1f80 in the image is $FF80 in the CPU's address space, where the Kernal keeps its
    // revision number.
    EXPECT_EQ(c64memrom_kernal64_rom[0x1f80], 0x00);
    EXPECT_EQ(c64memrom_kernal64_trap_rom[0x1f80], 0x00);
    EXPECT_EQ(c64memrom_kernal64_trap_rom[0x0622], 0xed); // $E622 of revision 0
}

TEST_F(MemSnapshot, DamagedRomModuleKeepsTheLoadedRoms) {
    std::memset(c64memrom_kernal64_rom, 0x4b, sizeof c64memrom_kernal64_rom);
    std::string path = dir->file("badrom.zsn");
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    // A good memory module goes in first, so that the read gets as far as the ROM module and fails
    // there.
    ASSERT_EQ(c64_snapshot_write_module(s, 0), 0);
    snapshot_module_t *m = snapshot_module_create(s, "C64ROM", 0, 0);
    // 5000 bytes do not fill even one 8192-byte ROM, and 0x99 differs from the 0x4b already
    // loaded, so a partial copy would show in the first byte.
    std::vector<BYTE> part(5000, 0x99);
    snapshot_module_write_byte_array(m, part.data(), static_cast<unsigned int>(part.size()));
    snapshot_module_close(m);
    snapshot_close(s);

    EXPECT_EQ(read_mem(path), -1);
    EXPECT_EQ(c64memrom_kernal64_rom[0], 0x4b);
    EXPECT_EQ(c64memrom_kernal64_rom[0x1fff], 0x4b);
}

} // namespace
