// The ACIA 6551 RS-232 cartridge at I/O 1 ($DE00-$DE03).
#pragma once

#include "types.h"

struct snapshot_s;

void acia1_init(void);
void acia1_reset(void);
BYTE acia1_read(WORD reg);
void acia1_store(WORD reg, BYTE value);
int acia1_resources_init(void);
int acia1_cmdline_options_init(void);
int acia1_snapshot_write_module(struct snapshot_s *s);
int acia1_snapshot_read_module(struct snapshot_s *s);
