// Printers as the C64 sees them: start-up, reset and settings entry points, the printers
// on serial units 4 and 5, and the user-port printer driven by CIA 2.
#pragma once

#include "types.h"

struct machine_context_s;

// printer framework
int printer_init(void);
void printer_reset(void);
int printer_resources_init(void);
int printer_cmdline_options_init(void);
void printer_resources_shutdown(void);
void printer_shutdown(void);
// Asks printer prnr's driver to eject its page.
int printer_formfeed(unsigned int prnr);

// printers on serial units 4 and 5
int printer_serial_init(void);
// Attaches the printers whose "Printer4"/"Printer5" is 1 (from the serial bus's start-up).
int printer_serial_late_init(void);
int printer_serial_close(unsigned int unit);
int printer_serial_init_resources(void);
int printer_serial_init_cmdline_options(void);
void printer_serial_shutdown(void);

// user-port printer
typedef void (*printer_userport_set_busy_t)(unsigned int b);
void printer_userport_init(printer_userport_set_busy_t set_busy);
int printer_userport_init_resources(void);
int printer_userport_init_cmdline_options(void);
void printer_userport_write_data(BYTE b);
void printer_userport_write_strobe(int s);
// The bytes printed on the user port since start (for the front end's output and tests).
unsigned int printer_userport_bytes_printed(void);
BYTE printer_userport_last_byte(void);

// the machine's printer glue (c64/c64printer.cpp)
void machine_printer_setup_context(struct machine_context_s *machine_context);
int machine_printer_resources_init(void);
void machine_printer_resources_shutdown(void);
int machine_printer_cmdline_options_init(void);
void machine_printer_init(void);
void machine_printer_shutdown(void);
