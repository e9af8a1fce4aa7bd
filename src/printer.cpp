// Printers as the C64 sees them: the subsystem's start-up, reset and shutdown, and the
// user-port printer on CIA 2's port B with the strobe on port A bit 2 and the busy line
// on FLAG. The layers below (selection, drivers, outputs, the serial interface) live
// in printerdrv/.

#include "printer.h"

#include "cmdline.h"
#include "log.h"
#include "printerdrv/printerdrv.h"
#include "resources.h"

namespace {

int userport_printer_enabled = 0; // the setting "PrinterUserport"
BYTE value = 0xff;
int strobe = 1;
unsigned int userport_printed = 0;
BYTE userport_last = 0;
printer_userport_set_busy_t set_busy_func = nullptr;

// The driver (and with it the output file) is opened at the first byte printed, so the
// driver, output and file settings in force then are the ones used, whatever order the
// settings and options came in; it stays open until the printer is switched off.
bool userport_open = false;
bool userport_open_failed = false; // logged once until an open succeeds

bool userport_ensure_open(void) {
    if (userport_open) {
        return true;
    }
    if (driver_select_open(PRINTER_USERPORT, 4) < 0) {
        if (!userport_open_failed) {
            log_error(LOG_DEFAULT, "Couldn't open the userport printer.");
            userport_open_failed = true;
        }
        return false;
    }
    userport_open = true;
    userport_open_failed = false;
    return true;
}

void userport_close(void) {
    if (userport_open) {
        driver_select_close(PRINTER_USERPORT, 4);
        userport_open = false;
    }
    userport_open_failed = false;
}

int set_userport_enabled(resource_value_t v, void *param) {
    (void)param;
    const int on = v ? 1 : 0;
    if (!on) {
        userport_close();
    }
    userport_printer_enabled = on;
    return 0;
}

const resource_t userport_resources[] = {
    {"PrinterUserport", RES_INTEGER, 0, &userport_printer_enabled, set_userport_enabled, nullptr},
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
    output_graphics_init();
    output_text_init();
    output_select_init();
    drv_ascii_init();
    drv_mps803_init();
    drv_nl10_init();
    driver_select_init();
    machine_printer_init();
    return 0;
}

void printer_reset(void) {
    output_graphics_reset();
    output_text_reset();
    drv_nl10_reset();
}

int printer_resources_init(void) {
    if (output_graphics_init_resources() < 0 || output_text_init_resources() < 0 ||
        output_select_init_resources() < 0 || drv_ascii_init_resources() < 0 ||
        drv_mps803_init_resources() < 0 || drv_nl10_init_resources() < 0 ||
        driver_select_init_resources() < 0 || machine_printer_resources_init() < 0) {
        return -1;
    }
    return 0;
}

// The machine's options come first: an argument that is a prefix of several names
// only finds an exact name registered before them, and "-pruser" is a prefix of
// "-pruserdrv", "-pruseroutput" and "-prusertxtdev".
int printer_cmdline_options_init(void) {
    if (machine_printer_cmdline_options_init() < 0 || output_graphics_init_cmdline_options() < 0 ||
        output_text_init_cmdline_options() < 0 || output_select_init_cmdline_options() < 0 ||
        driver_select_init_cmdline_options() < 0) {
        return -1;
    }
    return 0;
}

void printer_resources_shutdown(void) {
    output_text_resources_shutdown();
    output_select_resources_shutdown();
    driver_select_resources_shutdown();
    machine_printer_resources_shutdown();
}

void printer_shutdown(void) {
    machine_printer_shutdown();
    drv_nl10_shutdown();
    drv_mps803_shutdown();
    output_graphics_shutdown();
    output_text_shutdown();
    output_select_shutdown();
    driver_select_shutdown();
}

int printer_formfeed(unsigned int prnr) {
    return driver_select_formfeed(prnr);
}

// --- serial units 4 and 5 ---

int printer_serial_init(void) {
    interface_serial_init();
    return interface_serial_late_init();
}

int printer_serial_late_init(void) {
    return interface_serial_late_init();
}

int printer_serial_close(unsigned int unit) {
    return interface_serial_close(unit);
}

int printer_serial_init_resources(void) {
    return interface_serial_init_resources();
}

int printer_serial_init_cmdline_options(void) {
    return interface_serial_init_cmdline_options();
}

void printer_serial_shutdown(void) {
    interface_serial_shutdown();
}

// --- user-port printer ---

void printer_userport_init(printer_userport_set_busy_t set_busy) {
    set_busy_func = set_busy;
}

int printer_userport_init_resources(void) {
    return resources_register(userport_resources);
}

int printer_userport_init_cmdline_options(void) {
    return cmdline_register_options(userport_cmdline_options);
}

void printer_userport_write_data(BYTE b) {
    value = b;
}

// The byte is taken on the strobe's falling edge; the printer then pulses busy.
void printer_userport_write_strobe(int s) {
    if (userport_printer_enabled && strobe && !s && userport_ensure_open()) {
        driver_select_putc(PRINTER_USERPORT, 4, value);
        userport_last = value;
        userport_printed++;
        if (set_busy_func != nullptr) {
            set_busy_func(1);
            set_busy_func(0);
        }
    }
    strobe = s;
}

unsigned int printer_userport_bytes_printed(void) {
    return userport_printed;
}

BYTE printer_userport_last_byte(void) {
    return userport_last;
}
