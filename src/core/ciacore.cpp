// CIA 6526 core: register access, timer alarms, time of day, serial shift
// register and the interrupt line, all on the owning CPU's clock.
#include "core/ciacore.h"

#include <cstring>

#include "alarm.h"
#include "clkguard.h"
#include "core/chipbus.h"
#include "core/ciacore-internal.h"
#include "core/ciatimer.h"
#include "interrupt.h"
#include "lib.h"

// ---- clocks and interrupt line ----

static void my_set_int(cia_context_t *cia, int value, CLOCK clk) {
    // `value` is the line number to raise, or 0 to drop it. The glue acts on it, while irq_enabled
    // keeps just whether it is raised.
    cia->cia_set_int_clk(cia, value, clk);
    cia->irq_enabled = value ? 1 : 0;
}

// Raise the line for a source that became active at clock x; it takes effect
// one cycle later. Right after an ICR read an IRQ-wired chip stays quiet.
static void cia_do_set_int(cia_context_t *cia, CLOCK x) {
    // An ICR read at clock 100 silences an underflow at 101 on an IRQ chip. The flag stays in
    // irqflags without bit 7, so a later event or a write to the mask can still raise the line.
    if (cia->rdi == x - 1 && cia->irq_line != IK_NMI) {
        return;
    }
    // irqflags holds what has happened and c_cia[CIA_ICR] the mask. 0x7F keeps the summary bit
    // 0x80 out of the test.
    if (cia->irqflags & cia->c_cia[CIA_ICR] & 0x7F) {
        cia->cia_set_int_clk(cia, cia->irq_line, x + 1);
        cia->irq_enabled = 1;
        // An underflow in the very cycle of an ICR read leaves bit 7 clear: that read returns the
        // source bit alone, then drops the line for the same clock x + 1.
        if (x != cia->rdi) {
            cia->irqflags |= CIA_IM_SET;
        }
    }
}

// An input source (TOD alarm, FLAG edge, received byte) sets its ICR bit and, when
// unmasked, raises the line at once.
static void cia_source_event(cia_context_t *cia, int bit, CLOCK clk) {
    // The bit is recorded even when masked, so an ICR read still shows it and unmasking it later
    // can raise the line.
    cia->irqflags |= bit;
    if (cia->c_cia[CIA_ICR] & bit) {
        cia->irqflags |= CIA_IM_SET;
        my_set_int(cia, cia->irq_line, clk);
    }
}

// ---- timers ----

static void cia_intta_at(cia_context_t *cia, CLOCK x);
// Declared ahead because updates and handlers call each other: cia_update_tb runs cia_inttb_at,
// and cia_intta_at in turn calls cia_update_tb.
static void cia_inttb_at(cia_context_t *cia, CLOCK x);

// Books underflows without touching the interrupt line; that is left to cia_intta_at, which calls
// this first.
static void cia_do_update_ta(cia_context_t *cia, CLOCK x) {
    const int n = ciat_update(cia->ta, x);
    if (n > 0) {
        cia->irqflags |= CIA_IM_TA;
        // Only the parity of the count matters: with tat at 1, three underflows give (1 + 3) & 1 =
        // 0. ciat_update keeps the parity even when it caps a huge count.
        cia->tat = (cia->tat + static_cast<unsigned int>(n)) & 1;
    }
}

static void cia_do_update_tb(cia_context_t *cia, CLOCK x) {
    const int n = ciat_update(cia->tb, x);
    if (n > 0) {
        cia->irqflags |= CIA_IM_TB;
        cia->tbt = (cia->tbt + static_cast<unsigned int>(n)) & 1;
    }
}

// Run the handlers of underflows that are due by x as if their alarms had
// fired on time, then bring the counter to x.
void cia_update_ta(cia_context_t *cia, CLOCK x) {
    CLOCK a;
    // The loop ends because cia_intta_at acknowledges the alarm, and any alarm it sets again lies
    // at a later underflow.
    while ((a = ciat_alarm_clk(cia->ta)) != CIAT_NO_ALARM && a <= x) {
        cia_intta_at(cia, a);
    }
    // Underflows that had no alarm are picked up here; they set the flag and the toggle but do not
    // raise the line.
    cia_do_update_ta(cia, x);
}

