// The VIA core's port B data register access as inline templates over the glue's pin
// functions, for a glue whose port B is stored and read every few instructions (a drive's
// serial bus port); the core's register code runs the same functions with its slots.
#pragma once

#include "core/chipbus.h"
#include "core/viacore.h"

inline void update_myviairq(via_context_t *via) {
    via->set_int(via, via->int_num, (via->ifr & via->ier & 0x7F) ? via->irq_line : 0);
}

// One side of the handshake, A or B: its control lines' interrupt bits and the second
// line's output. The B side's PCR bits sit four bits above the A side's.
struct via_side_t {
    unsigned int pcr_shift;
    int im_c1;
    int im_c2;
    int via_context_t::*c2_state;
    void (*via_context_t::*set_c2)(int);
};

inline constexpr via_side_t via_side_a = {0, VIA_IM_CA1, VIA_IM_CA2, &via_context_t::ca2_state,
                                          &via_context_t::set_ca2};
inline constexpr via_side_t via_side_b = {4, VIA_IM_CB1, VIA_IM_CB2, &via_context_t::cb2_state,
                                          &via_context_t::set_cb2};

// The side's four PCR bits: bit 0 the C1 edge, bits 1-3 the C2 mode.
inline unsigned int via_side_pcr(const via_context_t *via, const via_side_t &side) {
    return (via->via[VIA_PCR] >> side.pcr_shift) & 0x0F;
}

// C2 is an independent interrupt input: C2 mode bits 3 and 1 = 01.
inline bool via_c2_independent(const via_context_t *via, const via_side_t &side) {
    return (via_side_pcr(via, side) & 0x0A) == 0x02;
}

// C2 in handshake or pulse output mode.
inline bool via_c2_handshake(const via_context_t *via, const via_side_t &side) {
    return (via_side_pcr(via, side) & 0x0C) == 0x08;
}

inline void via_set_c2(via_context_t *via, const via_side_t &side, int state) {
    via->*side.c2_state = state;
    (via->*side.set_c2)(state);
}

// A CPU access to the side's data register clears its C1 interrupt and, unless C2 is an
// independent input, its C2 interrupt; with handshake, a C2 in handshake or pulse
// mode goes low. Compiled per side and handshake, inline: a drive's serial bus port is
// accessed every few of its instructions. The side's PCR bits all 0 (C2 an input, as on
// that port) clear both flags and move no line: tested first.
template <const via_side_t &side, bool handshake> inline void via_port_access(via_context_t *via) {
    if (via_side_pcr(via, side) == 0) {
        via->ifr &= ~(side.im_c1 | side.im_c2);
    } else {
        via->ifr &= ~side.im_c1;
        if (!via_c2_independent(via, side)) {
            via->ifr &= ~side.im_c2;
        }
        if (handshake && via_c2_handshake(via, side)) {
            via_set_c2(via, side, 0);
        }
    }
    if (via->ier & (side.im_c1 | side.im_c2)) {
        update_myviairq(via);
    }
}

// The levels port B drives after a write to its data or direction register (reg), inputs
// floating high, to the glue's store_pins (the store_prb slot's arguments).
template <class F> inline void via_output_pb(via_context_t *via, WORD reg, F store_pins) {
    const BYTE value = static_cast<BYTE>(via->via[VIA_PRB] | ~via->via[VIA_DDRB]);
    store_pins(via, value, via->oldpb, reg);
    via->oldpb = value;
}

// A write of PRB: the handshake, then the register and the levels.
template <class F> inline void via_store_prb(via_context_t *via, BYTE byte, F store_pins) {
    via_port_access<via_side_b, true>(via);
    via->via[VIA_PRB] = byte;
    via_output_pb(via, VIA_PRB, store_pins);
}

// Port B's value with bit 7 as the timer 1 output brings it at clock x (ACR bit 7)
// (viacore.cpp).
BYTE via_pb7_timer_output(via_context_t *via, BYTE value, CLOCK x);

// A read of PRB at read clock x: the pins from the glue's read_pins (the read_prb slot's
// arguments) latched, the outputs where DDRB is 1. It takes no part in the CB2 handshake.
template <class F> inline BYTE via_read_prb(via_context_t *via, CLOCK x, F read_pins) {
    via_port_access<via_side_b, false>(via);
    const BYTE v = read_pins(via);
    via->ilb = v;
    const BYTE value =
        static_cast<BYTE>((v & ~via->via[VIA_DDRB]) | (via->via[VIA_PRB] & via->via[VIA_DDRB]));
    return (via->via[VIA_ACR] & 0x80) ? via_pb7_timer_output(via, value, x) : value;
}

// What viacore_store and viacore_read do for PRB, with the glue's pin functions known to
// the caller so that they run inline.
template <class F> inline void viacore_store_prb(via_context_t *via, BYTE byte, F store_pins) {
    chipbus_rmw_first_write(via, static_cast<WORD>(VIA_PRB), via->last_read, viacore_store);
    via_store_prb(via, byte, store_pins);
}

template <class F> inline BYTE viacore_read_prb(via_context_t *via, F read_pins) {
    const CLOCK rclk = chipbus_read_clock(via);
    const BYTE value = via_read_prb(via, rclk, read_pins);
    via->last_read = value;
    return value;
}
