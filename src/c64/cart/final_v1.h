// The Final Cartridge I (type 13): 16 KB of ROM; an access to I/O 1 switches it off,
// one to I/O 2 switches it on, and both areas show the ROM's last two pages.
#pragma once

#include <cstdio>

#include "types.h"

int final_v1_crt_attach(FILE *fd, BYTE *rawcart);
void final_v1_config_setup(BYTE *rawcart);
void final_v1_config_init(void);
void final_v1_freeze(void);
void final_v1_detach(void);
BYTE final_v1_io1_read(WORD addr);
void final_v1_io1_store(WORD addr, BYTE value);
BYTE final_v1_io2_read(WORD addr);
void final_v1_io2_store(WORD addr, BYTE value);