void cia_update_tb(cia_context_t *cia, CLOCK x) {
    // When B is started and counts A's underflows, A must go first, since its handler delivers the
    // count pulses to B. The nested call back into cia_update_ta finds nothing due, as that
    // handler has already acknowledged its alarm.
    if ((cia->c_cia[CIA_CRB] & 0x41) == 0x41) {
        cia_update_ta(cia, x);
    }
    CLOCK a;
    while ((a = ciat_alarm_clk(cia->tb)) != CIAT_NO_ALARM && a <= x) {
        cia_inttb_at(cia, a);
    }
    cia_do_update_tb(cia, x);
}

// Timer A underflow at clock x.
static void cia_intta_at(cia_context_t *cia, CLOCK x) {
    const BYTE cra = cia->c_cia[CIA_CRA];
    const BYTE crb = cia->c_cia[CIA_CRB];

    // The timer has to stand at x before the alarm is set again, because ciat_set_alarm searches
    // forward from the timer's own state and clock.
    cia_do_update_ta(cia, x);
    ciat_ack_alarm(cia->ta, x);

    // Keep the alarm only while somebody watches the underflows; otherwise the
    // timer runs on and is caught up when read.
    if ((cra & 0x29) == 0x01) {
        // Underflows matter for an unmasked interrupt not yet signalled, for PB6, for serial
        // output and for a timer B that counts them. Once bit 7 is set, another underflow cannot
        // change the line until ICR is read, and that read sets the alarm again.
        const bool watched = ((cia->c_cia[CIA_ICR] & CIA_IM_TA) && !(cia->irqflags & CIA_IM_SET)) ||
                             (cra & 0x02) || (cra & 0x40) || (crb & 0x40);
        if (watched) {
            ciat_set_alarm(cia->ta, x);
        }
    }

    // With CRA bit 6 set the serial port sends, clocked by these underflows. The finished byte
    // goes out before the next is loaded, because both use `shifter`.
    if (cra & 0x40) {
        if (cia->sr_bits) {
            cia->sr_bits--;
            if (cia->sr_bits == 0) {
                cia->irqflags |= CIA_IM_SDR;
                cia->store_sdr(cia, cia->shifter);
            }
        }
        // Tested again after the countdown, so a byte waiting in SDR is loaded by the same
        // underflow that finished the previous one.
        if (cia->sr_bits == 0 && cia->sdr_valid) {
            cia->shifter = cia->c_cia[CIA_SDR];
            cia->sdr_valid = 0;
            // The loading underflow is not counted: the byte is delivered on the 14th underflow
            // after it.
            cia->sr_bits = 14;
        }
    }

    if ((crb & 0x41) == 0x41) {
        // B is brought to x before it gets the pulse; otherwise the STEP bit would act in an
        // earlier cycle of B's pipeline.
        cia_update_tb(cia, x);
        ciat_single_step(cia->tb, x);
    }

    // Comes last so that timer A and a finished serial byte are judged together.
    cia_do_set_int(cia, x);
}

// Timer B underflow at clock x.
static void cia_inttb_at(cia_context_t *cia, CLOCK x) {
    const int n = ciat_update(cia->tb, x);
    // An underflow in the cycle right after an ICR read is lost, toggle included.
    if (n > 0 && cia->rdi != x - 1) {
        cia->irqflags |= CIA_IM_TB;
        cia->tbt = (cia->tbt + static_cast<unsigned int>(n)) & 1;
    }
    ciat_ack_alarm(cia->tb, x);

    // Mask 0x69 picks a started, continuous timer on the system clock. A one-shot has stopped by
    // now, and when B counts A the next pulse sets the alarm through ciat_single_step.
    if ((cia->c_cia[CIA_CRB] & 0x69) == 0x01 && (cia->c_cia[CIA_ICR] & CIA_IM_TB)) {
        ciat_set_alarm(cia->tb, x);
    }

    cia_do_set_int(cia, x);
}

