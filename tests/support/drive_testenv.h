// Set-up for tests of the true drives: a DOS stand-in that only idles, and a machine
// booted with a Kernal that idles too, true drive emulation on.
#pragma once

#include <vector>

#include "types.h"

// A DOS stand-in of `size` bytes (16 KB for a 1541, 32 KB for a 1571): reset at $C000
// sets the stack and enters the idle loop $EBFF: JMP $EC9B / $EC9B: JMP $EBFF; IRQ and
// NMI return at once ($C100: RTI).
inline std::vector<BYTE> drive_testenv_idle_dos(size_t size) {
    std::vector<BYTE> rom(size, 0xea);
    const size_t base = size - 0x4000;
    auto at = [&](unsigned int addr) -> BYTE & { return rom[base + (addr - 0xc000)]; };
    const BYTE reset[] = {0x78, 0xa2, 0xff, 0x9a, 0x4c, 0xff, 0xeb};
    for (size_t i = 0; i < sizeof(reset); i++) {
        at(0xc000 + static_cast<unsigned int>(i)) = reset[i];
    }
    at(0xc100) = 0x40;
    const BYTE idle[] = {0x4c, 0x9b, 0xec};
    const BYTE back[] = {0x4c, 0xff, 0xeb};
    for (unsigned int i = 0; i < 3; i++) {
        at(0xebff + i) = idle[i];
        at(0xec9b + i) = back[i];
    }
    const BYTE vectors[] = {0x00, 0xc1, 0x00, 0xc0, 0x00, 0xc1};
    for (unsigned int i = 0; i < 6; i++) {
        at(0xfffa + i) = vectors[i];
    }
    return rom;
}
