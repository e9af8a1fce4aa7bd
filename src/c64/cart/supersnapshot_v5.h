// The Super Snapshot V5 (type 20): 64 KB of ROM in four 16 KB banks, 32 KB of RAM in
// four 8 KB banks, and one control register at $DE00-$DE01.
#pragma once

#include <cstdio>

#include "types.h"

int supersnapshot_v5_bin_attach(const char *filename, BYTE *rawcart);
int supersnapshot_v5_crt_attach(FILE *fd, BYTE *rawcart);
void supersnapshot_v5_config_setup(BYTE *rawcart);
void supersnapshot_v5_config_init(void);
void supersnapshot_v5_freeze(void);
void supersnapshot_v5_detach(void);
BYTE supersnapshot_v5_io1_read(WORD addr);
void supersnapshot_v5_io1_store(WORD addr, BYTE value);
BYTE supersnapshot_v5_roml_read(WORD addr);
void supersnapshot_v5_roml_store(WORD addr, BYTE value);
