// The serial interface: printers 0 and 1 as devices on bus units 4 and 5.

#include "cmdline.h"
#include "log.h"
#include "printerdrv/printerdrv.h"
#include "resources.h"
#include "serial.h"

namespace {

// Forwards bus traffic for units 4 and 5 to the selected printer driver, the printer number being
// the unit number minus 4. Setting a printer's resource to 1 attaches its callbacks to the bus.
// These are thin wrappers that fix the printer number and call the shared functions further down.
// Those functions keep inuse in step with the driver: a successful open sets it, a close clears
// it, and bytes and flushes reach the driver only while it is set.
unsigned int inuse[2] = {0, 0};
int printer_enabled[2] = {0, 0};
log_t interface_serial_log = LOG_ERR;

int open_4(struct vdrive_s *, const BYTE *, unsigned int, unsigned int secondary) {
    return interface_serial_open(0, secondary);
}
int open_5(struct vdrive_s *, const BYTE *, unsigned int, unsigned int secondary) {
    return interface_serial_open(1, secondary);
}
int read_4(struct vdrive_s *, BYTE *b, unsigned int secondary) {
    return interface_serial_read(0, b, secondary);
}
int read_5(struct vdrive_s *, BYTE *b, unsigned int secondary) {
    return interface_serial_read(1, b, secondary);
}
int write_4(struct vdrive_s *, BYTE b, unsigned int secondary) {
    return interface_serial_write(0, b, secondary);
}
int write_5(struct vdrive_s *, BYTE b, unsigned int secondary) {
    return interface_serial_write(1, b, secondary);
}
int close_4(struct vdrive_s *, unsigned int secondary) {
    return interface_serial_close_prnr(0, secondary);
}
int close_5(struct vdrive_s *, unsigned int secondary) {
    return interface_serial_close_prnr(1, secondary);
}
void flush_4(struct vdrive_s *, unsigned int secondary) {
    interface_serial_flush(0, secondary);
}
void flush_5(struct vdrive_s *, unsigned int secondary) {
    interface_serial_flush(1, secondary);
}

// Returns 0 on success and -1 on failure. The result starts at 1, so a printer number above 1
// matches neither branch and ends in the same error path as a refused attach.
int interface_serial_attach(unsigned int prnr) {
    int result = 1;
    if (prnr < 2) {
        inuse[prnr] = 0;
    }
    if (prnr == 0) {
        result = machine_bus_device_attach(4, "Printer #4 device", read_4, write_4, open_4, close_4,
                                           flush_4, nullptr);
    } else if (prnr == 1) {
        result = machine_bus_device_attach(5, "Printer #5 device", read_5, write_5, open_5, close_5,
                                           flush_5, nullptr);
    }
    if (result != 0) {
        log_error(interface_serial_log, "Cannot attach serial printer #%u.", prnr + 4);
        return -1;
    }
    return 0;
}

int interface_serial_detach(unsigned int prnr) {
    if (prnr >= 2) {
        return -1;
    }
    // The flush has to come first, because the close clears inuse and a flush after that would
    // only be logged. Checking inuse here also keeps a detach of an idle printer from logging
    // errors.
    if (inuse[prnr]) {
        interface_serial_flush(prnr, 0);
        interface_serial_close_prnr(prnr, 0);
    }
    machine_bus_device_detach(prnr + 4);
    return 0;
}

// Accepts only 0 and 1. The printer number arrives packed in the pointer parameter, as set in the
// resource table: 0 for Printer4, 1 for Printer5.
int set_printer_enabled(resource_value_t v, void *param) {
    const unsigned int prnr = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(param));
    const intptr_t flag = v;
    if (prnr >= 2 || flag < 0 || flag > 1) {
        return -1;
    }
    if (printer_enabled[prnr] == 1 && flag == 0) {
        interface_serial_detach(prnr);
    }
    // Only a change from off to on attaches, so setting 1 twice does nothing the second time. A
    // failed attach returns before the store below, which leaves the old value in place.
    if (printer_enabled[prnr] != 1 && flag == 1) {
        if (interface_serial_attach(prnr) < 0) {
            return -1;
        }
    }
    printer_enabled[prnr] = static_cast<int>(flag);
    return 0;
}

