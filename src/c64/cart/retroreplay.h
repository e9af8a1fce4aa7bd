// The Retro Replay (type -5): 64 KB of ROM in eight 8 KB banks, 32 KB of RAM, the
// control register at $DE00, the write-once extra register at $DE01 and the RAM or ROM
// windows in I/O 1 and I/O 2.
#pragma once

#include "types.h"

int retroreplay_bin_attach(const char *filename, BYTE *rawcart);
void retroreplay_config_setup(BYTE *rawcart);
void retroreplay_config_init(void);
void retroreplay_reset(void);
void retroreplay_freeze(void);
int retroreplay_freeze_allowed(void);
void retroreplay_detach(void);
BYTE retroreplay_io1_read(WORD addr);
void retroreplay_io1_store(WORD addr, BYTE value);
BYTE retroreplay_io2_read(WORD addr);
BYTE retroreplay_io2_peek(WORD addr);
void retroreplay_io2_store(WORD addr, BYTE value);
BYTE retroreplay_roml_read(WORD addr);
void retroreplay_roml_store(WORD addr, BYTE value);
