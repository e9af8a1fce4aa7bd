// VIA 6522 core: timers kept as the clocks at which they read 0xFFFF, the PB7
// output computed when needed, handshake lines, interrupt flags, snapshot.
#include "core/viacore.h"

#include "alarm.h"
#include "clkguard.h"
#include "core/chipbus.h"
#include "core/viacore-port.h"
#include "interrupt.h"
#include "lib.h"
#include "snapshot.h"

// ---- clocks, interrupt line, timers ----

// Timer 1 runs tal, tal - 1, ..., 0, 0xFFFF, tal, ...: a period of tal + 2.
static WORD myviata(const via_context_t *via, CLOCK c) {
    // Up to tau the value is the distance to it, and at c == tau the cast wraps -1 to 0xFFFF. With
    // tau 100, clock 97 gives 2 and clock 99 gives 0.
    if (c <= via->tau) {
        return static_cast<WORD>(via->tau - c - 1);
    }
    // Past tau the reloads follow from the remainder, so tau may lie periods behind. With tal 3
    // and tau 100, clock 101 gives 3, 104 gives 0, and 105 gives 3 - 4, which is 0xFFFF again.
    return static_cast<WORD>(via->tal - ((c - via->tau - 1) % (via->tal + 2)));
}

// Timer 2 counts down without reloading.
static WORD myviatb(const via_context_t *via, CLOCK c) {
    // The cast wraps the distance to 16 bits, so the count goes on correctly when tbu is already
    // behind the clock. At c == tbu - 1 it gives 0xFFFF.
    return static_cast<WORD>(via->tbu - c - 2);
}

static int via_pb7_output(const via_context_t *via) {
    // pb7 is the toggled level, pb7x inverts it on the underflow clock itself, before that
    // underflow has been counted into pb7, and pb7o forces the output high.
    return ((via->pb7 ^ via->pb7x) | via->pb7o) ? 1 : 0;
}

// Count the timer 1 underflows up to clock x into the PB7 state and move tau
// to the first underflow not earlier than x; then take the latch.
static void update_myviatal(via_context_t *via, CLOCK x) {
    // Both marks describe clock x alone, so they are worked out afresh on each call: pb7x for an
    // underflow at x, pb7xx for one at x - 1.
    via->pb7x = 0;
    via->pb7xx = 0;

    if (x > via->tau) {
        const CLOCK period = via->tal + 2;
        // n counts the underflows from tau up to but not including x. With tal 3, tau 100 and x
        // 107 the period is 5 and n is (4 + 7) / 5 = 2, for clocks 100 and 105.
        const CLOCK n = (via->tal + 1 + (x - via->tau)) / period;
        // In one-shot mode the output does not toggle back: the first underflow after a load finds
        // pb7 at 0 and sets pb7o, which then holds the output high until the next load clears it.
        if (!(via->via[VIA_ACR] & 0x40) &&
            (static_cast<long long>(n) - via->pb7sx > 1 || !via->pb7)) {
            via->pb7o = 1;
            via->pb7sx = 0;
        }
        via->pb7 ^= static_cast<int>(n & 1);
        // With the same numbers tau becomes 107 + 4 - 1 = 110. If x is itself an underflow clock,
        // the result is x.
        via->tau = x + via->tal + 1 - ((x - via->tau - 1) % period);
        if (x == via->tau - via->tal - 1) {
            via->pb7xx = 1;
        }
    }
    if (x == via->tau) {
        via->pb7x = 1;
    }
    // The latch is taken last, because the elapsed periods ran with the old tal. With tau now at
    // or after x, the countdown under way is kept and the new latch counts from the next reload.
    via->tal = via->via[VIA_T1LL] | (via->via[VIA_T1LH] << 8);
}

