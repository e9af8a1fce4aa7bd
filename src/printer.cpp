// Printers as far as the C64 needs them today: the start-up, reset and settings entry
// points, serial units 4 and 5 without a driver, and the user-port printer's data latch,
// strobe and busy line.

#include "printer.h"

#include "cmdline.h"
#include "resources.h"

namespace {

int userport_enabled = 0; // the setting "PrinterUserport"
BYTE userport_data = 0xff;
int userport_strobe = 1;
unsigned int userport_printed = 0;
BYTE userport_last = 0;
printer_userport_set_busy_t userport_set_busy = nullptr;

int set_userport_enabled(resource_value_t v, void *param) {
    (void)param;
    userport_enabled = v ? 1 : 0;
    return 0;
}

const resource_t userport_resources[] = {
    {"PrinterUserport", RES_INTEGER, 0, &userport_enabled, set_userport_enabled, nullptr},
    RESOURCE_LIST_END};

const cmdline_option_t userport_cmdline_options[] = {
    {"-pruser", SET_RESOURCE, 0, nullptr, nullptr, "PrinterUserport", 1, nullptr,
     "Enable the userport printer emulation"},
    {"+pruser", SET_RESOURCE, 0, nullptr, nullptr, "PrinterUserport", 0, nullptr,
     "Disable the userport printer emulation"},
    CMDLINE_LIST_END};

} // namespace

// --- printer framework ---

int printer_init(void) {
    machine_printer_init();
    return 0;
}

void printer_reset(void) {}

int printer_resources_init(void) {
    return machine_printer_resources_init();
}

int printer_cmdline_options_init(void) {
    return machine_printer_cmdline_options_init();
}

void printer_resources_shutdown(void) {
    machine_printer_resources_shutdown();
}

void printer_shutdown(void) {
    machine_printer_shutdown();
}

// --- serial units 4 and 5 ---

int printer_serial_init(void) {
    return 0;
}

// Attaches enabled serial printers to units 4 and 5; none exist yet.
int printer_serial_late_init(void) {
    return 0;
}

int printer_serial_init_resources(void) {
    return 0;
}

int printer_serial_init_cmdline_options(void) {
    return 0;
}

void printer_serial_shutdown(void) {}

// --- user-port printer ---

void printer_userport_init(printer_userport_set_busy_t set_busy) {
    userport_set_busy = set_busy;
}

int printer_userport_init_resources(void) {
    return resources_register(userport_resources);
}

int printer_userport_init_cmdline_options(void) {
    return cmdline_register_options(userport_cmdline_options);
}

void printer_userport_write_data(BYTE b) {
    userport_data = b;
}

// The byte is taken on the strobe's falling edge; the printer then signals busy.
void printer_userport_write_strobe(int s) {
    if (userport_enabled && userport_strobe && !s) {
        userport_last = userport_data;
        userport_printed++;
        if (userport_set_busy != nullptr) {
            userport_set_busy(1);
        }
    }
    userport_strobe = s;
}

unsigned int printer_userport_bytes_printed(void) {
    return userport_printed;
}

BYTE printer_userport_last_byte(void) {
    return userport_last;
}
