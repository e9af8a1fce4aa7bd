// Stand-in serial bus: every unit is absent, so the traps answer "device not
// present" through the Kernal's own timeout path.
#include "serial.h"

#include "log.h"

namespace {

log_t serial_log = LOG_DEFAULT;
WORD serial_tmpin = 0;

} // namespace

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

void serial_shutdown(void) {}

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

void machine_bus_init(void) {}

void machine_bus_status_virtualdevices_set(unsigned int enable) {
    (void)enable;
}
