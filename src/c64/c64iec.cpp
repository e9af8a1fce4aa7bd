// The C64's side of the IEC lines: CIA 2 port A's outputs as line bits, the
// wired AND of every participant, and the entry points of the drive glue.
#include "iecbus/iecbus.h"

#include "drive/drive.h"

void iec_update_cpu_bus(BYTE data) {
    iecbus.cpu_bus =
        static_cast<BYTE>(((data << 1) & 0x10) | ((data << 2) & 0x40) | ((data << 2) & 0x80));
}

void iec_update_ports(void) {
    BYTE port = iecbus.cpu_bus;
    for (unsigned int unit = 4; unit < 12; unit++) {
        port &= iecbus.drv_bus[unit];
    }
    iecbus.cpu_port = port;
    iecbus.drv_port = static_cast<BYTE>(((port >> 7) & 0x01) | ((port >> 4) & 0x04) |
                                        ((iecbus.cpu_bus << 3) & 0x80));
}

void iec_update_ports_embedded(void) {
    iec_update_ports();
}

void iec_drive_write(BYTE data, unsigned int dnr) {
    if (dnr >= DRIVE_NUM) {
        return;
    }
    const unsigned int unit = 8 + dnr;
    iecbus.drv_data[unit] = data;
    iecbus.drv_bus[unit] = iecbus_drive_bus_1541(data, iecbus.cpu_bus);
    iec_update_ports();
}

BYTE iec_drive_read(unsigned int dnr) {
    (void)dnr;
    return iecbus.drv_port;
}

iecbus_t *iecbus_drive_port(void) {
    return &iecbus;
}

void c64iec_init(void) {
    iecbus_update_ports = iec_update_ports;
}

void c64fastiec_init(void) {}

void iec_fast_drive_write(BYTE data, unsigned int dnr) {
    (void)data;
    (void)dnr;
}

void iec_fast_drive_direction(int direction, unsigned int dnr) {
    (void)direction;
    (void)dnr;
}
