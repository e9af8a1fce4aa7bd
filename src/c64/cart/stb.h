// The Structured Basic cartridge (type 22): two 8 KB ROML banks switched, and the
// cartridge switched off, by the address of any access to I/O 1.
#pragma once

#include <cstdio>

#include "types.h"

int stb_bin_attach(const char *filename, BYTE *rawcart);
int stb_crt_attach(FILE *fd, BYTE *rawcart);
void stb_config_setup(BYTE *rawcart);
void stb_config_init(void);
void stb_detach(void);
BYTE stb_io1_read(WORD addr);
void stb_io1_store(WORD addr, BYTE value);
