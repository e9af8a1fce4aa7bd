// CIA timer: the shared transition table, initialisation, clock-overflow
// shifting and the timer's share of the CIA snapshot module.
#include "core/ciatimer.h"

#include "log.h"
#include "snapshot.h"

ciat_tstate_t ciat_table[CIAT_TABLEMASK + 1];

static bool ciat_table_built = false;

// The state one cycle after `a` when no count pulse intervenes.
static constexpr ciat_tstate_t ciat_next_state(unsigned int a) {
    unsigned int n = a & (CIAT_START | CIAT_ONE_SHOT | CIAT_PHI2);
    if ((a & CIAT_START) && (a & CIAT_PHI2)) {
        n |= CIAT_COUNT_ARMED;
    }
    if ((a & CIAT_COUNT_ARMED) || ((a & CIAT_STEP) && (a & CIAT_START))) {
        n |= CIAT_DECREMENT;
    }
    if (a & CIAT_DECREMENT) {
        n |= CIAT_DECREMENTED;
    }
    if (a & CIAT_FORCE_LOAD) {
        n |= CIAT_LOAD_ARMED;
    }
    if (a & CIAT_LOAD_ARMED) {
        n |= CIAT_LOAD;
    }
    if (a & CIAT_ONE_SHOT) {
        n |= CIAT_ONE_SHOT_D1;
    }
    if (a & CIAT_ONE_SHOT_D1) {
        n |= CIAT_ONE_SHOT_D2;
    }
    return static_cast<ciat_tstate_t>(n);
}

void ciat_init_table(void) {
    if (ciat_table_built) {
        return;
    }
    for (unsigned int a = 0; a <= CIAT_TABLEMASK; a++) {
        ciat_table[a] = ciat_next_state(a);
    }
    ciat_table_built = true;
}

void ciat_init(ciat_t *state, const char *name, CLOCK cclk, alarm_t *alarm) {
    state->name = name ? name : "";
    state->alarm = alarm;
    state->clk = cclk;
    state->latch = 0xFFFF;
    state->cnt = 0xFFFF;
    state->alarmclk = CIAT_NO_ALARM;
    state->state = 0;
}

void ciat_reset(ciat_t *state, CLOCK cclk) {
    state->latch = 0xFFFF;
    state->cnt = 0xFFFF;
    state->alarmclk = CIAT_NO_ALARM;
    state->clk = cclk;
    state->state = 0;
    if (state->alarm) {
        alarm_unset(state->alarm);
    }
}

void ciat_prevent_clock_overflow(ciat_t *state, CLOCK sub) {
    state->clk -= sub;
    if (state->alarmclk != CIAT_NO_ALARM) {
        state->alarmclk -= sub;
    }
}

int ciat_save_snapshot(ciat_t *state, CLOCK cclk, snapshot_module_t *m, int ver) {
    (void)cclk;
    if (ver > 0xFF) {
        return snapshot_module_write_word(m, state->state);
    }
    return 0;
}

// A module without state words: rebuild a settled pipeline from the control
// byte, so that a started timer runs on in its mode.
static ciat_tstate_t ciat_state_from_ctrl(BYTE cr) {
    ciat_tstate_t s =
        static_cast<ciat_tstate_t>((cr & (CIAT_START | CIAT_ONE_SHOT | CIAT_PHI2)) ^ CIAT_PHI2);
    if (s & CIAT_ONE_SHOT) {
        s |= CIAT_ONE_SHOT_D1 | CIAT_ONE_SHOT_D2;
    }
    if ((s & CIAT_START) && (s & CIAT_PHI2)) {
        s |= CIAT_COUNT_ARMED | CIAT_DECREMENT | CIAT_DECREMENTED;
    }
    return s;
}

int ciat_load_snapshot(ciat_t *state, CLOCK cclk, WORD cnt, WORD latch, BYTE cr,
                       snapshot_module_t *m, int ver) {
    state->latch = latch;
    state->cnt = cnt;
    state->clk = cclk;

    if (ver > 0x100) {
        // A module that ends early leaves the state as it was (the reset's).
        WORD w = 0;
        if (snapshot_module_read_word(m, &w) == 0) {
            // The word indexes the transition table: a value no pipeline produces is refused.
            if (w & ~CIAT_STATE_MASK) {
                log_error(LOG_DEFAULT, "%s: invalid timer state 0x%04x in snapshot.",
                          state->name.c_str(), static_cast<unsigned int>(w));
                return -1;
            }
            state->state = w;
        }
    } else {
        state->state = ciat_state_from_ctrl(cr);
    }
    ciat_set_alarm(state, cclk);
    return 0;
}
