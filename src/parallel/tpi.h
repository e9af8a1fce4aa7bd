// The 6525 TPI of the IEEE-488 interface cartridge: port A carries the handshake lines
// and the talk/listen and device switches, port B the data lines, port C bit 3 the
// cartridge's EXROM line.
#pragma once

#include "types.h"

struct machine_context_s;
struct tpi_context_s;

void tpi_setup_context(struct machine_context_s *machine_context);
void tpi_init(struct tpi_context_s *tpi_context);
// Registers 0-7 (address & 7), reached through I/O-2 while the cartridge is attached.
BYTE tpi_read(WORD addr);
BYTE tpi_peek(WORD addr);
void tpi_store(WORD addr, BYTE data);
// The cartridge's switches as port A last set them.
int tpi_ieee_is_dev(void);
int tpi_ieee_is_out(void);