// Handle the timer alarms that are due by the access clock before a register
// shows their effect.
static void via_handle_due_alarms(via_context_t *via) {
    const CLOCK c = *via->clk_ptr;
    // In free-running mode viacore_intt1 moves tai on by one period, so several underflows may be
    // due, hence the loop. It ends because tai either grows past c or becomes 0.
    while (via->tai && via->tai <= c) {
        viacore_intt1(c - via->tai, via);
    }
    // One check is enough here, since viacore_intt2 clears tbi and timer 2 has no reload.
    if (via->tbi && via->tbi <= c) {
        viacore_intt2(c - via->tbi, via);
    }
}

// ---- lifecycle ----

void viacore_setup_context(via_context_t *via) {
    // The alternative names are optional: null makes the snapshot reader skip them. A glue that
    // wants them sets them after this call.
    via->my_module_name_alt1 = nullptr;
    via->my_module_name_alt2 = nullptr;
    // LOG_ERR marks the log as not yet opened; viacore_init opens one only in that case.
    via->log = LOG_ERR;
    via->read_clk = 0;
    via->read_offset = 0;
    via->last_read = 0;
}

void viacore_init(via_context_t *via, alarm_context_t *alarm_context,
                  interrupt_cpu_status_t *int_status, clk_guard_t *clk_guard) {
    if (via->log == LOG_ERR) {
        via->log = log_open(via->my_module_name);
    }

    // myname and my_module_name must be set by now, as the alarm names, the interrupt source and
    // the log are named from them.
    char *name = lib_msprintf("%sT1", via->myname);
    via->t1_alarm = alarm_new(alarm_context, name, viacore_intt1, via);
    lib_free(name);
    name = lib_msprintf("%sT2", via->myname);
    via->t2_alarm = alarm_new(alarm_context, name, viacore_intt2, via);
    lib_free(name);

    // Without an int_status the int_num already in the context stays in use.
    if (int_status) {
        via->int_num = interrupt_cpu_status_int_new(int_status, via->myname);
    }
    if (clk_guard) {
        clk_guard_add_callback(clk_guard, viacore_clk_overflow_callback, via);
    }
}

void viacore_reset(via_context_t *via) {
    // The alarms are unset below, so viacore_init must have created them before the first reset.
    const CLOCK c = *via->clk_ptr;

    for (int i = 0; i < 4; i++) {
        via->via[i] = 0;
    }
    // Registers 4 to 9 are the timer counters and latches; 0xFF in them agrees with tal and tbl at
    // 0xFFFF below.
    for (int i = 4; i < 10; i++) {
        via->via[i] = 0xFF;
    }
    for (int i = 11; i < 16; i++) {
        via->via[i] = 0; // the shift register keeps its value
    }

    via->tal = 0xFFFF;
    via->tbl = 0xFFFF;
    // Timer 1 reads 0xFFFF at the reset clock and counts on from there, but with tai at 0 its
    // underflow raises no flag until a write of T1CH sets the alarm.
    via->tau = c;
    via->tbu = c;
    via->read_clk = 0;
    via->ier = 0;
    via->ifr = 0;
    via->pb7 = via->pb7x = via->pb7o = via->pb7xx = via->pb7sx = 0;
    via->tai = 0;
    via->tbi = 0;
    alarm_unset(via->t1_alarm);
    alarm_unset(via->t2_alarm);
    update_myviairq(via);

    // With both direction registers 0 the ports float high, so 0xFF is the level that the next
    // port write passes to the glue as the old one.
    via->oldpa = 0xFF;
    via->oldpb = 0xFF;
    via->ca2_state = 1;
    via->cb2_state = 1;
    via->set_ca2(1);
    via->set_cb2(1);

    if (via->reset) {
        via->reset(via);
    }
    via->enabled = 1;
}

void viacore_disable(via_context_t *via) {
    alarm_unset(via->t1_alarm);
    alarm_unset(via->t2_alarm);
    // With enabled at 0 the clock guard's callback leaves this context alone until the next reset.
    via->enabled = 0;
}

