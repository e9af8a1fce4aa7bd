// The Epyx FastLoad (type 10): 8 KB of ROM, the last page shown in I/O 2, where two
// addresses switch the ROM in and out.
#pragma once

#include <cstdio>

#include "types.h"

// 8 KB packet readers shared with REX (type 12).
int epyxfastload_crt_read_chip(FILE *fd, BYTE *rawcart);
int epyxfastload_bin_attach(const char *filename, BYTE *rawcart);
int epyxfastload_crt_attach(FILE *fd, BYTE *rawcart);
void epyxfastload_config_setup(BYTE *rawcart);
void epyxfastload_config_init(void);
void epyxfastload_detach(void);
BYTE epyxfastload_io2_read(WORD addr);
