// Quarn's chip: three voices, the filter and the output stage, clocked for an
// exact number of cycles and sampled by one of four methods.
//   sid.cpp        registers, state, the clock forms (runs of single cycles
//                  among them), sampling set-up and the shared FIR tables
//   sid-sample.cpp the four sampling methods and the convolution
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "quarn/filter.h"
#include "quarn/quarn-defs.h"
#include "quarn/voice.h"

namespace quarn {

class SID {
  public:
    // The complete internal state as the snapshot sees it; index i is voice i.
    struct State {
        State();
        unsigned char sid_register[0x20];
        reg8 bus_value;
        cycle_count bus_value_ttl;
        reg24 accumulator[3];
        reg24 shift_register[3];
        reg16 rate_counter[3];
        reg16 rate_counter_period[3];
        reg16 exponential_counter[3];
        reg16 exponential_counter_period[3];
        reg8 envelope_counter[3];
        EnvelopeGenerator::State envelope_state[3];
        bool hold_zero[3];
        // The filter's and the output stage's integrators; applied by
        // write_state only when `analog` is true.
        bool analog;
        sound_sample filter_Vhp, filter_Vbp, filter_Vlp, filter_Vnf;
        sound_sample extfilt_Vlp, extfilt_Vhp, extfilt_Vo;
    };

    SID();
    ~SID();
    SID(const SID &) = delete;
    SID &operator=(const SID &) = delete;

    void set_chip_model(chip_model model);
    void enable_filter(bool enable);
    void enable_external_filter(bool enable);
    bool set_sampling_parameters(double clock_freq, sampling_method method, double sample_freq,
                                 double pass_freq = -1, double filter_scale = 0.97);
    void adjust_sampling_frequency(double sample_freq);

    void fc_default(const fc_point *&points, int &count) const;
    PointPlotter fc_plotter();

    // One cycle.
    void clock() {
        age_bus_value(1);
        clock_cycle();
    }
    // Several cycles, hard sync exact.
    void clock(cycle_count delta);
    // Consumes the cycles in delta and writes the samples due in them, at
    // most n, to buf[0], buf[interleave], ...; returns the number written.
    int clock(cycle_count &delta, short *buf, int n, int interleave = 1);

    void reset();
    reg8 read(reg8 offset) const;
    void write(reg8 offset, reg8 value);
    State read_state() const;
    void write_state(const State &state);
    void input(int sample) { ext_in = sample * 48; }

    // The output stage's value scaled to 16 bits.
    int output() const { return scaled(extfilt.output()); }
    static int scaled(sound_sample Vo) {
        const int half = 1 << 15;
        const int sample = Vo / 11;
        return sample >= half ? half - 1 : sample < -half ? -half : sample;
    }
    int output(int bits) const;

    static double I0(double x);

    Voice voice[3];
    Filter filter;
    ExternalFilter extfilt;
    Potentiometer potx;
    Potentiometer poty;

    reg8 bus_value;
    cycle_count bus_value_ttl;
    double clock_frequency;
    int ext_in;

    sampling_method sampling;
    cycle_count cycles_per_sample;
    cycle_count sample_offset;
    int sample_index;
    short sample_prev;
    int fir_N;
    int fir_RES;
    short *sample;    // 2 * RINGSIZE entries, each value twice; resampling only
    const short *fir; // fir_RES responses of fir_N coefficients; resampling only
    // The table fir points into, shared by every chip set up with the same parameters.
    std::shared_ptr<const std::vector<short>> fir_table;

    static constexpr int FIXP_SHIFT = 16;
    static constexpr int FIXP_MASK = 0xFFFF;
    static constexpr int FIR_SHIFT = 15;
    static constexpr int RINGSIZE = 16384;

  private:
    // One cycle of the voices, the filter and the output stage; the bus value
    // is aged by the caller, once for a run of cycles.
    void clock_cycle() {
        voice[0].envelope.clock();
        voice[1].envelope.clock();
        voice[2].envelope.clock();
        voice[0].wave.clock();
        voice[1].wave.clock();
        voice[2].wave.clock();
        voice[0].wave.synchronize();
        voice[1].wave.synchronize();
        voice[2].wave.synchronize();
        filter.clock(voice[0].output(), voice[1].output(), voice[2].output(), ext_in);
        extfilt.clock(filter.output());
    }
    // Cycles clocked one at a time: the bus value aged once for them all.
    void age_bus_value_for(cycle_count cycles) {
        if (cycles > 0) {
            age_bus_value(cycles);
        }
    }
    void age_bus_value(cycle_count delta) {
        bus_value_ttl -= delta;
        if (bus_value_ttl <= 0) {
            bus_value = 0;
            bus_value_ttl = 0;
        }
    }
    // The current output stored in the ring.
    void store_in_ring() { store_in_ring(output()); }
    void store_in_ring(int value) {
        sample[sample_index] = sample[sample_index + RINGSIZE] = static_cast<short>(value);
        sample_index = (sample_index + 1) & (RINGSIZE - 1);
    }
    // What a run of cycles keeps of the outputs it passes: nothing, the one
    // before its last cycle (in sample_prev), every one (in the ring), or
    // every one unscaled (the output stage's value, at `each`).
    enum class run_output { none, before_last, ring, each };
    // Cycles as clock_cycle() makes them one by one, taken in runs where no
    // envelope level can change and no oscillator syncs another: there only
    // the phases move, so each voice's outputs for the run are made in one
    // loop before the filter and the output stage go through them. The bus
    // value is the caller's.
    template <run_output keep> void clock_singly(cycle_count cycles, sound_sample *each = nullptr);
    // How many of `cycles` can be taken in one run; 1 or less: the next cycle
    // is clocked on its own.
    cycle_count run_length(cycle_count cycles) const;
    // `last`: the run ends where clock_singly() does.
    template <run_output keep> void clock_run(cycle_count cycles, bool last, sound_sample *each);
    static constexpr int RUN_MAX = 64;
    // The fast method's samples made a batch at a time where no envelope
    // level can change and no oscillator syncs another: each voice's outputs
    // at the batch's sample points in one loop, then the filter and the
    // output stage through them with their state in locals. Sample k falls
    // (start + (k + 1) * cycles_per_sample) >> FIXP_SHIFT cycles into the
    // batch, the last at `total`; each is what clock() for the cycles since
    // the one before followed by output() gives.
    static constexpr int SAMPLES_MAX = 64;
    bool fast_batch_ready() const;
    void clock_fast_batch(int count, int64_t start, cycle_count total, short *buf, int interleave);
    // The most cycles the interpolating and resampling methods clock in one go.
    static constexpr int BATCH_MAX = 512;
    // The windowed-sinc convolution at the ring's current position.
    int64_t convolve(const short *ring, const short *coefficients) const;

    int clock_fast(cycle_count &delta, short *buf, int n, int interleave);
    int clock_interpolate(cycle_count &delta, short *buf, int n, int interleave);
    int clock_resample_interpolate(cycle_count &delta, short *buf, int n, int interleave);
    int clock_resample_fast(cycle_count &delta, short *buf, int n, int interleave);
    template <bool interpolated>
    int clock_resample(cycle_count &delta, short *buf, int n, int interleave);
    template <bool interpolated> short resampled(int index) const;
    int plan_batch(cycle_count delta, int room, cycle_count most, cycle_count *distance,
                   cycle_count &total) const;
};

} // namespace quarn
