// VIA1 at $1800 of the 1541, 1541-II, 1570, 1571 and 1571CR. Port B is the drive's side
// of the IEC lines (DATA and CLK out, ATN acknowledge, the inputs, the device-number
// jumpers); port A is the parallel cable on a 1541, and on a 1571 the 1/2 MHz switch,
// side select, fast-serial direction, byte ready and the track-0 sensor.
#include "core/viacore-port.h"
#include "core/viacore.h"
#include "drive/drive.h"
#include "drive/drivevia.h"
#include "iecbus/iecbus.h"
#include "interrupt.h"
#include "lib.h"

struct drivevia1_context_s {
    unsigned int number;
    drive_t *drive;
    int v_parieee_is_out; // the 2031's talk mode; not used by this glue
    iecbus_t *v_iecbus;
};
typedef struct drivevia1_context_s drivevia1_context_t;

namespace {

drivevia1_context_t *via1_prv(via_context_t *via) {
    return static_cast<drivevia1_context_t *>(via->prv);
}

drive_context_t *via1_drive(via_context_t *via) {
    return static_cast<drive_context_t *>(via->context);
}

// The bus lines the port drives. d is the complement of the output: d bit 3 set
// releases CLK; DATA is released only while PB1 is 0 and the ATN acknowledge PB4
// differs from the C64's ATN output, so an unanswered ATN pulls DATA by itself.
void via1_bus_out(via_context_t *via, BYTE byte) {
    drivevia1_context_t *prv = via1_prv(via);
    const BYTE d = static_cast<BYTE>(~byte);
    iecbus_t *bus = prv->v_iecbus;
    if (bus == nullptr) {
        iec_drive_write(d, prv->number);
        return;
    }
    const unsigned int unit = prv->number + 8;
    bus->drv_data[unit] = d;
    // While a bit-level IEC device answers for the unit, the drive keeps its port value
    // for later but leaves the unit's lines to the device.
    if (iecbus_device_get(unit) == IECBUS_DEVICE_IECDEVICE) {
        return;
    }
    const unsigned int pb4 = (byte >> 4) & 1;
    const unsigned int atn_out = (bus->cpu_bus >> 4) & 1;
    const unsigned int data_released = ((d >> 1) & 1) & (pb4 ^ atn_out);
    bus->drv_bus[unit] = static_cast<BYTE>(((d << 3) & 0x40) | (data_released << 7));
    BYTE port = bus->cpu_bus;
    for (unsigned int u = 4; u < 12; u++) {
        port &= bus->drv_bus[u];
    }
    bus->cpu_port = port;
    bus->drv_port =
        static_cast<BYTE>(((port >> 4) & 0x04) | (port >> 7) | ((bus->cpu_bus << 3) & 0x80));
}

// A store to register 1 (with handshake, not 15) in CA2 pulse mode answers the C64.
int via1_cable_handshake(via_context_t *via, WORD addr) {
    return addr == VIA_PRA && (via->via[VIA_PCR] & 0x0e) == 0x0a;
}

bool via1_cable_on(const drive_t *drive) {
    return drive->parallel_cable_enabled &&
           (drive->type == DRIVE_TYPE_1541 || drive->type == DRIVE_TYPE_1541II);
}

void store_pra(via_context_t *via, BYTE byte, BYTE oldpa, WORD addr) {
    drivevia1_context_t *prv = via1_prv(via);
    drive_t *drive = prv->drive;
    if (iec_drive_is_1571(drive->type)) {
        const BYTE changed = static_cast<BYTE>(byte ^ oldpa);
        if (changed & 0x20) {
            drivesync_set_1571(byte & 0x20, via1_drive(via));
        }
        if (changed & 0x04) {
            glue1571_side_set((byte >> 2) & 1, drive);
        }
        if (changed & 0x02) {
            iec_fast_drive_direction(byte & 0x02, prv->number);
        }
    } else if (via1_cable_on(drive)) {
        parallel_cable_drive_write(byte, via1_cable_handshake(via, addr), prv->number);
    }
}

// A 1571's clock follows PA5 only while it is an output: as an input it switches
// nothing, as after a reset with the same register values (1 MHz).
void undump_pra(via_context_t *via, BYTE byte) {
    drivevia1_context_t *prv = via1_prv(via);
    drive_t *drive = prv->drive;
    if (iec_drive_is_1571(drive->type)) {
        drivesync_set_1571(byte & via->via[VIA_DDRA] & 0x20, via1_drive(via));
        glue1571_side_set((byte >> 2) & 1, drive);
    } else if (via1_cable_on(drive)) {
        parallel_cable_drive_write(byte, 0, prv->number);
    }
}

void store_prb(via_context_t *via, BYTE byte, BYTE poldpb, WORD) {
    if (byte != poldpb) {
        via1_bus_out(via, byte);
    }
}

// A snapshot restore recomputes the bus bytes even when the value is the same.
void undump_prb(via_context_t *via, BYTE byte) {
    via1_bus_out(via, byte);
}

BYTE store_pcr(via_context_t *, BYTE byte, WORD) {
    return byte;
}
void undump_pcr(via_context_t *, BYTE) {}
void undump_acr(via_context_t *, BYTE) {}
void store_acr(via_context_t *, BYTE) {}
void store_sr(via_context_t *, BYTE) {}
void store_t2l(via_context_t *, BYTE) {}

BYTE read_pra(via_context_t *via, WORD addr) {
    drive_t *drive = via1_prv(via)->drive;
    const BYTE ddra = via->via[VIA_DDRA];
    const BYTE ora = via->via[VIA_PRA];
    if (iec_drive_is_1571(drive->type)) {
        if (drive->byte_ready_active == 0x06) {
            rotation_rotate_disk(drive);
        }
        const BYTE input = static_cast<BYTE>((drive->byte_ready_level ? 0x00 : 0x80) |
                                             (drive->current_half_track == 2 ? 0x00 : 0x01));
        return static_cast<BYTE>((input & ~ddra) | (ora & ddra));
    }
    if (drive->parallel_cable_enabled) {
        return parallel_cable_drive_read(via1_cable_handshake(via, addr));
    }
    return static_cast<BYTE>((ora & ddra) | ~ddra);
}

// Port A as it stands: the 1571's byte-ready and track-0 inputs without rotating the disk.
BYTE peek_pra(via_context_t *via) {
    drive_t *drive = via1_prv(via)->drive;
    if (!iec_drive_is_1571(drive->type)) {
        return read_pra(via, VIA_PRA_NHS);
    }
    const BYTE ddra = via->via[VIA_DDRA];
    const BYTE input = static_cast<BYTE>((drive->byte_ready_level ? 0x00 : 0x80) |
                                         (drive->current_half_track == 2 ? 0x00 : 0x01));
    return static_cast<BYTE>((input & ~ddra) | (via->via[VIA_PRA] & ddra));
}

// Bits 0, 2 and 7 are DATA, CLK and ATN in (1 while the line is low or ATN asserted),
// 1, 3 and 4 read back the outputs, 5 and 6 are the jumpers: the unit index.
BYTE read_prb(via_context_t *via) {
    drivevia1_context_t *prv = via1_prv(via);
    const BYTE port =
        prv->v_iecbus != nullptr ? prv->v_iecbus->drv_port : iec_drive_read(prv->number);
    return static_cast<BYTE>((((via->via[VIA_PRB] & 0x1a) | port) ^ 0x85) | (prv->number << 5));
}

void set_ca2(int) {}
void set_cb2(int) {}

} // namespace

