// The host side of RS-232: the device layer that user-port RS-232 and the ACIA talk to.
#pragma once

int rs232drv_init(void);
void rs232drv_reset(void);
int rs232drv_resources_init(void);
int rs232drv_cmdline_options_init(void);
void rs232drv_resources_shutdown(void);
