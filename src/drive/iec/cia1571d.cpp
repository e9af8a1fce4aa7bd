// The CIA of the 1570, 1571 and 1571CR at $4000: its ports are unconnected, its shift
// register is the fast-serial port.
#include "drive/iec/ciad.h"
#include "drive/iec/ciad-internal.h"
#include "iecbus/iecbus.h"

namespace {

bool has_cia1571(unsigned int type) {
    return type == DRIVE_TYPE_1570 || type == DRIVE_TYPE_1571 || type == DRIVE_TYPE_1571CR;
}

void undump_ciapa(cia_context_t *, CLOCK, BYTE) {}
void undump_ciapb(cia_context_t *, CLOCK, BYTE) {}
void store_ciapa(cia_context_t *, CLOCK, BYTE) {}
void store_ciapb(cia_context_t *, CLOCK, BYTE) {}

void store_sdr(cia_context_t *cia, BYTE byte) {
    iec_fast_drive_write(byte, drivecia_private(cia)->number);
}

// Nothing drives the port lines: they read as the CIA outputs them, high elsewhere.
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

void cia1571_setup_context(drive_context_t *drv) {
    cia_context_t *cia = drivecia_context_new(drv, "CIA1571D%d");
    drv->cia1571 = cia;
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
}

void cia1571_init(drive_context_t *drv) {
    drivecia_init(drv->cia1571, drv);
}

void cia1571_reset(drive_context_t *drv) {
    if (has_cia1571(drv->drive->type)) {
        ciacore_reset(drv->cia1571);
    } else {
        ciacore_disable(drv->cia1571);
    }
}

void cia1571_shutdown(drive_context_t *drv) {
    drivecia_shutdown(&drv->cia1571);
}

void cia1571_store(drive_context_t *drv, WORD addr, BYTE byte) {
    ciacore_store(drv->cia1571, addr, byte);
}

BYTE cia1571_read(drive_context_t *drv, WORD addr) {
    return ciacore_read(drv->cia1571, addr);
}

BYTE cia1571_peek(drive_context_t *drv, WORD addr) {
    return ciacore_peek(drv->cia1571, addr);
}

int cia1571_snapshot_write_module(drive_context_t *drv, snapshot_s *s) {
    return ciacore_snapshot_write_module(drv->cia1571, s);
}

int cia1571_snapshot_read_module(drive_context_t *drv, snapshot_s *s) {
    return ciacore_snapshot_read_module(drv->cia1571, s);
}
