// The machine-language monitor: memory spaces and monitor addresses, the per-CPU
// interface table, the CPU-type descriptor, the hooks the CPU loops call between
// instructions, stepping, the watched-access queues and the shared helpers of the
// monitor's commands.
#pragma once

#include <cstdint>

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

// A monitor address: the space in bits 16 and up, the location below.
typedef uint32_t MON_ADDR;
constexpr MON_ADDR new_addr(unsigned int space, unsigned int location) {
    return (static_cast<MON_ADDR>(space) << 16) | (location & 0xFFFF);
}
constexpr MEMSPACE addr_memspace(MON_ADDR a) {
    return (a >> 16) < NUM_MEMSPACES ? static_cast<MEMSPACE>(a >> 16) : e_invalid_space;
}
constexpr WORD addr_location(MON_ADDR a) {
    return static_cast<WORD>(a & 0xFFFF);
}
// An address that was not given.
constexpr MON_ADDR bad_addr = new_addr(e_invalid_space, 0);

// Values in monitor_mask.
constexpr unsigned int MI_BREAK = 1;
constexpr unsigned int MI_WATCH = 2;
constexpr unsigned int MI_STEP = 4;

// A list of checkpoints (breakpoints or watchpoints) of one memory space.
typedef struct break_list_s break_list_t;
typedef break_list_t checkpoint_list_t;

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

// What the assembler and disassembler know of one opcode.
typedef struct asm_opcode_info_s {
    const char *mnemonic;
    int addr_mode; // an asm_addr_mode_t
} asm_opcode_info_t;

// A register of a register list, for graphical front ends.
typedef struct mon_reg_list_s {
    const char *name;
    unsigned int val;
    unsigned int size;
    unsigned int flags;
    struct mon_reg_list_s *next;
} mon_reg_list_t;

// A CPU type the monitor can assemble, disassemble and show registers for.
typedef struct monitor_cpu_type_s {
    int cpu_type;
    unsigned int (*asm_addr_mode_get_size)(unsigned int mode, BYTE p0, BYTE p1);
    const asm_opcode_info_t *(*asm_opcode_info_get)(BYTE p0, BYTE p1, BYTE p2);
    int (*mon_assemble_instr)(const char *opcode_name, unsigned int operand);
    unsigned int (*mon_register_get_val)(int mem, int reg_id);
    void (*mon_register_set_val)(int mem, int reg_id, WORD val);
    void (*mon_register_print)(int mem);
    mon_reg_list_t *(*mon_register_list_get)(int mem);
    void (*mon_register_list_set)(mon_reg_list_t *mon_reg_list, int mem);
} monitor_cpu_type_t;

constexpr int CPU_6502 = 0;
constexpr int CPU_Z80 = 1;

// --- state the CPU loops and the memory map read ---
extern unsigned int monitor_mask[NUM_MEMSPACES];
extern MEMSPACE caller_space;
extern checkpoint_list_t *breakpoints[NUM_MEMSPACES];
extern checkpoint_list_t *watchpoints_load[NUM_MEMSPACES];
extern checkpoint_list_t *watchpoints_store[NUM_MEMSPACES];

// --- state the monitor's commands share (monitor.cpp) ---
extern monitor_interface_t *mon_interfaces[NUM_MEMSPACES];
extern monitor_cpu_type_t monitor_cpu_type;
extern MEMSPACE default_memspace;
extern MON_ADDR dot_addr[NUM_MEMSPACES];
extern int exit_mon;
extern bool asm_mode;
extern MON_ADDR asm_mode_addr;
extern int sidefx;
extern int default_radix;
extern volatile int mon_stop_output;
extern bool inside_monitor;
extern bool playback;
extern char *playback_name;
extern const char *mon_memspace_string[];
extern const char *_mon_space_strings[];

// --- life cycle (monitor.cpp) ---
void monitor_init(monitor_interface_t *maincpu_interface,
                  monitor_interface_t *drive_interface_init[4], monitor_cpu_type_t **cpu_types);
void monitor_shutdown(void);
// Fills a CPU-type descriptor for the 6502 (asm6502.cpp).
void asm6502_init(monitor_cpu_type_t *monitor_cpu_type);
monitor_interface_t *monitor_interface_new(void);
void monitor_interface_destroy(monitor_interface_t *monitor_interface);
void monitor_startup(void);
void monitor_startup_trap(void);
void monitor_abort(void);
void monitor_cpu_type_set(const char *cpu_type);
int monitor_diskspace_dnr(int mem);
int monitor_diskspace_mem(int dnr);

// --- hooks of the CPU loops (monitor.cpp) ---
int monitor_force_import(MEMSPACE mem);
bool monitor_breakpoint_check_checkpoint(MEMSPACE mem, WORD addr, checkpoint_list_t *list);
void monitor_check_icount(WORD pc);
void monitor_check_icount_interrupt(void);
void monitor_check_watchpoints(WORD pc);
// A stop is reported (breakpoint, watchpoint, until): any step still counting ends.
void monitor_stepping_end(void);

// --- memory map services (monitor.cpp) ---
void mon_ioreg_add_list(mem_ioreg_list_t **list, const char *name, int start, int end);
void monitor_watch_push_load_addr(WORD addr, MEMSPACE mem);
void monitor_watch_push_store_addr(WORD addr, MEMSPACE mem);

// --- helpers of the commands (monitor.cpp) ---
void set_addr_memspace(MON_ADDR *a, MEMSPACE m);
void set_addr_location(MON_ADDR *a, unsigned int l);
bool mon_is_valid_addr(MON_ADDR a);
int mon_inc_addr_location(MON_ADDR *a, unsigned int inc);
void mon_evaluate_default_addr(MON_ADDR *a);
bool mon_is_in_range(MON_ADDR start_addr, MON_ADDR end_addr, unsigned int loc);
long get_range_len(MON_ADDR addr1, MON_ADDR addr2);
long mon_evaluate_address_range(MON_ADDR *start_addr, MON_ADDR *end_addr, bool must_be_range,
                                WORD default_len);
bool check_drive_emu_level_ok(int drive_num);
BYTE mon_get_mem_val(MEMSPACE mem, WORD mem_addr);
BYTE mon_get_mem_val_ex(MEMSPACE mem, int bank, WORD mem_addr);
void mon_set_mem_val(MEMSPACE mem, WORD mem_addr, BYTE val);
int mon_out(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The space's current program counter.
WORD mon_get_pc(MEMSPACE mem);
// Forces the CPU of the space to reload its registers before its next instruction.
void mon_force_import(MEMSPACE mem);
// Sets or clears the MONITOR request of the CPU of a space from its hook mask.
void mon_update_request(MEMSPACE mem);

// --- execution commands (monitor.cpp) ---
void mon_instructions_step(int count);
void mon_instructions_next(int count);
void mon_instruction_return(void);
void mon_jump(MON_ADDR addr);
void mon_stack_up(int count);
void mon_stack_down(int count);
void mon_record_commands(const char *filename);
void mon_end_recording(void);
void playback_commands(const char *filename);
void mon_load_symbols(MEMSPACE mem, const char *filename);
// The "playback" and "load_labels" requests: the prompt loop replays the file after the line.
void mon_playback_request(const char *filename);