// `offset` is how many cycles late the alarm runs: at clock 1005 with offset 5 the underflow is
// handled as of 1000.
void ciacore_intta(CLOCK offset, void *data) {
    cia_context_t *cia = static_cast<cia_context_t *>(data);
    cia_intta_at(cia, *cia->clk_ptr - offset);
}

void ciacore_inttb(CLOCK offset, void *data) {
    cia_context_t *cia = static_cast<cia_context_t *>(data);
    cia_inttb_at(cia, *cia->clk_ptr - offset);
}

// Port B with the timer outputs on PB6 and PB7 where CRA/CRB bit 1 asks for them.
static BYTE cia_pb_timer_outputs(cia_context_t *cia, BYTE value, CLOCK x) {
    const BYTE cra = cia->c_cia[CIA_CRA];
    const BYTE crb = cia->c_cia[CIA_CRB];
    if (cra & 0x02) {
        // Caught up first, as both the toggle and the underflow bit are valid only at the timer's
        // own clock. This can run underflow handlers and so raise the interrupt line.
        cia_update_ta(cia, x);
        // CRA bit 2 selects the toggle; without it PB6 is high just for the cycle of the
        // underflow. The result replaces the port bit whatever DDRB says.
        const unsigned int bit = (cra & 0x04) ? cia->tat : ciat_is_underflow_clk(cia->ta, x);
        value = static_cast<BYTE>((value & 0xBF) | (bit ? 0x40 : 0));
    }
    if (crb & 0x02) {
        cia_update_tb(cia, x);
        const unsigned int bit = (crb & 0x04) ? cia->tbt : ciat_is_underflow_clk(cia->tb, x);
        value = static_cast<BYTE>((value & 0x7F) | (bit ? 0x80 : 0));
    }
    return value;
}

// ---- time of day ----

static void check_ciatodalarm(cia_context_t *cia, CLOCK x) {
    // Compares tenths, seconds, minutes and hours in register order, the AM/PM bit included, so
    // 1:00 AM does not match 1:00 PM.
    if (!cia->todstopped && std::memcmp(cia->todalarm, cia->c_cia + CIA_TOD_TEN, 4) == 0) {
        cia_source_event(cia, CIA_IM_TOD, x);
    }
}

static int bcd_to_int(BYTE b) {
    return (b >> 4) * 10 + (b & 0x0F);
}

static BYTE int_to_bcd(int v) {
    return static_cast<BYTE>(((v / 10) << 4) | (v % 10));
}

// Add one to a BCD register modulo `range`; true on a carry.
static bool tod_tick_digit(BYTE &reg, int range) {
    // For range 60, 0x59 becomes 60, is stored as 0x00 and carries; 0x58 becomes 0x59 and does
    // not.
    const int v = bcd_to_int(reg) + 1;
    reg = int_to_bcd(v % range);
    return v > range - 1;
}

void ciacore_inttod(CLOCK offset, void *data) {
    (void)offset;
    cia_context_t *cia = static_cast<cia_context_t *>(data);
    const CLOCK c = *cia->clk_ptr;

    // Scheduled before the stopped check, so the alarm keeps running while the clock stands.
    // cia_store_tod can then start the clock by clearing todstopped alone.
    cia->todclk = c + static_cast<CLOCK>(cia->todticks);
    alarm_set(cia->tod_alarm, cia->todclk);

    if (cia->todstopped) {
        return;
    }

    BYTE *t = cia->c_cia;
    // The && chain is the carry: seconds advance only when the tenths wrap, minutes only when the
    // seconds do. 1:59:59.9 wraps all three and moves the hour to 2.
    if (tod_tick_digit(t[CIA_TOD_TEN], 10) && tod_tick_digit(t[CIA_TOD_SEC], 60) &&
        tod_tick_digit(t[CIA_TOD_MIN], 60)) {
        BYTE pm = t[CIA_TOD_HR] & 0x80;
        BYTE h = t[CIA_TOD_HR] & 0x1F;
        // Hours are BCD from 1 to 12 and AM/PM turns at 11 to 12, not at 12 to 1. Thus 0x91 (11
        // PM) becomes 0x12 (12 AM), then 0x01.
        if (h == 0x11) {
            h = 0x12;
            pm ^= 0x80;
        } else if (h == 0x12) {
            h = 0x01;
        } else if (h == 0x09) {
            h = 0x10;
        } else {
            h = (h + 1) & 0x1F;
        }
        t[CIA_TOD_HR] = static_cast<BYTE>(h | pm);
    }

    check_ciatodalarm(cia, c);
}

