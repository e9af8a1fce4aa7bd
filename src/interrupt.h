// Interrupt status of one CPU: named IRQ/NMI sources with the clock of each
// change, the global request mask read between instructions, and for the main
// CPU the bookkeeping of cycles stolen by the VIC-II.
#pragma once

#include "types.h"

struct snapshot_module_s;

enum cpu_int {
    IK_NONE = 0,
    IK_NMI = 1 << 0,
    IK_IRQ = 1 << 1,
    IK_RESET = 1 << 2,
    IK_TRAP = 1 << 3,
    IK_MONITOR = 1 << 4,
    IK_DMA = 1 << 5
};

// Steal records per instruction; an instruction never sees more steals.
constexpr unsigned int INTERRUPT_MAX_DMA_PER_OPCODE = 10007;

// Bit of the last-opcode-info word: the interrupt check comes one cycle late.
constexpr unsigned int INTERRUPT_OPINFO_DELAYS_INTERRUPT = 0x100;

typedef void (*interrupt_trap_func_t)(WORD addr, void *data);

typedef struct interrupt_cpu_status_s {
    unsigned int num_ints;
    unsigned int *pending_int; // per source: its IK_NMI / IK_IRQ line bits
    char **int_name;
    int nirq;
    CLOCK irq_clk;
    int nnmi;
    CLOCK nmi_clk;
    unsigned int num_dma_per_opcode;
    unsigned int num_cycles_left[INTERRUPT_MAX_DMA_PER_OPCODE];
    CLOCK dma_start_clk[INTERRUPT_MAX_DMA_PER_OPCODE];
    int reset;
    int trap;
    interrupt_trap_func_t trap_func;
    void *trap_data;
    unsigned int *last_opcode_info_ptr;
    int num_last_stolen_cycles;
    CLOCK last_stolen_cycles_clk;
    unsigned int global_pending_int;
    void (*nmi_trap_func)(void);
    void (*reset_trap_func)(void);
    int needs_global_restore;
    // The clock of the CPU loop's next look between instructions, where the loop keeps
    // one (null otherwise): every new request or changed interrupt clock lowers it to 0.
    CLOCK *check_clk;
} interrupt_cpu_status_t;

// lifecycle (interrupt.cpp)
interrupt_cpu_status_t *interrupt_cpu_status_new(void);
void interrupt_cpu_status_init(interrupt_cpu_status_t *cs, unsigned int *last_opcode_info_ptr);
void interrupt_cpu_status_reset(interrupt_cpu_status_t *cs);
unsigned int interrupt_cpu_status_int_new(interrupt_cpu_status_t *cs, const char *name);
void interrupt_cpu_status_destroy(interrupt_cpu_status_t *cs);
void interrupt_set_nmi_trap_func(interrupt_cpu_status_t *cs, void (*nmi_trap_func)(void));
void interrupt_set_reset_trap_func(interrupt_cpu_status_t *cs, void (*reset_trap_func)(void));

// out-of-line helpers of the line operations (interrupt.cpp)
void interrupt_fixup_int_clk(interrupt_cpu_status_t *cs, CLOCK cpu_clk, CLOCK *int_clk);
void interrupt_log_wrong_nirq(void);
void interrupt_log_wrong_nnmi(void);

// requests (interrupt.cpp)
void interrupt_trigger_reset(interrupt_cpu_status_t *cs, CLOCK cpu_clk);
void interrupt_ack_reset(interrupt_cpu_status_t *cs);
void interrupt_do_trap(interrupt_cpu_status_t *cs, WORD address);
void interrupt_monitor_trap_on(interrupt_cpu_status_t *cs);
void interrupt_monitor_trap_off(interrupt_cpu_status_t *cs);
void interrupt_trigger_dma(interrupt_cpu_status_t *cs, CLOCK cpu_clk);
void interrupt_ack_dma(interrupt_cpu_status_t *cs);

// clock and snapshot support (interrupt.cpp)
void interrupt_cpu_status_time_warp(interrupt_cpu_status_t *cs, CLOCK warp_amount,
                                    int warp_direction);
int interrupt_write_snapshot(const interrupt_cpu_status_t *cs, struct snapshot_module_s *m);
int interrupt_write_new_snapshot(const interrupt_cpu_status_t *cs, struct snapshot_module_s *m);
int interrupt_read_snapshot(interrupt_cpu_status_t *cs, struct snapshot_module_s *m);
int interrupt_read_new_snapshot(interrupt_cpu_status_t *cs, struct snapshot_module_s *m);
// The four clock values of a module, once all are read and checked by the CPU.
void interrupt_apply_snapshot(interrupt_cpu_status_t *cs, DWORD irq_clk, DWORD nmi_clk,
                              DWORD num_last_stolen_cycles, DWORD last_stolen_cycles_clk);
// The counts and mask block of a module, once all three values are read.
void interrupt_apply_new_snapshot(interrupt_cpu_status_t *cs, DWORD nirq, DWORD nnmi,
                                  DWORD pending);
// After every module is read: the counts and the IRQ line rebuilt from the sources'
// own line bits, whatever the file said about them.
void interrupt_restore_finish(interrupt_cpu_status_t *cs);
void interrupt_restore_irq(interrupt_cpu_status_t *cs, int int_num, int value);
void interrupt_restore_nmi(interrupt_cpu_status_t *cs, int int_num, int value);

