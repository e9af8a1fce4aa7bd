// The Super Snapshot V4 (type -4): 32 KB of ROM in two 16 KB banks, cartridge RAM in
// I/O 1 and a ROM/RAM control pair at $DF00 and $DF01.
#pragma once

#include "types.h"

int supersnapshot_v4_bin_attach(const char *filename, BYTE *rawcart);
void supersnapshot_v4_config_setup(BYTE *rawcart);
void supersnapshot_v4_config_init(void);
void supersnapshot_v4_freeze(void);
void supersnapshot_v4_detach(void);
BYTE supersnapshot_v4_io1_read(WORD addr);
void supersnapshot_v4_io1_store(WORD addr, BYTE value);
BYTE supersnapshot_v4_io2_read(WORD addr);
void supersnapshot_v4_io2_store(WORD addr, BYTE value);
