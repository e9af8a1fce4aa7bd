// The two RIOT 6532s of the old IEEE drives. RIOT1 ($0200) carries the data lines in
// and out; RIOT2 ($0280) the handshake lines, ATN (on PA7, with its edge interrupt),
// the LEDs and the device number.
#include "core/riotcore.h"
#include "drive/drive.h"
#include "drive/ieee/ieee.h"
#include "interrupt.h"
#include "lib.h"
#include "parallel/parallel.h"

namespace {

// Private state of RIOT2, reached through riot->prv. r_atn_active is the last ATN level that
// riot2_set_atn saw, kept as exactly 0 or 1 because riot2_handshake XORs with it. int_num is valid
// only after riot2_init.
struct driveriot2_context_s {
    unsigned int number;
    drive_t *drive;
    int r_atn_active;
    unsigned int int_num;
};

drive_context_t *riot_drive(riot_context_t *riot) {
    return static_cast<drive_context_t *>(riot->context);
}

driveriot2_context_s *riot2_prv(riot_context_t *riot) {
    return static_cast<driveriot2_context_s *>(riot->prv);
}

// --- RIOT1: the data lines ---

void riot1_drive_bus(riot_context_t *riot, BYTE v, bool follow_atn) {
    drive_context_t *drv = riot_drive(riot);
    // While ATN is asserted the DOS must be able to listen: the data lines are let go.
    drv->func->parallel_set_bus(follow_atn && parallel_atn ? 0xff : v);
}

// Port A only receives, so a write to it drives nothing; the latch shows up again only through the
// output bits in r1_read_pra.
void r1_store_pra(riot_context_t *, BYTE) {}
void r1_undump_pra(riot_context_t *, BYTE) {}

void r1_store_prb(riot_context_t *riot, BYTE v) {
    riot1_drive_bus(riot, v, true);
}

// Restoring puts the saved byte on the bus whatever ATN is, unlike a normal store, which lets the
// lines go while ATN is asserted.
void r1_undump_prb(riot_context_t *riot, BYTE v) {
    riot1_drive_bus(riot, v, false);
}

// Input bits come from the bus and output bits from the latch. With DDR 0x0f, bus 0xa5 and latch
// 0x3c the result is 0xa0 | 0x0c = 0xac.
BYTE r1_read_pra(riot_context_t *riot) {
    const BYTE ddr = riot->riot_io[1];
    return static_cast<BYTE>((parallel_bus & ~ddr) | (riot->riot_io[0] & ddr));
}

// Port B does not look at the bus: bits set as inputs read as 1.
BYTE r1_read_prb(riot_context_t *riot) {
    const BYTE ddr = riot->riot_io[3];
    return static_cast<BYTE>(~ddr | (riot->riot_io[2] & ddr));
}

// 0xff releases the data lines, whether ATN is asserted or not.
void r1_reset(riot_context_t *riot) {
    r1_store_prb(riot, 0xff);
}

// Interrupt requests of RIOT1 go nowhere; only RIOT2 is connected to the drive CPU.
void r1_set_irq(riot_context_t *, int, CLOCK) {}
void r1_restore_irq(riot_context_t *, int) {}

// --- RIOT2: handshake, ATN, LEDs ---

void riot2_handshake(riot_context_t *riot, BYTE v) {
    drive_context_t *drv = riot_drive(riot);
    // The stored ATN level is used rather than parallel_atn, so r_atn_active has to be up to date
    // before this is called.
    const int atn = riot2_prv(riot)->r_atn_active;
    // NRFD is asserted when PA0 differs from the ATN level or PA2 is low; NDAC when PA1 is high or
    // PA0 is low during ATN. With ATN active, v = 0x04 asserts both, which holds the bus until the
    // DOS answers, and v = 0x05 releases both.
    const BYTE nrfd = (((v & 0x01) ? 1 : 0) ^ atn) || !(v & 0x04);
    const BYTE ndac = (v & 0x02) || (!(v & 0x01) && atn);
    drv->func->parallel_set_nrfd(nrfd);
    drv->func->parallel_set_ndac(ndac);
}

// Also serves as the restore function. EOI and DAV are inverted: a 0 in PA3 or PA4 asserts the
// line.
void r2_store_pra(riot_context_t *riot, BYTE v) {
    drive_context_t *drv = riot_drive(riot);
    riot2_handshake(riot, v);
    drv->func->parallel_set_eoi(!(v & 0x08));
    drv->func->parallel_set_dav(!(v & 0x10));
}

void r2_store_prb(riot_context_t *riot, BYTE v) {
    drive_context_t *drv = riot_drive(riot);
    // PB4 becomes LED bit 0 and PB5 bit 1, so v = 0x20 gives 2.
    drv->drive->led_status = (v >> 4) & 3;
    if (drv->mynumber == 0 && drive_check_dual(drv->drive->type) && drive_context[1] != nullptr) {
        // The second drive of a dual unit shows PB5 and PB3.
        drive_context[1]->drive->led_status = ((v & 0x20) ? 2 : 0) | ((v & 0x08) ? 1 : 0);
    }
}

// PA0-PA4 read as 1 when they are inputs. PA7 is 1 while ATN is asserted, whereas PA6 and PA5 are
// 1 while DAV and EOI are released.
BYTE r2_read_pra(riot_context_t *riot) {
    BYTE v = 0x1f;
    if (parallel_atn) {
        v |= 0x80;
    }
    if (!parallel_dav) {
        v |= 0x40;
    }
    if (!parallel_eoi) {
        v |= 0x20;
    }
    const BYTE ddr = riot->riot_io[1];
    return static_cast<BYTE>((v & ~ddr) | (riot->riot_io[0] & ddr));
}

BYTE r2_read_prb(riot_context_t *riot) {
    drive_context_t *drv = riot_drive(riot);
    // The low three bits carry the device number: 0 for drive 0 and 1 for any other. PB3-PB5 read
    // as 1 when they are inputs.
    BYTE v = 0x38 | (drv->mynumber == 0 ? 0 : 1);
    if (!parallel_nrfd) {
        v |= 0x80;
    }
    if (!parallel_ndac) {
        v |= 0x40;
    }
    const BYTE ddr = riot->riot_io[3];
    return static_cast<BYTE>((v & ~ddr) | (riot->riot_io[2] & ddr));
}

void r2_reset(riot_context_t *riot) {
    drive_context_t *drv = riot_drive(riot);
    // Cleared before the call to riot2_handshake below, which works out NRFD and NDAC from it.
    riot2_prv(riot)->r_atn_active = 0;
    drv->func->parallel_set_dav(0);
    drv->func->parallel_set_eoi(0);
    riot2_handshake(riot, riot->old_pa);
    drv->drive->led_status = 3;
}

// Needs the int_num that riot2_init obtained.
void r2_set_irq(riot_context_t *riot, int value, CLOCK clk) {
    drive_context_t *drv = riot_drive(riot);
    interrupt_set_irq(drv->cpu->int_status, static_cast<int>(riot2_prv(riot)->int_num), value, clk);
}

void r2_restore_irq(riot_context_t *riot, int value) {
    drive_context_t *drv = riot_drive(riot);
    interrupt_restore_irq(drv->cpu->int_status, static_cast<int>(riot2_prv(riot)->int_num), value);
}

// Makes the part both RIOTs share: a zeroed context tied to the drive's clock and
// read-modify-write flag. The caller must still fill in prv and the port, reset and interrupt
// functions before the chip is used.
riot_context_t *riot_new(drive_context_t *drv, const char *format) {
    riot_context_t *riot = static_cast<riot_context_t *>(lib_calloc(1, sizeof(riot_context_t)));
    riot->myname = lib_msprintf(format, drv->mynumber);
    riot->context = drv;
    riot->clk_ptr = drv->clk_ptr;
    riot->rmw_flag = &drv->cpu->rmw_flag;
    riotcore_setup_context(riot);
    return riot;
}

} // namespace

