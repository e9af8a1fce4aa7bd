// The CIA of the 1581 at $4000: port B is the IEC bus (DATA, CLK, ATN acknowledge, the
// fast-serial direction and the write-protect sense), port A the disk side, the LED, the
// device-number jumpers and the disk-change sense; ATN comes in on FLAG.
#include "drive/iec/ciad.h"
#include "drive/iec/ciad-internal.h"
#include "drive/iec/wd1770.h"
#include "iecbus/iecbus.h"

namespace {

struct drivecia1581_context_s {
    drivecia_context_s base;
    iecbus_t *iecbus;
};

drivecia1581_context_s *prv_of(cia_context_t *cia) {
    return static_cast<drivecia1581_context_s *>(cia->prv);
}

void undump_ciapa(cia_context_t *cia, CLOCK, BYTE byte) {
    prv_of(cia)->base.drive->led_status = (byte & 0x40) ? 1 : 0;
}

void store_ciapa(cia_context_t *cia, CLOCK, BYTE byte) {
    drivecia1581_context_s *prv = prv_of(cia);
    wd1770[prv->base.number].side = byte & 0x01;
    prv->base.drive->led_status = (byte & 0x40) ? 1 : 0;
}

// The core calls this only when the port's output value changed. DATA is released while
// PB1 is 0, unless PB4 acknowledges an asserted ATN: unlike the 1541, a released ATN
// never pulls DATA.
void store_ciapb(cia_context_t *cia, CLOCK, BYTE byte) {
    drivecia1581_context_s *prv = prv_of(cia);
    const unsigned int number = prv->base.number;
    const BYTE d = static_cast<BYTE>(~byte);
    iecbus_t *bus = prv->iecbus;
    if (bus != nullptr) {
        bus->drv_data[8 + number] = d;
        // A bit-level IEC device answering for the unit keeps its lines.
        if (iecbus_device_get(8 + number) != IECBUS_DEVICE_IECDEVICE) {
            bus->drv_bus[8 + number] = iecbus_drive_bus_1581(d, bus->cpu_bus);
            iec_update_ports();
        }
    } else {
        iec_drive_write(d, number);
    }
    iec_fast_drive_direction(byte & 0x20, number);
}

// Bit 3 and 4: the unit's jumpers; bit 7 low while the disk is changing.
BYTE read_ciapa(cia_context_t *cia) {
    drivecia1581_context_s *prv = prv_of(cia);
    const unsigned int number = prv->base.number;
    BYTE input = static_cast<BYTE>(((number & 1) << 3) | ((number & 2) << 3));
    if (!wd1770_disk_change(drivecia_drive_context(cia))) {
        input |= 0x80;
    }
    const BYTE ddra = cia->c_cia[CIA_DDRA];
    return static_cast<BYTE>((input & ~ddra) | (cia->c_cia[CIA_PRA] & ddra));
}

// The bus lines in bits 0 (DATA), 2 (CLK) and 7 (ATN), 1 while low or asserted; the
// written outputs in bits 1, 3, 4; bit 6 high while the disk may be written.
BYTE read_ciapb(cia_context_t *cia) {
    drivecia1581_context_s *prv = prv_of(cia);
    const BYTE port =
        prv->iecbus != nullptr ? prv->iecbus->drv_port : iec_drive_read(prv->base.number);
    BYTE value = static_cast<BYTE>(((cia->c_cia[CIA_PRB] & 0x1a) | port) ^ 0x85);
    if (!prv->base.drive->read_only) {
        value |= 0x40;
    }
    return value;
}

void do_reset_cia(cia_context_t *cia) {
    prv_of(cia)->base.drive->led_status = 1;
}

} // namespace

void cia1581_setup_context(drive_context_t *drv) {
    cia_context_t *cia = drivecia_context_new(drv, "CIA1581D%d", sizeof(drivecia1581_context_s));
    prv_of(cia)->iecbus = iecbus_drive_port();
    drv->cia1581 = cia;
    // The shift register stays the fast-serial port; the rest is the 1581's wiring.
    cia->undump_ciapa = undump_ciapa;
    cia->store_ciapa = store_ciapa;
    cia->store_ciapb = store_ciapb;
    cia->read_ciapa = read_ciapa;
    cia->read_ciapb = read_ciapb;
    cia->do_reset_cia = do_reset_cia;
}

void cia1581_init(drive_context_t *drv) {
    drivecia_init(drv->cia1581, drv);
}

void cia1581_reset(drive_context_t *drv) {
    drivecia_reset(drv->cia1581, drv->drive->type == DRIVE_TYPE_1581);
}

void cia1581_shutdown(drive_context_t *drv) {
    drivecia_shutdown(&drv->cia1581);
}

void cia1581_store(drive_context_t *drv, WORD addr, BYTE byte) {
    ciacore_store(drv->cia1581, addr, byte);
}

BYTE cia1581_read(drive_context_t *drv, WORD addr) {
    return ciacore_read(drv->cia1581, addr);
}

BYTE cia1581_peek(drive_context_t *drv, WORD addr) {
    return ciacore_peek(drv->cia1581, addr);
}

int cia1581_snapshot_write_module(drive_context_t *drv, snapshot_s *s) {
    return ciacore_snapshot_write_module(drv->cia1581, s);
}

int cia1581_snapshot_read_module(drive_context_t *drv, snapshot_s *s) {
    return ciacore_snapshot_read_module(drv->cia1581, s);
}
