// Bit-level IEC devices: for each enabled unit (4, 5, 8-11) a small protocol
// engine on the IEC lines that answers the Kernal's (or any program's) bit
// banging like a real device, through the serial-bus command layer.
#pragma once

#include "types.h"

// flags bits.
constexpr BYTE SERIAL_IEC_DEVICE_ATN = 0x80;
constexpr BYTE SERIAL_IEC_DEVICE_LISTENER = 0x40;
constexpr BYTE SERIAL_IEC_DEVICE_TALKER = 0x20;

// The protocol state of one unit.
struct serial_iec_device_state_s {
    int enabled;
    BYTE byte;           // being received or sent
    BYTE state;          // protocol step
    BYTE flags;          // SERIAL_IEC_DEVICE_*
    BYTE primary;        // first byte under ATN
    BYTE secondary;      // second byte under ATN
    BYTE secondary_prev; // the secondary of the previous ATN phase
    BYTE st[16];         // status of the last operation per channel
    CLOCK timeout;       // the clock at which the current wait ends (0 = none)
};
typedef struct serial_iec_device_state_s serial_iec_device_state_t;

int serial_iec_device_resources_init(void);
int serial_iec_device_cmdline_options_init(void);
void serial_iec_device_init(void);
void serial_iec_device_shutdown(void);
void serial_iec_device_enable(unsigned int unit);
void serial_iec_device_disable(unsigned int unit);
// A unit 8-11 answers on the bus when its "IECDevice" setting is on or when the
// serial layer asks for it (a Kernal that takes no serial traps); the setting
// and what is saved stay as they are.
void serial_iec_device_trapless_set(unsigned int unit, int on);
// Whether the unit's engine answers on the bus.
int serial_iec_device_answers(unsigned int unit);
void serial_iec_device_reset(void);
void serial_iec_device_set_machine_parameter(long cycles_per_sec);
// Advances every enabled unit's engine to clock.
void serial_iec_device_exec(CLOCK clock);
// The state of a unit 0-15 (tests, monitor), or NULL.
const serial_iec_device_state_t *serial_iec_device_state_get(unsigned int unit);