static void cia_store_tod(cia_context_t *cia, int reg, BYTE byte, CLOCK c) {
    // CRB bit 7 directs writes to the alarm time; such writes neither stop nor start the clock.
    const bool alarm = (cia->c_cia[CIA_CRB] & 0x80) != 0;
    if (reg == CIA_TOD_HR) {
        // Keeps the AM/PM bit and the five hour bits.
        byte &= 0x9F;
        // The chip flips AM/PM when 12 is written to the running clock.
        if ((byte & 0x1F) == 0x12 && !alarm) {
            byte ^= 0x80;
        }
    }
    if (alarm) {
        cia->todalarm[reg - CIA_TOD_TEN] = byte;
    } else {
        // Writing the hours stops the clock and writing the tenths starts it, so a program that
        // writes hours first and tenths last sets the whole time without a tick in between.
        if (reg == CIA_TOD_TEN) {
            cia->todstopped = 0;
        }
        if (reg == CIA_TOD_HR) {
            cia->todstopped = 1;
        }
        cia->c_cia[reg] = byte;
    }
    // Either side of the comparison may have changed. After an hours write the clock is stopped,
    // so a match waits until the tenths are written.
    check_ciatodalarm(cia, c);
}

// ---- lifecycle ----

void ciacore_setup_context(cia_context_t *cia) {
    cia->last_read = 0;
    cia->log = LOG_ERR;
    cia->read_clk = 0;
    cia->read_offset = 0;
}

void ciacore_init(cia_context_t *cia, alarm_context_t *alarm_context,
                  interrupt_cpu_status_t *int_status, clk_guard_t *clk_guard) {
    cia->ta = new ciat_t();
    cia->tb = new ciat_t();
    // The table must exist before a timer is stepped. It is shared, and calls after the first
    // return at once.
    ciat_init_table();

    cia->log = log_open(cia->myname);

    char *name_ta = lib_msprintf("%s_TA", cia->myname);
    char *name_tb = lib_msprintf("%s_TB", cia->myname);
    char *name_tod = lib_msprintf("%s_TOD", cia->myname);
    cia->ta_alarm = alarm_new(alarm_context, name_ta, ciacore_intta, cia);
    cia->tb_alarm = alarm_new(alarm_context, name_tb, ciacore_inttb, cia);
    cia->tod_alarm = alarm_new(alarm_context, name_tod, ciacore_inttod, cia);

    if (int_status) {
        cia->int_num = interrupt_cpu_status_int_new(int_status, cia->myname);
    }
    if (clk_guard) {
        clk_guard_add_callback(clk_guard, ciacore_clk_overflow_callback, cia);
    }

    // Follows alarm_new because the timer keeps the alarm pointer. The name is copied into the
    // timer's std::string, so it can be freed below.
    ciat_init(cia->ta, name_ta, *cia->clk_ptr, cia->ta_alarm);
    ciat_init(cia->tb, name_tb, *cia->clk_ptr, cia->tb_alarm);

    lib_free(name_ta);
    lib_free(name_tb);
    lib_free(name_tod);
}

