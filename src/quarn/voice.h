// Quarn's voice: the oscillator and waveform selection (24-bit phase
// accumulator, 23-bit noise register, hard sync, ring modulation, 12-bit
// outputs, combined waveforms from tables) times the envelope.
#pragma once

#include <array>
#include <cstdint>

#include "quarn/envelope.h"
#include "quarn/quarn-defs.h"

namespace quarn {

// The combined waveforms of each model (wave.cpp): 4096 entries of the
// chip's 8-bit output. `__ST`, `PS_` and `PST` are indexed by the
// accumulator's top 12 bits, `P_T` by the 11-bit triangle index.
extern const std::array<reg8, 4096> wave6581__ST;
extern const std::array<reg8, 4096> wave6581_P_T;
extern const std::array<reg8, 4096> wave6581_PS_;
extern const std::array<reg8, 4096> wave6581_PST;
extern const std::array<reg8, 4096> wave8580__ST;
extern const std::array<reg8, 4096> wave8580_P_T;
extern const std::array<reg8, 4096> wave8580_PS_;
extern const std::array<reg8, 4096> wave8580_PST;

class WaveformGenerator {
  public:
    WaveformGenerator() : sync_source(this), sync_dest(this), waveform(0) {
        set_chip_model(MOS6581);
        reset();
    }

    // `source` syncs and ring-modulates this oscillator.
    void set_sync_source(WaveformGenerator *source) {
        sync_source = source;
        source->sync_dest = this;
    }

    void set_chip_model(chip_model model) {
        if (model == MOS8580) {
            wave__ST = wave8580__ST.data();
            wave_P_T = wave8580_P_T.data();
            wave_PS_ = wave8580_PS_.data();
            wave_PST = wave8580_PST.data();
        } else {
            wave__ST = wave6581__ST.data();
            wave_P_T = wave6581_P_T.data();
            wave_PS_ = wave6581_PS_.data();
            wave_PST = wave6581_PST.data();
        }
    }

    // One cycle.
    void clock() {
        if (test) {
            return;
        }
        const reg24 accumulator_prev = accumulator;
        accumulator = (accumulator_prev + freq) & 0xFFFFFF;
        // The bits that went from 0 to 1: the top bit, and bit 19 that clocks the noise.
        const reg24 rising = ~accumulator_prev & accumulator;
        msb_rising = (rising & 0x800000) != 0;
        if (__builtin_expect((rising & 0x080000) != 0, 0)) {
            shift_noise();
        }
    }

    // Several cycles: the noise register shifts once for each rise of bit 19
    // on the way, that is once for each point 0x80000 past a multiple of
    // 0x100000 that the phase passes.
    void clock(cycle_count delta) {
        if (test) {
            return;
        }
        if (freq == 0) {
            msb_rising = false; // the phase stands
            return;
        }
        const reg24 accumulator_prev = accumulator;
        const uint64_t delta_accumulator = static_cast<uint64_t>(delta) * freq;
        accumulator = static_cast<reg24>((accumulator_prev + delta_accumulator) & 0xFFFFFF);
        msb_rising = (~accumulator_prev & accumulator & 0x800000) != 0;
        const uint64_t low = (accumulator_prev & 0xFFFFF) + 0x80000;
        for (uint64_t shifts = ((low + delta_accumulator) >> 20) - (low >> 20); shifts > 0;
             shifts--) {
            shift_noise();
        }
    }

    // After all three oscillators moved by the same amount: a rising top bit
    // resets the destination's accumulator, unless this oscillator is itself
    // being reset by its own source in the same cycle.
    void synchronize() const {
        if (__builtin_expect(msb_rising, 0) && sync_dest->sync &&
            !(sync && sync_source->msb_rising)) {
            sync_dest->accumulator = 0;
        }
    }

    void reset() {
        accumulator = 0;
        shift_register = 0x7FFFF8;
        freq = 0;
        pw = 0;
        test = 0;
        ring_mod = 0;
        sync = 0;
        msb_rising = false;
    }

    void writeFREQ_LO(reg8 value) { freq = (freq & 0xFF00) | (value & 0xFF); }
    void writeFREQ_HI(reg8 value) { freq = ((value & 0xFF) << 8) | (freq & 0xFF); }
    void writePW_LO(reg8 value) { pw = (pw & 0xF00) | (value & 0xFF); }
    void writePW_HI(reg8 value) { pw = ((value << 8) & 0xF00) | (pw & 0xFF); }

    void writeCONTROL_REG(reg8 control) {
        const reg8 test_next = control & 0x08;
        waveform = (control >> 4) & 0x0F;
        ring_mod = control & 0x04;
        sync = control & 0x02;
        if (test_next) {
            // The accumulator is held at 0, so its top bit cannot be rising.
            accumulator = 0;
            shift_register = 0;
            msb_rising = false;
        } else if (test) {
            shift_register = 0x7FFFF8;
        }
        test = test_next;
    }

    reg8 readOSC() const { return output() >> 4; }

