// Quarn's combined-waveform tables, computed from a model of how the chip's
// waveform outputs meet on the oscillator's twelve output lines.
//
// Selecting two waveforms connects both to the same bit lines. A bit line is
// high only where every selected waveform drives it high (a low output sinks
// much more current than a high one sources), and neighbouring lines leak
// into each other through the layout: a high line surrounded by low lines is
// pulled down too. The model gives each line the weighted sum of its
// neighbours, +1 for a high line and -`low` for a low one, with weights
// falling by `up` per line towards the top bit and by `down` per line towards
// bit 0; lines beyond the top count `beyond` each, lines below bit 0 as low.
// A line that is high by itself stays high when the sum reaches `threshold`.
// The table entry is the result's top eight bits.
//
// With sawtooth selected, the triangle's top-bit inversion is off, so the
// triangle is the accumulator shifted left by one; a selected pulse that is
// high drives every line high and changes nothing (when it is low the output
// is 0 anyway, outside the tables).
#include "quarn/voice.h"

#include <array>

namespace quarn {

namespace {

struct coupling_s {
    double up, down, low, threshold, beyond;
};

std::array<reg8, 4096> combine(unsigned (*lines)(unsigned index), const coupling_s &c,
                               unsigned first_full = 4096) {
    std::array<reg8, 4096> table{};
    double weight_up[16]{}, weight_down[16]{};
    weight_up[1] = weight_down[1] = 1.0;
    for (int d = 2; d < 16; d++) {
        weight_up[d] = weight_up[d - 1] * c.up;
        weight_down[d] = weight_down[d - 1] * c.down;
    }
    for (unsigned index = 0; index < 4096; index++) {
        if (index >= first_full) {
            table[index] = 0xFF;
            continue;
        }
        const unsigned v = lines(index);
        unsigned out = 0;
        for (int b = 0; b < 12; b++) {
            if (!((v >> b) & 1)) {
                continue;
            }
            double sum = 0;
            // Four lines on either side beyond the twelve.
            for (int k = -4; k < 16; k++) {
                const int d = k - b;
                if (d == 0) {
                    continue;
                }
                double x;
                if (k >= 12) {
                    x = c.beyond;
                } else if (k < 0) {
                    x = -c.low;
                } else {
                    x = ((v >> k) & 1) ? 1.0 : -c.low;
                }
                sum += (d > 0 ? weight_up[d] : weight_down[-d]) * x;
            }
            if (sum >= c.threshold) {
                out |= 1u << b;
            }
        }
        table[index] = static_cast<reg8>(out >> 4);
    }
    return table;
}

// Sawtooth and triangle: index = the accumulator's top 12 bits.
constexpr unsigned saw_triangle(unsigned index) {
    return index & (index << 1) & 0xFFF;
}
// Pulse and sawtooth.
constexpr unsigned saw(unsigned index) {
    return index;
}
// Pulse and triangle: index = the 11-bit triangle index. Indices from 2048
// are beyond the triangle's reach; they hold the pulse's full level.
constexpr unsigned triangle(unsigned index) {
    return (index << 1) & 0xFFF;
}

// The coupling of each chip and combination, fitted to the chips' known
// behaviour: the 6581 keeps few bits of sawtooth and triangle combined
// (nothing up to 125, 3 at 126 and 127, at most 127), keeps only the long
// runs of ones of the triangle with the pulse (nothing up to 508, 56 and 63
// at 510 and 511), and is nearly silent with pulse, sawtooth and triangle
// (63 at 1023, the rest near the top). The 8580's lines are driven harder:
// the same shapes keep more bits, and the top of its sawtooth and triangle
// is full scale.
constexpr coupling_s c6581__ST = {0.40, 0.40, 3.00, 0.25, -1.0};
constexpr coupling_s c6581_P_T = {0.80, 0.90, 1.50, 1.00, 1.0};
constexpr coupling_s c6581_PS_ = {0.70, 0.95, 1.50, -0.625, 0.0};
constexpr coupling_s c6581_PST = {0.70, 0.95, 1.50, -0.625, 0.0};
constexpr coupling_s c8580__ST = {0.40, 0.40, 1.50, 0.25, 1.0};
constexpr coupling_s c8580_P_T = {0.80, 0.90, 0.75, 0.50, 1.0};
constexpr coupling_s c8580_PS_ = {0.70, 0.95, 1.00, -0.625, 1.0};
constexpr coupling_s c8580_PST = {0.70, 0.95, 1.00, -0.625, 1.0};

} // namespace

// Computed when the program starts, before any chip is clocked.
const std::array<reg8, 4096> wave6581__ST = combine(saw_triangle, c6581__ST);
const std::array<reg8, 4096> wave6581_P_T = combine(triangle, c6581_P_T, 2048);
const std::array<reg8, 4096> wave6581_PS_ = combine(saw, c6581_PS_);
const std::array<reg8, 4096> wave6581_PST = combine(saw_triangle, c6581_PST);
const std::array<reg8, 4096> wave8580__ST = combine(saw_triangle, c8580__ST);
const std::array<reg8, 4096> wave8580_P_T = combine(triangle, c8580_P_T, 2048);
const std::array<reg8, 4096> wave8580_PS_ = combine(saw, c8580_PS_);
const std::array<reg8, 4096> wave8580_PST = combine(saw_triangle, c8580_PST);

} // namespace quarn
