// The Warpspeed cartridge (type 16): 16 KB of ROM whose I/O (served by the core,
// c64cartmem.cpp) shows the ROM's last pages and switches it on and off.
#pragma once

#include <cstdio>

#include "types.h"

int warpspeed_bin_attach(const char *filename, BYTE *rawcart);
int warpspeed_crt_attach(FILE *fd, BYTE *rawcart);
void warpspeed_detach(void);
