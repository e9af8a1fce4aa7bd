// The CPU's view of memory: page-handler types, the current page tables the 6510
// dispatches through, the direct-fetch window and the machine-independent memory services.
#pragma once

#include "types.h"

// One 256-byte page of an address space: a read handler and a store handler.
typedef BYTE read_func_t(WORD addr);
typedef read_func_t *read_func_ptr_t;
typedef void store_func_t(WORD addr, BYTE value);
typedef store_func_t *store_func_ptr_t;

struct mem_ioreg_list_s;

// --- the current rows (257 entries each; entry 256 repeats page 0) ---
extern read_func_ptr_t *_mem_read_tab_ptr;
extern store_func_ptr_t *_mem_write_tab_ptr;
extern BYTE **_mem_read_base_tab_ptr;
extern int *mem_read_limit_tab_ptr;

// Program counter at the CPU's last recomputation of its fetch window.
extern unsigned int mem_old_reg_pc;

// --- memory arrays ---
extern BYTE mem_ram[0x10000];
extern BYTE mem_chargen_rom[0x1000];
// Counts the changes of the character ROM's contents (a ROM load, a snapshot, a
// monitor write): the VIC-II's line cache keeps rows gathered from the ROM until then.
extern unsigned int mem_chargen_rom_generation;
extern BYTE mem_color_ram[0x400];
extern BYTE *mem_chargen_rom_ptr;
extern BYTE *mem_color_ram_cpu;
extern BYTE *mem_color_ram_vicii;

// --- access through the current configuration ---
BYTE mem_read(WORD addr);
void mem_store(WORD addr, BYTE value);
BYTE zero_read(WORD addr);
void zero_store(WORD addr, BYTE value);

// --- table set-up and state ---
void mem_initialize_memory(void);
// Rebuilds the memory tables after a cartridge was attached or detached or changed
// the map it needs (the Expert's mode), keeping the port and the lines.
void mem_cartridge_map_changed(void);
void mem_powerup(void);
// The CPU registers the addresses of its direct-fetch pointer and limit once.
void mem_set_bank_pointer(BYTE **base, int *limit);
// Nonzero when a trap opcode at addr may be handed to the trap handler.
int mem_rom_trap_allowed(WORD addr);
void mem_toggle_watchpoints(int flag, void *context);

// --- services for BASIC, the monitor and the VIC-II snapshot ---
void mem_get_basic_text(WORD *start, WORD *end);
void mem_set_basic_text(WORD start, WORD end);
void mem_get_screen_parameter(WORD *base, BYTE *rows, BYTE *columns);
void mem_color_ram_to_snapshot(BYTE *color_ram);
void mem_color_ram_from_snapshot(const BYTE *color_ram);

// --- monitor banks ---
const char **mem_bank_list(void);
int mem_bank_from_name(const char *name);
BYTE mem_bank_read(int bank, WORD addr, void *context);
BYTE mem_bank_peek(int bank, WORD addr, void *context);
void mem_bank_write(int bank, WORD addr, BYTE value, void *context);
struct mem_ioreg_list_s *mem_ioreg_list_get(void *context);
