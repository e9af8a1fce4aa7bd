// The REX cartridge (type 12): 8 KB of ROM switched by reads of I/O 2; the switch is
// served by the core (c64cartmem.cpp).
#pragma once

#include <cstdio>

#include "types.h"

int rex_crt_attach(FILE *fd, BYTE *rawcart);
void rex_detach(void);
