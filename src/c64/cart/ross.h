// The Ross cartridge (type 23): 32 KB of ROM in two 16 KB banks; reading I/O 1 selects
// the second bank, reading I/O 2 switches the cartridge off.
#pragma once

#include <cstdio>

#include "types.h"

int ross_crt_attach(FILE *fd, BYTE *rawcart);
void ross_config_setup(BYTE *rawcart);
void ross_config_init(void);
void ross_detach(void);
BYTE ross_io1_read(WORD addr);
BYTE ross_io2_read(WORD addr);
