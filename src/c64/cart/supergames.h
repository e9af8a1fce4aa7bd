// The Super Games cartridge (type 8): 64 KB in four 16 KB banks, a bank and line
// register written in I/O 2.
#pragma once

#include <cstdio>

#include "types.h"

// Four 16 KB packets up to the end of the file (types 8 and 21).
int supergames_crt_read_chips(FILE *fd, BYTE *rawcart);
int supergames_crt_attach(FILE *fd, BYTE *rawcart);
void supergames_config_setup(BYTE *rawcart);
void supergames_config_init(void);
void supergames_detach(void);
void supergames_io2_store(WORD addr, BYTE value);
