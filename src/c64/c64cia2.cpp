// CIA 2 at $DD00: the VIC-II bank and the IEC bus on port A, the user port (printer,
// RS-232, drive parallel cable) on port B and its handshake, and the NMI line.

#include "c64/c64cia.h"

#include "c64/c64.h"
#include "c64/c64mem.h"
#include "core/ciacore.h"
#include "drive/drive.h"
#include "iecbus/iecbus-read.h"
#include "iecbus/iecbus.h"
#include "interrupt.h"
#include "maincpu.h"
#include "printer.h"
#include "rs232drv/rsuser.h"

namespace {

// The glue's own copy of the VIC bank, 0-3.
int cia2_vbank = 0;

cia_context_t *cia2_context(void) {
    return machine_context.cia2;
}

// The NMI is an edge: the interrupt status requests it only when no other source is active.
void cia_set_int_clk(cia_context_t *cia_context, int value, CLOCK clk) {
    interrupt_set_nmi(maincpu_int_status, static_cast<int>(cia_context->int_num), value, clk);
}

void cia_restore_int(cia_context_t *cia_context, int value) {
    interrupt_restore_nmi(maincpu_int_status, static_cast<int>(cia_context->int_num), value);
}

void set_vbank(int new_vbank) {
    if (new_vbank != cia2_vbank) {
        cia2_vbank = new_vbank;
        mem_set_vbank(new_vbank);
    }
}

void do_reset_cia(cia_context_t *cia_context) {
    (void)cia_context;
    printer_userport_write_strobe(1);
    printer_userport_write_data(0xff);
    rsuser_write_ctrl(0xff);
    rsuser_set_tx_bit(1);
    cia2_vbank = 0;
    mem_set_vbank(0);
}

// byte is the level port A drives: bits 0-1 inverted select the VIC bank, bits 3-5
// inverted drive ATN, CLK and DATA, PA2 is the RS-232 transmit line and the printer strobe.
void store_ciapa(cia_context_t *cia_context, CLOCK rclk, BYTE byte) {
    (void)rclk;
    if (byte == cia_context->old_pa) {
        return;
    }
    if (rsuser_enabled && ((cia_context->old_pa ^ byte) & 0x04)) {
        rsuser_set_tx_bit(byte & 4);
    }
    set_vbank((~byte) & 3);
    iecbus_callback_write(static_cast<BYTE>(~byte), maincpu_clk);
    printer_userport_write_strobe((~byte) & 4);
}

void undump_ciapa(cia_context_t *cia_context, CLOCK rclk, BYTE byte) {
    (void)cia_context;
    (void)rclk;
    if (rsuser_enabled) {
        rsuser_set_tx_bit(byte & 4);
    }
    cia2_vbank = (~byte) & 3;
    mem_set_vbank(cia2_vbank);
    iecbus_cpu_undump(static_cast<BYTE>(~byte));
}

void store_ciapb(cia_context_t *cia_context, CLOCK rclk, BYTE byte) {
    (void)cia_context;
    (void)rclk;
    parallel_cable_cpu_write(byte);
    rsuser_write_ctrl(byte);
}

void undump_ciapb(cia_context_t *cia_context, CLOCK rclk, BYTE byte) {
    (void)cia_context;
    (void)rclk;
    parallel_cable_cpu_undump(byte);
    printer_userport_write_data(byte);
    rsuser_write_ctrl(byte);
}

void pulse_ciapc(cia_context_t *cia_context, CLOCK rclk) {
    (void)rclk;
    parallel_cable_cpu_pulse();
    printer_userport_write_data(cia_context->old_pb);
}

// Port A's pins with CLK and DATA (bits 6 and 7) as the bus gives them: the other bits
// read back the port's own levels.
BYTE ciapa_pins(const cia_context_t *cia_context, BYTE lines) {
    const BYTE pra = cia_context->c_cia[CIA_PRA];
    const BYTE ddra = cia_context->c_cia[CIA_DDRA];
    return static_cast<BYTE>((((pra | ~ddra) & 0x3f) | lines) & 0xff);
}

BYTE read_ciapa(cia_context_t *cia_context) {
    return ciapa_pins(cia_context, iecbus_cpu_read(maincpu_clk));
}

// The same pins for a peek: the serial bus as it stands, the drives left where they are.
BYTE peek_ciapa(cia_context_t *cia_context) {
    return ciapa_pins(cia_context, iecbus_peek());
}

BYTE read_ciapb(cia_context_t *cia_context) {
    const BYTE byte = rsuser_enabled ? rsuser_read_ctrl() : parallel_cable_cpu_read();
    const BYTE prb = cia_context->c_cia[CIA_PRB];
    const BYTE ddrb = cia_context->c_cia[CIA_DDRB];
    return static_cast<BYTE>((prb & ddrb) | (byte & ~ddrb));
}

// The parallel-cable drives must be up to date before the interrupt register is read.
void read_ciaicr(cia_context_t *cia_context) {
    (void)cia_context;
    parallel_cable_cpu_execute();
}

void read_sdr(cia_context_t *cia_context) {
    (void)cia_context;
}

void store_sdr(cia_context_t *cia_context, BYTE byte) {
    (void)cia_context;
    (void)byte;
}

} // namespace

void cia2_store(WORD addr, BYTE data) {
    if ((addr & 0x0f) == CIA_PRA) {
        ciacore_store_pra(cia2_context(), data, c64cia_pre_store, store_ciapa);
        return;
    }
    ciacore_store(cia2_context(), addr, data);
}

BYTE cia2_read(WORD addr) {
    if ((addr & 0x0f) == CIA_PRA) {
        // Without the register dispatch. The bus is read (the drives caught up) before
        // the chip's record is touched, so that nothing of it is held across the drives'
        // run, which changes none of port A's registers nor the read clock.
        c64cia_pre_read();
        const BYTE lines = iecbus_cpu_read(maincpu_clk);
        cia_context_t *cia = cia2_context();
        return ciacore_read_pra(cia, ciapa_pins(cia, lines), maincpu_clk);
    }
    return ciacore_read(cia2_context(), addr);
}

BYTE cia2_peek(WORD addr) {
    // The monitor may look before the machine has set the chip up: open port lines.
    cia_context_t *cia = cia2_context();
    return cia != nullptr ? ciacore_peek(cia, addr) : 0xff;
}

void cia2_set_flagx(void) {
    // A drive may answer on the cable before the machine has set the chip up.
    if (cia2_context() != nullptr) {
        ciacore_set_flag(cia2_context());
    }
}

void cia2_set_sdrx(BYTE received_byte) {
    ciacore_set_sdr(cia2_context(), received_byte);
}

void cia2_init(cia_context_t *cia_context) {
    c64cia_core_init(cia_context);
}

void cia2_setup_context(machine_context_t *machine_ctx) {
    cia_context_t *cia = c64cia_context_new("CIA2", IK_NMI);
    machine_ctx->cia2 = cia;
    cia->undump_ciapa = undump_ciapa;
    cia->undump_ciapb = undump_ciapb;
    cia->store_ciapa = store_ciapa;
    cia->store_ciapb = store_ciapb;
    cia->store_sdr = store_sdr;
    cia->read_ciapa = read_ciapa;
    cia->peek_ciapa = peek_ciapa;
    cia->read_ciapb = read_ciapb;
    cia->read_ciaicr = read_ciaicr;
    cia->read_sdr = read_sdr;
    cia->cia_set_int_clk = cia_set_int_clk;
    cia->cia_restore_int = cia_restore_int;
    cia->do_reset_cia = do_reset_cia;
    cia->pulse_ciapc = pulse_ciapc;
}