    // The 12-bit waveform output.
    reg12 output() const {
        return output_at(accumulator, sync_source->accumulator, shift_register);
    }
    // The same for given values of the accumulator, the ring source's
    // accumulator and the noise register (a run of cycles clocked together
    // takes its outputs ahead of the fields).
    reg12 output_at(reg24 acc, reg24 source_acc, reg24 noise) const {
        switch (waveform) {
        case 0x1:
            return output_as<0x1>(acc, source_acc, noise);
        case 0x2:
            return output_as<0x2>(acc, source_acc, noise);
        case 0x3:
            return output_as<0x3>(acc, source_acc, noise);
        case 0x4:
            return output_as<0x4>(acc, source_acc, noise);
        case 0x5:
            return output_as<0x5>(acc, source_acc, noise);
        case 0x6:
            return output_as<0x6>(acc, source_acc, noise);
        case 0x7:
            return output_as<0x7>(acc, source_acc, noise);
        case 0x8:
            return output_as<0x8>(acc, source_acc, noise);
        default:
            return 0; // no waveform, or noise combined with another
        }
    }
    // The output of one waveform selection (0-15).
    template <reg8 form> reg12 output_as(reg24 acc, reg24 source_acc, reg24 noise) const {
        if constexpr (form == 0x1) {
            return triangle_at(acc, source_acc);
        } else if constexpr (form == 0x2) {
            return acc >> 12;
        } else if constexpr (form == 0x3) {
            return wave__ST[acc >> 12] << 4;
        } else if constexpr (form == 0x4) {
            return pulse_at(acc);
        } else if constexpr (form == 0x5) {
            return (wave_P_T[triangle_at(acc, source_acc) >> 1] << 4) & pulse_at(acc);
        } else if constexpr (form == 0x6) {
            return (wave_PS_[acc >> 12] << 4) & pulse_at(acc);
        } else if constexpr (form == 0x7) {
            return (wave_PST[acc >> 12] << 4) & pulse_at(acc);
        } else if constexpr (form == 0x8) {
            return noise_at(noise);
        } else {
            return 0;
        }
    }

    reg12 output____() const { return 0; }
    reg12 output___T() const { return triangle_at(accumulator, sync_source->accumulator); }
    reg12 output__S_() const { return accumulator >> 12; }
    reg12 output__ST() const { return wave__ST[accumulator >> 12] << 4; }
    reg12 output_P__() const { return pulse_at(accumulator); }
    reg12 output_P_T() const { return (wave_P_T[output___T() >> 1] << 4) & output_P__(); }
    reg12 output_PS_() const { return (wave_PS_[accumulator >> 12] << 4) & output_P__(); }
    reg12 output_PST() const { return (wave_PST[accumulator >> 12] << 4) & output_P__(); }
    reg12 outputN___() const { return noise_at(shift_register); }
    // Noise combined with anything else gives no output.
    reg12 outputN__T() const { return 0; }
    reg12 outputN_S_() const { return 0; }
    reg12 outputN_ST() const { return 0; }
    reg12 outputNP__() const { return 0; }
    reg12 outputNP_T() const { return 0; }
    reg12 outputNPS_() const { return 0; }
    reg12 outputNPST() const { return 0; }

    const WaveformGenerator *sync_source;
    WaveformGenerator *sync_dest;
    bool msb_rising;
    reg24 accumulator;
    reg24 shift_register;
    reg16 freq;
    reg12 pw;
    reg8 waveform;
    reg8 test;
    reg8 ring_mod;
    reg8 sync;
    const reg8 *wave__ST;
    const reg8 *wave_P_T;
    const reg8 *wave_PS_;
    const reg8 *wave_PST;

    // New bit 0 = bit 22 XOR bit 17; 23 bits.
    static reg24 shifted_noise(reg24 noise) {
        const reg24 bit0 = ((noise >> 22) ^ (noise >> 17)) & 0x1;
        return ((noise << 1) & 0x7FFFFF) | bit0;
    }

  private:
    void shift_noise() { shift_register = shifted_noise(shift_register); }

    // The triangle: with ring modulation the top bit is the XOR with the
    // source's top bit; a set top bit inverts the rest.
    reg12 triangle_at(reg24 acc, reg24 source_acc) const {
        const reg24 msb = (ring_mod ? acc ^ source_acc : acc) & 0x800000;
        return ((msb ? ~acc : acc) >> 11) & 0xFFF;
    }
    reg12 pulse_at(reg24 acc) const { return (test || (acc >> 12) >= pw) ? 0xFFF : 0x000; }
    // Eight bits of the noise register at the output's top eight bits.
    static reg12 noise_at(reg24 noise) {
        return ((noise & 0x400000) >> 11) | ((noise & 0x100000) >> 10) | ((noise & 0x010000) >> 7) |
               ((noise & 0x002000) >> 5) | ((noise & 0x000800) >> 4) | ((noise & 0x000080) >> 1) |
               ((noise & 0x000010) << 1) | ((noise & 0x000004) << 2);
    }
};

class Voice {
  public:
    Voice() { set_chip_model(MOS6581); }

    void set_chip_model(chip_model model) {
        wave.set_chip_model(model);
        if (model == MOS8580) {
            // Waveforms centred on 0x800, no constant offset.
            wave_zero = 0x800;
            voice_DC = 0;
        } else {
            // A silent 6581 voice still puts out a constant.
            wave_zero = 0x380;
            voice_DC = 0x800 * 0xFF;
        }
    }

    void set_sync_source(Voice *source) { wave.set_sync_source(&source->wave); }

    void reset() {
        wave.reset();
        envelope.reset();
    }

    void writeCONTROL_REG(reg8 control) {
        wave.writeCONTROL_REG(control);
        envelope.writeCONTROL_REG(control);
    }

    // The waveform scaled by the envelope, about 20 bits; a voice at level 0
    // gives its constant whatever the waveform.
    sound_sample output() const {
        if (envelope.envelope_counter == 0) {
            return voice_DC;
        }
        return (static_cast<sound_sample>(wave.output()) - wave_zero) *
                   static_cast<sound_sample>(envelope.output()) +
               voice_DC;
    }

    WaveformGenerator wave;
    EnvelopeGenerator envelope;
    sound_sample wave_zero;
    sound_sample voice_DC;
};

} // namespace quarn
