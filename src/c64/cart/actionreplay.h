// The Action Replay freezer (type 1): 32 KB of ROM in four 8 KB banks, 8 KB of RAM, a
// control register in I/O 1 with a kill bit, and a window on ROM or RAM in I/O 2.
#pragma once

#include <cstdio>

#include "types.h"

int actionreplay_bin_attach(const char *filename, BYTE *rawcart);
int actionreplay_crt_attach(FILE *fd, BYTE *rawcart);
void actionreplay_config_setup(BYTE *rawcart);
void actionreplay_config_init(void);
void actionreplay_reset(void);
void actionreplay_freeze(void);
void actionreplay_detach(void);
void actionreplay_io1_store(WORD addr, BYTE value);
BYTE actionreplay_io2_read(WORD addr);
void actionreplay_io2_store(WORD addr, BYTE value);