void riot1_setup_context(drive_context_t *drv) {
    riot_context_t *riot = riot_new(drv, "RIOT1D%d");
    drv->riot1 = riot;
    riot->prv = nullptr;
    riot->undump_pra = r1_undump_pra;
    riot->undump_prb = r1_undump_prb;
    riot->store_pra = r1_store_pra;
    riot->store_prb = r1_store_prb;
    riot->read_pra = r1_read_pra;
    riot->read_prb = r1_read_prb;
    riot->reset = r1_reset;
    riot->set_irq = r1_set_irq;
    riot->restore_irq = r1_restore_irq;
}

void riot1_init(drive_context_t *drv) {
    riotcore_init(drv->riot1, drv->cpu->alarm_context, drv->cpu->clk_guard,
                  static_cast<unsigned int>(drv->mynumber));
}

BYTE riot1_read(drive_context_t *drv, WORD addr) {
    return riotcore_read(drv->riot1, addr);
}

BYTE riot1_peek(drive_context_t *drv, WORD addr) {
    return riotcore_peek(drv->riot1, addr);
}

void riot1_store(drive_context_t *drv, WORD addr, BYTE data) {
    riotcore_store(drv->riot1, addr, data);
}

// Puts the port B latch on the bus again, or lets the lines go, after ATN has changed. It tests
// parallel_atn, which must already hold the new level.
void riot1_set_pardata(drive_context_t *drv) {
    riot1_drive_bus(drv->riot1, drv->riot1->old_pb, true);
}

