// The Zaxxon cartridge (type 18): 4 or 8 KB at $8000 and two ROMH banks, the ROMH bank
// chosen by address bit 12 of each ROML read.
#pragma once

#include <cstdio>

#include "types.h"

int zaxxon_crt_attach(FILE *fd, BYTE *rawcart);
void zaxxon_config_setup(BYTE *rawcart);
void zaxxon_config_init(void);
void zaxxon_detach(void);
BYTE zaxxon_roml_read(WORD addr);
