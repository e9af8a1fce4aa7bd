// ROM traps: virtual devices patch the Kernal image with the trap opcode at
// fixed entry points and do the trapped routine's work on the host.
#pragma once

#include "mem.h"
#include "types.h"

typedef struct trap_s {
    const char *name;
    WORD address;
    WORD resume_address;
    BYTE check[3]; // the ROM's own bytes at address .. address+2
    int (*func)(void);
    read_func_t *readfunc;   // the ROM image's own read ...
    store_func_t *storefunc; // ... and store, not the CPU's map
} trap_t;

int traps_resources_init(void);
int traps_cmdline_options_init(void);
void traps_init(void);
void traps_shutdown(void);
int traps_add(const trap_t *trap);
int traps_remove(const trap_t *trap);
// 1 when the ROM holds the trap's three check bytes (or the trap went in over
// them), whether or not traps are enabled; 0 when the ROM differs there.
int traps_check(const trap_t *trap);
// At the trap opcode: 0xFFFFFFFF no trap here, 0 handled (PC = resume
// address), else the three check bytes, first byte lowest.
DWORD traps_handler(void);
int set_traps_enabled(int val);
