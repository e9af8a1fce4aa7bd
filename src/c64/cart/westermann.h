// The Westermann learning cartridge (type 11): 16 KB of ROM; reading I/O 2 drops the
// upper 8 KB (served by the core, c64cartmem.cpp).
#pragma once

#include <cstdio>

#include "types.h"

// The one 16 KB packet at $8000 of types 11, 13 and 16.
int westermann_crt_read_chip(FILE *fd, BYTE *rawcart);
int westermann_bin_attach(const char *filename, BYTE *rawcart);
int westermann_crt_attach(FILE *fd, BYTE *rawcart);
void westermann_detach(void);
