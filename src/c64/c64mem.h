// The C64 memory map: the 32 configurations selected by the processor port and the
// cartridge lines, the per-configuration page tables, the I/O dispatcher and snapshot modules.
#pragma once

#include "mem.h"
#include "types.h"

struct snapshot_s;

constexpr int C64MEM_NUM_CONFIGS = 32;
constexpr int C64MEM_NUM_VBANKS = 4;
constexpr int C64MEM_ROW_SIZE = 0x101; // 256 pages and the page-0 mirror at 256

// The 6510's on-chip port at $00/$01.
struct pport_s {
    BYTE dir;       // direction register as last written ($00), 1 = output
    BYTE data;      // data register as last written ($01)
    BYTE dir_read;  // what a read of $00 returns
    BYTE data_read; // what a read of $01 returns
    BYTE data_out;  // level on each pin; inputs keep the last driven level
};
typedef struct pport_s pport_t;

extern pport_t pport;

// --- state of the map ---
extern int mem_config; // current configuration 0-31
extern int vbank;      // VIC-II bank 0-3
extern int tape_sense; // nonzero while a datasette key is down

// --- the tables ---
extern read_func_ptr_t mem_read_tab[C64MEM_NUM_CONFIGS][C64MEM_ROW_SIZE];
extern store_func_ptr_t mem_write_tab[C64MEM_NUM_VBANKS][C64MEM_NUM_CONFIGS][C64MEM_ROW_SIZE];
extern BYTE *mem_read_base_tab[C64MEM_NUM_CONFIGS][C64MEM_ROW_SIZE];
extern int mem_read_limit_tab[C64MEM_NUM_CONFIGS][C64MEM_ROW_SIZE];
extern read_func_ptr_t mem_read_tab_watch[C64MEM_ROW_SIZE];
extern store_func_ptr_t mem_write_tab_watch[C64MEM_ROW_SIZE];

// --- table building and patching (c64mem.cpp, c64meminit.cpp) ---
void mem_set_write_hook(int config, int page, store_func_t *f);
void mem_read_tab_set(unsigned int config, unsigned int page, read_func_t *f);
void mem_read_base_set(unsigned int config, unsigned int page, BYTE *base);
void mem_limit_init(int tab[C64MEM_NUM_CONFIGS][C64MEM_ROW_SIZE]);

// --- state changes ---
void mem_pla_config_changed(void);
void mem_set_vbank(int new_vbank);
void mem_set_tape_sense(int sense);
void mem_set_exrom(int level);

// --- access ignoring the cartridge lines (cartridges mapping RAM around Ultimax) ---
BYTE mem_read_without_ultimax(WORD addr);
void mem_store_without_ultimax(WORD addr, BYTE value);

// --- default page handlers ---
BYTE ram_read(WORD addr);
void ram_store(WORD addr, BYTE value);
void ram_hi_store(WORD addr, BYTE value);
BYTE chargen_read(WORD addr);
BYTE colorram_read(WORD addr);
void colorram_store(WORD addr, BYTE value);
BYTE read_watch(WORD addr);
void store_watch(WORD addr, BYTE value);

// --- I/O dispatcher for $D000-$DFFF ---
BYTE read_bank_io(WORD addr);
void store_bank_io(WORD addr, BYTE value);

// --- snapshot modules "C64MEM" and "C64ROM" (c64memsnapshot.cpp) ---
int c64_snapshot_write_module(struct snapshot_s *s, int save_roms);
int c64_snapshot_read_module(struct snapshot_s *s);