void via1d1541_setup_context(drive_context_t *drv) {
    via_context_t *via = static_cast<via_context_t *>(lib_calloc(1, sizeof(via_context_t)));
    drv->via1d1541 = via;
    drivevia1_context_t *prv =
        static_cast<drivevia1_context_t *>(lib_calloc(1, sizeof(drivevia1_context_t)));
    prv->number = static_cast<unsigned int>(drv->mynumber);
    prv->drive = drv->drive;
    drivevia_setup_context(via, drv, prv, lib_msprintf("1541Drive%dVia1", drv->mynumber),
                           lib_msprintf("1541VIA1D%d", drv->mynumber));
    via->my_module_name_alt1 = lib_msprintf("VIA1D%d", drv->mynumber);
    via->my_module_name_alt2 = lib_stralloc("VIA1D1541");
    via->undump_pra = undump_pra;
    via->undump_prb = undump_prb;
    via->undump_pcr = undump_pcr;
    via->undump_acr = undump_acr;
    via->store_pra = store_pra;
    via->store_prb = store_prb;
    via->store_pcr = store_pcr;
    via->store_acr = store_acr;
    via->store_sr = store_sr;
    via->store_t2l = store_t2l;
    via->read_pra = read_pra;
    via->read_prb = read_prb;
    via->peek_pra = peek_pra;
    via->set_ca2 = set_ca2;
    via->set_cb2 = set_cb2;
    via->reset = nullptr;
    prv->v_iecbus = iecbus_drive_port();
}

void via1d1541_init(drive_context_t *drv) {
    viacore_init(drv->via1d1541, drv->cpu->alarm_context, drv->cpu->int_status,
                 drv->cpu->clk_guard);
}

// Port B, the serial bus, is written and polled every few instructions of the DOS: the
// core's access to it runs inline with this glue's pins.
void via1d1541_store(drive_context_t *drv, WORD addr, BYTE data) {
    if ((addr & 0x0f) == VIA_PRB) {
        viacore_store_prb(drv->via1d1541, data, store_prb);
        return;
    }
    viacore_store(drv->via1d1541, addr, data);
}

BYTE via1d1541_read(drive_context_t *drv, WORD addr) {
    if ((addr & 0x0f) == VIA_PRB) {
        return viacore_read_prb(drv->via1d1541, read_prb);
    }
    return viacore_read(drv->via1d1541, addr);
}

BYTE via1d1541_peek(drive_context_t *drv, WORD addr) {
    return viacore_peek(drv->via1d1541, addr);
}
