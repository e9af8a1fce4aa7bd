// Quarn's analogue back end: the chip's state-variable filter and mixer with
// the measured cutoff curves, the computer's output stage, and the paddles.
#pragma once

#include <cstdint>

#include "quarn/quarn-defs.h"

namespace quarn {

// Plots points of a cutoff curve into a table.
class PointPlotter {
  public:
    explicit PointPlotter(sound_sample *arr) : f(arr) {}
    void operator()(double x, double y) {
        if (y < 0) {
            y = 0;
        }
        f[static_cast<int>(x)] = static_cast<sound_sample>(y);
    }

  private:
    sound_sample *f;
};

class Filter {
  public:
    Filter();

    void enable_filter(bool enable) { enabled = enable; }
    void set_chip_model(chip_model model);

    // One cycle with the three voice outputs and the external input.
    void clock(sound_sample voice1, sound_sample voice2, sound_sample voice3, sound_sample ext_in) {
        const sound_sample Vi = route(voice1, voice2, voice3, ext_in, Vnf);
        if (!enabled) {
            Vhp = Vbp = Vlp = 0;
            return;
        }
        integrate(w0_ceil_1, _1024_div_Q, Vi, Vhp, Vbp, Vlp);
    }

    // One step of several cycles (coefficient w0 times the cycles, over 2^6)
    // on the integrators hp, bp and lp; true when nothing changed.
    static bool step(int64_t w0_delta_t, sound_sample div_Q, sound_sample Vi, sound_sample &hp,
                     sound_sample &bp, sound_sample &lp) {
        const sound_sample dVbp = static_cast<sound_sample>((w0_delta_t * hp) >> 14);
        const sound_sample dVlp = static_cast<sound_sample>((w0_delta_t * bp) >> 14);
        bp -= dVbp;
        lp -= dVlp;
        const sound_sample hp_before = hp;
        hp = static_cast<sound_sample>((int64_t{bp} * div_Q) >> 10) - lp - Vi;
        return dVbp == 0 && dVlp == 0 && hp == hp_before;
    }

    // One cycle of the two integrators with the filter input Vi.
    static void integrate(sound_sample w0, sound_sample div_Q, sound_sample Vi, sound_sample &hp,
                          sound_sample &bp, sound_sample &lp) {
        const sound_sample dVbp = static_cast<sound_sample>((int64_t{w0} * hp) >> 20);
        const sound_sample dVlp = static_cast<sound_sample>((int64_t{w0} * bp) >> 20);
        bp -= dVbp;
        lp -= dVlp;
        hp = static_cast<sound_sample>((int64_t{bp} * div_Q) >> 10) - lp - Vi;
    }

    // Several cycles with constant inputs, in steps of at most 8 cycles.
    void clock(cycle_count delta, sound_sample voice1, sound_sample voice2, sound_sample voice3,
               sound_sample ext_in) {
        const sound_sample Vi = route(voice1, voice2, voice3, ext_in, Vnf);
        if (!enabled) {
            Vhp = Vbp = Vlp = 0;
            return;
        }
        run(delta, w0_ceil_dt, _1024_div_Q, Vi, Vhp, Vbp, Vlp);
    }

    // The same on given integrators, the filter on: steps of 8 cycles, then
    // one of the rest. Shifts of 6 and 14 divide by 2^20 without overflowing.
    // A first step that changes nothing ends it: so would every later one,
    // shorter steps too (nothing changed, so hp and bp times the coefficient
    // lie in 0..2^14, and a smaller coefficient keeps them there). Later steps
    // are not looked at: a filter not at rest seldom comes to rest within one
    // call. True when that first step of 8 cycles changed nothing: with the
    // same input every later call, of any length, changes nothing either.
    static bool run(cycle_count delta, sound_sample w0_dt, sound_sample div_Q, sound_sample Vi,
                    sound_sample &hp, sound_sample &bp, sound_sample &lp) {
        const int64_t w0_delta_8 = (int64_t{w0_dt} * 8) >> 6;
        if (delta >= 8) {
            if (step(w0_delta_8, div_Q, Vi, hp, bp, lp)) {
                return true;
            }
            for (delta -= 8; delta >= 8; delta -= 8) {
                step(w0_delta_8, div_Q, Vi, hp, bp, lp);
            }
        }
        if (delta > 0) {
            step((int64_t{w0_dt} * delta) >> 6, div_Q, Vi, hp, bp, lp);
        }
        return false;
    }

