// CIA 6526 snapshot module: named after the chip, version 1.2, 44 bytes of data.
#include <cstring>

#include "alarm.h"
#include "core/ciacore-internal.h"
#include "core/ciacore.h"
#include "core/ciatimer.h"
#include "log.h"
#include "snapshot.h"

namespace {

// An ICR read lies this many cycles back at most to be remembered in a snapshot.
constexpr CLOCK CIA_RDI_WINDOW = 120;

// Timer B counting timer A underflows never counts the system clock, as the
// CRB write arranges.
BYTE cia_timer_b_ctrl(BYTE crb) {
    // For example, 0x41 becomes 0x61, while 0x01 stays as it is.
    return (crb & 0x40) ? static_cast<BYTE>(crb | 0x20) : crb;
}

// The chip holds no hours with bits 5 and 6 set: writes drop them and ticks clear them.
bool cia_tod_hours_valid(BYTE hours) {
    // 0x92 passes, because bit 7 is outside the mask; 0x32 has bit 5 set and fails.
    return (hours & 0x60) == 0;
}

// Read four time-of-day bytes (tenths to hours) into dest; a module that ends before
// them leaves dest as it is. Hours the chip cannot hold refuse the module.
int cia_read_tod(cia_context_t *cia, snapshot_module_t *m, BYTE *dest, const char *what) {
    // Read into a local copy first, so that neither a short read nor refused hours leave dest half
    // overwritten.
    BYTE tod[4];
    if (snapshot_module_read_byte_array(m, tod, 4) < 0) {
        return 0;
    }
    if (!cia_tod_hours_valid(tod[3])) {
        log_error(cia->log, "Invalid %s hours 0x%02x in snapshot.", what, tod[3]);
        return -1;
    }
    std::memcpy(dest, tod, 4);
    return 0;
}

} // namespace

// Saves clock values relative to the current clock, so the module can be loaded at a different
// one. The first failed write ends the chain, closes the module and returns -1.
int ciacore_snapshot_write_module(cia_context_t *cia, snapshot_t *s) {
    snapshot_module_t *m =
        snapshot_module_create(s, cia->myname, CIA_DUMP_VER_MAJOR, CIA_DUMP_VER_MINOR);
    if (m == nullptr) {
        return -1;
    }

    const CLOCK c = *cia->clk_ptr;
    // Both timers must be brought up to c before anything is stored, because underflows still due
    // run handlers that can change the state saved below.
    cia_update_ta(cia, c);
    cia_update_tb(cia, c);

    const BYTE *r = cia->c_cia;
    // Bits 2 and 3 tell whether a timer underflows at exactly c; bits 6 and 7 hold tat and tbt,
    // the two the loader takes back from this byte.
    const BYTE flags = static_cast<BYTE>((ciat_is_underflow_clk(cia->ta, c) ? 0x04 : 0) |
                                         (ciat_is_underflow_clk(cia->tb, c) ? 0x08 : 0) |
                                         (cia->tat ? 0x40 : 0) | (cia->tbt ? 0x80 : 0));
    // Ages of 0 to 120 cycles are stored as 128 to 248, which leaves 0 free to mean no recent
    // read. A read 10 cycles back is stored as 138.
    const BYTE rdi = (cia->rdi != 0 && c - cia->rdi <= CIA_RDI_WINDOW)
                         ? static_cast<BYTE>(c - cia->rdi + 128)
                         : 0;
    const int ver = CIA_DUMP_VER_MAJOR * 256 + CIA_DUMP_VER_MINOR;

    // The order of these writes is the module's layout; ciacore_snapshot_read_module must read in
    // the same order.
    if (snapshot_module_write_byte(m, r[CIA_PRA]) < 0 ||
        snapshot_module_write_byte(m, r[CIA_PRB]) < 0 ||
        snapshot_module_write_byte(m, r[CIA_DDRA]) < 0 ||
        snapshot_module_write_byte(m, r[CIA_DDRB]) < 0 ||
        snapshot_module_write_word(m, ciat_read_timer(cia->ta, c)) < 0 ||
        snapshot_module_write_word(m, ciat_read_timer(cia->tb, c)) < 0 ||
        snapshot_module_write_byte_array(m, r + CIA_TOD_TEN, 4) < 0 ||
        snapshot_module_write_byte(m, r[CIA_SDR]) < 0 ||
        snapshot_module_write_byte(m, r[CIA_ICR]) < 0 ||
        snapshot_module_write_byte(m, r[CIA_CRA]) < 0 ||
        snapshot_module_write_byte(m, r[CIA_CRB]) < 0 ||
        snapshot_module_write_word(m, ciat_read_latch(cia->ta, c)) < 0 ||
        snapshot_module_write_word(m, ciat_read_latch(cia->tb, c)) < 0 ||
        snapshot_module_write_byte(m, static_cast<BYTE>(cia->irqflags & 0xFF)) < 0 ||
        snapshot_module_write_byte(m, flags) < 0 ||
        snapshot_module_write_byte(m, static_cast<BYTE>((cia->sr_bits * 2) & 0xFF)) < 0 ||
        snapshot_module_write_byte_array(m, cia->todalarm, 4) < 0 ||
        snapshot_module_write_byte(m, rdi) < 0 ||
        snapshot_module_write_byte(
            m, static_cast<BYTE>((cia->todlatched ? 1 : 0) | (cia->todstopped ? 2 : 0))) < 0 ||
        snapshot_module_write_byte_array(m, cia->todlatch, 4) < 0 ||
        snapshot_module_write_dword(m, cia->todclk - c) < 0 ||
        ciat_save_snapshot(cia->ta, c, m, ver) < 0 || ciat_save_snapshot(cia->tb, c, m, ver) < 0 ||
        snapshot_module_write_byte(m, cia->shifter) < 0 ||
        snapshot_module_write_byte(m, static_cast<BYTE>(cia->sdr_valid ? 1 : 0)) < 0 ||
        snapshot_module_write_byte(m, cia->irq_enabled) < 0) {
        snapshot_module_close(m);
        return -1;
    }

    return snapshot_module_close(m);
}

