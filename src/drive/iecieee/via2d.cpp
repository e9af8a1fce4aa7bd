// The disk-controller VIA ("VIA2" at $1C00) of the GCR drives: port A is the GCR byte
// under the head, port B the stepper, spindle motor, LED, write-protect sense, bit-rate
// zone and SYNC; CA2 enables byte ready and CB2 selects reading or writing.
#include "core/viacore.h"
#include "drive/drive.h"
#include "drive/drivevia.h"
#include "interrupt.h"
#include "lib.h"

namespace {

struct drivevia2_context_s {
    unsigned int number;
    drive_t *drive;
};

drive_context_t *via_drive(via_context_t *via) {
    return static_cast<drive_context_t *>(via->context);
}

void via2d_update_pcr(int pcrval, drive_t *dptr) {
    dptr->byte_ready_active = (dptr->byte_ready_active & ~0x02) | (pcrval & 0x02);
    dptr->read_write_mode = pcrval & 0x20;
}

void store_pra(via_context_t *via, BYTE byte, BYTE, WORD) {
    drive_t *drive = via_drive(via)->drive;
    if (drive->byte_ready_active == 0x06) {
        rotation_rotate_disk(drive);
    }
    drive->GCR_write_value = byte;
    drive->byte_ready_level = 0;
}

void undump_pra(via_context_t *, BYTE) {}

void store_prb(via_context_t *via, BYTE byte, BYTE poldpb, WORD) {
    drive_context_t *drv = via_drive(via);
    drive_t *drive = drv->drive;
    drive->led_status = (byte & 0x08) ? 1 : 0;
    if (((poldpb ^ byte) & 0x03) && (byte & 0x04)) {
        const int oldp = poldpb & 3;
        const int newp = byte & 3;
        if (oldp == ((newp + 1) & 3)) {
            drive_move_head(-1, drive);
        } else if (oldp == ((newp - 1) & 3)) {
            drive_move_head(+1, drive);
        }
    }
    if ((poldpb ^ byte) & 0x60) {
        rotation_speed_zone_set((byte >> 5) & 3, static_cast<unsigned int>(drv->mynumber));
    }
    if ((poldpb ^ byte) & 0x04) {
        drive->byte_ready_active = (drive->byte_ready_active & ~0x04) | (byte & 0x04);
    }
    drive->byte_ready_level = 0;
}

void undump_prb(via_context_t *via, BYTE byte) {
    drive_context_t *drv = via_drive(via);
    drive_t *drive = drv->drive;
    drive->led_status = (byte & 0x08) ? 1 : 0;
    rotation_speed_zone_set((byte >> 5) & 3, static_cast<unsigned int>(drv->mynumber));
    // The motor runs only when its pin is an output set high: as an input it switches
    // nothing, as after a reset with the same register values.
    drive->byte_ready_active =
        (drive->byte_ready_active & ~0x04) | (byte & via->via[VIA_DDRB] & 0x04);
}

// CA2 and CB2 as the drive sees them: a line not in manual output mode reads high.
int via2d_effective_pcr(BYTE byte) {
    int w = byte;
    if ((byte & 0x0c) != 0x0c) {
        w |= 0x02;
    }
    if ((w & 0xc0) != 0xc0) {
        w |= 0x20;
    }
    return w;
}

BYTE store_pcr(via_context_t *via, BYTE byte, WORD) {
    drive_context_t *drv = via_drive(via);
    drive_t *drive = drv->drive;
    const BYTE current = via->via[VIA_PCR];
    if (byte == current) {
        return byte;
    }
    // The mode that counts is the effective one: CB2 as an input reads as high, so
    // $00 -> $CE switches to writing although bit 5 of the register stays 0.
    const int old_mode = drive->read_write_mode;
    via2d_update_pcr(via2d_effective_pcr(byte), drive);
    if ((old_mode ^ drive->read_write_mode) & 0x20) {
        if (drive->byte_ready_active == 0x06) {
            rotation_rotate_disk(drive);
        }
        rotation_change_mode(static_cast<unsigned int>(drv->mynumber));
    }
    return byte;
}

// The restored lines are those the register gave before the snapshot: the same
// effective levels as a store, or a PCR of $00 would come back with byte ready off.
void undump_pcr(via_context_t *via, BYTE byte) {
    via2d_update_pcr(via2d_effective_pcr(byte), via_drive(via)->drive);
}

void undump_acr(via_context_t *, BYTE) {}
void store_acr(via_context_t *, BYTE) {}
void store_sr(via_context_t *, BYTE) {}
void store_t2l(via_context_t *, BYTE) {}

BYTE read_pra(via_context_t *via, WORD) {
    drive_t *drive = via_drive(via)->drive;
    rotation_byte_read(drive);
    const BYTE value = static_cast<BYTE>((drive->GCR_read & ~via->via[VIA_DDRA]) |
                                         (via->via[VIA_PRA] & via->via[VIA_DDRA]));
    drive->byte_ready_level = 0;
    return value;
}

BYTE read_prb(via_context_t *via) {
    drive_t *drive = via_drive(via)->drive;
    if (drive->byte_ready_active == 0x06) {
        rotation_rotate_disk(drive);
    }
    const BYTE sync = rotation_sync_found(drive);
    const BYTE input = static_cast<BYTE>(sync | drive_writeprotect_sense(drive));
    drive->byte_ready_level = 0;
    return input;
}

// For a peek: the byte under the head as last read and the sync and write-protect lines,
// without rotating the disk or releasing byte ready.
BYTE peek_pra(via_context_t *via) {
    const drive_t *drive = via_drive(via)->drive;
    return static_cast<BYTE>((drive->GCR_read & ~via->via[VIA_DDRA]) |
                             (via->via[VIA_PRA] & via->via[VIA_DDRA]));
}

BYTE peek_prb(via_context_t *via) {
    drive_t *drive = via_drive(via)->drive;
    return static_cast<BYTE>(rotation_sync_found(drive) | drive_writeprotect_peek(drive));
}

void set_ca2(int) {}
void set_cb2(int) {}

void reset(via_context_t *via) {
    // A reset PCR leaves CA2 and CB2 as inputs, which read high: byte ready enabled,
    // reading.
    via2d_update_pcr(0x22, via_drive(via)->drive);
    via_drive(via)->drive->led_status = 1;
    drive_update_ui_status();
}

} // namespace

