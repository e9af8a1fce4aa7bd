// The C64's printer glue: the serial and user-port printers' registration and start-up,
// and the user-port busy line on CIA 2's FLAG.

#include "c64/c64printer.h"

#include "c64/c64cia.h"
#include "printer.h"

void machine_printer_setup_context(struct machine_context_s *machine_context) {
    (void)machine_context;
}

int machine_printer_resources_init(void) {
    if (printer_serial_init_resources() < 0 || printer_userport_init_resources() < 0) {
        return -1;
    }
    return 0;
}

void machine_printer_resources_shutdown(void) {}

int machine_printer_cmdline_options_init(void) {
    if (printer_serial_init_cmdline_options() < 0 || printer_userport_init_cmdline_options() < 0) {
        return -1;
    }
    return 0;
}

void machine_printer_init(void) {
    printer_serial_init();
    printer_userport_init(c64printer_userport_set_busy);
}

void machine_printer_shutdown(void) {
    printer_serial_shutdown();
}

void c64printer_userport_set_busy(unsigned int b) {
    if (b) {
        cia2_set_flagx();
    }
}
