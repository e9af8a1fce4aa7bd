// The KCS Power cartridge (type 2): 16 KB of ROM, RAM in I/O 2, the lines switched by
// accesses to both I/O areas, and a freeze button.
#pragma once

#include <cstdio>

#include "types.h"

// The two 8 KB packets at $8000 and $A000 of types 2 and 4.
int kcs_crt_read_chips(FILE *fd, BYTE *rawcart);
int kcs_crt_attach(FILE *fd, BYTE *rawcart);
void kcs_config_setup(BYTE *rawcart);
void kcs_config_init(void);
void kcs_freeze(void);
void kcs_detach(void);
BYTE kcs_io1_read(WORD addr);
void kcs_io1_store(WORD addr, BYTE value);
BYTE kcs_io2_read(WORD addr);
void kcs_io2_store(WORD addr, BYTE value);