const resource_t resources[] = {{"Printer4", RES_INTEGER, 0, &printer_enabled[0],
                                 set_printer_enabled, reinterpret_cast<void *>(0)},
                                {"Printer5", RES_INTEGER, 0, &printer_enabled[1],
                                 set_printer_enabled, reinterpret_cast<void *>(1)},
                                RESOURCE_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-device4", SET_RESOURCE, 1, nullptr, nullptr, "Printer4", 0, "<type>",
     "Set device type for device #4 (0: NONE, 1: FS, 2: REAL)"},
    {"-device5", SET_RESOURCE, 1, nullptr, nullptr, "Printer5", 0, "<type>",
     "Set device type for device #5 (0: NONE, 1: FS, 2: REAL)"},
    CMDLINE_LIST_END};

} // namespace

int interface_serial_open(unsigned int prnr, unsigned int secondary) {
    if (prnr >= 2) {
        return -1;
    }
    // A second open counts as success but does not reach the driver, so the new secondary address
    // is not passed on by this call.
    if (inuse[prnr]) {
        log_error(interface_serial_log, "Open printer #%u while still open - ignoring.", prnr + 4);
        return 0;
    }
    if (driver_select_open(prnr, secondary) < 0) {
        log_error(interface_serial_log, "Couldn't open device #%u.", prnr + 4);
        return -1;
    }
    // Set only after the driver has opened, so a failed open leaves the printer closed and the
    // next write tries again.
    inuse[prnr] = 1;
    return 0;
}

// Printers deliver no data: the status is the same for both units and the caller's byte is left
// untouched.
int interface_serial_read(unsigned int prnr, BYTE *b, unsigned int secondary) {
    (void)prnr;
    (void)b;
    (void)secondary;
    return 0x80;
}

int interface_serial_write(unsigned int prnr, BYTE b, unsigned int secondary) {
    if (prnr >= 2) {
        return -1;
    }
    // A byte may arrive without an open before it, for instance after a close. The printer is then
    // opened with the secondary address of this write, and if that fails the byte is not sent and
    // the open's error is returned.
    if (!inuse[prnr]) {
        log_message(interface_serial_log, "Auto-opening printer #%u.", prnr + 4);
        const int result = interface_serial_open(prnr, secondary);
        if (result < 0) {
            return result;
        }
    }
    return driver_select_putc(prnr, secondary, b);
}

// Returns 0 in every case; closing a printer that is not open is logged, not reported to the
// caller.
int interface_serial_close_prnr(unsigned int prnr, unsigned int secondary) {
    if (prnr >= 2) {
        return 0;
    }
    if (inuse[prnr]) {
        driver_select_close(prnr, secondary);
        inuse[prnr] = 0;
    } else {
        log_error(interface_serial_log, "Close printer #%u while being closed - ignoring.",
                  prnr + 4);
    }
    return 0;
}

void interface_serial_flush(unsigned int prnr, unsigned int secondary) {
    if (prnr >= 2) {
        return;
    }
    if (inuse[prnr]) {
        driver_select_flush(prnr, secondary);
    } else {
        log_error(interface_serial_log, "Flush printer #%u while being closed - ignoring.",
                  prnr + 4);
    }
}

int interface_serial_init_resources(void) {
    return resources_register(resources);
}

int interface_serial_init_cmdline_options(void) {
    return cmdline_register_options(cmdline_options);
}

void interface_serial_init(void) {
    interface_serial_log = log_open("Serial Interface");
}

// Stops at the first enabled printer that cannot be attached, so a failure for unit 4 leaves unit
// 5 untried.
int interface_serial_late_init(void) {
    for (unsigned int prnr = 0; prnr < 2; prnr++) {
        if (printer_enabled[prnr] == 1 && interface_serial_attach(prnr) < 0) {
            return -1;
        }
    }
    return 0;
}

void interface_serial_shutdown(void) {
    interface_serial_detach(0);
    interface_serial_detach(1);
}

// Takes the bus unit, not the printer number; units other than 4 and 5 are ignored.
int interface_serial_close(unsigned int unit) {
    if (unit == 4) {
        interface_serial_close_prnr(0, 0);
    } else if (unit == 5) {
        interface_serial_close_prnr(1, 0);
    }
    return 0;
}
