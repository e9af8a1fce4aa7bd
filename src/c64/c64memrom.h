// The C64's ROM images as the memory map holds them, the ROM view used by checksums
// and patches, and the trap view of the Kernal's execution copy.
#pragma once

#include "types.h"

constexpr unsigned int C64_KERNAL_ROM_SIZE = 0x2000;
constexpr unsigned int C64_BASIC_ROM_SIZE = 0x2000;
constexpr unsigned int C64_CHARGEN_ROM_SIZE = 0x1000;

extern BYTE c64memrom_basic64_rom[C64_BASIC_ROM_SIZE];
// The image data reads, checksums, patches and snapshots see.
extern BYTE c64memrom_kernal64_rom[C64_KERNAL_ROM_SIZE];
// The copy instruction fetches see; ROM traps patch this one only.
extern BYTE c64memrom_kernal64_trap_rom[C64_KERNAL_ROM_SIZE];

BYTE c64memrom_basic64_read(WORD addr);
BYTE c64memrom_kernal64_read(WORD addr);
BYTE c64memrom_trap_read(WORD addr);
void c64memrom_trap_store(WORD addr, BYTE value);
BYTE c64memrom_rom64_read(WORD addr);
void c64memrom_rom64_store(WORD addr, BYTE value);
