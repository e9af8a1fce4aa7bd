// The host side of RS-232: the device layer that user-port RS-232 and the ACIA talk to.
// Devices 0 to 3 are named by "RsDevice1" to "RsDevice4"; a name is a host file or
// terminal, or "|" and a program run without a shell (its words split at blanks).
#pragma once

#include "types.h"

int rs232drv_init(void);
void rs232drv_reset(void);
// Closes every open channel; the machine's shutdown calls it.
void rs232drv_shutdown(void);
int rs232drv_resources_init(void);
int rs232drv_cmdline_options_init(void);
void rs232drv_resources_shutdown(void);

// The channel of `device` (0 to 3), or -1.
int rs232drv_open(int device);
void rs232drv_close(int fd);
// 0, or -1 when the byte could not be written.
int rs232drv_putc(int fd, BYTE b);
// 1 with a byte stored, 0 when none is waiting, -1 for a bad channel.
int rs232drv_getc(int fd, BYTE *b);

// The name setting of `device`, or NULL outside 0 to 3.
const char *rs232drv_device_name(int device);
