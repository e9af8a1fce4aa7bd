// The 2031's VIA1 at $1800: the IEEE-488 data lines on port A; on port B the handshake
// lines, the talk/listen switch (PB4), the ATN acknowledge (PB0) and, while CA2 is low,
// the device-number jumpers; ATN itself arrives on CA1.
#include "core/viacore.h"
#include "drive/drive.h"
#include "drive/drivevia.h"
#include "drive/ieee/ieee.h"
#include "interrupt.h"
#include "lib.h"
#include "parallel/parallel.h"

namespace {

// Private state of the VIA, reached through via->prv. v_parieee_is_out is a truth value only: it
// holds 0x10 after a port B write but 1 after setup or reset.
struct drivevia1_context_s {
    unsigned int number;
    drive_t *drive;
    int v_parieee_is_out; // PB4: talking
};

drive_context_t *via_drive(via_context_t *via) {
    return static_cast<drive_context_t *>(via->context);
}

drivevia1_context_s *via_prv(via_context_t *via) {
    return static_cast<drivevia1_context_s *>(via->prv);
}

// NRFD and NDAC from port B: held low by a listener that is not ready, and by every
// device whose ATN acknowledge (PB0) does not match ATN.
void set_handshake(drive_context_t *drv, BYTE v, bool ndac_first) {
    // The talk/listen state is read from the context, so apply_prb has to store the new one before
    // it calls this.
    const int out = via_prv(drv->via1d2031)->v_parieee_is_out;
    const int atn = parallel_atn ? 1 : 0;
    // While talking, PB1 and PB2 are ignored and only the acknowledge counts. While listening with
    // ATN asserted, v = 0x06 gives ack = 1 and asserts both lines; v = 0x07 gives ack = 0 and
    // releases them.
    const int ack = (v & 0x01) ^ atn;
    const BYTE nrfd = (!out && !(v & 0x02)) || ack;
    const BYTE ndac = (!out && !(v & 0x04)) || ack;
    if (ndac_first) {
        drv->func->parallel_set_ndac(ndac);
        drv->func->parallel_set_nrfd(nrfd);
    } else {
        drv->func->parallel_set_nrfd(nrfd);
        drv->func->parallel_set_ndac(ndac);
    }
}

void apply_prb(via_context_t *via, BYTE v, bool ndac_first) {
    drive_context_t *drv = via_drive(via);
    drivevia1_context_s *prv = via_prv(via);
    // The direction comes first, because the lines below and set_handshake depend on it.
    prv->v_parieee_is_out = v & 0x10;
    // Turning to talk puts the byte already latched in port A on the bus; turning to listen lets
    // the data lines go, and with them EOI and DAV.
    drv->func->parallel_set_bus(prv->v_parieee_is_out ? via->oldpa : 0xff);
    drv->func->parallel_set_eoi(prv->v_parieee_is_out && !(v & 0x08));
    drv->func->parallel_set_dav(prv->v_parieee_is_out && !(v & 0x40));
    set_handshake(drv, v, ndac_first);
}

// While listening the byte does not reach the bus; apply_prb places the port A latch there once
// PB4 switches to talking.
void store_pra(via_context_t *via, BYTE byte, BYTE, WORD) {
    drive_context_t *drv = via_drive(via);
    drv->func->parallel_set_bus(via_prv(via)->v_parieee_is_out ? byte : 0xff);
}

void undump_pra(via_context_t *via, BYTE byte) {
    store_pra(via, byte, 0, 0);
}

// An unchanged byte is skipped, since the lines already follow from it. Changes of ATN do not come
// this way but through via1d2031_set_atn.
void store_prb(via_context_t *via, BYTE byte, BYTE poldpb, WORD) {
    if (byte != poldpb) {
        apply_prb(via, byte, false);
    }
}

// A restore applies the byte without comparing it, as the lines have to be rebuilt even when the
// latch is the same. NDAC is set before NRFD here.
void undump_prb(via_context_t *via, BYTE byte) {
    apply_prb(via, byte, true);
}

BYTE store_pcr(via_context_t *, BYTE byte, WORD) {
    return byte;
}
void undump_pcr(via_context_t *, BYTE) {}
void undump_acr(via_context_t *, BYTE) {}
void store_acr(via_context_t *, BYTE) {}
void store_sr(via_context_t *, BYTE) {}
void store_t2l(via_context_t *, BYTE) {}
// CA2 needs no action when it changes: read_prb looks at via->ca2_state at each read.
void set_ca2(int) {}
void set_cb2(int) {}

BYTE read_pra(via_context_t *via, WORD) {
    // While talking, input bits read as 1 instead of showing the bus.
    const BYTE input = via_prv(via)->v_parieee_is_out ? 0xff : parallel_bus;
    const BYTE ddr = via->via[VIA_DDRA];
    return static_cast<BYTE>((input & ~ddr) | (via->via[VIA_PRA] & ddr));
}

BYTE read_prb(via_context_t *via) {
    drivevia1_context_s *prv = via_prv(via);
    BYTE v = 0xff;
    // An asserted line reads as 0. A talker sees NRFD on PB1 and NDAC on PB2, a listener sees EOI
    // on PB3 and DAV on PB6; the lines that belong to the other role read as 1.
    if (prv->v_parieee_is_out) {
        if (parallel_nrfd) {
            v &= 0xfd;
        }
        if (parallel_ndac) {
            v &= 0xfb;
        }
    } else {
        if (parallel_eoi) {
            v &= 0xf7;
        }
        if (parallel_dav) {
            v &= 0xbf;
        }
    }
    // PB7 has the opposite sense to the other lines: it is 1 while ATN is asserted.
    if (!parallel_atn) {
        v &= 0x7f;
    }
    const BYTE ddr = via->via[VIA_DDRB];
    // Output bits show the latch, whatever the bus lines say.
    v = static_cast<BYTE>((v & ~ddr) | (via->via[VIA_PRB] & ddr));
    if (!via->ca2_state) {
        // The device-number jumpers: unit 8 is 0, units 9-11 are 1.
        v = static_cast<BYTE>((v & 0xfc) | (v & 0x01 & prv->number));
    }
    return v;
}

// Releases every line this drive can hold, then starts in the talking state, as after setup.
void reset(via_context_t *via) {
    drive_context_t *drv = via_drive(via);
    drv->func->parallel_set_ndac(0);
    drv->func->parallel_set_nrfd(0);
    drv->func->parallel_set_dav(0);
    drv->func->parallel_set_eoi(0);
    drv->func->parallel_set_bus(0xff);
    via_prv(via)->v_parieee_is_out = 1;
}

} // namespace