void viacore_shutdown(via_context_t *via) {
    if (via->log >= 0) {
        log_close(via->log);
    }
    // prv goes through lib_free, so the glue must have allocated it to match. The context itself
    // is released last, and the caller's pointer is dead after this.
    lib_free(via->prv);
    lib_free(via->myname);
    lib_free(via->my_module_name);
    lib_free(via->my_module_name_alt1);
    lib_free(via->my_module_name_alt2);
    lib_free(via);
}

// ---- registers ----

// The levels port A drives after a write to its data or direction register (reg):
// inputs float high. Port B's: via_output_pb.
static void via_output_pa(via_context_t *via, WORD reg) {
    // Input bits become 1: PRA 0x05 with DDRA 0x0F gives 0x05 | 0xF0 = 0xF5.
    const BYTE value = static_cast<BYTE>(via->via[VIA_PRA] | ~via->via[VIA_DDRA]);
    // The glue gets the new and the previous levels, so oldpa may only be replaced after the call.
    via->store_pra(via, value, via->oldpa, reg);
    via->oldpa = value;
}

// reg tells the glue which register was written: 1 takes part in the handshake, 15 not.
static void via_store_pra(via_context_t *via, BYTE byte, WORD reg) {
    // Both addresses stand for one register, so the two cells are kept equal; via_output_pa and
    // the snapshot use VIA_PRA.
    via->via[VIA_PRA_NHS] = byte;
    via->via[VIA_PRA] = byte;
    via_output_pa(via, reg);
}

static void via_store_acr(via_context_t *via, BYTE byte, CLOCK w) {
    const BYTE a = via->via[VIA_ACR];

    // The time up to w has to be counted under the old ACR, since update_myviatal chooses between
    // one-shot and free-running by bit 6. The new value is therefore stored near the end.
    update_myviatal(via, w);

    // Switching the PB7 output on starts it high: pb7 is chosen so that pb7 ^ pb7x is 1, also when
    // the write falls on an underflow clock.
    if (((a ^ byte) & 0x80) && (byte & 0x80)) {
        via->pb7 = 1 ^ via->pb7x;
    }
    if ((a ^ byte) & 0x40) {
        via->pb7 ^= via->pb7sx;
        // A change to free-running at the underflow clock or one clock after it is a special case,
        // which depends on whether the latch is 0.
        if ((byte & 0x40) && (via->pb7x || via->pb7xx)) {
            if (via->tal) {
                via->pb7o = 1;
            } else {
                via->pb7o = 0;
                if ((a & 0x80) && via->pb7x && !via->pb7xx) {
                    via->pb7 ^= 1;
                }
            }
        }
    }
    // Whether this write fell on an underflow clock is kept for the next mode change and for the
    // one-shot test in update_myviatal.
    via->pb7sx = via->pb7x;
    via->via[VIA_ACR] = byte;
    via->store_acr(via, byte);
}