    void reset();

    void writeFC_LO(reg8 value) {
        fc = (fc & 0x7F8) | (value & 0x007);
        set_w0();
    }
    void writeFC_HI(reg8 value) {
        fc = ((value << 3) & 0x7F8) | (fc & 0x007);
        set_w0();
    }
    void writeRES_FILT(reg8 value) {
        res = (value >> 4) & 0x0F;
        set_Q();
        filt = value & 0x0F;
        set_routing();
    }
    void writeMODE_VOL(reg8 value) {
        voice3off = value & 0x80;
        hp_bp_lp = (value >> 4) & 0x07;
        vol = value & 0x0F;
        set_routing();
    }

    // The mixer: unfiltered signals, the chosen filter outputs and the
    // constant, times the volume.
    sound_sample output() const { return mix(Vnf, Vlp, Vbp, Vhp); }
    // The same for given bypass and filter outputs.
    sound_sample mix(sound_sample nf, sound_sample lp, sound_sample bp, sound_sample hp) const {
        if (!enabled) {
            return (nf + mixer_DC) * static_cast<sound_sample>(vol);
        }
        const sound_sample Vf = (lp & mode_mask[0]) + (bp & mode_mask[1]) + (hp & mode_mask[2]);
        return (nf + Vf + mixer_DC) * static_cast<sound_sample>(vol);
    }

    // Splits the inputs between the filter and the bypass: returns the
    // filter's input and sets nf to the bypassed sum (with the filter off
    // everything bypasses it and the input is 0).
    sound_sample route(sound_sample voice1, sound_sample voice2, sound_sample voice3,
                       sound_sample ext_in, sound_sample &nf) const {
        voice1 >>= 7;
        voice2 >>= 7;
        voice3 = (voice3 >> 7) & voice3_mask;
        ext_in >>= 7;
        const sound_sample sum = voice1 + voice2 + voice3 + ext_in;
        if (!enabled) {
            nf = sum;
            return 0;
        }
        const sound_sample Vi = (voice1 & filt_mask[0]) + (voice2 & filt_mask[1]) +
                                (voice3 & filt_mask[2]) + (ext_in & filt_mask[3]);
        nf = sum - Vi;
        return Vi;
    }

    void fc_default(const fc_point *&points, int &count) const {
        points = f0_points;
        count = f0_count;
    }
    PointPlotter fc_plotter() { return PointPlotter(f0); }

    void set_w0();
    void set_Q();
    // The masks below from filt, voice3off and hp_bp_lp.
    void set_routing() {
        for (int i = 0; i < 4; i++) {
            filt_mask[i] = (filt >> i) & 1 ? -1 : 0;
        }
        // A voice routed through the filter is never switched off.
        voice3_mask = (voice3off && !(filt & 0x04)) ? 0 : -1;
        for (int i = 0; i < 3; i++) {
            mode_mask[i] = (hp_bp_lp >> i) & 1 ? -1 : 0;
        }
    }

    bool enabled;
    reg12 fc;
    reg8 res;
    reg8 filt;
    reg8 voice3off;
    reg8 hp_bp_lp;
    reg4 vol;
    sound_sample mixer_DC;
    sound_sample Vhp, Vbp, Vlp;
    sound_sample Vnf;
    sound_sample w0, w0_ceil_1, w0_ceil_dt;
    sound_sample _1024_div_Q;
    sound_sample f0_6581[2048];
    sound_sample f0_8580[2048];
    sound_sample *f0;
    const fc_point *f0_points;
    int f0_count;

