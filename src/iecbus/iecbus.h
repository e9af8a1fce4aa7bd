// The IEC serial bus as three open-collector lines (ATN, CLK, DATA) shared by
// the C64 (CIA 2 port A) and every true drive or bit-level IEC device: the line
// state, what each side reads, the four read/write configurations and ATN edges.
#pragma once

#include "types.h"

// The line state; every byte uses 1 for a released (high) line.
struct iecbus_s {
    BYTE drv_bus[16];   // per unit: the lines it pulls, bit 7 DATA, bit 6 CLK (0 = pulled)
    BYTE drv_data[16];  // per unit: NOT the last value a true drive wrote to its bus port
    BYTE drv_port;      // what the drives read: bit 0 DATA, bit 2 CLK, bit 7 ATN
    BYTE cpu_bus;       // the C64's outputs: bit 4 ATN, bit 6 CLK, bit 7 DATA
    BYTE cpu_port;      // what the C64 reads: bit 6 CLK, bit 7 DATA
    BYTE iec_fast_1541; // the C64's last written value while no device is on the bus
};
typedef struct iecbus_s iecbus_t;

extern iecbus_t iecbus;

// Kinds of a unit on the bus (iecbus_device).
constexpr BYTE IECBUS_DEVICE_NONE = 0;
constexpr BYTE IECBUS_DEVICE_TRUEDRIVE = 1;
constexpr BYTE IECBUS_DEVICE_IECDEVICE = 2;

// The inputs of iecbus_status_set.
constexpr unsigned int IECBUS_STATUS_TRUEDRIVE = 0;
constexpr unsigned int IECBUS_STATUS_DRIVETYPE = 1;
constexpr unsigned int IECBUS_STATUS_IECDEVICE = 2;
constexpr unsigned int IECBUS_STATUS_VIRTUALDEVICES = 3;

// The drive-output values a bit-level device writes into drv_bus.
constexpr BYTE IECBUS_RELEASED = 0xc0;
constexpr BYTE IECBUS_DATA_PULLED = 0x40;
constexpr BYTE IECBUS_CLK_PULLED = 0x80;
constexpr BYTE IECBUS_BOTH_PULLED = 0x00;

// --- the line model (iecbus.cpp) ---

// The C64's side, called by CIA 2's port A glue with the port output already
// inverted (1 = released): bits 3, 4, 5 are ATN, CLK, DATA out. The read
// answers CLK in bit 6 and DATA in bit 7. Both are switched by the configuration.
extern BYTE (*iecbus_callback_read)(CLOCK clock);
// What the C64 reads of the line state: CLK and DATA only, as the other bits of port A
// are its own.
inline BYTE iecbus_cpu_lines(void) {
    return static_cast<BYTE>(iecbus.cpu_port & 0xc0);
}
// CLK and DATA as the C64 would read them, without bringing the drives up to the clock.
BYTE iecbus_peek(void);
// The read of configurations 1 and 2 (one true drive, unit 8 or 9): the drives caught up
// to the clock, then the lines as they leave them. Inline in iecbus-read.h.
BYTE iecbus_read_drives(CLOCK clock);
// Whether iecbus_callback_read is iecbus_read_drives, kept by the configuration's choice.
inline bool iecbus_reads_drives = false;
extern void (*iecbus_callback_write)(BYTE value, CLOCK clock);
// Recomputes cpu_port and drv_port from cpu_bus and drv_bus (iec_update_ports
// once c64iec_init ran; null before).
extern void (*iecbus_update_ports)(void);

void iecbus_init(void);
// A snapshot restores the C64's port output: no edges, no catch-up.
void iecbus_cpu_undump(BYTE value);
// kind: IECBUS_STATUS_*; unit 0-15. Recomputes every unit's kind and selects
// the configuration.
void iecbus_status_set(unsigned int kind, unsigned int unit, unsigned int enable);
// IECBUS_DEVICE_* of each unit 0-15 (iecbus_status_set keeps it).
extern BYTE iecbus_device[16];
// IECBUS_DEVICE_* of a unit (0 for a unit above 15); inline, as a drive's bus port store
// asks it.
inline BYTE iecbus_device_get(unsigned int unit) {
    return unit < 16 ? iecbus_device[unit] : IECBUS_DEVICE_NONE;
}
// The active configuration 0-3: 0 nobody on the bus, 1 only unit 8 a true
// drive, 2 only unit 9 a true drive, 3 anything else.
int iecbus_configuration_get(void);
BYTE iecbus_device_read(void);
// 1 after storing drv_bus[unit] and recomputing the ports; 0 for a unit above
// 15 (nothing stored) or without a recomputation function (byte stored).
int iecbus_device_write(unsigned int unit, BYTE data);
// What a true drive releases (drv_bus bits 6 and 7) from its stored port value
// d (drv_data) and the C64's ATN output (cpu_bus bit 4, 1 = released): the
// 1541 family pulls DATA while its ATN acknowledge does not match ATN, the
// 1581 only while the acknowledge is on and ATN is asserted.
BYTE iecbus_drive_bus_1541(BYTE d, BYTE cpu_bus);
BYTE iecbus_drive_bus_1581(BYTE d, BYTE cpu_bus);

// --- the C64 side (c64/c64iec.cpp) ---

void iec_update_cpu_bus(BYTE data);
void iec_update_ports(void);
void iec_update_ports_embedded(void);
// A true drive (index dnr 0-3) wrote NOT data to its bus port: stored in
// drv_data[8 + dnr], drv_bus[8 + dnr] by the 1541 rule, ports recomputed.
void iec_drive_write(BYTE data, unsigned int dnr);
BYTE iec_drive_read(unsigned int dnr);
// The record the drive glue keeps.
iecbus_t *iecbus_drive_port(void);
void c64iec_init(void);
// Fast-serial hooks of the 1571 and 1581 glue: nothing on the C64.
void c64fastiec_init(void);
void iec_fast_drive_write(BYTE data, unsigned int dnr);
void iec_fast_drive_direction(int direction, unsigned int dnr);
