// What the CIA, VIA, RIOT and TPI cores share on their CPU's bus: the clock a
// register read happens at, and the extra write of a read-modify-write instruction.
#pragma once

#include "types.h"

// Set while the monitor reads with side effects: each of its reads is a read at the
// current clock, however many it makes there.
inline bool chipbus_monitor_reading = false;

// The clock of a read at the chip's clock c (*chip->clk_ptr, passed by a caller that
// holds it). Several reads within one clock value (a CPU that has not yet advanced its
// clock between them) act as reads in successive cycles.
template <class C> inline CLOCK chipbus_read_clock_at(C *chip, CLOCK c) {
    if (c > chip->read_clk) {
        chip->read_clk = c;
        chip->read_offset = 0;
        return c;
    }
    if (chipbus_monitor_reading) {
        return c;
    }
    chip->read_offset++;
    return chip->read_clk + static_cast<CLOCK>(chip->read_offset);
}

template <class C> inline CLOCK chipbus_read_clock(C *chip) {
    return chipbus_read_clock_at(chip, *chip->clk_ptr);
}

// A read-modify-write instruction writes the unchanged value one cycle before the
// new one: when the CPU flags such a write, store the value last read first.
template <class C>
inline void chipbus_rmw_first_write(C *chip, WORD addr, BYTE last_read,
                                    void (*store)(C *, WORD, BYTE)) {
    if (chip->rmw_flag && *chip->rmw_flag) {
        *chip->rmw_flag = 0;
        (*chip->clk_ptr)--;
        store(chip, addr, last_read);
        (*chip->clk_ptr)++;
    }
}