void ciacore_reset(cia_context_t *cia) {
    const CLOCK c = *cia->clk_ptr;

    // A default for the tick length. The first tick is scheduled from it below, before
    // do_reset_cia runs, so a value set there counts from the second tick on.
    cia->todticks = 100000;
    std::memset(cia->c_cia, 0, sizeof(cia->c_cia));
    cia->rdi = 0;
    cia->sr_bits = 0;
    cia->read_clk = 0;
    ciat_reset(cia->ta, c);
    ciat_reset(cia->tb, c);

    cia->sdr_valid = 0;
    std::memset(cia->todalarm, 0, sizeof(cia->todalarm));
    std::memset(cia->todlatch, 0, sizeof(cia->todlatch));
    cia->todlatched = 0;
    // The clock stands at 1:00 until the tenths are written.
    cia->todstopped = 1;
    cia->c_cia[CIA_TOD_HR] = 1; // 1:00:00.0 AM

    cia->todclk = c + static_cast<CLOCK>(cia->todticks);
    alarm_set(cia->tod_alarm, cia->todclk);

    cia->irqflags = 0;
    my_set_int(cia, 0, c);

    // Matches the cleared registers, 0 | ~0 = 0xFF, so the glue is not called until a store really
    // changes the pins.
    cia->old_pa = 0xFF;
    cia->old_pb = 0xFF;

    cia->do_reset_cia(cia);
    // Lets the clock guard's callback act on this chip again.
    cia->enabled = 1;
}

void ciacore_disable(cia_context_t *cia) {
    // With the alarms off and `enabled` cleared the timers stand still; ciacore_reset gives them a
    // fresh clock before use.
    alarm_unset(cia->ta_alarm);
    alarm_unset(cia->tb_alarm);
    alarm_unset(cia->tod_alarm);
    cia->enabled = 0;
}

void ciacore_shutdown(cia_context_t *cia) {
    if (cia->log >= 0) {
        log_close(cia->log);
    }
    // The context owns its private data, timers and name, and is itself freed last; the caller's
    // pointer is dead afterwards.
    lib_free(cia->prv);
    delete cia->ta;
    delete cia->tb;
    lib_free(cia->myname);
    lib_free(cia);
}

// ---- registers ----

