// The Final Cartridge III (type 3): 64 KB in four 16 KB banks, a control register at
// $DFFF that sets the bank and the lines directly and can pull the NMI itself.
#pragma once

#include <cstdio>

#include "types.h"

int final_v3_crt_attach(FILE *fd, BYTE *rawcart);
void final_v3_config_setup(BYTE *rawcart);
void final_v3_config_init(void);
void final_v3_freeze(void);
void final_v3_detach(void);
BYTE final_v3_io1_read(WORD addr);
BYTE final_v3_io2_read(WORD addr);
void final_v3_io2_store(WORD addr, BYTE value);
