// Simon's Basic (type 4): 16 KB of ROM whose upper half I/O 1 switches; its I/O is
// served by the core (c64cartmem.cpp).
#pragma once

#include <cstdio>

#include "types.h"

int simon_crt_attach(FILE *fd, BYTE *rawcart);
void simon_detach(void);
