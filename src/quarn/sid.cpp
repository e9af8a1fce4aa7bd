// Quarn's chip: register access, the snapshot state, the multi-cycle clock
// with exact hard sync, and the sampling set-up with its FIR design.
#include "quarn/sid.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>

namespace quarn {

namespace {

// What a FIR table is made from; equal parameters give an equal table.
struct fir_design_s {
    double clock_freq;
    double sample_freq;
    double pass_freq;
    double filter_scale;
    sampling_method method;
    bool operator==(const fir_design_s &) const = default;
};

// The impulse responses for one set-up: N_out coefficients each, RES_out of them.
std::shared_ptr<const std::vector<short>> fir_build(const fir_design_s &d, int &N_out,
                                                    int &RES_out) {
    // Kaiser-windowed sinc: 16-bit coefficients give about 96 dB stop band
    // attenuation; the transition band runs from the pass frequency to the
    // Nyquist frequency.
    const double pi = std::numbers::pi;
    const double A = -20 * std::log10(1.0 / (1 << 16));
    const double dw = (1 - 2 * d.pass_freq / d.sample_freq) * pi;
    const double wc = (2 * d.pass_freq / d.sample_freq + 1) * pi / 2;
    const double beta = 0.1102 * (A - 8.7);
    const double I0beta = SID::I0(beta);
    int N = static_cast<int>((A - 7.95) / (2.285 * dw) + 0.5);
    N += N & 1;
    const double f_samples_per_cycle = d.sample_freq / d.clock_freq;
    const double f_cycles_per_sample = d.clock_freq / d.sample_freq;
    N_out = static_cast<int>(N * f_cycles_per_sample) + 1;
    N_out |= 1;
    // Enough responses that linear interpolation between them (or the
    // nearest one) keeps the error below the coefficients' resolution.
    const int res = d.method == SAMPLE_RESAMPLE_INTERPOLATE ? 285 : 51473;
    const int n = static_cast<int>(std::ceil(std::log(res / f_cycles_per_sample) / std::log(2.0)));
    RES_out = 1 << (n < 0 ? 0 : n);

    auto table = std::make_shared<std::vector<short>>(static_cast<size_t>(N_out) *
                                                      static_cast<size_t>(RES_out));
    short *fir = table->data();
    for (int i = 0; i < RES_out; i++) {
        const int fir_offset = i * N_out + N_out / 2;
        const double j_offset = static_cast<double>(i) / RES_out;
        for (int j = -N_out / 2; j <= N_out / 2; j++) {
            const double jx = j - j_offset;
            const double wt = wc * jx / f_cycles_per_sample;
            const double temp = jx / (N_out / 2);
            const double Kaiser =
                std::fabs(temp) <= 1 ? SID::I0(beta * std::sqrt(1 - temp * temp)) / I0beta : 0;
            const double sincwt = std::fabs(wt) >= 1e-6 ? std::sin(wt) / wt : 1;
            const double val = (1 << SID::FIR_SHIFT) * d.filter_scale * f_samples_per_cycle * wc /
                               pi * sincwt * Kaiser;
            fir[fir_offset + j] = static_cast<short>(static_cast<int>(val + 0.5));
        }
    }

    return table;
}

// The last table made for each resampling method stays for the rest of the run: the
// fast method's table takes seconds to build and is the same at every engine start
// with the same settings (the cost: its memory, about 22 MB at 44.1 kHz, stays held).
std::shared_ptr<const std::vector<short>> fir_design(const fir_design_s &d, int &N_out,
                                                     int &RES_out) {
    struct entry_s {
        fir_design_s design;
        int N, RES;
        std::shared_ptr<const std::vector<short>> table;
    };
    static entry_s made[2];
    entry_s &e = made[d.method == SAMPLE_RESAMPLE_FAST ? 1 : 0];
    if (!e.table || !(e.design == d)) {
        e.table.reset();
        e.table = fir_build(d, e.N, e.RES);
        e.design = d;
    }
    N_out = e.N;
    RES_out = e.RES;
    return e.table;
}

} // namespace

SID::State::State() {
    std::memset(sid_register, 0, sizeof sid_register);
    bus_value = 0;
    bus_value_ttl = 0;
    for (int i = 0; i < 3; i++) {
        accumulator[i] = 0;
        shift_register[i] = 0x7FFFF8;
        rate_counter[i] = 0;
        rate_counter_period[i] = 9;
        exponential_counter[i] = 0;
        exponential_counter_period[i] = 1;
        envelope_counter[i] = 0;
        envelope_state[i] = EnvelopeGenerator::RELEASE;
        hold_zero[i] = true;
    }
    analog = false;
    filter_Vhp = filter_Vbp = filter_Vlp = filter_Vnf = 0;
    extfilt_Vlp = extfilt_Vhp = extfilt_Vo = 0;
}

SID::SID() {
    sample = nullptr;
    fir = nullptr;
    fir_N = 0;
    fir_RES = 0;
    sample_index = 0;
    // Voice 2 syncs voice 0, voice 0 syncs voice 1, voice 1 syncs voice 2.
    voice[0].set_sync_source(&voice[2]);
    voice[1].set_sync_source(&voice[0]);
    voice[2].set_sync_source(&voice[1]);
    set_sampling_parameters(985248, SAMPLE_FAST, 44100);
    bus_value = 0;
    bus_value_ttl = 0;
    ext_in = 0;
}

SID::~SID() {
    delete[] sample;
}

void SID::set_chip_model(chip_model model) {
    for (Voice &v : voice) {
        v.set_chip_model(model);
    }
    filter.set_chip_model(model);
    extfilt.set_chip_model(model);
}

void SID::enable_filter(bool enable) {
    filter.enable_filter(enable);
}

void SID::enable_external_filter(bool enable) {
    extfilt.enable_filter(enable);
}

void SID::reset() {
    for (Voice &v : voice) {
        v.reset();
    }
    filter.reset();
    extfilt.reset();
    bus_value = 0;
    bus_value_ttl = 0;
}

reg8 SID::read(reg8 offset) const {
    switch (offset) {
    case 0x19:
        return potx.readPOT();
    case 0x1A:
        return poty.readPOT();
    case 0x1B:
        return voice[2].wave.readOSC();
    case 0x1C:
        return voice[2].envelope.readENV();
    default:
        return bus_value; // a write-only register shows the bus
    }
}

void SID::write(reg8 offset, reg8 value) {
    bus_value = value;
    bus_value_ttl = 0x2000;
    if (offset <= 20) {
        Voice &v = voice[offset / 7];
        switch (offset % 7) {
        case 0:
            v.wave.writeFREQ_LO(value);
            break;
        case 1:
            v.wave.writeFREQ_HI(value);
            break;
        case 2:
            v.wave.writePW_LO(value);
            break;
        case 3:
            v.wave.writePW_HI(value);
            break;
        case 4:
            v.writeCONTROL_REG(value);
            break;
        case 5:
            v.envelope.writeATTACK_DECAY(value);
            break;
        case 6:
            v.envelope.writeSUSTAIN_RELEASE(value);
            break;
        }
        return;
    }
    switch (offset) {
    case 0x15:
        filter.writeFC_LO(value);
        break;
    case 0x16:
        filter.writeFC_HI(value);
        break;
    case 0x17:
        filter.writeRES_FILT(value);
        break;
    case 0x18:
        filter.writeMODE_VOL(value);
        break;
    default:
        break;
    }
}

SID::State SID::read_state() const {
    State state;
    for (int i = 0, j = 0; i < 3; i++, j += 7) {
        const WaveformGenerator &wave = voice[i].wave;
        const EnvelopeGenerator &envelope = voice[i].envelope;
        state.sid_register[j + 0] = wave.freq & 0xFF;
        state.sid_register[j + 1] = wave.freq >> 8;
        state.sid_register[j + 2] = wave.pw & 0xFF;
        state.sid_register[j + 3] = wave.pw >> 8;
        state.sid_register[j + 4] = static_cast<unsigned char>(
            (wave.waveform << 4) | (wave.test ? 0x08 : 0) | (wave.ring_mod ? 0x04 : 0) |
            (wave.sync ? 0x02 : 0) | (envelope.gate ? 0x01 : 0));
        state.sid_register[j + 5] =
            static_cast<unsigned char>((envelope.attack << 4) | envelope.decay);
        state.sid_register[j + 6] =
            static_cast<unsigned char>((envelope.sustain << 4) | envelope.release);
    }
    state.sid_register[0x15] = filter.fc & 0x007;
    state.sid_register[0x16] = static_cast<unsigned char>(filter.fc >> 3);
    state.sid_register[0x17] = static_cast<unsigned char>(filter.filt | (filter.res << 4));
    state.sid_register[0x18] =
        static_cast<unsigned char>(filter.voice3off | (filter.hp_bp_lp << 4) | filter.vol);
    for (reg8 i = 0x19; i <= 0x1C; i++) {
        state.sid_register[i] = static_cast<unsigned char>(read(i));
    }
    state.bus_value = bus_value;
    state.bus_value_ttl = bus_value_ttl;
    for (int i = 0; i < 3; i++) {
        const WaveformGenerator &wave = voice[i].wave;
        // The counters with every cycle counted.
        EnvelopeGenerator envelope = voice[i].envelope;
        envelope.settle();
        state.accumulator[i] = wave.accumulator;
        state.shift_register[i] = wave.shift_register;
        state.rate_counter[i] = envelope.rate_counter;
        state.rate_counter_period[i] = envelope.rate_period;
        state.exponential_counter[i] = envelope.exponential_counter;
        state.exponential_counter_period[i] = envelope.exponential_counter_period;
        state.envelope_counter[i] = envelope.envelope_counter;
        state.envelope_state[i] = envelope.state;
        state.hold_zero[i] = envelope.hold_zero;
    }
    state.analog = true;
    state.filter_Vhp = filter.Vhp;
    state.filter_Vbp = filter.Vbp;
    state.filter_Vlp = filter.Vlp;
    state.filter_Vnf = filter.Vnf;
    state.extfilt_Vlp = extfilt.Vlp;
    state.extfilt_Vhp = extfilt.Vhp;
    state.extfilt_Vo = extfilt.Vo;
    return state;
}

void SID::write_state(const State &state) {
    for (reg8 i = 0; i <= 0x18; i++) {
        write(i, state.sid_register[i]);
    }
    bus_value = state.bus_value;
    bus_value_ttl = state.bus_value_ttl;
    for (int i = 0; i < 3; i++) {
        WaveformGenerator &wave = voice[i].wave;
        EnvelopeGenerator &envelope = voice[i].envelope;
        wave.accumulator = state.accumulator[i];
        wave.shift_register = state.shift_register[i];
        envelope.pending = 0;
        envelope.rate_counter = state.rate_counter[i];
        envelope.rate_period = state.rate_counter_period[i];
        envelope.exponential_counter = state.exponential_counter[i];
        envelope.exponential_counter_period = state.exponential_counter_period[i];
        envelope.envelope_counter = state.envelope_counter[i];
        envelope.state = state.envelope_state[i];
        envelope.hold_zero = state.hold_zero[i];
    }
    if (state.analog) {
        filter.Vhp = state.filter_Vhp;
        filter.Vbp = state.filter_Vbp;
        filter.Vlp = state.filter_Vlp;
        filter.Vnf = state.filter_Vnf;
        extfilt.Vlp = state.extfilt_Vlp;
        extfilt.Vhp = state.extfilt_Vhp;
        extfilt.Vo = state.extfilt_Vo;
    }
}

void SID::clock(cycle_count delta) {
    if (delta <= 0) {
        return;
    }
    age_bus_value(delta);
    for (Voice &v : voice) {
        v.envelope.clock(delta);
    }
    if (!(voice[0].wave.sync | voice[1].wave.sync | voice[2].wave.sync)) {
        // No oscillator is synced: they move in one step and none resets another.
        voice[0].wave.clock(delta);
        voice[1].wave.clock(delta);
        voice[2].wave.clock(delta);
        filter.clock(delta, voice[0].output(), voice[1].output(), voice[2].output(), ext_in);
        extfilt.clock(delta, filter.output());
        return;
    }
    // The oscillators move in steps that end where a top bit that syncs
    // another voice toggles, so hard sync lands on the exact cycle.
    cycle_count delta_osc = delta;
    while (delta_osc) {
        cycle_count delta_min = delta_osc;
        for (const Voice &v : voice) {
            const WaveformGenerator &wave = v.wave;
            if (!(wave.sync_dest->sync && wave.freq)) {
                continue;
            }
            const reg24 delta_accumulator =
                ((wave.accumulator & 0x800000) ? 0x1000000 : 0x800000) - wave.accumulator;
            cycle_count delta_next = static_cast<cycle_count>(delta_accumulator / wave.freq);
            if (delta_accumulator % wave.freq) {
                ++delta_next;
            }
            if (delta_next < delta_min) {
                delta_min = delta_next;
            }
        }
        for (Voice &v : voice) {
            v.wave.clock(delta_min);
        }
        for (const Voice &v : voice) {
            v.wave.synchronize();
        }
        delta_osc -= delta_min;
    }
    filter.clock(delta, voice[0].output(), voice[1].output(), voice[2].output(), ext_in);
    extfilt.clock(delta, filter.output());
}

cycle_count SID::run_length(cycle_count cycles) const {
    cycle_count run = cycles < RUN_MAX ? cycles : RUN_MAX;
    for (const Voice &v : voice) {
        // A synced oscillator: every cycle on its own, as the sync must land.
        if (v.wave.sync) {
            return 0;
        }
        // The run ends before the cycle whose rate counter reaches the period
        // (counting past 0x7FFF to 1), unless the step cannot change the
        // level: frozen at 0, or held at the sustain level. A period or a
        // counter the one-cycle clock never meets takes every cycle singly.
        const EnvelopeGenerator &e = v.envelope;
        const int counter = static_cast<int>(e.rate_counter);
        const int period = static_cast<int>(e.rate_period);
        if (counter > 0x7FFF || period == 0 || period > 0x7FFF) {
            return 0;
        }
        if (e.level_stable()) {
            continue;
        }
        const int to_step = period > counter ? period - counter : 0x7FFF - counter + period;
        if (to_step - 1 < run) {
            run = to_step - 1;
        }
    }
    return run;
}

namespace {

// One voice's outputs for a run, the waveform selection fixed.
template <reg8 form>
void voice_outputs(const WaveformGenerator &w, const reg24 *__restrict acc,
                   const reg24 *__restrict source, reg24 noise, sound_sample zero,
                   sound_sample level, sound_sample dc, int cycles, sound_sample *__restrict out) {
    for (int c = 0; c < cycles; c++) {
        out[c] = (static_cast<sound_sample>(w.output_as<form>(acc[c], source[c], noise)) - zero) *
                     level +
                 dc;
    }
}

void voice_outputs(const WaveformGenerator &w, const reg24 *acc, const reg24 *source, reg24 noise,
                   sound_sample zero, sound_sample level, sound_sample dc, int cycles,
                   sound_sample *out) {
    switch (w.waveform) {
    case 0x1:
        return voice_outputs<0x1>(w, acc, source, noise, zero, level, dc, cycles, out);
    case 0x2:
        return voice_outputs<0x2>(w, acc, source, noise, zero, level, dc, cycles, out);
    case 0x3:
        return voice_outputs<0x3>(w, acc, source, noise, zero, level, dc, cycles, out);
    case 0x4:
        return voice_outputs<0x4>(w, acc, source, noise, zero, level, dc, cycles, out);
    case 0x5:
        return voice_outputs<0x5>(w, acc, source, noise, zero, level, dc, cycles, out);
    case 0x6:
        return voice_outputs<0x6>(w, acc, source, noise, zero, level, dc, cycles, out);
    case 0x7:
        return voice_outputs<0x7>(w, acc, source, noise, zero, level, dc, cycles, out);
    case 0x8:
        return voice_outputs<0x8>(w, acc, source, noise, zero, level, dc, cycles, out);
    default:
        return voice_outputs<0x0>(w, acc, source, noise, zero, level, dc, cycles, out);
    }
}

} // namespace

template <SID::run_output keep>
void SID::clock_run(cycle_count cycles, bool last, sound_sample *each) {
    // Each voice's accumulator after each cycle of the run.
    reg24 acc[3][RUN_MAX];
    for (int i = 0; i < 3; i++) {
        const WaveformGenerator &w = voice[i].wave;
        const reg24 start = w.accumulator;
        const reg24 freq = w.test ? 0 : w.freq;
        reg24 *a = acc[i];
        reg24 phase = start;
        for (int c = 0; c < cycles; c++) {
            phase += freq;
            a[c] = phase & 0xFFFFFF;
        }
    }
    sound_sample out[3][RUN_MAX];
    for (int i = 0; i < 3; i++) {
        Voice &v = voice[i];
        // A copy the output loops read: nothing they store can change it.
        const WaveformGenerator w = v.wave;
        // Voice 2 is voice 0's ring source, voice 0 voice 1's, voice 1 voice 2's.
        const reg24 *source = acc[(i + 2) % 3];
        const reg24 *a = acc[i];
        const sound_sample level = static_cast<sound_sample>(v.envelope.envelope_counter);
        reg24 noise = w.shift_register;
        if (w.waveform == 0x8 && !w.test && level != 0) {
            // Noise heard: the register as it moves within the run.
            reg24 prev = w.accumulator;
            for (int c = 0; c < cycles; c++) {
                if (~prev & a[c] & 0x080000) {
                    noise = WaveformGenerator::shifted_noise(noise);
                }
                prev = a[c];
                out[i][c] = (static_cast<sound_sample>(w.output_as<0x8>(a[c], source[c], noise)) -
                             v.wave_zero) *
                                level +
                            v.voice_DC;
            }
        } else {
            if (!w.test) {
                // Bit 19 rises once for each point 0x80000 past a multiple of
                // 0x100000 that the phase passes (less than 0x80000 a cycle).
                const reg24 low = (w.accumulator & 0xFFFFF) + 0x80000;
                for (reg24 shifts =
                         ((low + w.freq * static_cast<reg24>(cycles)) >> 20) - (low >> 20);
                     shifts > 0; shifts--) {
                    noise = WaveformGenerator::shifted_noise(noise);
                }
            }
            if (level == 0) {
                for (int c = 0; c < cycles; c++) {
                    out[i][c] = v.voice_DC;
                }
            } else {
                voice_outputs(w, a, source, noise, v.wave_zero, level, v.voice_DC, cycles, out[i]);
            }
        }
        if (!w.test) {
            const reg24 prev = cycles > 1 ? a[cycles - 2] : v.wave.accumulator;
            v.wave.msb_rising = (~prev & a[cycles - 1] & 0x800000) != 0;
            v.wave.accumulator = a[cycles - 1];
            v.wave.shift_register = noise;
        }
        // The level stays through the run; the counters move as the
        // multi-cycle clock moves them, which is what single cycles do.
        v.envelope.clock(cycles);
    }
    // The filter's input and the bypassed sum of each cycle.
    sound_sample in[RUN_MAX], bypass[RUN_MAX];
    for (int c = 0; c < cycles; c++) {
        in[c] = filter.route(out[0][c], out[1][c], out[2][c], ext_in, bypass[c]);
    }
    // The integrators and the output stage, in locals through the run.
    const sound_sample w0 = filter.w0_ceil_1;
    const sound_sample div_Q = filter._1024_div_Q;
    sound_sample hp = filter.Vhp, bp = filter.Vbp, lp = filter.Vlp;
    ExternalFilter stage = extfilt;
    // The output before the last cycle, kept where the run ends a sample.
    const int kept = keep == run_output::before_last && last ? cycles - 1 : -1;
    auto cycle = [&](int c) {
        if (filter.enabled) {
            Filter::integrate(w0, div_Q, in[c], hp, bp, lp);
        }
        stage.clock(filter.mix(bypass[c], lp, bp, hp));
        if constexpr (keep == run_output::ring) {
            store_in_ring(scaled(stage.output()));
        }
        if constexpr (keep == run_output::each) {
            each[c] = stage.output();
        }
    };
    int c = 0;
    for (; c < (kept < 0 ? cycles : kept); c++) {
        cycle(c);
    }
    if (kept >= 0) {
        sample_prev = static_cast<short>(scaled(stage.output()));
        cycle(c);
    }
    if (!filter.enabled) {
        hp = bp = lp = 0;
    }
    filter.Vhp = hp;
    filter.Vbp = bp;
    filter.Vlp = lp;
    filter.Vnf = bypass[cycles - 1];
    extfilt = stage;
}

template <SID::run_output keep> void SID::clock_singly(cycle_count cycles, sound_sample *each) {
    while (cycles > 0) {
        const cycle_count run = run_length(cycles);
        if (run <= 1) {
            if constexpr (keep == run_output::before_last) {
                if (cycles == 1) {
                    sample_prev = static_cast<short>(output());
                }
            }
            clock_cycle();
            if constexpr (keep == run_output::ring) {
                store_in_ring();
            }
            if constexpr (keep == run_output::each) {
                *each++ = extfilt.output();
            }
            cycles--;
        } else {
            clock_run<keep>(run, run == cycles, each);
            if constexpr (keep == run_output::each) {
                each += run;
            }
            cycles -= run;
        }
    }
}

bool SID::fast_batch_ready() const {
    for (const Voice &v : voice) {
        const EnvelopeGenerator &e = v.envelope;
        // Cycles pending (the level was found stable), or a level the
        // multi-cycle clock would find stable now.
        if (v.wave.sync || !(e.pending > 0 || (e.level_stable() && e.rate_period <= 0x7FFF &&
                                               e.rate_counter <= 0x7FFF))) {
            return false;
        }
    }
    return true;
}

void SID::clock_fast_batch(int count, int64_t start, cycle_count total, short *buf,
                           int interleave) {
    age_bus_value(total);
    sound_sample level[3];
    for (int i = 0; i < 3; i++) {
        level[i] = static_cast<sound_sample>(voice[i].envelope.envelope_counter);
    }
    // No voice heard: each one's output is its constant DC through the batch.
    const bool quiet = level[0] == 0 && level[1] == 0 && level[2] == 0;
    // Sample k falls this many cycles into the batch.
    auto point = [this, start](int k) {
        return static_cast<cycle_count>((start + int64_t{k + 1} * cycles_per_sample) >> FIXP_SHIFT);
    };
    // Every point's cycles, at[-1] 0, where a voice is heard; a quiet batch
    // steps from point to point where it needs them.
    cycle_count points[SAMPLES_MAX + 1];
    cycle_count *const at = points + 1;
    if (!quiet) {
        points[0] = 0;
        int64_t position = start;
        for (int k = 0; k < count; k++) {
            position += cycles_per_sample;
            at[k] = static_cast<cycle_count>(position >> FIXP_SHIFT);
        }
    }
    // The cycles between one point and the one before.
    auto distance = [at](int k) { return at[k] - at[k - 1]; };
    // Each voice's accumulator at each sample point, where a voice heard
    // uses it: its own, or as its ring source (voice i is voice i + 1's).
    // Each value from the cycles since the batch began stands on its own, so
    // that the loop takes several at once.
    reg24 acc[3][SAMPLES_MAX];
    for (int i = 0; i < 3; i++) {
        if (level[i] == 0 && level[(i + 1) % 3] == 0) {
            continue;
        }
        const WaveformGenerator &w = voice[i].wave;
        const reg24 freq = w.test ? 0 : w.freq;
        const reg24 phase = w.accumulator;
        for (int k = 0; k < count; k++) {
            acc[i][k] = (phase + freq * static_cast<reg24>(at[k])) & 0xFFFFFF;
        }
    }
    const cycle_count before_last = count > 1 ? point(count - 2) : 0;
    sound_sample out[3][SAMPLES_MAX];
    for (int i = 0; i < 3; i++) {
        Voice &v = voice[i];
        const WaveformGenerator &w = v.wave;
        // Voice 2 is voice 0's ring source, voice 0 voice 1's, voice 1 voice 2's.
        const reg24 *source = acc[(i + 2) % 3];
        const reg24 *a = acc[i];
        reg24 noise = w.shift_register;
        // Bit 19 rises once for each point 0x80000 past a multiple of 0x100000
        // that the phase passes.
        auto shifts = [&w](reg24 from, cycle_count cycles) {
            const uint64_t low = (from & 0xFFFFF) + 0x80000;
            return ((low + uint64_t{w.freq} * static_cast<uint64_t>(cycles)) >> 20) - (low >> 20);
        };
        if (w.waveform == 0x8 && !w.test && level[i] != 0) {
            // Noise heard: the register as it moves from sample to sample.
            reg24 prev = w.accumulator;
            for (int k = 0; k < count; k++) {
                for (uint64_t n = shifts(prev, distance(k)); n > 0; n--) {
                    noise = WaveformGenerator::shifted_noise(noise);
                }
                prev = a[k];
                out[i][k] = (static_cast<sound_sample>(w.output_as<0x8>(a[k], source[k], noise)) -
                             v.wave_zero) *
                                level[i] +
                            v.voice_DC;
            }
        } else {
            if (!w.test) {
                for (uint64_t n = shifts(w.accumulator, total); n > 0; n--) {
                    noise = WaveformGenerator::shifted_noise(noise);
                }
            }
            if (level[i] != 0) {
                voice_outputs(w, a, source, noise, v.wave_zero, level[i], v.voice_DC, count,
                              out[i]);
            } else if (!quiet) {
                for (int k = 0; k < count; k++) {
                    out[i][k] = v.voice_DC;
                }
            }
        }
        if (!w.test) {
            // The last two points, from the accumulator as it was: they are
            // not kept for every voice.
            const reg24 last = (w.accumulator + w.freq * static_cast<reg24>(total)) & 0xFFFFFF;
            const reg24 prev =
                (w.accumulator + w.freq * static_cast<reg24>(before_last)) & 0xFFFFFF;
            v.wave.msb_rising = (~prev & last & 0x800000) != 0;
            v.wave.accumulator = last;
            v.wave.shift_register = noise;
        }
        // The level stays; the counters take the cycles as they would one
        // sample at a time.
        v.envelope.clock(total);
    }
    // The filter, then the output stage, each in locals through the batch.
    const bool filter_on = filter.enabled;
    const sound_sample w0_dt = filter.w0_ceil_dt;
    const sound_sample div_Q = filter._1024_div_Q;
    sound_sample hp = filter.Vhp, bp = filter.Vbp, lp = filter.Vlp, nf = filter.Vnf;
    sound_sample mixed[SAMPLES_MAX];
    // From this sample on the mixed value stays.
    int steady = count;
    if (quiet) {
        // The filter's input stays through the batch: from the first sample
        // where the filter is at rest every later one mixes the same value.
        const sound_sample Vi =
            filter.route(voice[0].voice_DC, voice[1].voice_DC, voice[2].voice_DC, ext_in, nf);
        int64_t position = start;
        cycle_count before = 0;
        for (int k = 0; k < count; k++) {
            position += cycles_per_sample;
            const cycle_count here = static_cast<cycle_count>(position >> FIXP_SHIFT);
            const cycle_count cycles = here - before;
            before = here;
            bool rests = true;
            if (filter_on) {
                rests = Filter::run(cycles, w0_dt, div_Q, Vi, hp, bp, lp);
            } else {
                hp = bp = lp = 0;
            }
            mixed[k] = filter.mix(nf, lp, bp, hp);
            if (rests) {
                steady = k;
                break;
            }
        }
    } else {
        for (int k = 0; k < count; k++) {
            const sound_sample Vi = filter.route(out[0][k], out[1][k], out[2][k], ext_in, nf);
            if (filter_on) {
                Filter::run(distance(k), w0_dt, div_Q, Vi, hp, bp, lp);
            } else {
                hp = bp = lp = 0;
            }
            mixed[k] = filter.mix(nf, lp, bp, hp);
        }
    }
    const bool stage_on = extfilt.enabled;
    const sound_sample w_lp = extfilt.w0lp;
    const sound_sample w_hp = extfilt.w0hp;
    const sound_sample stage_DC = extfilt.mixer_DC;
    sound_sample stage_lp = extfilt.Vlp, stage_hp = extfilt.Vhp, stage_out = extfilt.Vo;
    int k = 0;
    if (quiet) {
        // The input stays from `steady` on: from the first sample there where
        // the stage is at rest every later one is the same.
        int64_t position = start;
        cycle_count before = 0;
        for (; k < count; k++) {
            position += cycles_per_sample;
            const cycle_count here = static_cast<cycle_count>(position >> FIXP_SHIFT);
            const cycle_count cycles = here - before;
            before = here;
            const sound_sample Vi = mixed[k < steady ? k : steady];
            bool rests = true;
            if (stage_on) {
                rests = ExternalFilter::run(cycles, w_lp, w_hp, Vi, stage_lp, stage_hp, stage_out);
            } else {
                stage_lp = stage_hp = 0;
                stage_out = Vi - stage_DC;
            }
            const short value = static_cast<short>(scaled(stage_out));
            buf[k * interleave] = value;
            if (rests && k >= steady) {
                for (k++; k < count; k++) {
                    buf[k * interleave] = value;
                }
            }
        }
    }
    for (; k < count; k++) {
        if (stage_on) {
            ExternalFilter::run(distance(k), w_lp, w_hp, mixed[k], stage_lp, stage_hp, stage_out);
        } else {
            stage_lp = stage_hp = 0;
            stage_out = mixed[k] - stage_DC;
        }
        buf[k * interleave] = static_cast<short>(scaled(stage_out));
    }
    filter.Vhp = hp;
    filter.Vbp = bp;
    filter.Vlp = lp;
    filter.Vnf = nf;
    extfilt.Vlp = stage_lp;
    extfilt.Vhp = stage_hp;
    extfilt.Vo = stage_out;
}

template void SID::clock_singly<SID::run_output::none>(cycle_count, sound_sample *);
template void SID::clock_singly<SID::run_output::before_last>(cycle_count, sound_sample *);
template void SID::clock_singly<SID::run_output::ring>(cycle_count, sound_sample *);
template void SID::clock_singly<SID::run_output::each>(cycle_count, sound_sample *);

int SID::output(int bits) const {
    const int range = 1 << bits;
    const int half = range >> 1;
    // 734220: the output stage's full swing.
    const int divisor = 734220 / range > 0 ? 734220 / range : 1;
    const int sample = extfilt.output() / divisor;
    return sample >= half ? half - 1 : sample < -half ? -half : sample;
}

void SID::fc_default(const fc_point *&points, int &count) const {
    filter.fc_default(points, count);
}

PointPlotter SID::fc_plotter() {
    return filter.fc_plotter();
}

// The modified Bessel function of order 0, by its series.
double SID::I0(double x) {
    const double I0e = 1e-6;
    double sum = 1, u = 1, halfx = x / 2.0;
    int n = 1;
    double temp;
    do {
        temp = halfx / n++;
        u *= temp * temp;
        sum += u;
    } while (u >= I0e * sum);
    return sum;
}

bool SID::set_sampling_parameters(double clock_freq, sampling_method method, double sample_freq,
                                  double pass_freq, double filter_scale) {
    // A rate of 0 or less, or one whose fixed-point sample period does not
    // fit (with the half-cycle rounding added) in a cycle_count, is refused.
    if (!(sample_freq > 0) || !(clock_freq > 0)) {
        return false;
    }
    const double cycles_per_sample_fixp = clock_freq / sample_freq * (1 << FIXP_SHIFT) + 0.5;
    if (!(cycles_per_sample_fixp < static_cast<double>(INT_MAX - (1 << FIXP_SHIFT)))) {
        return false;
    }
    const bool resampling = method == SAMPLE_RESAMPLE_INTERPOLATE || method == SAMPLE_RESAMPLE_FAST;
    if (resampling) {
        // The ring must hold a whole impulse response.
        if (125 * clock_freq / sample_freq >= RINGSIZE) {
            return false;
        }
        if (pass_freq < 0) {
            pass_freq = 20000;
            if (2 * pass_freq / sample_freq >= 0.9) {
                pass_freq = 0.9 * sample_freq / 2;
            }
        } else if (pass_freq > 0.9 * sample_freq / 2) {
            return false;
        }
        if (filter_scale < 0.9 || filter_scale > 1.0) {
            return false;
        }
    }

    clock_frequency = clock_freq;
    sampling = method;
    cycles_per_sample = static_cast<cycle_count>(cycles_per_sample_fixp);
    sample_offset = 0;
    sample_prev = 0;

    if (!resampling) {
        delete[] sample;
        sample = nullptr;
        fir = nullptr;
        fir_table.reset();
        return true;
    }

    const fir_design_s design{clock_freq, sample_freq, pass_freq, filter_scale, method};
    fir_table = fir_design(design, fir_N, fir_RES);
    fir = fir_table->data();

    if (!sample) {
        sample = new short[RINGSIZE * 2];
    }
    std::memset(sample, 0, RINGSIZE * 2 * sizeof(short));
    sample_index = 0;
    return true;
}

void SID::adjust_sampling_frequency(double sample_freq) {
    if (!(sample_freq > 0)) {
        return;
    }
    const double fixp = clock_frequency / sample_freq * (1 << FIXP_SHIFT) + 0.5;
    if (fixp < static_cast<double>(INT_MAX - (1 << FIXP_SHIFT))) {
        cycles_per_sample = static_cast<cycle_count>(fixp);
    }
}

} // namespace quarn