void viacore_store(via_context_t *via, WORD addr, BYTE byte) {
    // Only the low four address bits select a register, so the sixteen registers repeat through
    // the address range.
    addr &= 0x0F;

    chipbus_rmw_first_write(via, addr, via->last_read, viacore_store);

    // A store is dated one cycle before the current clock; the offsets in the timer loads below
    // count from w.
    const CLOCK w = *via->clk_ptr - 1;
    BYTE *r = via->via;

    switch (addr) {
    case VIA_PRB:
        via_store_prb(via, byte, via->store_prb);
        break;
    case VIA_PRA:
        // The access at VIA_PRA clears the port's interrupt flags and may pull CA2 low.
        // VIA_PRA_NHS below leaves this step out.
        via_port_access<via_side_a, true>(via);
        via_store_pra(via, byte, VIA_PRA);
        break;
    case VIA_PRA_NHS:
        via_store_pra(via, byte, VIA_PRA_NHS);
        break;
    case VIA_DDRB:
        // A new direction changes the driven levels even though PRB stays the same, so the glue is
        // told here too.
        r[VIA_DDRB] = byte;
        via_output_pb(via, VIA_DDRB, via->store_prb);
        break;
    case VIA_DDRA:
        r[VIA_DDRA] = byte;
        via_output_pa(via, VIA_DDRA);
        break;
    case VIA_T1CL:
    case VIA_T1LL:
        // Both addresses write the low latch. The running count is not disturbed; the new value is
        // used from the next reload.
        r[VIA_T1LL] = byte;
        update_myviatal(via, w);
        break;
    case VIA_T1LH:
        r[VIA_T1LH] = byte;
        update_myviatal(via, w);
        // Writing the high latch clears the timer 1 flag without restarting the counter.
        via->ifr &= ~VIA_IM_T1;
        update_myviairq(via);
        break;
    case VIA_T1CH:
        // The latch goes into the counter: 0xFFFF again after tal + 1 more cycles.
        r[VIA_T1LH] = byte;
        // This call brings the new high byte into tal, which the next line needs.
        update_myviatal(via, w);
        // With latch 3 and the clock at 100, w is 99 and tau 104: the counter reads 3 at clock 100
        // and 0xFFFF at 104, where the alarm is set.
        via->tau = w + via->tal + 2;
        via->tai = via->tau;
        alarm_set(via->t1_alarm, via->tai);
        // A load drives the timer output low. It goes high at the underflow, through pb7x on that
        // clock and through pb7o or the toggled pb7 afterwards.
        via->pb7 = 0;
        via->pb7o = 0;
        via->ifr &= ~VIA_IM_T1;
        update_myviairq(via);
        break;
    case VIA_T2CL:
        // This sets the low latch only; the counter takes it when T2CH is written.
        r[VIA_T2CL] = byte;
        via->tbl = r[VIA_T2CL] | (r[VIA_T2CH] << 8);
        via->store_t2l(via, byte);
        break;
    case VIA_T2CH:
        r[VIA_T2CH] = byte;
        via->tbl = r[VIA_T2CL] | (r[VIA_T2CH] << 8);
        // With tbl 3 and the clock at 100, w is 99, tbu 105 and tbi 104: the counter reads 3 at
        // clock 100 and 0xFFFF at the alarm clock.
        via->tbu = w + via->tbl + 3;
        via->tbi = w + via->tbl + 2;
        alarm_set(via->t2_alarm, via->tbi);
        via->ifr &= ~VIA_IM_T2;
        update_myviairq(via);
        break;
    case VIA_SR:
        r[VIA_SR] = byte;
        via->store_sr(via, byte);
        break;
    case VIA_ACR:
        via_store_acr(via, byte, w);
        break;
    case VIA_PCR:
        // Manual output modes 110 hold the line low; everything else leaves it high.
        via->ca2_state = ((byte & 0x0E) == 0x0C) ? 0 : 1;
        via->set_ca2(via->ca2_state);
        via->cb2_state = ((byte & 0xE0) == 0xC0) ? 0 : 1;
        via->set_cb2(via->cb2_state);
        // The glue is called while the register array still holds the old PCR; for ACR it is
        // called after the change.
        via->store_pcr(via, byte, VIA_PCR);
        r[VIA_PCR] = byte;
        break;
    case VIA_IFR:
        // Writing a 1 clears that flag, and bits written as 0 keep theirs.
        via->ifr &= ~byte;
        update_myviairq(via);
        break;
    case VIA_IER:
        // Bit 7 tells whether the 1 bits are set or cleared: 0xC0 enables the timer 1 interrupt,
        // 0x40 disables it. Bits written as 0 stay as they are.
        if (byte & 0x80) {
            via->ier |= byte & 0x7F;
        } else {
            via->ier &= ~byte;
        }
        update_myviairq(via);
        break;
    default:
        break;
    }
}

BYTE via_pb7_timer_output(via_context_t *via, BYTE value, CLOCK x) {
    // The underflows up to x are counted first, so that the level belongs to that clock. Bit 7 is
    // then replaced whatever DDRB holds.
    update_myviatal(via, x);
    return static_cast<BYTE>((value & 0x7F) | (via_pb7_output(via) ? 0x80 : 0));
}