void via2d_setup_context(drive_context_t *drv) {
    via_context_t *via = static_cast<via_context_t *>(lib_calloc(1, sizeof(via_context_t)));
    drv->via2 = via;
    drivevia2_context_s *prv =
        static_cast<drivevia2_context_s *>(lib_malloc(sizeof(drivevia2_context_s)));
    prv->number = static_cast<unsigned int>(drv->mynumber);
    prv->drive = drv->drive;
    drivevia_setup_context(via, drv, prv, lib_msprintf("Drive%dVia2", drv->mynumber),
                           lib_msprintf("VIA2D%d", drv->mynumber));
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
    via->peek_prb = peek_prb;
    via->set_ca2 = set_ca2;
    via->set_cb2 = set_cb2;
    via->reset = reset;
}

void via2d_init(drive_context_t *drv) {
    viacore_init(drv->via2, drv->cpu->alarm_context, drv->cpu->int_status, drv->cpu->clk_guard);
}

// The types that have the disk-controller VIA.
static bool via2d_present(unsigned int type) {
    switch (type) {
    case DRIVE_TYPE_1541:
    case DRIVE_TYPE_1541II:
    case DRIVE_TYPE_1570:
    case DRIVE_TYPE_1571:
    case DRIVE_TYPE_1571CR:
    case DRIVE_TYPE_2031:
        return true;
    default:
        return false;
    }
}

void via2d_reset(drive_context_t *drv) {
    if (via2d_present(drv->drive->type)) {
        viacore_reset(drv->via2);
    } else {
        viacore_disable(drv->via2);
    }
}

int via2d_snapshot_write_module(drive_context_t *drv, struct snapshot_s *s) {
    if (!via2d_present(drv->drive->type)) {
        return 0;
    }
    return viacore_snapshot_write_module(drv->via2, s) < 0 ? -1 : 0;
}

int via2d_snapshot_read_module(drive_context_t *drv, struct snapshot_s *s) {
    if (!via2d_present(drv->drive->type)) {
        return 0;
    }
    return viacore_snapshot_read_module(drv->via2, s) < 0 ? -1 : 0;
}

void via2d_shutdown(drive_context_t *drv) {
    if (drv->via2 != nullptr) {
        viacore_shutdown(drv->via2);
        drv->via2 = nullptr;
    }
}

BYTE via2d_read(drive_context_t *drv, WORD addr) {
    return viacore_read(drv->via2, addr);
}

BYTE via2d_peek(drive_context_t *drv, WORD addr) {
    return viacore_peek(drv->via2, addr);
}

void via2d_store(drive_context_t *drv, WORD addr, BYTE data) {
    viacore_store(drv->via2, addr, data);
}
