// The serial-bus device table of units 0 to 15. The Kernal traps are still a
// stand-in: they leave every routine to the Kernal, which times out.
#include "serial.h"

#include <array>

#include "lib.h"
#include "log.h"

namespace {

log_t serial_log = LOG_DEFAULT;
WORD serial_tmpin = 0;

std::array<serial_t, 16> serialdevices{};

// The operations of a unit without a device.
int serial_default_get(struct vdrive_s *, BYTE *data, unsigned int) {
    *data = 0;
    return 0x80;
}
int serial_default_put(struct vdrive_s *, BYTE, unsigned int) {
    return 0x80;
}
int serial_default_open(struct vdrive_s *, const BYTE *, unsigned int, unsigned int) {
    return 0x80;
}
int serial_default_close(struct vdrive_s *, unsigned int) {
    return 0x80;
}

} // namespace

void machine_bus_init(void) {
    for (serial_t &p : serialdevices) {
        p.inuse = 0;
        p.getf = serial_default_get;
        p.putf = serial_default_put;
        p.openf = serial_default_open;
        p.closef = serial_default_close;
        p.flushf = nullptr;
        p.listenf = nullptr;
    }
}

int machine_bus_device_attach(unsigned int unit, const char *name, serial_getf_t getf,
                              serial_putf_t putf, serial_openf_t openf, serial_closef_t closef,
                              serial_flushf_t flushf, serial_listenf_t listenf) {
    if (unit >= serialdevices.size()) {
        return 1;
    }
    serial_t &p = serialdevices[unit];
    if (p.inuse != 0) {
        machine_bus_device_detach(unit);
    }
    p.getf = getf;
    p.putf = putf;
    p.openf = openf;
    p.closef = closef;
    p.flushf = flushf;
    p.listenf = listenf;
    p.inuse = 1;
    lib_free(p.name);
    p.name = lib_stralloc(name != nullptr ? name : "");
    for (unsigned int i = 0; i < 16; i++) {
        p.nextok[i] = 0;
        p.isopen[i] = 0;
    }
    return 0;
}

int machine_bus_device_detach(unsigned int unit) {
    if (unit >= serialdevices.size()) {
        log_error(LOG_DEFAULT, "Illegal device number %u.", unit);
        return -1;
    }
    serial_t &p = serialdevices[unit];
    if (p.inuse != 0) {
        p.inuse = 0;
        lib_free(p.name);
        p.name = nullptr;
    }
    return 0;
}

serial_t *serial_device_get(unsigned int unit) {
    return unit < serialdevices.size() ? &serialdevices[unit] : nullptr;
}

unsigned int serial_device_type_get(unsigned int unit) {
    return unit < serialdevices.size() ? serialdevices[unit].device : SERIAL_DEVICE_NONE;
}

void serial_device_type_set(unsigned int type, unsigned int unit) {
    if (unit < serialdevices.size()) {
        serialdevices[unit].device = type;
    }
}

int serial_device_fsimage_state_get(unsigned int unit) {
    const unsigned int type = serial_device_type_get(unit);
    return unit > 7 && (type == SERIAL_DEVICE_REAL || type == SERIAL_DEVICE_RAW) ? 0 : 1;
}

int serial_device_realdevice_state_get(unsigned int unit) {
    return unit > 7 && serial_device_type_get(unit) == SERIAL_DEVICE_REAL ? 1 : 0;
}

int machine_bus_device_fsimage_state_get(unsigned int unit) {
    return serial_device_fsimage_state_get(unit);
}

int machine_bus_device_realdevice_state_get(unsigned int unit) {
    return serial_device_realdevice_state_get(unit);
}

int serial_init(const struct trap_s *trap_list) {
    (void)trap_list;
    if (serial_log == LOG_DEFAULT) {
        serial_log = log_open("Serial");
    }
    return 0;
}

int serial_trap_init(WORD tmpin) {
    serial_tmpin = tmpin;
    return 0;
}

void serial_iec_bus_init(void) {}

void serial_traps_reset(void) {}

void serial_shutdown(void) {
    for (unsigned int unit = 0; unit < serialdevices.size(); unit++) {
        machine_bus_device_detach(unit);
    }
}

int serial_resources_init(void) {
    return 0;
}

int serial_cmdline_options_init(void) {
    return 0;
}

void serial_iec_device_set_machine_parameter(long cycles_per_sec) {
    (void)cycles_per_sec;
}

// Not complete: the Kernal routine runs on.
int serial_trap_attention(void) {
    return 0;
}

int serial_trap_send(void) {
    return 0;
}

int serial_trap_receive(void) {
    return 0;
}

int serial_trap_ready(void) {
    return 0;
}

void machine_bus_status_virtualdevices_set(unsigned int enable) {
    (void)enable;
}