BYTE viacore_read(via_context_t *via, WORD addr) {
    addr &= 0x0F;

    const CLOCK rclk = chipbus_read_clock(via);
    const CLOCK c = *via->clk_ptr;
    BYTE value;

    // An alarm that is due but not yet run would be missing from IFR, or would set its flag again
    // just after a T1CL or T2CL read had cleared it. Port and direction registers show no timer
    // flag and skip this.
    if (addr >= VIA_T1CL && addr <= VIA_IER) {
        via_handle_due_alarms(via);
    }

    switch (addr) {
    case VIA_PRB:
        value = via_read_prb(via, rclk, via->read_prb);
        break;
    case VIA_PRA:
        via_port_access<via_side_a, true>(via);
        // Port A returns what the glue reads from the pins, with no mixing in of the output
        // register as port B does.
        value = via->read_pra(via, addr);
        via->ila = value;
        break;
    case VIA_PRA_NHS:
        value = via->read_pra(via, addr);
        via->ila = value;
        break;
    case VIA_T1CL:
        // Reading the low byte acknowledges the timer 1 interrupt; reading the high byte does not.
        via->ifr &= ~VIA_IM_T1;
        update_myviairq(via);
        value = static_cast<BYTE>(myviata(via, c) & 0xFF);
        break;
    case VIA_T1CH:
        value = static_cast<BYTE>(myviata(via, c) >> 8);
        break;
    case VIA_T2CL:
        via->ifr &= ~VIA_IM_T2;
        update_myviairq(via);
        value = static_cast<BYTE>(myviatb(via, c) & 0xFF);
        break;
    case VIA_T2CH:
        value = static_cast<BYTE>(myviatb(via, c) >> 8);
        break;
    case VIA_IFR:
        // Bit 7 is not kept in ifr but worked out: it is set while a flag is both raised and
        // enabled.
        value = static_cast<BYTE>(via->ifr | ((via->ifr & via->ier) ? 0x80 : 0));
        break;
    case VIA_IER:
        value = static_cast<BYTE>(via->ier | 0x80);
        break;
    default:
        value = via->via[addr];
        break;
    }

    // viacore_store hands this value to chipbus_rmw_first_write.
    via->last_read = value;
    return value;
}

// What a read at the current clock would return, without its effects: no flag is
// cleared, no latch or handshake line moves, the read clock and the timers' alarms stay
// as they are. A timer whose alarm is due by now shows its flag as the alarm would set it.
BYTE viacore_peek(via_context_t *via, WORD addr) {
    addr &= 0x0F;
    const CLOCK c = *via->clk_ptr;

    switch (addr) {
    case VIA_PRB: {
        const BYTE v = via->peek_prb ? via->peek_prb(via) : via->read_prb(via);
        BYTE value =
            static_cast<BYTE>((v & ~via->via[VIA_DDRB]) | (via->via[VIA_PRB] & via->via[VIA_DDRB]));
        if (via->via[VIA_ACR] & 0x80) {
            // PB7 from a copy brought up to the clock.
            via_context_t t1 = *via;
            // update_myviatal changes fields of the context it is given, such as tau, tal and pb7,
            // so the real one must not be passed.
            update_myviatal(&t1, c);
            value = static_cast<BYTE>((value & 0x7F) | (via_pb7_output(&t1) ? 0x80 : 0));
        }
        return value;
    }
    case VIA_PRA:
    case VIA_PRA_NHS:
        // Without a peek function the read uses the address that takes no part in the handshake.
        return via->peek_pra ? via->peek_pra(via) : via->read_pra(via, VIA_PRA_NHS);
    case VIA_T1CL:
        return static_cast<BYTE>(myviata(via, c) & 0xFF);
    case VIA_T1CH:
        return static_cast<BYTE>(myviata(via, c) >> 8);
    case VIA_T2CL:
        return static_cast<BYTE>(myviatb(via, c) & 0xFF);
    case VIA_T2CH:
        return static_cast<BYTE>(myviatb(via, c) >> 8);
    case VIA_IFR: {
        // The due timers are added to a local copy; the alarms themselves still run later and
        // raise the real flags.
        int ifr = via->ifr;
        if (via->tai && via->tai <= c) {
            ifr |= VIA_IM_T1;
        }
        if (via->tbi && via->tbi <= c) {
            ifr |= VIA_IM_T2;
        }
        return static_cast<BYTE>(ifr | ((ifr & via->ier) ? 0x80 : 0));
    }
    case VIA_IER:
        return static_cast<BYTE>(via->ier | 0x80);
    default:
        return via->via[addr];
    }
}

