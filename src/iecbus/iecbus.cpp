// The IEC line model: the unit kinds, the four read/write configurations that
// the C64's CIA 2 port A goes through, the drive catch-up before the C64 sees
// or moves a line, and ATN edges to the true drives.
#include "iecbus/iecbus.h"

#include <array>

#include "core/ciacore.h"
#include "core/viacore.h"
#include "drive/drive.h"
#include "iecbus/iecbus-read.h"
#include "serial-iec-device.h"

namespace {

constexpr iecbus_t iecbus_released() {
    iecbus_t bus{};
    for (int i = 0; i < 16; i++) {
        bus.drv_bus[i] = 0xff;
        bus.drv_data[i] = 0xff;
    }
    bus.drv_port = 0x85;
    bus.cpu_bus = 0xff;
    bus.cpu_port = 0xff;
    bus.iec_fast_1541 = 0xff;
    return bus;
}

// The kind of a unit from its four inputs: true drive emulation (8), a drive
// type (4), the IEC device enabled (2), virtual devices (1). An enabled IEC
// device always wins; a true drive needs true drive emulation and a type.
constexpr std::array<BYTE, 16> iecbus_kind_table = {0, 0, 2, 2, 0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 2, 2};

unsigned int status_truedrive = 0;
unsigned int status_virtualdevices = 0;
std::array<BYTE, 16> status_drivetype{};
std::array<BYTE, 16> status_iecdevice{};
int iecbus_configuration = 0;
BYTE iec_old_atn = 0x10;

drive_context_t *true_drive(unsigned int dnr) {
    return dnr < DRIVE_NUM ? drive_context[dnr] : nullptr;
}

bool is_1581(unsigned int dnr) {
    const drive_context_t *drv = true_drive(dnr);
    return drv != nullptr && drv->drive != nullptr && drv->drive->type == DRIVE_TYPE_1581;
}

void drive_catch_up(unsigned int dnr, CLOCK clock) {
    drive_context_t *drv = true_drive(dnr);
    if (rom_loaded && drv != nullptr && drv->drive->enable) {
        drivecpu_execute(drv, clock);
    }
}

// ATN moved: the 1541 family sees it on VIA1 CA1 (rising as ATN is asserted),
// the 1581 on its CIA's FLAG input (only as ATN is asserted).
void atn_edge(unsigned int dnr, bool asserted) {
    drive_context_t *drv = true_drive(dnr);
    if (drv == nullptr) {
        return;
    }
    if (is_1581(dnr)) {
        if (asserted && drv->cia1581 != nullptr) {
            ciacore_set_flag(drv->cia1581);
        }
    } else if (drv->via1d1541 != nullptr) {
        viacore_signal(drv->via1d1541, VIA_SIG_CA1, asserted ? VIA_SIG_RISE : VIA_SIG_FALL);
    }
}

// The DATA and CLK a true drive's stored port value gives under the current ATN.
void drive_bus_update(unsigned int dnr) {
    const unsigned int unit = dnr + 8;
    iecbus.drv_bus[unit] = is_1581(dnr)
                               ? iecbus_drive_bus_1581(iecbus.drv_data[unit], iecbus.cpu_bus)
                               : iecbus_drive_bus_1541(iecbus.drv_data[unit], iecbus.cpu_bus);
}

// The C64's new outputs, with an edge for every true drive in mask (bit dnr)
// when ATN moved; every such drive's DATA is recomputed under the new ATN.
void cpu_write(BYTE data, unsigned int mask) {
    iecbus.iec_fast_1541 = data;
    iec_update_cpu_bus(data);
    const BYTE atn = static_cast<BYTE>(iecbus.cpu_bus & 0x10);
    if (atn != iec_old_atn) {
        iec_old_atn = atn;
        for (unsigned int dnr = 0; dnr < DRIVE_NUM; dnr++) {
            if (mask & (1u << dnr)) {
                atn_edge(dnr, atn == 0);
            }
        }
    }
    for (unsigned int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        if (mask & (1u << dnr)) {
            drive_bus_update(dnr);
        }
    }
    iec_update_ports();
}

unsigned int true_drive_mask(void) {
    unsigned int mask = 0;
    for (unsigned int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        if (iecbus_device[8 + dnr] == IECBUS_DEVICE_TRUEDRIVE) {
            mask |= 1u << dnr;
        }
    }
    return mask;
}

// Configuration 0: nobody on the bus; the C64 reads back its own CLK and DATA.
BYTE iec_read_conf0(CLOCK clock) {
    (void)clock;
    return static_cast<BYTE>((iecbus.iec_fast_1541 & 0x30) << 2);
}

void iec_write_conf0(BYTE data, CLOCK clock) {
    (void)clock;
    // The line state follows too, so that a later configuration starts from it.
    iecbus.iec_fast_1541 = data;
    iec_update_cpu_bus(data);
    iec_old_atn = static_cast<BYTE>(iecbus.cpu_bus & 0x10);
    iec_update_ports();
}

// Configurations 1 and 2: one true drive, unit 8 or 9 (the read is iecbus_read_drives).
void iec_write_conf1(BYTE data, CLOCK clock) {
    drive_catch_up(0, clock);
    cpu_write(data, 1u << 0);
}

void iec_write_conf2(BYTE data, CLOCK clock) {
    drive_catch_up(1, clock);
    cpu_write(data, 1u << 1);
}

// Configuration 3: any mix of true drives and bit-level IEC devices.
BYTE iec_read_conf3(CLOCK clock) {
    drivecpu_execute_all(clock);
    serial_iec_device_exec(clock);
    return iecbus_cpu_lines();
}

void iec_write_conf3(BYTE data, CLOCK clock) {
    drivecpu_execute_all(clock);
    serial_iec_device_exec(clock);
    cpu_write(data, true_drive_mask());
}

void iecbus_select_configuration(void) {
    bool others = false;
    for (unsigned int unit = 4; unit <= 11; unit++) {
        if (unit != 8 && unit != 9 && iecbus_device[unit] != IECBUS_DEVICE_NONE) {
            others = true;
        }
    }
    const BYTE d8 = iecbus_device[8];
    const BYTE d9 = iecbus_device[9];
    if (!others && d8 == IECBUS_DEVICE_NONE && d9 == IECBUS_DEVICE_NONE) {
        iecbus_configuration = 0;
        iecbus_callback_read = iec_read_conf0;
        iecbus_callback_write = iec_write_conf0;
    } else if (!others && d8 == IECBUS_DEVICE_TRUEDRIVE && d9 == IECBUS_DEVICE_NONE) {
        iecbus_configuration = 1;
        iecbus_callback_read = iecbus_read_drives;
        iecbus_callback_write = iec_write_conf1;
    } else if (!others && d9 == IECBUS_DEVICE_TRUEDRIVE && d8 == IECBUS_DEVICE_NONE) {
        iecbus_configuration = 2;
        iecbus_callback_read = iecbus_read_drives;
        iecbus_callback_write = iec_write_conf2;
    } else {
        iecbus_configuration = 3;
        iecbus_callback_read = iec_read_conf3;
        iecbus_callback_write = iec_write_conf3;
    }
    iecbus_reads_drives = iecbus_callback_read == iecbus_read_drives;
}

} // namespace

