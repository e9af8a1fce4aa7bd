// The C64 side of the IEC serial bus lines behind CIA 2 port A.
#pragma once

#include "types.h"

// value: the inverted port A output; bits 3, 4, 5 are ATN, CLK, DATA out.
void iecbus_callback_write(BYTE value, CLOCK clock);
// The input lines in bits 6 (CLK) and 7 (DATA).
BYTE iecbus_callback_read(CLOCK clock);
void iecbus_cpu_undump(BYTE value);

// --- the drive side, until the line model arrives ---
struct iecbus_s {
    BYTE drv_bus[16];
    BYTE drv_data[16];
    BYTE drv_port;
    BYTE cpu_bus;
    BYTE cpu_port;
    BYTE iec_fast_1541;
};
typedef struct iecbus_s iecbus_t;
BYTE iecbus_drive_bus_1581(BYTE d, BYTE cpu_bus);
void iec_update_ports(void);
void iec_drive_write(BYTE data, unsigned int dnr);
BYTE iec_drive_read(unsigned int dnr);
iecbus_t *iecbus_drive_port(void);
void iec_fast_drive_write(BYTE data, unsigned int dnr);
void iec_fast_drive_direction(int direction, unsigned int dnr);