// ---- handshake lines ----

// An edge on C1: only the active edge the PCR selects counts.
static void via_signal_c1(via_context_t *via, const via_side_t &side, int edge) {
    const unsigned int pcr = via_side_pcr(via, side);
    // Bit 0 of the side's PCR bits selects the edge: 1 for rising, 0 for falling. The other edge
    // changes nothing.
    if (((pcr & 0x01) ? 1 : 0) != (edge ? 1 : 0)) {
        return;
    }
    // Handshake output: the active C1 edge ends the handshake.
    if ((pcr & 0x0E) == 0x08 && !(via->*side.c2_state)) {
        via_set_c2(via, side, 1);
    }
    // The flag is raised even when the interrupt is disabled; IER decides only about the line.
    via->ifr |= side.im_c1;
    update_myviairq(via);
}

// An edge on C2, when it is an input.
static void via_signal_c2(via_context_t *via, const via_side_t &side, int edge) {
    const unsigned int pcr = via_side_pcr(via, side);
    if (pcr & 0x08) {
        return; // C2 is an output
    }
    // Bit 2 selects the edge, 1 for rising. Bit 1, the independent mode, plays no part here but in
    // via_port_access, where it keeps the flag from being cleared.
    if (((pcr & 0x04) ? 1 : 0) == (edge ? 1 : 0)) {
        via->ifr |= side.im_c2;
    }
    update_myviairq(via);
}

void viacore_signal(via_context_t *via, int line, int edge) {
    switch (line) {
    case VIA_SIG_CA1:
        via_signal_c1(via, via_side_a, edge);
        break;
    case VIA_SIG_CA2:
        via_signal_c2(via, via_side_a, edge);
        break;
    case VIA_SIG_CB1:
        via_signal_c1(via, via_side_b, edge);
        break;
    case VIA_SIG_CB2:
        via_signal_c2(via, via_side_b, edge);
        break;
    default:
        break;
    }
}

// ---- alarms and clock guard ----

void viacore_intt1(CLOCK offset, void *data) {
    (void)offset;
    via_context_t *via = static_cast<via_context_t *>(data);

    if (via->via[VIA_ACR] & 0x40) {
        // The next alarm is reckoned from the due clock, not from the current one, so running late
        // adds no drift: with tal 3, an alarm at 100 is followed by one at 105.
        via->tai += via->tal + 2;
        alarm_set(via->t1_alarm, via->tai);
    } else {
        // In one-shot mode the counter goes on, but no further interrupt comes until T1CH is
        // written again.
        alarm_unset(via->t1_alarm);
        via->tai = 0;
    }
    via->ifr |= VIA_IM_T1;
    update_myviairq(via);
}

void viacore_intt2(CLOCK offset, void *data) {
    (void)offset;
    via_context_t *via = static_cast<via_context_t *>(data);

    alarm_unset(via->t2_alarm);
    // Timer 2 interrupts once per load; a write of T2CH sets the alarm again.
    via->tbi = 0;
    via->ifr |= VIA_IM_T2;
    update_myviairq(via);
}

