// The BASIC and Kernal images, the Kernal's execution copy and the ROM views used by
// checksums, patches and traps.
#include "c64/c64memrom.h"

#include "mem.h"

BYTE c64memrom_basic64_rom[C64_BASIC_ROM_SIZE];
BYTE c64memrom_kernal64_rom[C64_KERNAL_ROM_SIZE];
BYTE c64memrom_kernal64_trap_rom[C64_KERNAL_ROM_SIZE];

BYTE c64memrom_basic64_read(WORD addr) {
    return c64memrom_basic64_rom[addr & 0x1fff];
}

BYTE c64memrom_kernal64_read(WORD addr) {
    return c64memrom_kernal64_rom[addr & 0x1fff];
}

// Traps patch the execution copy only, and only inside the Kernal.
BYTE c64memrom_trap_read(WORD addr) {
    if (addr >= 0xe000) {
        return c64memrom_kernal64_trap_rom[addr & 0x1fff];
    }
    return 0;
}

void c64memrom_trap_store(WORD addr, BYTE value) {
    if (addr >= 0xe000) {
        c64memrom_kernal64_trap_rom[addr & 0x1fff] = value;
    }
}

BYTE c64memrom_rom64_read(WORD addr) {
    if (addr >= 0xa000 && addr <= 0xbfff) {
        return c64memrom_basic64_rom[addr & 0x1fff];
    }
    if (addr >= 0xd000 && addr <= 0xdfff) {
        return mem_chargen_rom[addr & 0x0fff];
    }
    if (addr >= 0xe000) {
        return c64memrom_kernal64_rom[addr & 0x1fff];
    }
    return 0;
}

void c64memrom_rom64_store(WORD addr, BYTE value) {
    if (addr >= 0xa000 && addr <= 0xbfff) {
        c64memrom_basic64_rom[addr & 0x1fff] = value;
    } else if (addr >= 0xd000 && addr <= 0xdfff) {
        mem_chargen_rom[addr & 0x0fff] = value;
        mem_chargen_rom_generation++;
    } else if (addr >= 0xe000) {
        c64memrom_kernal64_rom[addr & 0x1fff] = value;
    }
}
