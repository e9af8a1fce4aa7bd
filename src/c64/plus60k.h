// The +60K expansion: 60 KB of RAM that replaces the C64's RAM at $1000-$FFFF for the
// CPU while a register bit in one of the VIC-II's mirror pages is set, with its image file.
#pragma once

#include "types.h"

constexpr unsigned int PLUS60K_RAM_SIZE = 0xf000;

// --- state (plus60k.cpp) ---
extern int plus60k_enabled;
extern int plus60k_base; // the register page: $D040 or $D100
extern BYTE plus60k_reg; // 1: the CPU sees the +60K RAM at $1000-$FFFF
extern BYTE plus60k_ram[PLUS60K_RAM_SIZE];

// --- settings, options, life cycle (plus60k.cpp) ---
int plus60k_resources_init(void);
void plus60k_resources_shutdown(void);
int plus60k_cmdline_options_init(void);
void plus60k_init(void);
void plus60k_reset(void);
void plus60k_shutdown(void);
int plus60k_activate(void);
int plus60k_deactivate(void);

// --- the CPU's RAM (plus60k.cpp): the C64's or the +60K's by the register ---
BYTE plus60k_ram_read(WORD addr);
void plus60k_ram_store(WORD addr, BYTE value);

// --- the memory map (plus60k.cpp) ---
// After a rebuild with the unit enabled: the RAM and VIC-II pages of every configuration
// get the unit's handlers.
void plus60k_init_config(void);
