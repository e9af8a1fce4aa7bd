// The parallel cable: an 8-bit wired-AND bus between the C64's user port (CIA 2 port B
// with PC and FLAG) and port A of each cable drive's VIA1. C64-side accesses first
// catch the cable drives up to the main clock; drive-side accesses catch nothing up.
#include "c64/c64cia.h"
#include "core/viacore.h"
#include "drive/drive.h"
#include "maincpu.h"

namespace {

BYTE cable_cpu_value = 0xff;
BYTE cable_drive_value[DRIVE_NUM] = {0xff, 0xff, 0xff, 0xff};

bool cable_unit(const drive_context_t *drv) {
    return drv != nullptr && drv->drive->enable && drv->drive->parallel_cable_enabled;
}

BYTE cable_value(void) {
    BYTE value = cable_cpu_value;
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        if (cable_unit(drive_context[dnr])) {
            value &= cable_drive_value[dnr];
        }
    }
    return value;
}

} // namespace

void parallel_cable_cpu_execute(void) {
    if (!rom_loaded) {
        return;
    }
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        if (cable_unit(drive_context[dnr])) {
            drivecpu_execute(drive_context[dnr], maincpu_clk);
        }
    }
}

void parallel_cable_cpu_write(BYTE data) {
    parallel_cable_cpu_execute();
    cable_cpu_value = data;
}

BYTE parallel_cable_cpu_read(void) {
    parallel_cable_cpu_execute();
    return cable_value();
}

// The C64's PC pulse reaches CB1 of every cable drive's VIA1 as a falling edge.
void parallel_cable_cpu_pulse(void) {
    parallel_cable_cpu_execute();
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        drive_context_t *drv = drive_context[dnr];
        if (cable_unit(drv) && drv->via1d1541 != nullptr) {
            viacore_signal(drv->via1d1541, VIA_SIG_CB1, VIA_SIG_FALL);
        }
    }
}

void parallel_cable_cpu_undump(BYTE data) {
    cable_cpu_value = data;
}

void parallel_cable_drive_write(BYTE data, int handshake, unsigned int dnr) {
    if (handshake) {
        cia2_set_flagx();
    }
    if (dnr < DRIVE_NUM) {
        cable_drive_value[dnr] = data;
    }
}

BYTE parallel_cable_drive_read(int handshake) {
    if (handshake) {
        cia2_set_flagx();
    }
    return cable_value();
}
