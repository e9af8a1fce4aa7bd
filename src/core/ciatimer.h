// One 16-bit interval timer of the CIA 6526. It is not stepped per cycle: a
// pipelined state word, advanced by a precomputed table, is brought forward
// lazily to the clock of the next register access or alarm.
#pragma once

#include <string>

#include "alarm.h"
#include "snapshot.h"
#include "types.h"

typedef uint16_t ciat_tstate_t;

// State bits. Bit 13 lies in the table's index range but is never set.
constexpr ciat_tstate_t CIAT_START = 0x0001;       // the timer runs (CR bit 0)
constexpr ciat_tstate_t CIAT_COUNT_ARMED = 0x0002; // START and PHI2 one cycle ago
constexpr ciat_tstate_t CIAT_STEP = 0x0004;        // one count pulse from outside
constexpr ciat_tstate_t CIAT_ONE_SHOT = 0x0008;    // CR bit 3
constexpr ciat_tstate_t CIAT_FORCE_LOAD = 0x0010;  // CR bit 4 strobe
constexpr ciat_tstate_t CIAT_PHI2 = 0x0020;        // counts the system clock (CR bit 5 clear)
constexpr ciat_tstate_t CIAT_DECREMENT = 0x0040;   // the counter decrements out of this cycle
constexpr ciat_tstate_t CIAT_LOAD_ARMED = 0x0080;  // first stage of the load pipeline
constexpr ciat_tstate_t CIAT_ONE_SHOT_D1 = 0x0100; // ONE_SHOT one cycle ago
constexpr ciat_tstate_t CIAT_LOAD = 0x0200;        // the counter is loaded in this cycle
constexpr ciat_tstate_t CIAT_UNDERFLOW = 0x0400;   // the timer underflowed in this cycle
constexpr ciat_tstate_t CIAT_DECREMENTED = 0x0800; // DECREMENT one cycle ago
constexpr ciat_tstate_t CIAT_ONE_SHOT_D2 = 0x1000; // ONE_SHOT two cycles ago

// Every bit a state word can carry; a larger value never occurs.
constexpr ciat_tstate_t CIAT_STATE_MASK = 0x1FFF;
constexpr unsigned int CIAT_TABLEMASK = 0x3FFF;

// The clock of "no underflow pending".
constexpr CLOCK CIAT_NO_ALARM = CLOCK_MAX;

typedef struct ciat_s {
    std::string name;
    ciat_tstate_t state; // valid at clk
    WORD latch;
    WORD cnt; // valid at clk
    CLOCK alarmclk;
    CLOCK clk;
    alarm_t *alarm;
} ciat_t;

extern ciat_tstate_t ciat_table[CIAT_TABLEMASK + 1];

// out of line (ciatimer.cpp)
void ciat_init_table(void);
void ciat_init(ciat_t *state, const char *name, CLOCK cclk, alarm_t *alarm);
void ciat_reset(ciat_t *state, CLOCK cclk);
void ciat_prevent_clock_overflow(ciat_t *state, CLOCK sub);
int ciat_save_snapshot(ciat_t *state, CLOCK cclk, snapshot_module_t *m, int ver);
int ciat_load_snapshot(ciat_t *state, CLOCK cclk, WORD cnt, WORD latch, BYTE cr,
                       snapshot_module_t *m, int ver);

// ---- inline operations used by the CIA core on its hot paths ----

// The one-shot delay has settled: D1 and D2 both follow ONE_SHOT.
inline bool ciat_oneshot_settled(ciat_tstate_t s) {
    const ciat_tstate_t d = s & (CIAT_ONE_SHOT_D1 | CIAT_ONE_SHOT_D2);
    return (s & CIAT_ONE_SHOT) ? d == (CIAT_ONE_SHOT_D1 | CIAT_ONE_SHOT_D2) : d == 0;
}

