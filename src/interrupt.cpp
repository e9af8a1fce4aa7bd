// Interrupt status records: sources, requests, dating inside stolen cycles,
// clock-guard warp and the snapshot fields the owning CPU's module carries.
#include "interrupt.h"

#include <cstring>

#include "lib.h"
#include "log.h"
#include "snapshot.h"

namespace {

void *interrupt_alloc(size_t size) {
    return lib_calloc(1, size != 0 ? size : 1);
}

unsigned int interrupt_cycles_needed(const interrupt_cpu_status_t *cs) {
    if (cs->last_opcode_info_ptr != nullptr &&
        (*cs->last_opcode_info_ptr & INTERRUPT_OPINFO_DELAYS_INTERRUPT)) {
        return 2;
    }
    return 1;
}

} // namespace

interrupt_cpu_status_t *interrupt_cpu_status_new(void) {
    return static_cast<interrupt_cpu_status_t *>(interrupt_alloc(sizeof(interrupt_cpu_status_t)));
}

void interrupt_cpu_status_init(interrupt_cpu_status_t *cs, unsigned int *last_opcode_info_ptr) {
    cs->num_ints = 0;
    cs->pending_int = nullptr;
    cs->int_name = nullptr;
    cs->last_opcode_info_ptr = last_opcode_info_ptr;
}

void interrupt_cpu_status_reset(interrupt_cpu_status_t *cs) {
    const unsigned int num_ints = cs->num_ints;
    unsigned int *pending_int = cs->pending_int;
    char **int_name = cs->int_name;
    unsigned int *last_opcode_info_ptr = cs->last_opcode_info_ptr;
    CLOCK *check_clk = cs->check_clk;

    for (unsigned int i = 0; i < num_ints; i++) {
        pending_int[i] = 0;
    }
    std::memset(static_cast<void *>(cs), 0, sizeof(*cs));

    cs->num_ints = num_ints;
    cs->pending_int = pending_int;
    cs->int_name = int_name;
    cs->last_opcode_info_ptr = last_opcode_info_ptr;
    cs->check_clk = check_clk;
    interrupt_request_look(cs);
}

unsigned int interrupt_cpu_status_int_new(interrupt_cpu_status_t *cs, const char *name) {
    const unsigned int n = cs->num_ints;
    auto *pending = static_cast<unsigned int *>(interrupt_alloc(sizeof(unsigned int) * (n + 1)));
    auto *names = static_cast<char **>(interrupt_alloc(sizeof(char *) * (n + 1)));
    if (n > 0) {
        std::memcpy(pending, cs->pending_int, sizeof(unsigned int) * n);
        std::memcpy(names, cs->int_name, sizeof(char *) * n);
    }
    lib_free(cs->pending_int);
    lib_free(cs->int_name);
    pending[n] = 0;
    names[n] = lib_stralloc(name != nullptr ? name : "");
    cs->pending_int = pending;
    cs->int_name = names;
    cs->num_ints = n + 1;
    return n;
}

void interrupt_cpu_status_destroy(interrupt_cpu_status_t *cs) {
    if (cs == nullptr) {
        return;
    }
    for (unsigned int i = 0; i < cs->num_ints; i++) {
        lib_free(cs->int_name[i]);
    }
    lib_free(cs->int_name);
    lib_free(cs->pending_int);
    lib_free(cs);
}

void interrupt_set_nmi_trap_func(interrupt_cpu_status_t *cs, void (*nmi_trap_func)(void)) {
    cs->nmi_trap_func = nmi_trap_func;
}

void interrupt_set_reset_trap_func(interrupt_cpu_status_t *cs, void (*reset_trap_func)(void)) {
    cs->reset_trap_func = reset_trap_func;
}

