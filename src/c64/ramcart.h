// The RAMCART: 64 or 128 KB of RAM seen through a 256-byte window at $DF00, paged by two
// registers at $DE00, optionally mirrored read-only at $8000-$80FF, with its image file.
#pragma once

#include "types.h"

// --- state (ramcart.cpp) ---
extern int ramcart_enabled;
extern int ramcart_readonly;
extern BYTE *ramcart_ram; // ramcart_size bytes while active, else null
extern unsigned int ramcart_size;
extern int ramcart_size_kb;

// --- settings, options, life cycle (ramcart.cpp) ---
int ramcart_resources_init(void);
void ramcart_resources_shutdown(void);
int ramcart_cmdline_options_init(void);
void ramcart_init(void);
void ramcart_reset(void);
void ramcart_shutdown(void);
int ramcart_activate(void);
int ramcart_deactivate(void);
// After every memory-map rebuild: the unit asserts EXROM while enabled.
void ramcart_init_config(void);

// --- registers, window and ROML (ramcart.cpp) ---
BYTE ramcart_reg_read(WORD addr); // register addr & 1: 0 the page, 1 the bank
void ramcart_reg_store(WORD addr, BYTE value);
BYTE ramcart_window_read(WORD addr); // offset addr & $FF in the selected page
void ramcart_window_store(WORD addr, BYTE value);
// Every ROML access ($8000-$9FFF) while the unit is enabled.
BYTE ramcart_roml_read(WORD addr);
void ramcart_roml_store(WORD addr, BYTE value);
