// Stand-in IEC bus: no device pulls a line, so CLK and DATA read released
// unless the C64 itself pulls them.
#include "iecbus/iecbus.h"

namespace {

// The inverted port A output: a 0 in bit 4 or 5 means the C64 pulls CLK or
// DATA low. Released at power-up.
BYTE cpu_bus = 0xff;

} // namespace

void iecbus_callback_write(BYTE value, CLOCK clock) {
    (void)clock;
    cpu_bus = value;
}

BYTE iecbus_callback_read(CLOCK clock) {
    (void)clock;
    // With no device on the bus each line is what the C64 drives:
    // CLK in (bit 6) follows CLK out (bit 4), DATA in (bit 7) DATA out (bit 5).
    return static_cast<BYTE>(((cpu_bus << 2) & 0x40) | ((cpu_bus << 2) & 0x80));
}

void iecbus_cpu_undump(BYTE value) {
    cpu_bus = value;
}

static iecbus_t iecbus_stub = {{0}, {0}, 0x85, 0xff, 0xff, 0xff};
BYTE iecbus_drive_bus_1581(BYTE d, BYTE bus) {
    return static_cast<BYTE>(((d << 3) & 0x40) | ((d << 6) & (((d | bus) << 3) & 0x80)));
}
void iec_update_ports(void) {}
void iec_drive_write(BYTE, unsigned int) {}
BYTE iec_drive_read(unsigned int) {
    return iecbus_stub.drv_port;
}
iecbus_t *iecbus_drive_port(void) {
    return &iecbus_stub;
}
void iec_fast_drive_write(BYTE, unsigned int) {}
void iec_fast_drive_direction(int, unsigned int) {}