// main CPU only (interrupt-maincpu.cpp): queue a trap on maincpu_int_status,
// and account cycles stolen from maincpu_clk.
void interrupt_maincpu_trigger_trap(interrupt_trap_func_t trap_func, void *data);
void dma_maincpu_steal_cycles(CLOCK start_clk, int num, CLOCK sub);
// `num` one-cycle steals in a row from maincpu_clk on (a DMA that holds the CPU one
// cycle per byte), maincpu_clk advanced by `num`: what as many calls of
// dma_maincpu_steal_cycles(maincpu_clk, 1, 0) leave, for a run of bytes nothing
// looks at the bus in between.
void dma_maincpu_steal_cycle_run(unsigned int num);

// The steal bookkeeping on a given record and clock (interrupt.cpp);
// dma_maincpu_steal_cycles applies it to maincpu_int_status and maincpu_clk.
void dma_steal_cycles(interrupt_cpu_status_t *cs, CLOCK *cpu_clk, CLOCK start_clk, int num,
                      CLOCK sub);
// The bookkeeping of `num` one-cycle steals in a row, the first at start_clk and each at
// the clock the one before it left; the caller advances its clock by `num`.
void dma_steal_cycle_run(interrupt_cpu_status_t *cs, CLOCK start_clk, unsigned int num);

// line operations, inline at the chips' call sites

// The CPU looks at its requests before its next instruction.
inline void interrupt_request_look(interrupt_cpu_status_t *cs) {
    if (cs->check_clk != nullptr) {
        *cs->check_clk = 0;
    }
}

// The line bits of source int_num, or NULL when the record has no such source.
inline unsigned int *interrupt_source_lines(interrupt_cpu_status_t *cs, int int_num) {
    if (cs == nullptr || int_num < 0 || static_cast<unsigned int>(int_num) >= cs->num_ints) {
        return nullptr;
    }
    return &cs->pending_int[int_num];
}

// Restoring a line before the global state is rebuilt only records the source's bit.
inline void interrupt_restore_line_bit(unsigned int &line, unsigned int bit, int value) {
    if (value) {
        line |= bit;
    } else {
        line &= ~bit;
    }
}

// IRQ is level-triggered: active while any source holds it. Every new
// assertion re-dates irq_clk, also when another source already holds the line.
inline void interrupt_set_irq(interrupt_cpu_status_t *cs, int int_num, int value, CLOCK cpu_clk) {
    unsigned int *lines = interrupt_source_lines(cs, int_num);
    if (lines == nullptr) {
        return;
    }
    unsigned int &line = *lines;
    if (value) {
        if (line & IK_IRQ) {
            return;
        }
        cs->nirq++;
        cs->global_pending_int |= IK_IRQ;
        line |= IK_IRQ;
        interrupt_request_look(cs);
        if (cpu_clk >= cs->last_stolen_cycles_clk) {
            cs->irq_clk = cpu_clk;
        } else {
            interrupt_fixup_int_clk(cs, cpu_clk, &cs->irq_clk);
        }
    } else {
        if (!(line & IK_IRQ)) {
            return;
        }
        if (cs->nirq > 0) {
            line &= ~static_cast<unsigned int>(IK_IRQ);
            if (--cs->nirq == 0) {
                cs->global_pending_int &= ~static_cast<unsigned int>(IK_IRQ);
            }
        } else {
            interrupt_log_wrong_nirq();
        }
    }
}

// NMI is an edge: pending from the first assertion until the CPU takes it;
// releasing the lines does not withdraw it, unless the release comes no later than
// the clock at which the line was to fall: then the line never went low.
inline void interrupt_set_nmi(interrupt_cpu_status_t *cs, int int_num, int value, CLOCK cpu_clk) {
    unsigned int *lines = interrupt_source_lines(cs, int_num);
    if (lines == nullptr) {
        return;
    }
    unsigned int &line = *lines;
    if (value) {
        if (line & IK_NMI) {
            return;
        }
        if (cs->nnmi == 0 && !(cs->global_pending_int & IK_NMI)) {
            cs->global_pending_int |= IK_NMI;
            interrupt_request_look(cs);
            if (cpu_clk >= cs->last_stolen_cycles_clk) {
                cs->nmi_clk = cpu_clk;
            } else {
                interrupt_fixup_int_clk(cs, cpu_clk, &cs->nmi_clk);
            }
        }
        cs->nnmi++;
        line |= IK_NMI;
    } else {
        if (!(line & IK_NMI)) {
            return;
        }
        if (cs->nnmi > 0) {
            cs->nnmi--;
            line &= ~static_cast<unsigned int>(IK_NMI);
            if (cs->nnmi == 0 && cpu_clk <= cs->nmi_clk) {
                cs->global_pending_int &= ~static_cast<unsigned int>(IK_NMI);
            }
        } else {
            interrupt_log_wrong_nnmi();
        }
    }
}

inline void interrupt_set_int(interrupt_cpu_status_t *cs, int int_num, int value, CLOCK cpu_clk) {
    interrupt_set_nmi(cs, int_num, value, cpu_clk);
    interrupt_set_irq(cs, int_num, value, cpu_clk);
}

inline void interrupt_ack_nmi(interrupt_cpu_status_t *cs) {
    cs->global_pending_int &= ~static_cast<unsigned int>(IK_NMI);
    if (cs->nmi_trap_func != nullptr) {
        cs->nmi_trap_func();
    }
}

inline int interrupt_get_irq(const interrupt_cpu_status_t *cs, int int_num) {
    return static_cast<int>(cs->pending_int[int_num] & IK_IRQ);
}

inline int interrupt_get_nmi(const interrupt_cpu_status_t *cs, int int_num) {
    return static_cast<int>(cs->pending_int[int_num] & IK_NMI);
}