// Decrements every cycle and stays so. A zero counter is left to the ordinary
// step, whose next cycle is already the underflow.
inline bool ciat_is_steady(ciat_tstate_t s, WORD cnt) {
    return (s & 0x0AF3) == 0x0863 && ciat_oneshot_settled(s) && cnt != 0;
}

// Will never underflow again without outside help.
inline bool ciat_is_quiet(ciat_tstate_t s) {
    if (s & (CIAT_COUNT_ARMED | CIAT_DECREMENT | CIAT_DECREMENTED)) {
        return false;
    }
    if ((s & CIAT_START) && (s & (CIAT_STEP | CIAT_PHI2))) {
        return false;
    }
    return ciat_oneshot_settled(s);
}

// Quiet, and no load pending either: nothing changes any more.
inline bool ciat_is_idle(ciat_tstate_t s) {
    return ciat_is_quiet(s) && !(s & (CIAT_FORCE_LOAD | CIAT_LOAD_ARMED | CIAT_LOAD));
}

// Steps 4 and 5 of a cycle: the load and the one-shot stop.
inline void ciat_finish_step(ciat_tstate_t &s, WORD &cnt, WORD latch) {
    if (s & CIAT_LOAD) {
        cnt = latch;
        s &= ~CIAT_DECREMENT;
    }
    if ((s & CIAT_UNDERFLOW) && (s & (CIAT_ONE_SHOT_D1 | CIAT_ONE_SHOT_D2))) {
        s &= ~(CIAT_START | CIAT_COUNT_ARMED);
    }
}

// One cycle, clk to clk + 1; returns 1 when the timer underflows at the new clock.
inline int ciat_step(ciat_tstate_t &s, WORD &cnt, CLOCK &clk, WORD latch) {
    int underflow = 0;
    if (cnt != 0 && (s & CIAT_DECREMENT)) {
        cnt--;
    }
    s = ciat_table[s & CIAT_TABLEMASK];
    clk++;
    if (cnt == 0 && (s & CIAT_DECREMENT)) {
        s |= CIAT_LOAD | CIAT_UNDERFLOW;
        underflow = 1;
    }
    ciat_finish_step(s, cnt, latch);
    return underflow;
}

// Advance to cclk; returns the number of underflows after the old clk up to
// and including cclk.
inline int ciat_update(ciat_t *t, CLOCK cclk) {
    ciat_tstate_t s = t->state;
    WORD cnt = t->cnt;
    CLOCK clk = t->clk;
    const WORD latch = t->latch;
    CLOCK n = 0; // a latch-0 timer left alone for long counts past any int

    while (clk < cclk) {
        if (ciat_is_steady(s, cnt)) {
            const CLOCK left = cclk - clk;
            if (left < cnt) {
                cnt = static_cast<WORD>(cnt - left);
                clk = cclk;
                s = ciat_table[s];
                break;
            }
            // Up to the cycle before the underflow, then the underflow itself.
            clk += cnt - 1u;
            cnt = 1;
            s = ciat_table[s];
            n += static_cast<CLOCK>(ciat_step(s, cnt, clk, latch));
            if (!(s & (CIAT_ONE_SHOT | CIAT_ONE_SHOT_D1))) {
                // Continuous: the state repeats at every underflow, so whole
                // periods are skipped; the last one is stepped normally so that
                // the state lands as exactly as by single steps.
                const CLOCK period = static_cast<CLOCK>(latch) + 1u;
                const CLOCK k = (cclk - clk) / period;
                if (k > 1) {
                    clk += (k - 1) * period;
                    n += k - 1;
                }
            }
        } else if (s == 0x0E23 && cnt == 1 && latch == 1) {
            // Latch 1 alternates: an underflow every second cycle, same state.
            const CLOCK left = cclk - clk;
            if (left >= 2) {
                const CLOCK pairs = left / 2;
                clk += pairs * 2;
                n += pairs;
            } else {
                n += static_cast<CLOCK>(ciat_step(s, cnt, clk, latch));
            }
        } else if ((s == 0x0623 || s == 0x0E23) && cnt == 0 && latch == 0) {
            // Latch 0: an underflow every cycle; after one step the state is 0x0623.
            const CLOCK left = cclk - clk;
            clk = cclk;
            n += left;
            s = 0x0623;
        } else if (ciat_is_idle(s)) {
            // Only a stale STEP bit would still drop.
            clk = cclk;
            s = ciat_table[s];
        } else {
            n += static_cast<CLOCK>(ciat_step(s, cnt, clk, latch));
        }
    }

    t->state = s;
    t->cnt = cnt;
    t->clk = clk;
    // Callers use whether and how often modulo 2: a huge count keeps its parity.
    if (n > 0x7FFFFFFFu) {
        n = 0x7FFFFFFEu | (n & 1);
    }
    return static_cast<int>(n);
}

