// The serial-bus device table and the Kernal serial traps.
#pragma once

#include "types.h"

struct trap_s;

int serial_init(const struct trap_s *trap_list);
int serial_trap_init(WORD tmpin);
void serial_iec_bus_init(void);
void serial_traps_reset(void);
void serial_shutdown(void);
int serial_resources_init(void);
int serial_cmdline_options_init(void);
void serial_iec_device_set_machine_parameter(long cycles_per_sec);

// Trap handlers; each reports whether the trapped routine is complete.
int serial_trap_attention(void);
int serial_trap_send(void);
int serial_trap_receive(void);
int serial_trap_ready(void);

// Marks all 16 units unused (answering 0x80, device not present) and
// initialises the machine's bus lines.
void machine_bus_init(void);
void machine_bus_status_virtualdevices_set(unsigned int enable);
