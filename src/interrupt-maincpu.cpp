// The main CPU's side of the interrupt status: queued traps, the steal
// bookkeeping on maincpu_clk, and the NMI restore that compares with it.
#include "interrupt.h"

#include "maincpu.h"

// Applies the shared interrupt operations to the main CPU's own status record and clock. The
// record holds a single trap, so a second one queued before the first has run replaces it; the
// data pointer must stay valid until the trap is run.
void interrupt_maincpu_trigger_trap(interrupt_trap_func_t trap_func, void *data) {
    interrupt_cpu_status_t *cs = maincpu_int_status;
    cs->global_pending_int |= IK_TRAP;
    cs->trap_func = trap_func;
    cs->trap_data = data;
    interrupt_request_look(cs);
}

void dma_maincpu_steal_cycles(CLOCK start_clk, int num, CLOCK sub) {
    dma_steal_cycles(maincpu_int_status, &maincpu_clk, start_clk, num, sub);
}

void dma_maincpu_steal_cycle_run(unsigned int num) {
    dma_steal_cycle_run(maincpu_int_status, maincpu_clk, num);
    // The shared function gets only the starting clock and does not advance it, so this must
    // follow the call.
    maincpu_clk += num;
}

void interrupt_restore_nmi(interrupt_cpu_status_t *cs, int int_num, int value) {
    unsigned int *lines = interrupt_source_lines(cs, int_num);
    if (lines == nullptr) {
        return;
    }
    unsigned int &line = *lines;
    if (!cs->needs_global_restore) {
        interrupt_restore_line_bit(line, IK_NMI, value);
        return;
    }
    if (value) {
        if (!(line & IK_NMI)) {
            // Only the first source to assert the line raises a request; further ones just add to
            // the count.
            if (cs->nnmi == 0 && !(cs->global_pending_int & IK_NMI)) {
                cs->global_pending_int |= IK_NMI;
                interrupt_request_look(cs);
            }
            cs->nnmi++;
            line |= IK_NMI;
        }
    } else if ((line & IK_NMI) && cs->nnmi > 0) {
        cs->nnmi--;
        line &= ~static_cast<unsigned int>(IK_NMI);
        // Releasing a line keeps the pending request unless its clock equals the current one.
        if (cs->nmi_clk == maincpu_clk) {
            cs->global_pending_int &= ~static_cast<unsigned int>(IK_NMI);
        }
    }
}
