// The CBM IEEE-488 interface cartridge (type -11): a 4 KB ROM at $8000 and the TPI that
// drives the bus, reached through I/O 2.
#pragma once

#include "types.h"

int ieee488_bin_attach(const char *filename, BYTE *rawcart);
BYTE ieee488_io2_read(WORD addr);
void ieee488_io2_store(WORD addr, BYTE value);
// Whether the cartridge is plugged in (the drive layer then offers the IEEE-488 bus).
int ieee488_cartridge_active(void);
