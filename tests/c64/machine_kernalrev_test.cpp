// "-kernalrev" on the command line: the CPU executes the patched Kernal, not only
// the data reads see it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "c64/c64memrom.h"
#include "machine_testenv.h"
#include "mem.h"
#include "resources.h"

namespace {

// Reset: JMP $E42D. Unpatched, $E42D is a NOP sled into $E430: LDA #$11; STA $0402; loop.
// Revision 100 turns $E42D into JMP $E441, where LDA #$77; STA $0402; loop waits.
std::vector<BYTE> test_kernal() {
    std::vector<BYTE> image = machine_testenv_kernal(42, 0, 0xe000);
    const BYTE reset[] = {0x4c, 0x2d, 0xe4};
    const BYTE unpatched[] = {0xa9, 0x11, 0x8d, 0x02, 0x04, 0x4c, 0x35, 0xe4};
    const BYTE patched[] = {0xa9, 0x77, 0x8d, 0x02, 0x04, 0x4c, 0x46, 0xe4};
    std::memcpy(&image[0x0000], reset, sizeof reset);
    std::memcpy(&image[0x0430], unpatched, sizeof unpatched);
    std::memcpy(&image[0x0441], patched, sizeof patched);
    return image;
}

TEST(MachineKernalRev, TheCpuRunsThePatchedKernal) {
    machine_testenv_dir_t dir;
    dir.write_system_files(test_kernal());
    ASSERT_EQ(machine_testenv_start(dir.path, {"-kernalrev", "100"}), 0);
    EXPECT_EQ(c64memrom_kernal64_rom[0x042d], 0x4c);
    EXPECT_EQ(c64memrom_kernal64_trap_rom[0x042d], 0x4c);
    EXPECT_EQ(c64memrom_kernal64_trap_rom[0x1f80], 0x64);
    resources_set_value("WarpMode", 1);
    machine_testenv_run(2000);
    EXPECT_EQ(mem_ram[0x0402], 0x77);
    machine_testenv_shutdown();
}

} // namespace
