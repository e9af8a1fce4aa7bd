// User-port RS-232: the transmit and control lines from CIA 2 and the received bits that
// go back to CIA 2's FLAG and serial input, exchanged with an RS-232 device.
#pragma once

#include "types.h"

typedef void (*rsuser_start_bit_t)(void);
typedef void (*rsuser_byte_received_t)(BYTE b);

extern int rsuser_enabled; // the setting "RsUserEnable"

// start-up, reset and settings
void rsuser_init(long cycles_per_sec, rsuser_start_bit_t start_bit,
                 rsuser_byte_received_t byte_received);
void rsuser_reset(void);
int rsuser_resources_init(void);
int rsuser_cmdline_options_init(void);

// lines from and to CIA 2, and CIA 1's serial output
void rsuser_set_tx_bit(int b);
void rsuser_tx_byte(BYTE b);
void rsuser_write_ctrl(BYTE b);
BYTE rsuser_read_ctrl(void);