// A line asserted at cpu_clk, before last_stolen_cycles_clk: the steal has
// already been added to the clock, so count how many of the instruction's own
// cycles still follow the assertion to decide whether it is seen at the end of
// the steal or one instruction later.
void interrupt_fixup_int_clk(interrupt_cpu_status_t *cs, CLOCK cpu_clk, CLOCK *int_clk) {
    const unsigned int need = interrupt_cycles_needed(cs);
    const unsigned int n = cs->num_dma_per_opcode;
    unsigned int cycles = 0;

    if (n > 0) {
        int i = static_cast<int>(n) - 1;
        while (i >= 0 && cs->dma_start_clk[i] - 1 > cpu_clk) {
            i--;
        }
        if (i == static_cast<int>(n) - 1) {
            cycles = cs->num_cycles_left[n - 1];
        } else if (i >= 0) {
            const unsigned int j = static_cast<unsigned int>(i) + 1;
            const CLOCK gap = cs->dma_start_clk[j] - cpu_clk - 1;
            if (gap < cs->num_cycles_left[i] - cs->num_cycles_left[j]) {
                cycles = cs->num_cycles_left[j] + gap;
            } else {
                cycles = cs->num_cycles_left[i];
            }
        } else {
            cycles = cs->num_cycles_left[0];
        }
    }

    if (cycles < need) {
        *int_clk = cs->last_stolen_cycles_clk;
    } else {
        *int_clk = cs->last_stolen_cycles_clk - need - 1;
    }
}

void interrupt_log_wrong_nirq(void) {
    log_error(LOG_DEFAULT, "interrupt_set_irq(): wrong nirq!");
}

void interrupt_log_wrong_nnmi(void) {
    log_error(LOG_DEFAULT, "interrupt_set_nmi(): wrong nnmi!");
}

void interrupt_trigger_reset(interrupt_cpu_status_t *cs, CLOCK /*cpu_clk*/) {
    if (cs == nullptr) {
        return;
    }
    cs->global_pending_int |= IK_RESET;
    interrupt_request_look(cs);
}

void interrupt_ack_reset(interrupt_cpu_status_t *cs) {
    cs->global_pending_int &= ~static_cast<unsigned int>(IK_RESET);
    if (cs->reset_trap_func != nullptr) {
        cs->reset_trap_func();
    }
}

void interrupt_do_trap(interrupt_cpu_status_t *cs, WORD address) {
    cs->global_pending_int &= ~static_cast<unsigned int>(IK_TRAP);
    if (cs->trap_func != nullptr) {
        cs->trap_func(address, cs->trap_data);
    }
}

void interrupt_monitor_trap_on(interrupt_cpu_status_t *cs) {
    cs->global_pending_int |= IK_MONITOR;
    interrupt_request_look(cs);
}

void interrupt_monitor_trap_off(interrupt_cpu_status_t *cs) {
    cs->global_pending_int &= ~static_cast<unsigned int>(IK_MONITOR);
}

void interrupt_trigger_dma(interrupt_cpu_status_t *cs, CLOCK /*cpu_clk*/) {
    cs->global_pending_int |= IK_DMA;
    interrupt_request_look(cs);
}

void interrupt_ack_dma(interrupt_cpu_status_t *cs) {
    cs->global_pending_int &= ~static_cast<unsigned int>(IK_DMA);
}

void interrupt_cpu_status_time_warp(interrupt_cpu_status_t *cs, CLOCK warp_amount,
                                    int warp_direction) {
    if (warp_direction == 0) {
        return;
    }
    interrupt_request_look(cs);
    CLOCK *const clocks[] = {&cs->irq_clk, &cs->nmi_clk, &cs->last_stolen_cycles_clk};
    for (CLOCK *clk : clocks) {
        if (warp_direction > 0) {
            *clk += warp_amount;
        } else {
            *clk = *clk > warp_amount ? *clk - warp_amount : 0;
        }
    }
}

int interrupt_write_snapshot(const interrupt_cpu_status_t *cs, snapshot_module_t *m) {
    if (snapshot_module_write_dword(m, cs->irq_clk) < 0 ||
        snapshot_module_write_dword(m, cs->nmi_clk) < 0 ||
        snapshot_module_write_dword(m, static_cast<DWORD>(cs->num_last_stolen_cycles)) < 0 ||
        snapshot_module_write_dword(m, cs->last_stolen_cycles_clk) < 0) {
        return -1;
    }
    return 0;
}

int interrupt_write_new_snapshot(const interrupt_cpu_status_t *cs, snapshot_module_t *m) {
    if (snapshot_module_write_dword(m, static_cast<DWORD>(cs->nirq)) < 0 ||
        snapshot_module_write_dword(m, static_cast<DWORD>(cs->nnmi)) < 0 ||
        snapshot_module_write_dword(m, cs->global_pending_int) < 0) {
        return -1;
    }
    return 0;
}