void viacore_clk_overflow_callback(CLOCK sub, void *data) {
    via_context_t *via = static_cast<via_context_t *>(data);
    if (!via->enabled) {
        return;
    }
    // The clock has already been reduced when this runs, so c + sub is the clock before the
    // change.
    const CLOCK c = *via->clk_ptr;
    // Move tau up to the old clock first, so that it lies ahead and keeps its
    // exact distance; a stale tau would change the counter's phase.
    update_myviatal(via, c + sub);
    via->tau -= sub;
    // Timer 2 shows only 16 bits, so the distance is kept modulo 0x10000 and tbu is placed at or
    // ahead of the clock. A tbu 10 behind becomes 65526 ahead, and both read 0xFFF4.
    via->tbu = c + ((via->tbu - (c + sub)) & 0xFFFF);
    // 0 means that no alarm is set, and must stay 0.
    if (via->tai) {
        via->tai -= sub;
    }
    if (via->tbi) {
        via->tbi -= sub;
    }
    // A read clock older than the amount taken off is held at 0 instead of wrapping.
    via->read_clk = via->read_clk > sub ? via->read_clk - sub : 0;
}

// ---- snapshot ----

int viacore_snapshot_write_module(via_context_t *via, snapshot_t *s) {
    // Due alarms run first, so that the saved flags and the alarm bits agree with the saved
    // counters.
    via_handle_due_alarms(via);

    snapshot_module_t *m =
        snapshot_module_create(s, via->my_module_name, VIA_DUMP_VER_MAJOR, VIA_DUMP_VER_MINOR);
    if (m == nullptr) {
        return -1;
    }

    const CLOCK c = *via->clk_ptr;
    update_myviatal(via, c);
    const BYTE *r = via->via;

    // The order fixes the offsets d[0] to d[21] used by the reader. Counters are saved as values,
    // not as clocks, so a snapshot can be loaded at another clock. The first failing write ends
    // the chain.
    if (snapshot_module_write_byte(m, r[VIA_PRA]) < 0 ||
        snapshot_module_write_byte(m, r[VIA_DDRA]) < 0 ||
        snapshot_module_write_byte(m, r[VIA_PRB]) < 0 ||
        snapshot_module_write_byte(m, r[VIA_DDRB]) < 0 ||
        snapshot_module_write_word(m, static_cast<WORD>(via->tal)) < 0 ||
        snapshot_module_write_word(m, myviata(via, c)) < 0 ||
        snapshot_module_write_byte(m, r[VIA_T2CL]) < 0 ||
        snapshot_module_write_word(m, myviatb(via, c)) < 0 ||
        snapshot_module_write_byte(
            m, static_cast<BYTE>((via->tai ? 0x80 : 0) | (via->tbi ? 0x40 : 0))) < 0 ||
        snapshot_module_write_byte(m, r[VIA_SR]) < 0 ||
        snapshot_module_write_byte(m, r[VIA_ACR]) < 0 ||
        snapshot_module_write_byte(m, r[VIA_PCR]) < 0 ||
        snapshot_module_write_byte(m, static_cast<BYTE>(via->ifr)) < 0 ||
        snapshot_module_write_byte(m, static_cast<BYTE>(via->ier)) < 0 ||
        snapshot_module_write_byte(m, via_pb7_output(via) ? 0x80 : 0) < 0 ||
        snapshot_module_write_byte(m, 0) < 0 ||
        snapshot_module_write_byte(
            m, static_cast<BYTE>((via->ca2_state ? 0x80 : 0) | (via->cb2_state ? 0x40 : 0))) < 0 ||
        snapshot_module_write_byte(m, via->ila) < 0 ||
        snapshot_module_write_byte(m, via->ilb) < 0) {
        snapshot_module_close(m);
        return -1;
    }

    return snapshot_module_close(m);
}