void ciacore_store(cia_context_t *cia, WORD addr, BYTE byte) {
    // The registers repeat every 16 addresses: 0x1D reaches ICR, 0x0D.
    addr &= 0x0F;

    chipbus_rmw_first_write(cia, addr, cia->last_read, ciacore_store);

    if (cia->pre_store) {
        cia->pre_store();
    }

    const CLOCK c = *cia->clk_ptr;
    // Timers are brought to the cycle before the write, then changed; ports, time of day and the
    // ICR check use the current clock.
    const CLOCK w = c - 1;
    BYTE *r = cia->c_cia;

    switch (addr) {
    case CIA_PRA:
    case CIA_DDRA:
        r[addr] = byte;
        ciacore_output_pa(cia, cia->store_ciapa);
        break;
    case CIA_PRB:
    case CIA_DDRB: {
        r[addr] = byte;
        // Input bits read as 1: PRB 0x0F with DDRB 0x3C gives 0x0F | 0xC3 = 0xCF.
        BYTE value = static_cast<BYTE>(r[CIA_PRB] | ~r[CIA_DDRB]);
        value = cia_pb_timer_outputs(cia, value, w);
        if (value != cia->old_pb) {
            cia->store_ciapb(cia, c, value);
            cia->old_pb = value;
        }
        // A write to PRB pulses the line even if the pins did not change; a DDRB write does not.
        if (addr == CIA_PRB) {
            cia->pulse_ciapc(cia, w);
        }
        break;
    }
    case CIA_TAL:
        // Underflows up to w must still reload from the old latch, so the timer is advanced before
        // the latch changes.
        cia_update_ta(cia, w);
        ciat_set_latchlo(cia->ta, w, byte);
        break;
    case CIA_TAH:
        cia_update_ta(cia, w);
        ciat_set_latchhi(cia->ta, w, byte);
        break;
    case CIA_TBL:
        cia_update_tb(cia, w);
        ciat_set_latchlo(cia->tb, w, byte);
        break;
    case CIA_TBH:
        cia_update_tb(cia, w);
        ciat_set_latchhi(cia->tb, w, byte);
        break;
    case CIA_TOD_TEN:
    case CIA_TOD_SEC:
    case CIA_TOD_MIN:
    case CIA_TOD_HR:
        cia_store_tod(cia, addr, byte, c);
        break;
    case CIA_SDR:
        r[CIA_SDR] = byte;
        if (r[CIA_CRA] & 0x40) {
            // The byte waits in SDR until a timer A underflow finds the shifter empty. A second
            // write before that replaces it.
            cia->sdr_valid = 1;
            cia_update_ta(cia, w);
            // Timer A may be running without an alarm; the serial port needs its underflows
            // handled on time.
            ciat_set_alarm(cia->ta, w);
        }
        break;
    case CIA_ICR:
        // Past underflows are settled under the old mask before it changes.
        cia_update_ta(cia, w);
        cia_update_tb(cia, w);
        // Bit 7 says whether the 1 bits are set or cleared: from mask 0x01, writing 0x82 gives
        // 0x03, and then 0x01 gives 0x02.
        if (byte & 0x80) {
            r[CIA_ICR] |= byte & 0x7F;
        } else {
            r[CIA_ICR] &= static_cast<BYTE>(~byte);
        }
        // Unmasking a source that is already pending raises the line one cycle later.
        if (r[CIA_ICR] & cia->irqflags & 0x7F) {
            cia_do_set_int(cia, c);
        }
        if (r[CIA_ICR] & CIA_IM_TA) {
            ciat_set_alarm(cia->ta, w);
        }
        if (r[CIA_ICR] & CIA_IM_TB) {
            ciat_set_alarm(cia->tb, w);
        }
        break;
    case CIA_CRA:
        if ((byte & 1) && !(r[CIA_CRA] & 1)) {
            cia->tat = 1;
        }
        cia_update_ta(cia, w);
        ciat_set_ctrl(cia->ta, w, byte);
        // Bit 4 is a strobe: the timer receives it through ciat_set_ctrl, but it is not stored and
        // reads back as 0.
        r[CIA_CRA] = byte & 0xEF;
        break;
    case CIA_CRB:
        if ((byte & 1) && !(r[CIA_CRB] & 1)) {
            cia->tbt = 1;
        }
        // Both timers are settled while CRB still holds the old mode, which decides how B has been
        // counting.
        cia_update_ta(cia, w);
        cia_update_tb(cia, w);
        if (byte & 0x40) {
            // Timer B counts timer A underflows, never the system clock.
            ciat_set_alarm(cia->ta, w);
            // Setting bit 5 keeps PHI2 out of the timer's state: 0x41 becomes 0x61, and (0x61 &
            // 0x39) ^ 0x20 leaves START alone.
            ciat_set_ctrl(cia->tb, w, byte | 0x20);
        } else {
            ciat_set_ctrl(cia->tb, w, byte);
        }
        r[CIA_CRB] = byte & 0xEF;
        break;
    default:
        break;
    }
}