namespace {

// A snapshot replaces every line and count; the chips' modules restore the lines.
void interrupt_clear_for_restore(interrupt_cpu_status_t *cs) {
    for (unsigned int i = 0; i < cs->num_ints; i++) {
        cs->pending_int[i] = 0;
    }
    cs->global_pending_int = 0;
    cs->reset = 0;
    cs->trap = 0;
    cs->nirq = 0;
    cs->nnmi = 0;
    interrupt_request_look(cs);
}

} // namespace

int interrupt_read_snapshot(interrupt_cpu_status_t *cs, snapshot_module_t *m) {
    interrupt_clear_for_restore(cs);

    DWORD dw;
    if (snapshot_module_read_dword(m, &dw) < 0) {
        return -1;
    }
    cs->irq_clk = dw;
    if (snapshot_module_read_dword(m, &dw) < 0) {
        return -1;
    }
    cs->nmi_clk = dw;
    if (snapshot_module_read_dword(m, &dw) < 0) {
        return -1;
    }
    cs->num_last_stolen_cycles = static_cast<int>(dw);
    if (snapshot_module_read_dword(m, &dw) < 0) {
        return -1;
    }
    cs->last_stolen_cycles_clk = dw;

    cs->needs_global_restore = 1;
    return 0;
}

void interrupt_apply_snapshot(interrupt_cpu_status_t *cs, DWORD irq_clk, DWORD nmi_clk,
                              DWORD num_last_stolen_cycles, DWORD last_stolen_cycles_clk) {
    interrupt_clear_for_restore(cs);
    cs->irq_clk = irq_clk;
    cs->nmi_clk = nmi_clk;
    cs->num_last_stolen_cycles = static_cast<int>(num_last_stolen_cycles);
    cs->last_stolen_cycles_clk = last_stolen_cycles_clk;
    cs->needs_global_restore = 1;
}

// A module of the older layout lacks these three values; it is accepted, and
// the chips' restore calls rebuild the counts and the mask instead. The block is
// taken only when all three values are there: a part of it would leave a count
// that the restore calls then count again on top of.
int interrupt_read_new_snapshot(interrupt_cpu_status_t *cs, snapshot_module_t *m) {
    DWORD nirq = 0;
    DWORD nnmi = 0;
    DWORD pending = 0;
    if (snapshot_module_read_dword(m, &nirq) < 0 || snapshot_module_read_dword(m, &nnmi) < 0 ||
        snapshot_module_read_dword(m, &pending) < 0) {
        return 0;
    }
    interrupt_apply_new_snapshot(cs, nirq, nnmi, pending);
    return 0;
}

void interrupt_apply_new_snapshot(interrupt_cpu_status_t *cs, DWORD nirq, DWORD nnmi,
                                  DWORD pending) {
    // The counts are only a first guess: interrupt_restore_finish recounts them from
    // the sources once every chip has restored its lines. Of the mask only the
    // pending NMI edge is machine state; the other requests belong to the session.
    cs->nirq = static_cast<int>(nirq);
    cs->nnmi = static_cast<int>(nnmi);
    cs->global_pending_int = pending & (IK_NMI | IK_IRQ);
    cs->needs_global_restore = 0;
    interrupt_request_look(cs);
}

void interrupt_restore_finish(interrupt_cpu_status_t *cs) {
    int nirq = 0;
    int nnmi = 0;
    for (unsigned int i = 0; i < cs->num_ints; i++) {
        if (cs->pending_int[i] & IK_IRQ) {
            nirq++;
        }
        if (cs->pending_int[i] & IK_NMI) {
            nnmi++;
        }
    }
    cs->nirq = nirq;
    cs->nnmi = nnmi;
    if (nirq > 0) {
        cs->global_pending_int |= IK_IRQ;
    } else {
        cs->global_pending_int &= ~static_cast<unsigned int>(IK_IRQ);
    }
    cs->needs_global_restore = 0;
    interrupt_request_look(cs);
}

