// The Expert cartridge (type 6): 8 KB of RAM at $8000 and, in Ultimax mode, at $E000,
// switched by "CartridgeMode" (0 off, 1 program, 2 on) and brought in by the NMI of the
// RESTORE key or by a reset while on.
#pragma once

#include <cstdio>

#include "types.h"

int expert_bin_attach(const char *filename, BYTE *rawcart);
int expert_crt_attach(FILE *fd, BYTE *rawcart);
void expert_config_setup(BYTE *rawcart);
void expert_config_init(void);
void expert_freeze(void);
void expert_detach(void);
void expert_mode_changed(int mode);
void expert_ack_nmi(void);
void expert_ack_reset(void);
BYTE expert_io1_read(WORD addr);
void expert_io1_store(WORD addr, BYTE value);
BYTE expert_roml_read(WORD addr);
void expert_roml_store(WORD addr, BYTE value);
BYTE expert_romh_read(WORD addr);
