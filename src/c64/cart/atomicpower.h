// The Atomic Power freezer (type 9): the Action Replay's layout without a kill bit, and
// a value that shows the cartridge RAM at $A000-$BFFF in Ultimax mode.
#pragma once

#include <cstdio>

#include "types.h"

int atomicpower_bin_attach(const char *filename, BYTE *rawcart);
int atomicpower_crt_attach(FILE *fd, BYTE *rawcart);
void atomicpower_config_setup(BYTE *rawcart);
void atomicpower_config_init(void);
void atomicpower_freeze(void);
void atomicpower_detach(void);
void atomicpower_io1_store(WORD addr, BYTE value);
BYTE atomicpower_io2_read(WORD addr);
void atomicpower_io2_store(WORD addr, BYTE value);
BYTE atomicpower_romh_read(WORD addr);
BYTE atomicpower_a000_bfff_read(WORD addr);
void atomicpower_a000_bfff_store(WORD addr, BYTE value);