// Find the next underflow from the current state and set or unset the alarm.
inline void ciat_set_alarm(ciat_t *t, CLOCK cclk) {
    (void)cclk;
    ciat_tstate_t s = t->state;
    WORD cnt = t->cnt;
    CLOCK clk = t->clk;
    CLOCK found = CIAT_NO_ALARM;

    for (;;) {
        if (ciat_is_steady(s, cnt)) {
            found = clk + cnt;
            break;
        }
        if (ciat_is_quiet(s)) {
            break;
        }
        // Stepped on copies: the timer itself stays where it is.
        if (ciat_step(s, cnt, clk, t->latch)) {
            found = clk;
            break;
        }
    }

    t->alarmclk = found;
    if (found == CIAT_NO_ALARM) {
        alarm_unset(t->alarm);
    } else {
        alarm_set(t->alarm, found);
    }
}

inline void ciat_set_ctrl(ciat_t *t, CLOCK cclk, BYTE byte) {
    constexpr ciat_tstate_t ctrl_bits = CIAT_START | CIAT_ONE_SHOT | CIAT_FORCE_LOAD | CIAT_PHI2;
    t->state = static_cast<ciat_tstate_t>((t->state & ~ctrl_bits) | ((byte & 0x39) ^ 0x20));
    ciat_set_alarm(t, cclk);
}

inline void ciat_set_latchlo(ciat_t *t, CLOCK cclk, BYTE byte) {
    t->latch = static_cast<WORD>((t->latch & 0xFF00) | byte);
    if (t->state & CIAT_LOAD) {
        t->cnt = static_cast<WORD>((t->cnt & 0xFF00) | byte);
    }
    ciat_set_alarm(t, cclk);
}

inline void ciat_set_latchhi(ciat_t *t, CLOCK cclk, BYTE byte) {
    t->latch = static_cast<WORD>((t->latch & 0x00FF) | (byte << 8));
    // A stopped timer, or one in its load cycle, takes the whole latch at once.
    if ((t->state & CIAT_LOAD) || !(t->state & CIAT_START)) {
        t->cnt = t->latch;
    }
    ciat_set_alarm(t, cclk);
}

inline void ciat_single_step(ciat_t *t, CLOCK cclk) {
    t->state |= CIAT_STEP;
    ciat_set_alarm(t, cclk);
}

inline void ciat_ack_alarm(ciat_t *t, CLOCK cclk) {
    (void)cclk;
    alarm_unset(t->alarm);
    t->alarmclk = CIAT_NO_ALARM;
}

inline CLOCK ciat_alarm_clk(const ciat_t *t) {
    return t->alarmclk;
}

inline WORD ciat_read_timer(const ciat_t *t, CLOCK cclk) {
    (void)cclk;
    return t->cnt;
}

inline WORD ciat_read_latch(const ciat_t *t, CLOCK cclk) {
    (void)cclk;
    return t->latch;
}

inline WORD ciat_is_running(const ciat_t *t, CLOCK cclk) {
    (void)cclk;
    return t->state & CIAT_START;
}

inline WORD ciat_is_underflow_clk(const ciat_t *t, CLOCK cclk) {
    (void)cclk;
    return (t->state & CIAT_UNDERFLOW) ? 1 : 0;
}
