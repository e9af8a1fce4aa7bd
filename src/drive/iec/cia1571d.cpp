// The CIA of the 1570, 1571 and 1571CR at $4000: its ports are unconnected, its shift
// register is the fast-serial port (the drive CIA's default wiring, ciad.cpp).
#include "drive/iec/ciad.h"
#include "drive/iec/ciad-internal.h"

namespace {

bool has_cia1571(unsigned int type) {
    return type == DRIVE_TYPE_1570 || type == DRIVE_TYPE_1571 || type == DRIVE_TYPE_1571CR;
}

} // namespace

void cia1571_setup_context(drive_context_t *drv) {
    drv->cia1571 = drivecia_context_new(drv, "CIA1571D%d");
}

void cia1571_init(drive_context_t *drv) {
    drivecia_init(drv->cia1571, drv);
}

void cia1571_reset(drive_context_t *drv) {
    drivecia_reset(drv->cia1571, has_cia1571(drv->drive->type));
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
