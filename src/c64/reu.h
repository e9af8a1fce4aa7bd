// The RAM expansion unit: 128 KB to 16 MB of RAM behind 11 registers at $DF00 that copy
// memory to and from the C64 by DMA, one byte per cycle, with the image file it keeps.
#pragma once

#include "types.h"

struct snapshot_s;

// --- state (reu.cpp) ---
extern int reu_enabled;
extern BYTE *reu_ram;         // reu_size bytes while the unit is active, else null
extern unsigned int reu_size; // in bytes
extern int reu_size_kb;

// --- settings, options, life cycle (reu.cpp) ---
int reu_resources_init(void);
void reu_resources_shutdown(void);
int reu_cmdline_options_init(void);
void reu_init(void);
void reu_reset(void);
void reu_shutdown(void);
int reu_activate(void);
int reu_deactivate(void);

// --- registers and DMA (reu.cpp) ---
// addr is the register number 0-15.
BYTE reu_read(WORD addr);
BYTE reu_peek(WORD addr);
void reu_store(WORD addr, BYTE value);
// immed: bit 4 of the command (0 or $10) from a command write, -1 from a store to $FF00.
void reu_dma(int immed);

// --- snapshot module "REU1764" (reu.cpp) ---
int reu_write_snapshot_module(struct snapshot_s *s);
// Without the module it does nothing: c64_snapshot_read_module switches the unit off.
int reu_read_snapshot_module(struct snapshot_s *s);