int viacore_snapshot_read_module(via_context_t *via, snapshot_t *s) {
    BYTE vmajor = 0;
    BYTE vminor = 0;
    const CLOCK c = *via->clk_ptr;

    snapshot_module_t *m = snapshot_module_open(s, via->my_module_name, &vmajor, &vminor);
    // The alternative names are tried in turn, so a module saved under one of them is found as
    // well.
    if (m == nullptr && via->my_module_name_alt1) {
        m = snapshot_module_open(s, via->my_module_name_alt1, &vmajor, &vminor);
    }
    if (m == nullptr && via->my_module_name_alt2) {
        m = snapshot_module_open(s, via->my_module_name_alt2, &vmajor, &vminor);
    }
    if (m == nullptr) {
        return -1;
    }
    if (vmajor != VIA_DUMP_VER_MAJOR) {
        log_error(via->log, "Snapshot module version (%d.%d) newer than %d.%d.", vmajor, vminor,
                  VIA_DUMP_VER_MAJOR, VIA_DUMP_VER_MINOR);
        snapshot_module_close(m);
        return -1;
    }

    // The module is read whole before anything changes, so a cut one leaves the chip as it was.
    BYTE d[22];
    if (snapshot_module_read_byte_array(m, d, sizeof d) < 0) {
        log_error(via->log, "Snapshot module %s is cut short.", via->my_module_name);
        snapshot_module_close(m);
        return -1;
    }
    // Words are stored low byte first.
    const auto word_at = [&d](int i) { return static_cast<WORD>(d[i] | (d[i + 1] << 8)); };

    alarm_unset(via->t1_alarm);
    alarm_unset(via->t2_alarm);
    via->tai = 0;
    via->tbi = 0;

    BYTE *r = via->via;
    r[VIA_PRA] = d[0];
    r[VIA_DDRA] = d[1];
    r[VIA_PRB] = d[2];
    r[VIA_DDRB] = d[3];
    r[VIA_PRA_NHS] = r[VIA_PRA];
    via->oldpa = static_cast<BYTE>(r[VIA_PRA] | ~r[VIA_DDRA]);
    // The glue gets the driven levels, inputs high, through the undump function instead of the
    // store function used for a CPU write.
    via->undump_pra(via, via->oldpa);
    via->oldpb = static_cast<BYTE>(r[VIA_PRB] | ~r[VIA_DDRB]);
    via->undump_prb(via, via->oldpb);

    const WORD latch = word_at(4);
    via->tal = latch;
    r[VIA_T1LL] = static_cast<BYTE>(latch & 0xFF);
    r[VIA_T1LH] = static_cast<BYTE>(latch >> 8);
    // This is myviata solved for tau: a saved value of 3 puts the underflow at c + 4.
    via->tau = c + word_at(6) + 1;
    via->tai = via->tau;
    r[VIA_T2CL] = d[8];
    const WORD t2 = word_at(9);
    // Likewise for myviatb: a saved 3 gives tbu c + 5 and the alarm at c + 4.
    via->tbu = c + t2 + 2;
    via->tbi = c + t2 + 1;

    // The saved bits tell which alarms were pending. For the others the clock just computed is
    // dropped again, so that no due check finds it.
    if (d[11] & 0x80) {
        alarm_set(via->t1_alarm, via->tai);
    } else {
        via->tai = 0;
    }
    if (d[11] & 0x40) {
        alarm_set(via->t2_alarm, via->tbi);
    } else {
        via->tbi = 0;
    }

    r[VIA_SR] = d[12];
    r[VIA_ACR] = d[13];
    r[VIA_PCR] = d[14];
    via->ifr = d[15];
    via->ier = d[16];
    // The line is restored through restore_int, not set_int, from the flags that are both raised
    // and enabled.
    via->restore_int(via, via->int_num, via->ifr & via->ier & 0x7F);

    // The saved byte is the finished output level, so it goes into pb7 with pb7o and pb7x at 0,
    // and via_pb7_output returns it unchanged.
    via->pb7 = d[17] ? 1 : 0;
    via->pb7o = 0;
    via->pb7x = 0;
    // d[18] is reserved.
    via->ca2_state = (d[19] & 0x80) ? 1 : 0;
    via->cb2_state = (d[19] & 0x40) ? 1 : 0;

    via->undump_pcr(via, r[VIA_PCR]);
    via->store_sr(via, r[VIA_SR]);
    via->undump_acr(via, r[VIA_ACR]);

    via->ila = d[20];
    via->ilb = d[21];

    return snapshot_module_close(m) < 0 ? -1 : 0;
}
