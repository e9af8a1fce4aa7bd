// The Comal-80 cartridge (type 21): 64 KB in four 16 KB banks, the bank written to I/O 1.
#pragma once

#include <cstdio>

#include "types.h"

int comal80_crt_attach(FILE *fd, BYTE *rawcart);
void comal80_config_setup(BYTE *rawcart);
void comal80_config_init(void);
void comal80_detach(void);
void comal80_io1_store(WORD addr, BYTE value);