BYTE ciacore_read(cia_context_t *cia, WORD addr) {
    addr &= 0x0F;

    if (cia->pre_read) {
        cia->pre_read();
    }

    const CLOCK rclk = chipbus_read_clock(cia);
    BYTE *r = cia->c_cia;
    BYTE value = 0xFF;

    switch (addr) {
    case CIA_PRA:
        value = cia->read_ciapa(cia);
        break;
    case CIA_PRB:
        value = cia->read_ciapb(cia);
        cia->pulse_ciapc(cia, rclk);
        value = cia_pb_timer_outputs(cia, value, rclk);
        break;
    case CIA_DDRA:
    case CIA_DDRB:
        value = r[addr];
        break;
    case CIA_TAL:
    case CIA_TAH: {
        cia_update_ta(cia, rclk);
        // Each half comes from the live counter at its own read clock, so a low and a high read
        // can belong to different counts.
        const WORD t = ciat_read_timer(cia->ta, rclk);
        value = static_cast<BYTE>(addr == CIA_TAL ? t & 0xFF : t >> 8);
        break;
    }
    case CIA_TBL:
    case CIA_TBH: {
        cia_update_tb(cia, rclk);
        const WORD t = ciat_read_timer(cia->tb, rclk);
        value = static_cast<BYTE>(addr == CIA_TBL ? t & 0xFF : t >> 8);
        break;
    }
    case CIA_TOD_TEN:
    case CIA_TOD_SEC:
    case CIA_TOD_MIN:
    case CIA_TOD_HR:
        // Reading the hours freezes what is read until the tenths are read.
        if (!cia->todlatched) {
            std::memcpy(cia->todlatch, r + CIA_TOD_TEN, 4);
        }
        if (addr == CIA_TOD_TEN) {
            cia->todlatched = 0;
        }
        if (addr == CIA_TOD_HR) {
            cia->todlatched = 1;
        }
        // Taken from the latch, so the tenths read that ends the freeze still returns the frozen
        // value.
        value = cia->todlatch[addr - CIA_TOD_TEN];
        break;
    case CIA_SDR:
        cia->read_sdr(cia);
        value = r[CIA_SDR];
        break;
    case CIA_ICR:
        // Set before the timers catch up, so that cia_do_set_int recognises an underflow in this
        // same cycle.
        cia->rdi = rclk;
        cia_update_ta(cia, rclk);
        cia_update_tb(cia, rclk);
        cia->read_ciaicr(cia);
        // Handlers leave the alarm off while an interrupt is pending. The flags are about to be
        // cleared, so the next underflow has to be watched for again.
        ciat_set_alarm(cia->ta, rclk);
        ciat_set_alarm(cia->tb, rclk);
        value = static_cast<BYTE>(cia->irqflags & 0xFF);
        cia->irqflags = 0;
        my_set_int(cia, 0, rclk + 1);
        break;
    case CIA_CRA:
        cia_update_ta(cia, rclk);
        // A one-shot timer stops without changing the stored register: 0x09 reads as 0x08 once it
        // has run out.
        value = static_cast<BYTE>((r[CIA_CRA] & 0xFE) | ciat_is_running(cia->ta, rclk));
        break;
    case CIA_CRB:
        cia_update_tb(cia, rclk);
        value = static_cast<BYTE>((r[CIA_CRB] & 0xFE) | ciat_is_running(cia->tb, rclk));
        break;
    default:
        break;
    }

    cia->last_read = value;
    return value;
}

// A timer as a read at clk would find it, brought up on a copy; `underflows` counts
// those on the way, which such a read would add to the ICR and the PB6/PB7 toggles.
static ciat_t cia_timer_at(const ciat_t *t, CLOCK clk, int *underflows) {
    ciat_t v;
    v.state = t->state;
    v.latch = t->latch;
    v.cnt = t->cnt;
    v.alarmclk = t->alarmclk;
    v.clk = t->clk;
    // The copy has no alarm, so it may be updated and read but not given to ciat_set_alarm or to
    // operations that call it.
    v.alarm = nullptr;
    *underflows = clk > v.clk ? ciat_update(&v, clk) : 0;
    return v;
}

