// The set-up both drive CIAs share: one CIA core instance per unit on the drive CPU's
// clock, interrupts and alarms, with the 1571's port wiring until the glue replaces it.
#include "drive/iec/ciad-internal.h"

#include "iecbus/iecbus.h"
#include "interrupt.h"
#include "lib.h"

namespace {

// The clock of the change comes from the caller and is passed on as given; the drive's current
// clock is not read here.
void set_int_clk(cia_context_t *cia, int value, CLOCK clk) {
    interrupt_set_irq(drivecia_drive_context(cia)->cpu->int_status, static_cast<int>(cia->int_num),
                      value, clk);
}

void restore_int(cia_context_t *cia, int value) {
    interrupt_restore_irq(drivecia_drive_context(cia)->cpu->int_status,
                          static_cast<int>(cia->int_num), value);
}

// Empty hooks fill slots that have nothing to drive. The 1571 glue keeps them all, while the 1581
// glue replaces three and keeps undump_ciapb.
void undump_ciapa(cia_context_t *, CLOCK, BYTE) {}
void undump_ciapb(cia_context_t *, CLOCK, BYTE) {}
void store_ciapa(cia_context_t *, CLOCK, BYTE) {}
void store_ciapb(cia_context_t *, CLOCK, BYTE) {}

void store_sdr(cia_context_t *cia, BYTE byte) {
    iec_fast_drive_write(byte, drivecia_private(cia)->number);
}

// Input bits (DDR 0) read as 1 and output bits as the latch. With DDRA 0x0f and PRA 0x05 the
// result is 0x05 | 0xf0 = 0xf5.
BYTE read_ciapa(cia_context_t *cia) {
    return static_cast<BYTE>(cia->c_cia[CIA_PRA] | ~cia->c_cia[CIA_DDRA]);
}
BYTE read_ciapb(cia_context_t *cia) {
    return static_cast<BYTE>(cia->c_cia[CIA_PRB] | ~cia->c_cia[CIA_DDRB]);
}

void read_ciaicr(cia_context_t *) {}
void read_sdr(cia_context_t *) {}
void do_reset_cia(cia_context_t *) {}
void pulse_ciapc(cia_context_t *, CLOCK) {}

} // namespace

cia_context_t *drivecia_context_new(drive_context_t *drv, const char *name_format,
                                    size_t prv_size) {
    cia_context_t *cia = static_cast<cia_context_t *>(lib_calloc(1, sizeof(cia_context_t)));
    // prv_size must cover at least drivecia_context_s. A larger record has that struct as its
    // first member, so the base pointer stays valid, and its extra fields start as zero.
    drivecia_context_s *prv = static_cast<drivecia_context_s *>(lib_calloc(1, prv_size));
    prv->number = static_cast<unsigned int>(drv->mynumber);
    prv->drive = drv->drive;
    cia->myname = lib_msprintf(name_format, drv->mynumber);
    ciacore_setup_context(cia);
    cia->irq_line = IK_IRQ;
    cia->todticks = 100000;
    cia->clk_ptr = drv->clk_ptr;
    cia->rmw_flag = &drv->cpu->rmw_flag;
    // The hooks find their unit through these two pointers: store_sdr through prv, the interrupt
    // hooks through context.
    cia->prv = prv;
    cia->context = drv;
    cia->debugFlag = 0;
    cia->cia_set_int_clk = set_int_clk;
    cia->cia_restore_int = restore_int;
    cia->undump_ciapa = undump_ciapa;
    cia->undump_ciapb = undump_ciapb;
    cia->store_ciapa = store_ciapa;
    cia->store_ciapb = store_ciapb;
    cia->store_sdr = store_sdr;
    cia->read_ciapa = read_ciapa;
    cia->read_ciapb = read_ciapb;
    cia->read_ciaicr = read_ciaicr;
    cia->read_sdr = read_sdr;
    cia->do_reset_cia = do_reset_cia;
    cia->pulse_ciapc = pulse_ciapc;
    return cia;
}

void drivecia_init(cia_context_t *cia, drive_context_t *drv) {
    ciacore_init(cia, drv->cpu->alarm_context, drv->cpu->int_status, drv->cpu->clk_guard);
}

void drivecia_reset(cia_context_t *cia, bool present) {
    if (present) {
        ciacore_reset(cia);
    } else {
        ciacore_disable(cia);
    }
}

// Clears the caller's pointer, so a second shutdown, or one of a unit never set up, does nothing.
void drivecia_shutdown(cia_context_t **cia) {
    if (*cia != nullptr) {
        ciacore_shutdown(*cia);
        *cia = nullptr;
    }
}
