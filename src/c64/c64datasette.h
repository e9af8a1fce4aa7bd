// The datasette's lines into the C64: the read line on CIA 1's FLAG and the key sense on
// the processor port.
#pragma once

void datasette_trigger_flux_change(unsigned int on);
void datasette_set_tape_sense(int sense);
