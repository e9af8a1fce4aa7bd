// A Kernal trap in the running machine: the CPU meets the trap opcode in the Kernal's
// execution copy and, when the handler leaves the work to the ROM, runs the ROM's own
// instruction; data reads of the same address see the ROM byte.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "c64/c64.h"
#include "c64/c64memrom.h"
#include "machine_testenv.h"
#include "mem.h"
#include "resources.h"
#include "serial.h"
#include "traps.h"

namespace {

// $E000: LDA $ED24; STA $0405; JSR $ED24; loop.
// $ED24: JSR $EE97 (the ROM's own bytes under the "SerialListen" trap); LDA #$44; STA $0404; RTS.
// $EE97: LDA #$33; STA $0403; RTS.
std::vector<BYTE> test_kernal() {
    std::vector<BYTE> image = machine_testenv_kernal(42, 0, 0xe000);
    const BYTE reset[] = {0xad, 0x24, 0xed, 0x8d, 0x05, 0x04, 0x20, 0x24, 0xed, 0x4c, 0x09, 0xe0};
    const BYTE listen[] = {0x20, 0x97, 0xee, 0xa9, 0x44, 0x8d, 0x04, 0x04, 0x60};
    const BYTE routine[] = {0xa9, 0x33, 0x8d, 0x03, 0x04, 0x60};
    std::memcpy(&image[0x0000], reset, sizeof reset);
    std::memcpy(&image[0x0d24], listen, sizeof listen);
    std::memcpy(&image[0x0e97], routine, sizeof routine);
    // $FFFE: a BRK that is not a trap would land here and never reach the markers.
    image[0x1ffe] = 0x00;
    image[0x1fff] = 0xf0;
    image[0x1000] = 0x4c;
    image[0x1001] = 0x00;
    image[0x1002] = 0xf0;
    return image;
}

TEST(MachineTraps, TrapLeftToTheRomRunsTheRomInstruction) {
    machine_testenv_dir_t dir;
    dir.write_system_files(test_kernal());
    ASSERT_EQ(machine_testenv_start(dir.path, {}), 0);
    ASSERT_EQ(traps_add(&c64_serial_traps[0]), 0);
    ASSERT_EQ(c64memrom_kernal64_trap_rom[0x0d24], 0x00);
    // A LISTEN 8 with true drive emulation on is left to the ROM.
    mem_ram[0x95] = 0x28;
    serial_trap_truedrive_set(1);
    resources_set_value("WarpMode", 1);
    machine_testenv_run(5000);
    serial_trap_truedrive_set(0);
    EXPECT_EQ(mem_ram[0x0405], 0x20); // the data read saw the ROM byte
    EXPECT_EQ(mem_ram[0x0403], 0x33);
    EXPECT_EQ(mem_ram[0x0404], 0x44);
    traps_remove(&c64_serial_traps[0]);
    machine_testenv_shutdown();
}

} // namespace