// Loads the fields in the order they were written. Many reads tolerate a module that ends early,
// but bad time-of-day hours or a failed timer load refuse it. Such a refusal comes after the
// reset, so the chip's former state is already gone.
int ciacore_snapshot_read_module(cia_context_t *cia, snapshot_t *s) {
    BYTE vmajor = 0;
    BYTE vminor = 0;
    const CLOCK c = *cia->clk_ptr;

    snapshot_module_t *m = snapshot_module_open(s, cia->myname, &vmajor, &vminor);
    if (m == nullptr) {
        return -1;
    }
    // The major number must match exactly and is checked before the reset, so a refused version
    // leaves the chip untouched. Minor numbers may differ and are handled through ver.
    if (vmajor != CIA_DUMP_VER_MAJOR) {
        log_error(cia->log, "Snapshot module version (%d.%d) newer than %d.%d.", vmajor, vminor,
                  CIA_DUMP_VER_MAJOR, CIA_DUMP_VER_MINOR);
        snapshot_module_close(m);
        return -1;
    }
    // Major in the high byte, minor in the low one: 1.2 gives 0x102.
    const int ver = vmajor * 256 + vminor;

    ciacore_reset(cia);
    // The time-of-day alarm stays off until todclk has been restored further down.
    alarm_unset(cia->tod_alarm);

    BYTE *r = cia->c_cia;
    BYTE b = 0;
    DWORD dw = 0;

    // Ports: every line counts as changed for the glue.
    snapshot_module_read_byte(m, &r[CIA_PRA]);
    snapshot_module_read_byte(m, &r[CIA_PRB]);
    snapshot_module_read_byte(m, &r[CIA_DDRA]);
    snapshot_module_read_byte(m, &r[CIA_DDRB]);
    // Lines set as inputs read as high: with PRA 0x0F and DDRA 0x3F the value is 0xCF.
    BYTE value = static_cast<BYTE>(r[CIA_PRA] | ~r[CIA_DDRA]);
    cia->old_pa = static_cast<BYTE>(~value);
    cia->undump_ciapa(cia, c, value);
    // Replaces the inverted value, so later port changes are compared with the real line state.
    cia->old_pa = value;
    value = static_cast<BYTE>(r[CIA_PRB] | ~r[CIA_DDRB]);
    cia->old_pb = static_cast<BYTE>(~value);
    cia->undump_ciapb(cia, c, value);
    cia->old_pb = value;

    // Counters and latches wait in locals, because loading the timers also needs the control
    // registers, which come later in the module. A missing value stays 0xFFFF.
    WORD ta_cnt = 0xFFFF;
    WORD tb_cnt = 0xFFFF;
    WORD ta_latch = 0xFFFF;
    WORD tb_latch = 0xFFFF;
    snapshot_module_read_word(m, &ta_cnt);
    snapshot_module_read_word(m, &tb_cnt);

    if (cia_read_tod(cia, m, r + CIA_TOD_TEN, "time-of-day") < 0) {
        snapshot_module_close(m);
        return -1;
    }

    snapshot_module_read_byte(m, &r[CIA_SDR]);
    snapshot_module_read_byte(m, &r[CIA_ICR]);
    snapshot_module_read_byte(m, &r[CIA_CRA]);
    snapshot_module_read_byte(m, &r[CIA_CRB]);
    snapshot_module_read_word(m, &ta_latch);
    snapshot_module_read_word(m, &tb_latch);

    if (snapshot_module_read_byte(m, &b) == 0) {
        cia->irqflags = b;
    }
    if (snapshot_module_read_byte(m, &b) == 0) {
        cia->tat = (b & 0x40) ? 1 : 0;
        cia->tbt = (b & 0x80) ? 1 : 0;
    }
    // The writer stored twice the count, so 5 arrives as 10 and is halved again.
    if (snapshot_module_read_byte(m, &b) == 0) {
        cia->sr_bits = b >> 1;
    }

    if (cia_read_tod(cia, m, cia->todalarm, "time-of-day alarm") < 0) {
        snapshot_module_close(m);
        return -1;
    }

    // Undoes the offset of 128 against the present clock: 138 gives c - 10, and 0 stays "none".
    if (snapshot_module_read_byte(m, &b) == 0) {
        cia->rdi = b ? c - b + 128 : 0;
    }
    if (snapshot_module_read_byte(m, &b) == 0) {
        cia->todlatched = (b & 1) ? 1 : 0;
        cia->todstopped = (b & 2) ? 1 : 0;
    }

    if (cia_read_tod(cia, m, cia->todlatch, "latched time-of-day") < 0) {
        snapshot_module_close(m);
        return -1;
    }

    // Stored as the distance from the clock at saving, so the next tick comes equally many cycles
    // after the present clock.
    if (snapshot_module_read_dword(m, &dw) == 0) {
        cia->todclk = c + dw;
    }
    alarm_set(cia->tod_alarm, cia->todclk);

    // Timer A's saved state precedes timer B's, and the || keeps that order. Timer B gets the
    // adjusted control value, while the register keeps the byte as loaded.
    if (ciat_load_snapshot(cia->ta, c, ta_cnt, ta_latch, r[CIA_CRA], m, ver) < 0 ||
        ciat_load_snapshot(cia->tb, c, tb_cnt, tb_latch, cia_timer_b_ctrl(r[CIA_CRB]), m, ver) <
            0) {
        log_error(cia->log, "Could not restore the timer state from snapshot.");
        snapshot_module_close(m);
        return -1;
    }

    // Modules below 1.2 don't hold these two bytes; reading them anyway would swallow the
    // interrupt byte that follows.
    if (ver >= 0x102) {
        snapshot_module_read_byte(m, &cia->shifter);
        if (snapshot_module_read_byte(m, &b) == 0) {
            cia->sdr_valid = b ? 1 : 0;
        }
    }

    if (snapshot_module_read_byte(m, &b) == 0) {
        cia->irq_enabled = b ? 1 : 0;
    } else {
        // A module that ends before this byte takes the state from bit 7 of the restored ICR
        // value.
        cia->irq_enabled = (r[CIA_ICR] & 0x80) ? 1 : 0;
    }

    // Done last, since the line's level depends on irq_enabled: irq_line when set, 0 when clear.
    cia->cia_restore_int(cia, cia->irq_enabled ? cia->irq_line : 0);

    return snapshot_module_close(m) < 0 ? -1 : 0;
}
