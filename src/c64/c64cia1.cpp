// CIA 1 at $DC00: the keyboard matrix and joysticks on its ports, the light pen on PB4,
// the cassette read line on FLAG, user-port RS-232 output on its shift register, and IRQ.

#include "c64/c64cia.h"

#include <cstring>

#include "c64/c64.h"
#include "core/ciacore.h"
#include "interrupt.h"
#include "joystick.h"
#include "keyboard.h"
#include "maincpu.h"
#include "rs232drv/rsuser.h"
#include "vicii/vicii.h"

namespace {

// Rows 0-7 of the matrix are wired to port A.
constexpr int C64_KBD_ROWS = 8;

cia_context_t *cia1_context(void) {
    return machine_context.cia1;
}

void cia_set_int_clk(cia_context_t *cia_context, int value, CLOCK clk) {
    interrupt_set_irq(maincpu_int_status, static_cast<int>(cia_context->int_num), value, clk);
}

void cia_restore_int(cia_context_t *cia_context, int value) {
    interrupt_restore_irq(maincpu_int_status, static_cast<int>(cia_context->int_num), value);
}

void do_reset_cia(cia_context_t *cia_context) {
    (void)cia_context;
}

void store_ciapa(cia_context_t *cia_context, CLOCK rclk, BYTE byte) {
    (void)cia_context;
    (void)rclk;
    (void)byte;
}

void undump_ciapa(cia_context_t *cia_context, CLOCK rclk, BYTE byte) {
    (void)cia_context;
    (void)rclk;
    (void)byte;
}

// PB4 is also the light-pen input: a falling edge triggers the VIC-II's latch.
void store_ciapb(cia_context_t *cia_context, CLOCK rclk, BYTE byte) {
    if ((cia_context->old_pb & 0x10) && !(byte & 0x10)) {
        vicii_trigger_light_pen(rclk);
    }
}

void undump_ciapb(cia_context_t *cia_context, CLOCK rclk, BYTE byte) {
    (void)cia_context;
    (void)rclk;
    (void)byte;
}

// Rows are port A, columns port B. A pressed key connects PA bit r with PB bit c, so a
// column driven low (by port B or joystick 1) pulls every row of its pressed keys low.
BYTE read_ciapa(cia_context_t *cia_context) {
    const BYTE m = static_cast<BYTE>(cia_context->old_pb & ~joystick_value[1]);
    BYTE v = 0xff;
    for (int c = 0; c < KBD_COLUMNS; c++) {
        if (!(m & (1 << c))) {
            v &= static_cast<BYTE>(~rev_keyarr[c]);
        }
    }
    const BYTE pra = cia_context->c_cia[CIA_PRA];
    const BYTE ddra = cia_context->c_cia[CIA_DDRA];
    return static_cast<BYTE>((pra | ~ddra) & v & ~joystick_value[2]);
}

BYTE read_ciapb(cia_context_t *cia_context) {
    const BYTE m = static_cast<BYTE>(cia_context->old_pa & ~joystick_value[2]);
    BYTE v = 0xff;
    for (int r = 0; r < C64_KBD_ROWS; r++) {
        if (!(m & (1 << r))) {
            v &= static_cast<BYTE>(~keyarr[r]);
        }
    }
    const BYTE prb = cia_context->c_cia[CIA_PRB];
    const BYTE ddrb = cia_context->c_cia[CIA_DDRB];
    return static_cast<BYTE>((prb | ~ddrb) & v & ~joystick_value[1]);
}

void read_ciaicr(cia_context_t *cia_context) {
    (void)cia_context;
}

void read_sdr(cia_context_t *cia_context) {
    (void)cia_context;
}

void store_sdr(cia_context_t *cia_context, BYTE byte) {
    (void)cia_context;
    if (rsuser_enabled) {
        rsuser_tx_byte(byte);
    }
}

void pulse_ciapc(cia_context_t *cia_context, CLOCK rclk) {
    (void)cia_context;
    (void)rclk;
}

} // namespace

void cia1_store(WORD addr, BYTE data) {
    ciacore_store(cia1_context(), addr, data);
}

BYTE cia1_read(WORD addr) {
    return ciacore_read(cia1_context(), addr);
}

BYTE cia1_peek(WORD addr) {
    // The monitor may look before the machine has set the chip up: open port lines.
    cia_context_t *cia = cia1_context();
    return cia != nullptr ? ciacore_peek(cia, addr) : 0xff;
}

void cia1_set_extended_keyboard_rows_mask(BYTE value) {
    (void)value;
}

void cia1_init(cia_context_t *cia_context) {
    c64cia_core_init(cia_context);
}

void cia1_setup_context(machine_context_t *machine_ctx) {
    cia_context_t *cia = c64cia_context_new("CIA1", IK_IRQ);
    machine_ctx->cia1 = cia;
    cia->undump_ciapa = undump_ciapa;
    cia->undump_ciapb = undump_ciapb;
    cia->store_ciapa = store_ciapa;
    cia->store_ciapb = store_ciapb;
    cia->store_sdr = store_sdr;
    cia->read_ciapa = read_ciapa;
    cia->read_ciapb = read_ciapb;
    cia->read_ciaicr = read_ciaicr;
    cia->read_sdr = read_sdr;
    cia->cia_set_int_clk = cia_set_int_clk;
    cia->cia_restore_int = cia_restore_int;
    cia->do_reset_cia = do_reset_cia;
    cia->pulse_ciapc = pulse_ciapc;
}
