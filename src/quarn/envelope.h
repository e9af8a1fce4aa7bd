// Quarn's ADSR envelope generator: the 15-bit rate counter, the exponential
// counter that slows decay and release, and the 8-bit level.
#pragma once

#include "quarn/quarn-defs.h"

namespace quarn {

class EnvelopeGenerator {
  public:
    enum State { ATTACK = 0, DECAY_SUSTAIN = 1, RELEASE = 2 };

    // Cycles per envelope step for each attack, decay or release setting.
    static constexpr reg16 rate_counter_period[16] = {
        9, 32, 63, 95, 149, 220, 267, 313, 392, 977, 1954, 3126, 3907, 11720, 19532, 31251};
    // The sustain levels: setting times 0x11.
    static constexpr reg8 sustain_level[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                               0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

    EnvelopeGenerator() { reset(); }

    // One cycle.
    void clock() {
        settle();
        // The counter is 15 bits wide; on the way past 0x7FFF it skips 0, so
        // a period written below the counter waits for that wrap.
        reg16 counter = rate_counter + 1;
        if (__builtin_expect((counter & 0x8000) != 0, 0)) {
            counter = (counter + 1) & 0x7FFF;
        }
        if (__builtin_expect(counter != rate_period, 1)) {
            rate_counter = counter;
            return;
        }
        rate_counter = 0;
        step();
    }

    // Several cycles. A level that cannot change leaves them to be counted
    // when the counters are next needed (settle()), as the steps then do
    // nothing the output shows.
    void clock(cycle_count delta) {
        if (delta <= 0) {
            return;
        }
        // Cycles pending: the level was found stable, and every change
        // settles them first.
        if (pending > 0 ? pending < (1 << 30)
                        : level_stable() && rate_period <= 0x7FFF && rate_counter <= 0x7FFF) {
            pending += delta;
            return;
        }
        settle();
        count(delta);
    }

    // The cycles left to count, counted.
    void settle() {
        if (pending) {
            const cycle_count cycles = pending;
            pending = 0;
            count(cycles);
        }
    }

    // A level frozen at 0, or held at the sustain level.
    bool level_stable() const {
        return state != ATTACK && (hold_zero || (state == DECAY_SUSTAIN &&
                                                 envelope_counter == sustain_level[sustain]));
    }

    // Several cycles counted: jumps from one rate period to the next.
    void count(cycle_count delta) {
        int rate_step = static_cast<int>(rate_period) - static_cast<int>(rate_counter);
        if (rate_step <= 0) {
            rate_step += 0x7FFF;
        }
        if (delta <= 0) {
            return;
        }
        if (delta < rate_step) {
            // No step: most calls.
            rate_counter += static_cast<reg16>(delta);
            if (rate_counter & 0x8000) {
                rate_counter = (rate_counter + 1) & 0x7FFF;
            }
            return;
        }
        if (level_stable()) {
            // A level that cannot change (frozen at 0, or held at the sustain
            // level): the steps only count the exponential counter round, and
            // its first return to 0 sets the period the level has, so they are
            // counted at once.
            int steps = 1 + (delta - rate_step) / static_cast<int>(rate_period);
            if (!hold_zero) {
                const int first = steps_to_exponential_reset();
                if (steps >= first) {
                    steps -= first;
                    exponential_counter = 0;
                    set_exponential_period();
                }
            }
            exponential_counter = exponential_count_after(steps);
            rate_counter = 0;
            delta = (delta - rate_step) % static_cast<int>(rate_period);
            rate_step = static_cast<int>(rate_period);
        }
        while (delta > 0) {
            if (delta < rate_step) {
                rate_counter += static_cast<reg16>(delta);
                if (rate_counter & 0x8000) {
                    rate_counter = (rate_counter + 1) & 0x7FFF;
                }
                return;
            }
            rate_counter = 0;
            delta -= rate_step;
            step();
            rate_step = static_cast<int>(rate_period);
        }
    }

    void reset() {
        pending = 0;
        envelope_counter = 0;
        attack = decay = sustain = release = 0;
        gate = 0;
        rate_counter = 0;
        exponential_counter = 0;
        exponential_counter_period = 1;
        state = RELEASE;
        rate_period = rate_counter_period[0];
        hold_zero = true;
    }

    void writeCONTROL_REG(reg8 control) {
        settle();
        const reg8 gate_next = control & 0x01;
        if (!gate && gate_next) {
            state = ATTACK;
            rate_period = rate_counter_period[attack];
            hold_zero = false;
        } else if (gate && !gate_next) {
            state = RELEASE;
            rate_period = rate_counter_period[release];
        }
        gate = gate_next;
    }

    void writeATTACK_DECAY(reg8 attack_decay) {
        settle();
        attack = (attack_decay >> 4) & 0x0F;
        decay = attack_decay & 0x0F;
        if (state == ATTACK) {
            rate_period = rate_counter_period[attack];
        } else if (state == DECAY_SUSTAIN) {
            rate_period = rate_counter_period[decay];
        }
    }

    void writeSUSTAIN_RELEASE(reg8 sustain_release) {
        settle();
        sustain = (sustain_release >> 4) & 0x0F;
        release = sustain_release & 0x0F;
        if (state == RELEASE) {
            rate_period = rate_counter_period[release];
        }
    }

    reg8 readENV() const { return envelope_counter; }
    reg8 output() const { return envelope_counter; }

    reg16 rate_counter;
    reg16 rate_period;
    reg8 exponential_counter;
    reg8 exponential_counter_period;
    reg8 envelope_counter;
    bool hold_zero;
    reg4 attack, decay, sustain, release;
    reg8 gate;
    State state;
    // Cycles not yet counted into the counters above (settle()).
    cycle_count pending;

  private:
    // Steps until the exponential counter next returns to 0: it adds one
    // (8 bits) at each step and goes to 0 on reaching the period.
    int steps_to_exponential_reset() const {
        const int count = static_cast<int>(exponential_counter);
        const int period = static_cast<int>(exponential_counter_period);
        return count < period ? period - count : 256 - count + period;
    }
    // The exponential counter after `steps` steps that change nothing else.
    reg8 exponential_count_after(int steps) const {
        const int first = steps_to_exponential_reset();
        if (steps < first) {
            return static_cast<reg8>((exponential_counter + static_cast<reg8>(steps)) & 0xFF);
        }
        const int period = static_cast<int>(exponential_counter_period);
        return static_cast<reg8>((steps - first) % (period == 0 ? 256 : period));
    }
    // The piecewise exponential curve of decay and release: the period the
    // new level sets.
    void set_exponential_period() {
        switch (envelope_counter) {
        case 0xFF:
            exponential_counter_period = 1;
            break;
        case 0x5D:
            exponential_counter_period = 2;
            break;
        case 0x36:
            exponential_counter_period = 4;
            break;
        case 0x1A:
            exponential_counter_period = 8;
            break;
        case 0x0E:
            exponential_counter_period = 16;
            break;
        case 0x06:
            exponential_counter_period = 30;
            break;
        case 0x00:
            exponential_counter_period = 1;
            hold_zero = true; // frozen until the next gate rise
            break;
        }
    }

    // A rate period has passed: one step of the level, slowed by the
    // exponential counter outside the attack.
    void step() {
        if (state != ATTACK) {
            exponential_counter = (exponential_counter + 1) & 0xFF;
            if (exponential_counter != exponential_counter_period) {
                return;
            }
        }
        exponential_counter = 0;
        if (hold_zero) {
            return;
        }
        switch (state) {
        case ATTACK:
            envelope_counter = (envelope_counter + 1) & 0xFF;
            if (envelope_counter == 0xFF) {
                state = DECAY_SUSTAIN;
                rate_period = rate_counter_period[decay];
            }
            break;
        case DECAY_SUSTAIN:
            if (envelope_counter != sustain_level[sustain]) {
                envelope_counter = (envelope_counter - 1) & 0xFF;
            }
            break;
        case RELEASE:
            envelope_counter = (envelope_counter - 1) & 0xFF;
            break;
        }
        set_exponential_period();
    }
};

} // namespace quarn