void interrupt_restore_irq(interrupt_cpu_status_t *cs, int int_num, int value) {
    unsigned int *lines = interrupt_source_lines(cs, int_num);
    if (lines == nullptr) {
        return;
    }
    unsigned int &line = *lines;
    if (!cs->needs_global_restore) {
        interrupt_restore_line_bit(line, IK_IRQ, value);
        return;
    }
    if (value) {
        if (!(line & IK_IRQ)) {
            cs->nirq++;
            cs->global_pending_int |= IK_IRQ;
            line |= IK_IRQ;
            interrupt_request_look(cs);
        }
    } else if ((line & IK_IRQ) && cs->nirq > 0) {
        line &= ~static_cast<unsigned int>(IK_IRQ);
        if (--cs->nirq == 0) {
            cs->global_pending_int &= ~static_cast<unsigned int>(IK_IRQ);
        }
    }
}

void dma_steal_cycles(interrupt_cpu_status_t *cs, CLOCK *cpu_clk, CLOCK start_clk, int num,
                      CLOCK sub) {
    if (num == 0) {
        return;
    }
    const CLOCK dma_start = start_clk + sub;
    const CLOCK n = static_cast<CLOCK>(num);

    if (start_clk == cs->last_stolen_cycles_clk) {
        cs->num_last_stolen_cycles += num;
    } else {
        cs->num_last_stolen_cycles = num;
    }

    // More steals than records in one instruction: the newest overwrites the
    // last record, so the arrays are never overrun.
    unsigned int k = cs->num_dma_per_opcode;
    if (k >= INTERRUPT_MAX_DMA_PER_OPCODE) {
        k = INTERRUPT_MAX_DMA_PER_OPCODE - 1;
    }
    cs->num_cycles_left[k] = *cpu_clk - dma_start;
    cs->dma_start_clk[k] = dma_start;
    cs->num_dma_per_opcode = k + 1;
    // The CPU loop clears the records after the instruction, at its next look.
    interrupt_request_look(cs);

    const CLOCK need = interrupt_cycles_needed(cs);
    const bool first = cs->num_dma_per_opcode == 1;
    const CLOCK irq_sub =
        (cs->irq_clk >= start_clk && dma_start == *cpu_clk - need && first) ? 1 : 0;
    const CLOCK nmi_sub =
        (cs->nmi_clk >= start_clk && dma_start == *cpu_clk - need && first) ? 1 : 0;

    *cpu_clk += n;
    cs->last_stolen_cycles_clk = dma_start + n;

    if (dma_start < cs->irq_clk) {
        cs->irq_clk = dma_start + n;
    } else {
        cs->irq_clk += n;
    }
    if (dma_start < cs->nmi_clk) {
        cs->nmi_clk = dma_start + n;
    } else {
        cs->nmi_clk += n;
    }
    cs->irq_clk -= irq_sub;
    cs->nmi_clk -= nmi_sub;
}

// Each steal begins at the clock the CPU has reached, so none of them lies where step 6
// of a steal takes a cycle off the interrupt clocks, each record keeps no cycle of the
// instruction after it, and an interrupt clock moves as a single steal of `num` cycles
// would move it.
void dma_steal_cycle_run(interrupt_cpu_status_t *cs, CLOCK start_clk, unsigned int num) {
    if (num == 0) {
        return;
    }
    const CLOCK end = start_clk + num;
    if (start_clk == cs->last_stolen_cycles_clk) {
        cs->num_last_stolen_cycles += static_cast<int>(num);
    } else {
        cs->num_last_stolen_cycles = static_cast<int>(num);
    }

    // One record per cycle; past the last record the newest overwrites it.
    unsigned int k = cs->num_dma_per_opcode;
    CLOCK at = start_clk;
    for (; k < INTERRUPT_MAX_DMA_PER_OPCODE && at != end; k++, at++) {
        cs->num_cycles_left[k] = 0;
        cs->dma_start_clk[k] = at;
    }
    if (at != end) {
        k = INTERRUPT_MAX_DMA_PER_OPCODE;
        cs->num_cycles_left[k - 1] = 0;
        cs->dma_start_clk[k - 1] = end - 1;
    }
    cs->num_dma_per_opcode = k;
    interrupt_request_look(cs);

    cs->last_stolen_cycles_clk = end;
    cs->irq_clk = start_clk < cs->irq_clk ? end : cs->irq_clk + num;
    cs->nmi_clk = start_clk < cs->nmi_clk ? end : cs->nmi_clk + num;
}