iecbus_t iecbus = iecbus_released();
BYTE iecbus_device[16] = {};

BYTE iecbus_peek(void) {
    return iecbus_configuration == 0 ? iec_read_conf0(0) : iecbus_cpu_lines();
}
BYTE iecbus_read_drives(CLOCK clock) {
    return iecbus_drives_lines(clock);
}
BYTE (*iecbus_callback_read)(CLOCK) = iec_read_conf0;
void (*iecbus_callback_write)(BYTE, CLOCK) = iec_write_conf0;
void (*iecbus_update_ports)(void) = nullptr;

void iecbus_init(void) {
    iecbus = iecbus_released();
    iec_old_atn = static_cast<BYTE>(iecbus.cpu_bus & 0x10);
}

void iecbus_cpu_undump(BYTE value) {
    iecbus.iec_fast_1541 = value;
    iec_update_cpu_bus(value);
    iec_old_atn = static_cast<BYTE>(iecbus.cpu_bus & 0x10);
    iec_update_ports();
}

void iecbus_status_set(unsigned int kind, unsigned int unit, unsigned int enable) {
    const BYTE on = enable != 0 ? 1 : 0;
    switch (kind) {
    case IECBUS_STATUS_TRUEDRIVE:
        status_truedrive = on;
        break;
    case IECBUS_STATUS_DRIVETYPE:
        if (unit < 16) {
            status_drivetype[unit] = on;
        }
        break;
    case IECBUS_STATUS_IECDEVICE:
        if (unit < 16) {
            status_iecdevice[unit] = on;
        }
        break;
    case IECBUS_STATUS_VIRTUALDEVICES:
        status_virtualdevices = on;
        break;
    default:
        return;
    }
    for (unsigned int u = 0; u < 16; u++) {
        const unsigned int index = status_truedrive * 8 + status_drivetype[u] * 4u +
                                   status_iecdevice[u] * 2u + status_virtualdevices;
        const BYTE kind = iecbus_kind_table[index];
        // A unit that becomes a true drive again (its IEC device switched off)
        // shows the drive's own outputs, not the device's released lines.
        if (u >= 8 && u < 8 + DRIVE_NUM && kind == IECBUS_DEVICE_TRUEDRIVE &&
            iecbus_device[u] != IECBUS_DEVICE_TRUEDRIVE) {
            drive_bus_update(u - 8);
            if (iecbus_update_ports != nullptr) {
                iecbus_update_ports();
            }
        }
        iecbus_device[u] = kind;
    }
    iecbus_select_configuration();
}

int iecbus_configuration_get(void) {
    return iecbus_configuration;
}

BYTE iecbus_device_read(void) {
    return iecbus.drv_port;
}

int iecbus_device_write(unsigned int unit, BYTE data) {
    if (unit > 15) {
        return 0;
    }
    iecbus.drv_bus[unit] = data;
    if (iecbus_update_ports == nullptr) {
        return 0;
    }
    iecbus_update_ports();
    return 1;
}

BYTE iecbus_drive_bus_1541(BYTE d, BYTE cpu_bus) {
    const bool atn_up = (cpu_bus & 0x10) != 0;
    const bool ack_on = (d & 0x10) == 0;
    const bool data_up = (d & 0x02) != 0 && (ack_on != atn_up);
    return static_cast<BYTE>(((d & 0x08) ? 0x40 : 0) | (data_up ? 0x80 : 0));
}

BYTE iecbus_drive_bus_1581(BYTE d, BYTE cpu_bus) {
    const bool atn_up = (cpu_bus & 0x10) != 0;
    const bool data_up = (d & 0x02) != 0 && ((d & 0x10) != 0 || atn_up);
    return static_cast<BYTE>(((d & 0x08) ? 0x40 : 0) | (data_up ? 0x80 : 0));
}
