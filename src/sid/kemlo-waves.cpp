// The combined waveforms of the 8580 and the 6581, computed from a pull-down
// model of the waveform selector's bit lines.
//
// The model: selecting several waveforms ties their outputs to the same twelve
// bit lines (bit 11 the top). Each line carries the AND of the selected
// waveforms' bits there (pulse, when high, drives every line high). A line that
// is high stays high only while the low lines around it pull it down by less
// than a threshold T: line j low pulls line k by w^|j-k|, so near lines weigh
// more than far ones. The output byte is lines 11 to 4.
//
// Sawtooth: the oscillator's bits. Triangle: the oscillator's bits 10-0 moved
// up by one, folded (inverted) in the second half of the cycle; with the
// sawtooth selected as well it folds no more, its lines stay those of the
// sawtooth moved up by one, so saw and triangle end a cycle all high.
//
// Constants, fitted to the sampled chips' edges: the 8580's reach is 0.78 for
// every combination; its threshold is 2.45 without pulse and 1.04 with pulse.
// The 6581's pulse and triangle reaches 0.87 towards higher lines and 0.92
// towards lower ones, threshold 3.011, one entry per 8 oscillator steps taken
// in the middle of the eight.
#include <cmath>

#include "sid/kemlo.h"

BYTE waveform30_8580[4096];
BYTE waveform50_8580[8192];
BYTE waveform60_8580[8192];
BYTE waveform70_8580[8192];
BYTE waveform50_6581[512];

namespace {

constexpr unsigned int WAVE_SAW = 1;
constexpr unsigned int WAVE_TRIANGLE = 2;
constexpr unsigned int WAVE_PULSE = 4;

struct kemlo_pulldown_s {
    double reach_up;   // weight base of a low line above the line
    double reach_down; // weight base of a low line below it
    double threshold;
};

unsigned int kemlo_selected_lines(unsigned int osc, unsigned int waves) {
    unsigned int lines = 0xFFF;
    if (waves & WAVE_SAW) {
        lines &= osc;
    }
    if (waves & WAVE_TRIANGLE) {
        const bool fold = !(waves & WAVE_SAW) && (osc & 0x800);
        lines &= ((fold ? ~osc : osc) << 1) & 0xFFF;
    }
    return lines; // pulse high: every line stays as it is
}

BYTE kemlo_pulldown(unsigned int lines, const kemlo_pulldown_s &m) {
    BYTE out = 0;
    for (int k = 4; k < 12; k++) {
        if (!((lines >> k) & 1)) {
            continue;
        }
        double pull = 0;
        for (int j = 0; j < 12; j++) {
            if (!((lines >> j) & 1)) {
                pull += j > k ? std::pow(m.reach_up, j - k) : std::pow(m.reach_down, k - j);
            }
        }
        if (pull < m.threshold) {
            out = static_cast<BYTE>(out | (1 << (k - 4)));
        }
    }
    return out;
}

BYTE kemlo_combined(unsigned int osc, unsigned int waves, const kemlo_pulldown_s &m) {
    return kemlo_pulldown(kemlo_selected_lines(osc, waves), m);
}

} // namespace

void kemlo_waves_init(void) {
    static bool done = false;
    if (done) {
        return;
    }
    const kemlo_pulldown_s alone = {0.78, 0.78, 2.45};
    const kemlo_pulldown_s pulsed = {0.78, 0.78, 1.04};
    const kemlo_pulldown_s pulsed_6581 = {0.87, 0.92, 3.011};
    for (unsigned int i = 0; i < 4096; i++) {
        waveform30_8580[i] = kemlo_combined(i, WAVE_SAW | WAVE_TRIANGLE, alone);
        waveform50_8580[i] = kemlo_combined(i, WAVE_PULSE | WAVE_TRIANGLE, pulsed);
        waveform60_8580[i] = kemlo_combined(i, WAVE_PULSE | WAVE_SAW, pulsed);
        waveform70_8580[i] = kemlo_combined(i, WAVE_PULSE | WAVE_SAW | WAVE_TRIANGLE, pulsed);
    }
    for (unsigned int j = 0; j < 512; j++) {
        waveform50_6581[j] = kemlo_combined(j * 8 + 4, WAVE_PULSE | WAVE_TRIANGLE, pulsed_6581);
    }
    done = true;
}
