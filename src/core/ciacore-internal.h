// What the CIA core's register code shares with its snapshot code.
#pragma once

#include "core/ciacore.h"

// Bring a timer up to clock x, running the handlers of underflows due by then.
void cia_update_ta(cia_context_t *cia, CLOCK x);
void cia_update_tb(cia_context_t *cia, CLOCK x);
