// The GEORAM: 128 KB to 4 MB of RAM seen through a 256-byte window at $DE00, paged by
// two registers at the top of I/O 2, with the image file it keeps.
#pragma once

#include "types.h"

struct snapshot_s;

// --- state (georam.cpp) ---
extern int georam_enabled;
extern BYTE *georam_ram; // georam_size bytes while active, else null
extern unsigned int georam_size;
extern int georam_size_kb;

// --- settings, options, life cycle (georam.cpp) ---
int georam_resources_init(void);
void georam_resources_shutdown(void);
int georam_cmdline_options_init(void);
void georam_init(void);
void georam_reset(void);
void georam_shutdown(void);
int georam_activate(void);
int georam_deactivate(void);

// --- registers and window (georam.cpp) ---
BYTE georam_reg_read(WORD addr); // register addr & 1: 0 the page, 1 the 16 KB block
void georam_reg_store(WORD addr, BYTE value);
BYTE georam_window_read(WORD addr); // offset addr & $FF in the selected page
void georam_window_store(WORD addr, BYTE value);

// --- snapshot module "GEORAM" (georam.cpp) ---
int georam_write_snapshot_module(struct snapshot_s *s);
// Without the module it does nothing: c64_snapshot_read_module switches the unit off.
int georam_read_snapshot_module(struct snapshot_s *s);