// What a read at the current clock would return, without its effects: no timer,
// flag, latch, read clock or interrupt line of the chip changes, and nothing outside
// is brought up to the clock. The alarms due by now have run between instructions;
// underflows the timers have not been caught up on count as a read would count them.
BYTE ciacore_peek(cia_context_t *cia, WORD addr) {
    addr &= 0x0F;

    if (cia->pre_peek) {
        cia->pre_peek();
    }

    const CLOCK c = *cia->clk_ptr;
    const BYTE *r = cia->c_cia;
    int na = 0;
    int nb = 0;
    const ciat_t ta = cia_timer_at(cia->ta, c, &na);
    const ciat_t tb = cia_timer_at(cia->tb, c, &nb);

    switch (addr) {
    case CIA_PRA:
        return cia->peek_ciapa ? cia->peek_ciapa(cia) : cia->read_ciapa(cia);
    case CIA_PRB: {
        BYTE value = cia->read_ciapb(cia);
        if (r[CIA_CRA] & 0x02) {
            // The toggle is projected, not stored: tat 1 with three outstanding underflows shows
            // 0.
            const unsigned int bit = (r[CIA_CRA] & 0x04)
                                         ? (cia->tat + static_cast<unsigned int>(na)) & 1
                                         : ciat_is_underflow_clk(&ta, c);
            value = static_cast<BYTE>((value & 0xBF) | (bit ? 0x40 : 0));
        }
        if (r[CIA_CRB] & 0x02) {
            const unsigned int bit = (r[CIA_CRB] & 0x04)
                                         ? (cia->tbt + static_cast<unsigned int>(nb)) & 1
                                         : ciat_is_underflow_clk(&tb, c);
            value = static_cast<BYTE>((value & 0x7F) | (bit ? 0x80 : 0));
        }
        return value;
    }
    case CIA_DDRA:
    case CIA_DDRB:
    case CIA_SDR:
        return r[addr];
    case CIA_TAL:
        return static_cast<BYTE>(ciat_read_timer(&ta, c) & 0xFF);
    case CIA_TAH:
        return static_cast<BYTE>(ciat_read_timer(&ta, c) >> 8);
    case CIA_TBL:
        return static_cast<BYTE>(ciat_read_timer(&tb, c) & 0xFF);
    case CIA_TBH:
        return static_cast<BYTE>(ciat_read_timer(&tb, c) >> 8);
    case CIA_TOD_TEN:
    case CIA_TOD_SEC:
    case CIA_TOD_MIN:
    case CIA_TOD_HR:
        // Shows the frozen time if a read has latched it, else the running one, and does not latch
        // on the hours.
        return cia->todlatched ? cia->todlatch[addr - CIA_TOD_TEN] : r[addr];
    case CIA_ICR: {
        // Works on a local copy, so the pending flags survive the peek.
        int flags = cia->irqflags;
        if (na > 0) {
            flags |= CIA_IM_TA;
        }
        if (nb > 0) {
            flags |= CIA_IM_TB;
        }
        return static_cast<BYTE>(flags & 0xFF);
    }
    case CIA_CRA:
        return static_cast<BYTE>((r[CIA_CRA] & 0xFE) | ciat_is_running(&ta, c));
    case CIA_CRB:
        return static_cast<BYTE>((r[CIA_CRB] & 0xFE) | ciat_is_running(&tb, c));
    default:
        return 0xFF;
    }
}

// ---- input lines ----

void ciacore_set_flag(cia_context_t *cia) {
    cia_source_event(cia, CIA_IM_FLG, *cia->clk_ptr);
}

void ciacore_set_sdr(cia_context_t *cia, BYTE data) {
    if (cia->c_cia[CIA_CRA] & 0x40) {
        return; // output mode: the shifter drives the line
    }
    // The whole byte arrives at once and replaces what SDR held.
    cia->c_cia[CIA_SDR] = data;
    cia_source_event(cia, CIA_IM_SDR, *cia->clk_ptr);
}

// ---- clock guard ----

void ciacore_clk_overflow_callback(CLOCK sub, void *data) {
    cia_context_t *cia = static_cast<cia_context_t *>(data);
    // A disabled chip keeps its old clocks; ciacore_reset replaces them.
    if (!cia->enabled) {
        return;
    }
    // The CPU clock has already been reduced: catch up to the old clock first.
    const CLOCK old = *cia->clk_ptr + sub;
    cia_update_ta(cia, old);
    cia_update_tb(cia, old);
    // Shifted only after catching up, because until then the timers and their alarm clocks are in
    // the old time base.
    ciat_prevent_clock_overflow(cia->ta, sub);
    ciat_prevent_clock_overflow(cia->tb, sub);
    // Clamped at 0, which stands for no read, instead of wrapping: 500 with sub 1000 becomes 0.
    cia->rdi = cia->rdi > sub ? cia->rdi - sub : 0;
    cia->read_clk = cia->read_clk > sub ? cia->read_clk - sub : 0;
    if (cia->todclk) {
        cia->todclk -= sub;
    }
}