void riot2_setup_context(drive_context_t *drv) {
    riot_context_t *riot = riot_new(drv, "RIOT2D%d");
    drv->riot2 = riot;
    driveriot2_context_s *prv =
        static_cast<driveriot2_context_s *>(lib_calloc(1, sizeof(driveriot2_context_s)));
    prv->number = static_cast<unsigned int>(drv->mynumber);
    prv->drive = drv->drive;
    prv->r_atn_active = 0;
    riot->prv = prv;
    // A restore has the same effect as a store here, so the port functions are shared, unlike
    // those of RIOT1.
    riot->undump_pra = r2_store_pra;
    riot->undump_prb = r2_store_prb;
    riot->store_pra = r2_store_pra;
    riot->store_prb = r2_store_prb;
    riot->read_pra = r2_read_pra;
    riot->read_prb = r2_read_prb;
    riot->reset = r2_reset;
    riot->set_irq = r2_set_irq;
    riot->restore_irq = r2_restore_irq;
}

// Runs after riot2_setup_context, since it uses the context and the name made there to register
// the interrupt source.
void riot2_init(drive_context_t *drv) {
    riot_context_t *riot = drv->riot2;
    riotcore_init(riot, drv->cpu->alarm_context, drv->cpu->clk_guard,
                  static_cast<unsigned int>(drv->mynumber));
    riot2_prv(riot)->int_num = interrupt_cpu_status_int_new(drv->cpu->int_status, riot->myname);
}

BYTE riot2_read(drive_context_t *drv, WORD addr) {
    return riotcore_read(drv->riot2, addr);
}

BYTE riot2_peek(drive_context_t *drv, WORD addr) {
    return riotcore_peek(drv->riot2, addr);
}

void riot2_store(drive_context_t *drv, WORD addr, BYTE data) {
    riotcore_store(drv->riot2, addr, data);
}

void riot2_set_atn(drive_context_t *drv, int state) {
    if (!drive_check_old(drv->drive->type)) {
        return;
    }
    riot_context_t *riot = drv->riot2;
    driveriot2_context_s *prv = riot2_prv(riot);
    // Only a change of level is signalled on PA7; a repeated call with the same state causes no
    // second edge.
    if (prv->r_atn_active && !state) {
        riotcore_signal(riot, 7, 0);
    } else if (!prv->r_atn_active && state) {
        riotcore_signal(riot, 7, 1);
    }
    // Stored before the lines are worked out again, because riot2_handshake reads it. Data lines
    // and handshake then follow the new ATN level without the DOS writing a port.
    prv->r_atn_active = state ? 1 : 0;
    riot1_set_pardata(drv);
    riot2_handshake(riot, riot->old_pa);
}
