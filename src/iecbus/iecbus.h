// The IEC serial bus lines shared by the C64 (CIA 2 port A) and the true drives'
// glue: what each side pulls, what each side reads, and the ATN edges.
#pragma once

#include "types.h"

// Every byte uses 1 for a released (high) line.
struct iecbus_s {
    BYTE drv_bus[16];  // per unit: bit 7 DATA, bit 6 CLK as that unit drives them
    BYTE drv_data[16]; // per unit: the complement of a true drive's last port output
    BYTE drv_port;     // what the drives read: bit 0 DATA, bit 2 CLK, bit 7 ATN
    BYTE cpu_bus;      // the C64's outputs: bit 4 ATN, bit 6 CLK, bit 7 DATA
    BYTE cpu_port;     // what the C64 reads: bit 6 CLK, bit 7 DATA
    BYTE iec_fast_1541;
};
typedef struct iecbus_s iecbus_t;

extern iecbus_t iecbus;

// value: the inverted port A output; bits 3, 4, 5 are ATN, CLK, DATA out.
void iecbus_callback_write(BYTE value, CLOCK clock);
// The input lines in bits 6 (CLK) and 7 (DATA).
BYTE iecbus_callback_read(CLOCK clock);
void iecbus_cpu_undump(BYTE value);
void iecbus_init(void);

// The drive side.
iecbus_t *iecbus_drive_port(void);
void iec_update_ports(void);
void iec_drive_write(BYTE data, unsigned int dnr);
BYTE iec_drive_read(unsigned int dnr);
void iec_fast_drive_write(BYTE data, unsigned int dnr);
void iec_fast_drive_direction(int direction, unsigned int dnr);
