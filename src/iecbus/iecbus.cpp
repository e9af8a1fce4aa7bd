// The IEC line model: the C64's outputs, each drive's pulls, the ports both sides read,
// ATN edges on the drives' VIA1 CA1, and the catch-up of the drives before the C64
// sees or moves a line. With no drive running, the C64 reads back its own outputs.
#include "iecbus/iecbus.h"

#include "core/viacore.h"
#include "drive/drive.h"

iecbus_t iecbus = [] {
    iecbus_t bus{};
    for (int i = 0; i < 16; i++) {
        bus.drv_bus[i] = bus.drv_data[i] = 0xff;
    }
    bus.cpu_bus = bus.cpu_port = bus.iec_fast_1541 = 0xff;
    bus.drv_port = 0x85;
    return bus;
}();

namespace {

BYTE iec_old_atn = 0x10;

bool iec_drive_on_bus(const drive_context_t *drv) {
    return drv != nullptr && drv->drive->enable && rom_loaded && iec_drive_has_via1(drv->drive->type);
}

bool iec_any_drive(void) {
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        if (iec_drive_on_bus(drive_context[dnr])) {
            return true;
        }
    }
    return false;
}

void iec_update_cpu_bus(BYTE data) {
    iecbus.cpu_bus = static_cast<BYTE>(((data << 2) & 0x80) | ((data << 2) & 0x40) |
                                       ((data << 1) & 0x10));
}

// The 1541 rule: CLK released while the drive's CLK out is off; DATA released while its
// DATA out is off and the ATN acknowledge matches ATN.
void iec_drive_bus_from_data(unsigned int unit) {
    const BYTE d = iecbus.drv_data[unit];
    const unsigned int atn_released = (iecbus.cpu_bus >> 4) & 1;
    const unsigned int data = ((d >> 1) & 1) & (((~d >> 4) & 1) ^ atn_released);
    iecbus.drv_bus[unit] = static_cast<BYTE>(((d << 3) & 0x40) | (data << 7));
}

} // namespace

void iecbus_init(void) {
    for (int i = 0; i < 16; i++) {
        iecbus.drv_bus[i] = 0xff;
        iecbus.drv_data[i] = 0xff;
    }
    iecbus.cpu_bus = 0xff;
    iecbus.cpu_port = 0xff;
    iecbus.iec_fast_1541 = 0xff;
    iecbus.drv_port = 0x85;
    iec_old_atn = 0x10;
}

void iec_update_ports(void) {
    BYTE port = iecbus.cpu_bus;
    for (unsigned int u = 4; u < 12; u++) {
        port &= iecbus.drv_bus[u];
    }
    iecbus.cpu_port = port;
    iecbus.drv_port = static_cast<BYTE>(((port >> 4) & 0x04) | (port >> 7) |
                                        ((iecbus.cpu_bus << 3) & 0x80));
}

void iecbus_callback_write(BYTE value, CLOCK clock) {
    if (!iec_any_drive()) {
        iecbus.iec_fast_1541 = value;
        iec_update_cpu_bus(value);
        return;
    }
    drivecpu_execute_all(clock);
    iec_update_cpu_bus(value);
    const BYTE atn = iecbus.cpu_bus & 0x10;
    const bool edge = atn != iec_old_atn;
    iec_old_atn = atn;
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        drive_context_t *drv = drive_context[dnr];
        if (!iec_drive_on_bus(drv)) {
            continue;
        }
        if (edge) {
            viacore_signal(drv->via1d1541, VIA_SIG_CA1, atn ? VIA_SIG_FALL : VIA_SIG_RISE);
        }
        iec_drive_bus_from_data(static_cast<unsigned int>(dnr) + 8);
    }
    iec_update_ports();
}

BYTE iecbus_callback_read(CLOCK clock) {
    if (!iec_any_drive()) {
        return static_cast<BYTE>((iecbus.iec_fast_1541 & 0x30) << 2);
    }
    drivecpu_execute_all(clock);
    return iecbus.cpu_port & 0xc0;
}

void iecbus_cpu_undump(BYTE value) {
    iecbus.iec_fast_1541 = value;
    iec_update_cpu_bus(value);
    iec_old_atn = iecbus.cpu_bus & 0x10;
}

iecbus_t *iecbus_drive_port(void) {
    return &iecbus;
}

void iec_drive_write(BYTE data, unsigned int dnr) {
    iecbus.drv_data[8 + (dnr & 3)] = data;
    iec_drive_bus_from_data(8 + (dnr & 3));
    iec_update_ports();
}

BYTE iec_drive_read(unsigned int dnr) {
    (void)dnr;
    return iecbus.drv_port;
}

// The fast-serial hooks do nothing on the C64.
void iec_fast_drive_write(BYTE data, unsigned int dnr) {
    (void)data;
    (void)dnr;
}

void iec_fast_drive_direction(int direction, unsigned int dnr) {
    (void)direction;
    (void)dnr;
}
