// The Magic Formel (type 14): 64 KB of ROM in eight ROMH banks at $E000, a RAM page in
// I/O 1, and the CPU in Ultimax mode while the rest of memory stays as without the
// cartridge.
#pragma once

#include <cstdio>

#include "types.h"

int magicformel_crt_attach(FILE *fd, BYTE *rawcart);
void magicformel_config_setup(BYTE *rawcart);
void magicformel_config_init(void);
void magicformel_freeze(void);
void magicformel_reset(void);
void magicformel_detach(void);
BYTE magicformel_io1_read(WORD addr);
void magicformel_io1_store(WORD addr, BYTE value);
void magicformel_io2_store(WORD addr, BYTE value);
BYTE magicformel_roml_read(WORD addr);
void magicformel_roml_store(WORD addr, BYTE value);
void magicformel_romh_store(WORD addr, BYTE value);
BYTE magicformel_1000_7fff_read(WORD addr);
void magicformel_1000_7fff_store(WORD addr, BYTE value);
BYTE magicformel_a000_bfff_read(WORD addr);
void magicformel_a000_bfff_store(WORD addr, BYTE value);
BYTE magicformel_c000_cfff_read(WORD addr);
void magicformel_c000_cfff_store(WORD addr, BYTE value);
BYTE magicformel_d000_dfff_read(WORD addr);
void magicformel_d000_dfff_store(WORD addr, BYTE value);
