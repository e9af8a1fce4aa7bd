// The C64 side of the IEC serial bus lines behind CIA 2 port A.
#pragma once

#include "types.h"

// value: the inverted port A output; bits 3, 4, 5 are ATN, CLK, DATA out.
void iecbus_callback_write(BYTE value, CLOCK clock);
// The input lines in bits 6 (CLK) and 7 (DATA).
BYTE iecbus_callback_read(CLOCK clock);
void iecbus_cpu_undump(BYTE value);
