// The datasette's lines into the C64: each flux change on the read line is a falling edge
// on CIA 1's FLAG input; the key sense goes to processor-port bit 4.

#include "c64/c64datasette.h"

#include "c64/c64.h"
#include "c64/c64mem.h"
#include "core/ciacore.h"

void datasette_trigger_flux_change(unsigned int on) {
    (void)on;
    ciacore_set_flag(machine_context.cia1);
}

void datasette_set_tape_sense(int sense) {
    mem_set_tape_sense(sense);
}
