// The monitor's services to the CPUs and the memory map: per-space hooks the CPU
// loops call, the per-CPU interface table, and the watchpoint queues. The
// interactive monitor itself is not part of this build; these entry points keep
// their contracts with no breakpoints, watchpoints or stepping ever set.
#pragma once

#include "types.h"

struct mos6510_regs_s;
struct interrupt_cpu_status_s;

// Memory spaces: the computer and the four drive units.
enum t_memspace {
    e_default_space = 0,
    e_comp_space = 1,
    e_disk8_space = 2,
    e_disk9_space = 3,
    e_disk10_space = 4,
    e_disk11_space = 5,
    e_invalid_space = 6
};
typedef enum t_memspace MEMSPACE;

constexpr int NUM_MEMSPACES = 6;

// Values in monitor_mask.
constexpr unsigned int MI_BREAK = 1;
constexpr unsigned int MI_WATCH = 2;
constexpr unsigned int MI_STEP = 4;

// A list of checkpoints (breakpoints or watchpoints) of one memory space.
typedef struct checkpoint_list_s checkpoint_list_t;

// One named range of I/O registers, as the memory map lists them for the monitor.
typedef struct mem_ioreg_list_s {
    char *name;
    WORD start;
    WORD end;
    struct mem_ioreg_list_s *next;
} mem_ioreg_list_t;

// The table through which the monitor reaches one CPU and its memory.
typedef struct monitor_interface_s {
    struct mos6510_regs_s *cpu_regs;
    void *z80_cpu_regs;
    struct interrupt_cpu_status_s *int_status;
    CLOCK *clk;
    int current_bank;
    const char **(*mem_bank_list)(void);
    int (*mem_bank_from_name)(const char *name);
    BYTE (*mem_bank_read)(int bank, WORD addr, void *context);
    BYTE (*mem_bank_peek)(int bank, WORD addr, void *context);
    void (*mem_bank_write)(int bank, WORD addr, BYTE value, void *context);
    mem_ioreg_list_t *(*mem_ioreg_list_get)(void *context);
    void (*toggle_watchpoints_func)(int value, void *context);
    void (*set_bank_base)(void *context);
    void (*get_line_cycle)(unsigned int *line, int *cycle);
    void *context;
} monitor_interface_t;

// A CPU type the monitor can assemble and disassemble for.
typedef struct monitor_cpu_type_s {
    int cpu_type;
} monitor_cpu_type_t;

constexpr int CPU_6502 = 0;

// --- state the CPU loops and the memory map read ---
extern unsigned int monitor_mask[NUM_MEMSPACES];
extern MEMSPACE caller_space;
extern checkpoint_list_t *breakpoints[NUM_MEMSPACES];
extern checkpoint_list_t *watchpoints_load[NUM_MEMSPACES];
extern checkpoint_list_t *watchpoints_store[NUM_MEMSPACES];

// --- life cycle ---
void monitor_init(monitor_interface_t *maincpu_interface,
                  monitor_interface_t *drive_interface_init[4], monitor_cpu_type_t **cpu_types);
void monitor_shutdown(void);
void monitor_abort(void);
void asm6502_init(monitor_cpu_type_t *cpu_type);

// --- hooks of the CPU loops ---
int monitor_force_import(MEMSPACE mem);
bool monitor_breakpoint_check_checkpoint(MEMSPACE mem, WORD addr, checkpoint_list_t *list);
void monitor_startup(void);
void monitor_check_icount(WORD pc);
void monitor_check_icount_interrupt(void);
void monitor_check_watchpoints(WORD pc);

// --- memory map services ---
void mon_ioreg_add_list(mem_ioreg_list_t **list, const char *name, int start, int end);
void monitor_watch_push_load_addr(WORD addr, MEMSPACE mem);
void monitor_watch_push_store_addr(WORD addr, MEMSPACE mem);
