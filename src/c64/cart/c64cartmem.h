// The cartridge areas as the memory map installs them: ROML, ROMH, the Ultimax holes,
// the ROM banks and the cartridge RAM.
#pragma once

#include "types.h"

constexpr unsigned int C64CART_ROML_SIZE = 0x80000; // 64 banks of 8 KB
constexpr unsigned int C64CART_ROMH_SIZE = 0x20000; // 16 banks of 8 KB
constexpr unsigned int C64CART_RAM_SIZE = 0x8000;

extern BYTE roml_banks[C64CART_ROML_SIZE];
extern BYTE romh_banks[C64CART_ROMH_SIZE];
extern BYTE export_ram0[C64CART_RAM_SIZE];
extern int roml_bank;
extern int romh_bank;
extern int export_ram; // 1: the cartridge RAM replaces ROML at $8000-$9FFF
extern unsigned int cart_ultimax_phi1;
extern unsigned int cart_ultimax_phi2;

BYTE roml_read(WORD addr);
void roml_store(WORD addr, BYTE value);
BYTE romh_read(WORD addr);
void romh_store(WORD addr, BYTE value);
BYTE ultimax_1000_7fff_read(WORD addr);
void ultimax_1000_7fff_store(WORD addr, BYTE value);
BYTE ultimax_a000_bfff_read(WORD addr);
void ultimax_a000_bfff_store(WORD addr, BYTE value);
BYTE ultimax_c000_cfff_read(WORD addr);
void ultimax_c000_cfff_store(WORD addr, BYTE value);
BYTE ultimax_d000_dfff_read(WORD addr);
void ultimax_d000_dfff_store(WORD addr, BYTE value);
