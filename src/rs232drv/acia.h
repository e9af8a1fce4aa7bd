// The ACIA 6551 RS-232 cartridge at I/O 1 ($DE00-$DE03): four registers, a tick alarm
// that moves bytes to and from an RS-232 device, and an IRQ or NMI request.
#pragma once

#include "types.h"

struct snapshot_s;

// registers, ticks and settings (acia1.cpp)
void acia1_init(void);
void acia1_reset(void);
// Registers by the address's low two bits: 0 data, 1 status, 2 command, 3 control.
BYTE acia1_read(WORD reg);
BYTE acia1_peek(WORD reg);
void acia1_store(WORD reg, BYTE value);
int acia1_resources_init(void);
int acia1_cmdline_options_init(void);

// the "Acia1" snapshot module (acia1.cpp)
int acia1_snapshot_write_module(struct snapshot_s *s);
int acia1_snapshot_read_module(struct snapshot_s *s);
