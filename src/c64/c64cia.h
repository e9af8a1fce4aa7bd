// The C64's two CIAs: CIA 1 at $DC00 (keyboard, joysticks, light pen, cassette, IRQ) and
// CIA 2 at $DD00 (VIC bank, IEC bus, user port, NMI).
#pragma once

#include "maincpu.h"
#include "types.h"
#include "vicii/vicii.h"
#include "vicii/viciitypes.h"

struct machine_context_s;
struct cia_context_s;

// Both CIAs (c64cia.cpp): a context on the main CPU's bus with the given name and
// interrupt line (IK_IRQ or IK_NMI), its ports still to be wired; its core's start.
struct cia_context_s *c64cia_context_new(const char *name, int irq_line);
void c64cia_core_init(struct cia_context_s *cia_context);
// What both CIAs run before a read: the VIC-II's events due by the clock. Most reads come
// before the chip's next fetch and draw events: nothing to run then.
inline void c64cia_pre_read(void) {
    if (maincpu_clk >= vicii.fetch_clk || maincpu_clk >= vicii.draw_clk) {
        vicii_handle_pending_alarms_external(0);
    }
}
// Before a write: the VIC-II's pending work up to the cycle the CPU writes in, so that a
// change the write causes (a bank switch, an interrupt) lands after it. That cycle lies
// at or before the clock: before the next fetch and draw events there is nothing to run.
inline void c64cia_pre_store(void) {
    if (maincpu_clk >= vicii.fetch_clk || maincpu_clk >= vicii.draw_clk) {
        vicii_handle_pending_alarms_external(
            static_cast<int>(maincpu_opcode_write_cycles[last_opcode_info & 0xff]));
    }
}

// CIA 1 (c64cia1.cpp)
void cia1_setup_context(struct machine_context_s *machine_context);
void cia1_init(struct cia_context_s *cia_context);
void cia1_store(WORD addr, BYTE data);
BYTE cia1_read(WORD addr);
BYTE cia1_peek(WORD addr);
void cia1_set_extended_keyboard_rows_mask(BYTE value);

// CIA 2 (c64cia2.cpp)
void cia2_setup_context(struct machine_context_s *machine_context);
void cia2_init(struct cia_context_s *cia_context);
void cia2_store(WORD addr, BYTE data);
BYTE cia2_read(WORD addr);
BYTE cia2_peek(WORD addr);
void cia2_set_flagx(void);
void cia2_set_sdrx(BYTE received_byte);