    // All ones or zeros: which of voice 1, 2, 3 and the external input go
    // through the filter, whether voice 3 is heard, which of the low-, band-
    // and high-pass outputs are mixed in.
    sound_sample filt_mask[4];
    sound_sample voice3_mask;
    sound_sample mode_mask[3];

    static const fc_point f0_points_6581[31];
    static const fc_point f0_points_8580[19];
};

// The computer's output stage: a low-pass (about 16 kHz) and a high-pass
// (about 16 Hz) in series.
class ExternalFilter {
  public:
    ExternalFilter() {
        reset();
        enable_filter(true);
        set_chip_model(MOS6581);
        w0hp = 105;
        w0lp = 104858;
    }

    void enable_filter(bool enable) { enabled = enable; }
    void set_chip_model(chip_model model) { mixer_DC = model == MOS6581 ? 280065 : 0; }

    void clock(sound_sample Vi) {
        if (!enabled) {
            Vlp = Vhp = 0;
            Vo = Vi - mixer_DC;
            return;
        }
        const sound_sample dVlp =
            static_cast<sound_sample>(((w0lp >> 8) * int64_t{Vi - Vlp}) >> 12);
        const sound_sample dVhp = static_cast<sound_sample>((w0hp * int64_t{Vlp - Vhp}) >> 20);
        Vo = Vlp - Vhp;
        Vlp += dVlp;
        Vhp += dVhp;
    }

    void clock(cycle_count delta, sound_sample Vi) {
        if (!enabled) {
            Vlp = Vhp = 0;
            Vo = Vi - mixer_DC;
            return;
        }
        run(delta, w0lp, w0hp, Vi, Vlp, Vhp, Vo);
    }

    // The same on given state, the stage on: steps of 8 cycles, then one of
    // the rest; a first step that changes nothing ends it: so would every
    // later one, shorter steps too (the differences times the coefficients
    // then lie in 0..2^12 and 0..2^20, and smaller coefficients keep them
    // there). True when that first step of 8 cycles moved neither integrator:
    // with the same input every later call, of any length, leaves the stage
    // and its output as they are.
    static bool run(cycle_count delta, sound_sample w_lp, sound_sample w_hp, sound_sample Vi,
                    sound_sample &lp, sound_sample &hp, sound_sample &o) {
        const int64_t w0lp_8 = (int64_t{w_lp} * 8) >> 8;
        const int64_t w0hp_8 = int64_t{w_hp} * 8;
        if (delta >= 8) {
            if (step(w0lp_8, w0hp_8, Vi, lp, hp, o)) {
                return true;
            }
            for (delta -= 8; delta >= 8; delta -= 8) {
                step(w0lp_8, w0hp_8, Vi, lp, hp, o);
            }
        }
        if (delta > 0) {
            step((int64_t{w_lp} * delta) >> 8, int64_t{w_hp} * delta, Vi, lp, hp, o);
        }
        return false;
    }

    // One step of several cycles (the coefficients times the cycles, the
    // low-pass one over 2^8); true when nothing changed.
    static bool step(int64_t w0lp_delta_t, int64_t w0hp_delta_t, sound_sample Vi, sound_sample &lp,
                     sound_sample &hp, sound_sample &o) {
        const sound_sample dVlp =
            static_cast<sound_sample>((w0lp_delta_t * int64_t{Vi - lp}) >> 12);
        const sound_sample dVhp =
            static_cast<sound_sample>((w0hp_delta_t * int64_t{lp - hp}) >> 20);
        o = lp - hp;
        lp += dVlp;
        hp += dVhp;
        return dVlp == 0 && dVhp == 0;
    }

    void reset() { Vlp = Vhp = Vo = 0; }
    sound_sample output() const { return Vo; }

    bool enabled;
    sound_sample mixer_DC;
    sound_sample Vlp, Vhp, Vo;
    sound_sample w0lp, w0hp;
};

// The paddle inputs: nothing is connected.
class Potentiometer {
  public:
    reg8 readPOT() const { return 0xFF; }
};

} // namespace quarn