void via1d2031_setup_context(drive_context_t *drv) {
    via_context_t *via = static_cast<via_context_t *>(lib_calloc(1, sizeof(via_context_t)));
    drv->via1d2031 = via;
    // lib_malloc does not clear the memory, so each field is set by hand below; a new field needs
    // its own line.
    drivevia1_context_s *prv =
        static_cast<drivevia1_context_s *>(lib_malloc(sizeof(drivevia1_context_s)));
    prv->number = static_cast<unsigned int>(drv->mynumber);
    prv->drive = drv->drive;
    prv->v_parieee_is_out = 1;
    drivevia_setup_context(via, drv, prv, lib_msprintf("2031Drive%dVia1", drv->mynumber),
                           lib_msprintf("2031VIA1D%d", drv->mynumber));
    via->my_module_name_alt1 = lib_msprintf("VIA1D%d", drv->mynumber);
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
    via->set_ca2 = set_ca2;
    via->set_cb2 = set_cb2;
    via->reset = reset;
}

void via1d2031_init(drive_context_t *drv) {
    viacore_init(drv->via1d2031, drv->cpu->alarm_context, drv->cpu->int_status,
                 drv->cpu->clk_guard);
}

BYTE via1d2031_read(drive_context_t *drv, WORD addr) {
    return viacore_read(drv->via1d2031, addr);
}

BYTE via1d2031_peek(drive_context_t *drv, WORD addr) {
    return viacore_peek(drv->via1d2031, addr);
}

void via1d2031_store(drive_context_t *drv, WORD addr, BYTE data) {
    viacore_store(drv->via1d2031, addr, data);
}

// Needs parallel_atn to hold the new level already, because set_handshake reads that and not the
// state argument.
void via1d2031_set_atn(drive_context_t *drv, int state) {
    if (drv->drive->type != DRIVE_TYPE_2031) {
        return;
    }
    via_context_t *via = drv->via1d2031;
    // The edge is signalled on each call, with no check for a change, so callers should call only
    // when ATN really moves.
    viacore_signal(via, VIA_SIG_CA1, state ? VIA_SIG_RISE : VIA_SIG_FALL);
    // Without a port write the last port B value is applied again, so an ATN that does not match
    // PB0 pulls NRFD and NDAC at once.
    set_handshake(drv, via->oldpb, false);
}
