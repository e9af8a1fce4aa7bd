// The expansion-port I/O areas I/O 1 ($DE00-$DEFF) and I/O 2 ($DF00-$DFFF), dispatched
// by a fixed priority among the expansions that are enabled.
#pragma once

#include "types.h"

struct mem_ioreg_list_s;

BYTE io1_read(WORD addr);
void io1_store(WORD addr, BYTE value);
BYTE io2_read(WORD addr);
void io2_store(WORD addr, BYTE value);
// What the reads would return, changing nothing (the monitor).
BYTE io1_peek(WORD addr);
BYTE io2_peek(WORD addr);

void c64io_ioreg_add_list(struct mem_ioreg_list_s **mem_ioreg_list);
