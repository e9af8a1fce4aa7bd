// The Quarn chip on its own: envelopes, oscillators and hard sync, the
// multi-cycle clock against single cycles, the filter's coefficients and
// routing, the bus value, the combined-waveform tables and the sampling set-up.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <vector>

#include "quarn/sid.h"

namespace {

using quarn::EnvelopeGenerator;
using quarn::SID;

TEST(QuarnEnvelope, AttackZeroStepsEveryNineCyclesToTheTop) {
    SID sid;
    sid.write(0x05, 0x00); // attack 0, decay 0
    sid.write(0x06, 0xF0); // sustain 15
    sid.write(0x04, 0x01); // gate
    const EnvelopeGenerator &env = sid.voice[0].envelope;
    for (int step = 1; step <= 255; step++) {
        for (int c = 0; c < 8; c++) {
            sid.clock();
        }
        ASSERT_EQ(env.envelope_counter, static_cast<unsigned>(step - 1)) << step;
        sid.clock();
        ASSERT_EQ(env.envelope_counter, static_cast<unsigned>(step)) << step;
    }
    // 255 steps of 9 cycles: 2295 cycles, then decay at the sustain level.
    EXPECT_EQ(env.state, EnvelopeGenerator::DECAY_SUSTAIN);
    EXPECT_EQ(env.rate_period, 9u);
}

TEST(QuarnEnvelope, ReleaseFrom5DTakesTwoRatePeriodsAndZeroFreezes) {
    SID sid;
    sid.write(0x05, 0x00);
    sid.write(0x06, 0x00); // release 0: 9 cycles a period
    sid.write(0x04, 0x01);
    sid.clock(2295);
    ASSERT_EQ(sid.voice[0].envelope.envelope_counter, 0xFFu);
    EnvelopeGenerator &env = sid.voice[0].envelope;
    sid.write(0x04, 0x00); // release
    // Down to 0x5D, where the exponential period becomes 2.
    while (env.envelope_counter != 0x5D) {
        sid.clock();
    }
    ASSERT_EQ(env.exponential_counter_period, 2u);
    for (int i = 0; i < 17; i++) {
        sid.clock();
    }
    EXPECT_EQ(env.envelope_counter, 0x5Du);
    sid.clock();
    EXPECT_EQ(env.envelope_counter, 0x5Cu);
    while (env.envelope_counter != 0) {
        sid.clock();
    }
    EXPECT_TRUE(env.hold_zero);
    sid.clock(100000);
    EXPECT_EQ(env.envelope_counter, 0u);
    // Only a gate rise unfreezes it.
    sid.write(0x04, 0x01);
    sid.clock(9);
    EXPECT_EQ(env.envelope_counter, 1u);
}

TEST(QuarnEnvelope, ShorterAttackBelowTheCounterWaitsForTheWrap) {
    SID sid;
    sid.write(0x05, 0xF0); // attack 15: 31251 cycles a step
    sid.write(0x04, 0x01);
    sid.clock(1000);
    const EnvelopeGenerator &env = sid.voice[0].envelope;
    ASSERT_EQ(env.rate_counter, 1000u);
    sid.write(0x05, 0x00); // attack 0: 9 cycles, already passed
    // 0x7FFF - 1000 cycles up to the top, one to wrap to 1, 8 more to 9.
    const int wait = 0x7FFF - 1000 + 9;
    for (int i = 0; i < wait - 1; i++) {
        sid.clock();
    }
    EXPECT_EQ(env.envelope_counter, 0u);
    sid.clock();
    EXPECT_EQ(env.envelope_counter, 1u);
}

TEST(QuarnOscillator, TestBitZeroesAndClearingItReseedsTheNoise) {
    SID sid;
    sid.write(0x00, 0x34);
    sid.write(0x01, 0x12);
    sid.write(0x04, 0x80); // noise
    sid.clock(5000);
    const quarn::WaveformGenerator &wave = sid.voice[0].wave;
    ASSERT_NE(wave.accumulator, 0u);
    ASSERT_NE(wave.shift_register, 0x7FFFF8u);
    sid.write(0x04, 0x88); // noise and test
    EXPECT_EQ(wave.accumulator, 0u);
    EXPECT_EQ(wave.shift_register, 0u);
    EXPECT_EQ(wave.output(), 0u);
    sid.clock(100);
    EXPECT_EQ(wave.accumulator, 0u);
    sid.write(0x04, 0x80);
    EXPECT_EQ(wave.shift_register, 0x7FFFF8u);
}

TEST(QuarnOscillator, ASyncedSourceDoesNotSyncItsDestinationInTheSameCycle) {
    for (const bool voice1_synced : {true, false}) {
        SCOPED_TRACE(voice1_synced);
        SID sid;
        // Voices 0 and 1 both reach bit 23 in the next cycle.
        sid.write(0x00, 0x01);
        sid.write(0x07, 0x01);
        sid.write(0x0E, 0x00);
        sid.write(0x0F, 0x01);
        sid.write(0x0B, voice1_synced ? 0x22 : 0x20); // voice 1: sync from voice 0
        sid.write(0x12, 0x22);                        // voice 2: sync from voice 1
        sid.voice[0].wave.accumulator = 0x7FFFFF;
        sid.voice[1].wave.accumulator = 0x7FFFFF;
        sid.voice[2].wave.accumulator = 0x123456;
        sid.clock();
        if (voice1_synced) {
            EXPECT_EQ(sid.voice[1].wave.accumulator, 0u);
            EXPECT_EQ(sid.voice[2].wave.accumulator, 0x123556u);
        } else {
            EXPECT_EQ(sid.voice[1].wave.accumulator, 0x800000u);
            EXPECT_EQ(sid.voice[2].wave.accumulator, 0u);
        }
    }
}

TEST(QuarnOscillator, RingModulatedTriangleInvertsLikeThePlainOne) {
    SID sid;
    sid.voice[0].wave.writeCONTROL_REG(0x14); // triangle, ring modulation
    sid.voice[2].wave.accumulator = 0x800000; // the source's top bit
    sid.voice[0].wave.accumulator = 0x100000;
    const quarn::reg12 ring = sid.voice[0].wave.output();
    sid.voice[0].wave.accumulator = 0x900000;
    sid.voice[0].wave.writeCONTROL_REG(0x10);
    EXPECT_EQ(ring, sid.voice[0].wave.output());
    // With pulse: the combined table at the same inverted index.
    sid.voice[0].wave.writeCONTROL_REG(0x54);
    sid.voice[0].wave.accumulator = 0x100000;
    const quarn::reg12 ring_pt = sid.voice[0].wave.output();
    sid.voice[0].wave.writeCONTROL_REG(0x50);
    sid.voice[0].wave.accumulator = 0x900000;
    EXPECT_EQ(ring_pt, sid.voice[0].wave.output());
}

// Envelope and oscillator state of a chip, for comparing two of them.
struct voice_state_s {
    quarn::reg24 accumulator, shift_register;
    quarn::reg16 rate_counter, rate_period;
    quarn::reg8 exponential_counter, exponential_counter_period, envelope_counter;
    int state;
    bool hold_zero;
    bool operator==(const voice_state_s &) const = default;
};

// The voice's state with every cycle counted into the envelope's counters.
voice_state_s state_of(const quarn::Voice &v) {
    quarn::EnvelopeGenerator e = v.envelope;
    e.settle();
    return {v.wave.accumulator,
            v.wave.shift_register,
            e.rate_counter,
            e.rate_period,
            e.exponential_counter,
            e.exponential_counter_period,
            e.envelope_counter,
            e.state,
            e.hold_zero};
}

TEST(QuarnClock, ManyCyclesAtOnceEqualAsManySingleCycles) {
    std::mt19937 rng(22);
    for (int run = 0; run < 40; run++) {
        SCOPED_TRACE(run);
        SID single, multi;
        int cycles = 0;
        for (int span = 0; span < 200; span++) {
            // A few random register writes, biased to what shapes the
            // oscillators and envelopes: frequencies, control (sync, test,
            // gate, ring) and envelope settings.
            const int writes = rng() % 4;
            for (int w = 0; w < writes; w++) {
                const quarn::reg8 voice = rng() % 3 * 7;
                static const quarn::reg8 regs[] = {0, 1, 1, 4, 4, 4, 5, 6};
                const quarn::reg8 reg = voice + regs[rng() % 8];
                quarn::reg8 value = rng() & 0xFF;
                if (reg % 7 == 4 && rng() % 4 != 0) {
                    value &= 0xF7; // the test bit now and then only
                }
                single.write(reg, value);
                multi.write(reg, value);
            }
            const int delta = 1 + static_cast<int>(rng() % (rng() % 8 == 0 ? 40000 : 300));
            for (int c = 0; c < delta; c++) {
                single.clock();
            }
            multi.clock(delta);
            cycles += delta;
            for (int v = 0; v < 3; v++) {
                ASSERT_EQ(state_of(single.voice[v]), state_of(multi.voice[v]))
                    << "voice " << v << " after " << cycles << " cycles, span " << span;
            }
        }
    }
}

// The fast method's rule, one sample at a time: the chip clocked to the
// cycle nearest each sample point (`offset` in 16.16 fixed point from it)
// and its output read there.
int nearest_samples(SID &sid, int &offset, int &delta, short *buf, int n, int interleave) {
    int s = 0;
    for (;;) {
        const int next = offset + sid.cycles_per_sample + (1 << 15);
        const int distance = next >> 16;
        if (distance > delta) {
            break;
        }
        if (s >= n) {
            return s; // the buffer is full before the cycles run out
        }
        sid.clock(distance);
        delta -= distance;
        offset = (next & 0xFFFF) - (1 << 15);
        buf[s++ * interleave] = static_cast<short>(sid.output());
    }
    sid.clock(delta);
    offset -= delta << 16;
    delta = 0;
    return s;
}

// `cycles` through the fast method and through that rule, the rest of a buffer
// that fills in further calls: the first call's samples (got holds the fast
// method's, n how many), the cycles left, the sample offset and the chip
// afterwards are the same.
void expect_span_as_rule(SID &fast, SID &nearest, int &offset, int cycles, short *got, int &n,
                         int room, int interleave, int span) {
    short want[8000] = {};
    int delta_fast = cycles, delta_nearest = cycles;
    n = fast.clock(delta_fast, got, room, interleave);
    ASSERT_EQ(n, nearest_samples(nearest, offset, delta_nearest, want, room, interleave))
        << "span " << span;
    ASSERT_EQ(delta_fast, delta_nearest) << "span " << span;
    for (int i = 0; i < n * interleave; i++) {
        ASSERT_EQ(got[i], want[i]) << "span " << span << ", sample " << i;
    }
    // A buffer that filled: the rest of the cycles in another call.
    while (delta_fast > 0) {
        fast.clock(delta_fast, got, room, interleave);
        nearest_samples(nearest, offset, delta_nearest, want, room, interleave);
        ASSERT_EQ(delta_fast, delta_nearest);
    }
    ASSERT_EQ(fast.sample_offset, offset) << "span " << span;
    for (int v = 0; v < 3; v++) {
        ASSERT_EQ(state_of(fast.voice[v]), state_of(nearest.voice[v]))
            << "voice " << v << ", span " << span;
        ASSERT_EQ(fast.voice[v].wave.msb_rising, nearest.voice[v].wave.msb_rising);
    }
    const SID::State a = fast.read_state(), b = nearest.read_state();
    ASSERT_EQ(a.filter_Vhp, b.filter_Vhp) << "span " << span;
    ASSERT_EQ(a.filter_Vbp, b.filter_Vbp);
    ASSERT_EQ(a.filter_Vlp, b.filter_Vlp);
    ASSERT_EQ(a.filter_Vnf, b.filter_Vnf);
    ASSERT_EQ(a.extfilt_Vlp, b.extfilt_Vlp);
    ASSERT_EQ(a.extfilt_Vhp, b.extfilt_Vhp);
    ASSERT_EQ(a.extfilt_Vo, b.extfilt_Vo);
    ASSERT_EQ(a.bus_value_ttl, b.bus_value_ttl);
}

// Random tunes through the fast method against that rule: every waveform
// (noise among them), the test bit, ring modulation and sync, envelopes
// that settle at their sustain level or fall to 0 and ones still moving,
// the filter's routing, mode and cutoff, both models, the filters on and
// off, rates far apart, interleaved buffers that fill before the cycles run
// out; the samples, the cycles left and the chip afterwards are the same.
TEST(QuarnSampling, FastSamplesAreTheChipClockedToEachPoint) {
    struct {
        quarn::chip_model model;
        bool filters;
        double rate;
        int interleave, room;
    } const cases[] = {
        {quarn::MOS6581, true, 44100, 1, 4000},  {quarn::MOS8580, true, 22050, 2, 4000},
        {quarn::MOS6581, false, 44100, 1, 4000}, {quarn::MOS6581, true, 5000, 1, 4000},
        {quarn::MOS8580, true, 48000, 2, 37},    {quarn::MOS6581, true, 900000, 1, 4000},
        {quarn::MOS6581, true, 31, 1, 4000},
    };
    std::mt19937 rng(48);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        SID fast, nearest;
        for (SID *sid : {&fast, &nearest}) {
            sid->set_chip_model(c.model);
            sid->enable_filter(c.filters);
            sid->enable_external_filter(c.filters);
            ASSERT_TRUE(sid->set_sampling_parameters(985248, quarn::SAMPLE_FAST, c.rate));
        }
        int offset = 0;
        for (int span = 0; span < 300; span++) {
            const int writes = rng() % 4;
            for (int w = 0; w < writes; w++) {
                static const quarn::reg8 regs[] = {0, 1, 3, 4, 4, 4, 5, 6, 0x15, 0x16, 0x17, 0x18};
                quarn::reg8 reg = regs[rng() % 12];
                quarn::reg8 value = rng() & 0xFF;
                if (reg < 7) {
                    reg += rng() % 3 * 7;
                }
                if (reg % 7 == 4 && reg < 21 && rng() % 4 != 0) {
                    value &= 0xF5; // test bit and sync now and then only
                }
                if (reg % 7 == 5 && reg < 21) {
                    value &= 0x33; // attack and decay fast enough to settle
                }
                fast.write(reg, value);
                nearest.write(reg, value);
            }
            const int cycles = 1 + static_cast<int>(rng() % (rng() % 8 == 0 ? 30000 : 2000));
            short got[8000] = {};
            int n = 0;
            ASSERT_NO_FATAL_FAILURE(expect_span_as_rule(fast, nearest, offset, cycles, got, n,
                                                        c.room, c.interleave, span));
        }
    }
}

// Every voice released to 0 while the filter and the output stage still
// move, then long quiet stretches where both come to rest part of the way
// through a call: the samples, the cycles and the chip afterwards are those
// of the rule, and the quiet output does end up constant.
TEST(QuarnSampling, FastSamplesThroughSilenceUntilTheFiltersRest) {
    struct {
        quarn::chip_model model;
        bool filters;
        double rate;
        int room;
    } const cases[] = {
        {quarn::MOS6581, true, 22050, 4000},  {quarn::MOS8580, true, 44100, 4000},
        {quarn::MOS6581, false, 22050, 4000}, {quarn::MOS8580, true, 120000, 4000},
        {quarn::MOS6581, true, 22050, 21},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        SID fast, nearest;
        for (SID *sid : {&fast, &nearest}) {
            sid->set_chip_model(c.model);
            sid->enable_filter(c.filters);
            sid->enable_external_filter(c.filters);
            ASSERT_TRUE(sid->set_sampling_parameters(985248, quarn::SAMPLE_FAST, c.rate));
            // Three voices through the band pass at full volume, released
            // quickly after a loud start.
            const quarn::reg8 tune[][2] = {
                {0x00, 0x00}, {0x01, 0x11}, {0x05, 0x00}, {0x06, 0xF0}, {0x04, 0x21},
                {0x07, 0x00}, {0x08, 0x23}, {0x0C, 0x00}, {0x0D, 0xF0}, {0x0B, 0x41},
                {0x0E, 0x00}, {0x0F, 0x35}, {0x13, 0x00}, {0x14, 0xF0}, {0x12, 0x11},
                {0x15, 0x03}, {0x16, 0x40}, {0x17, 0xF7}, {0x18, 0x2F},
            };
            for (const auto &w : tune) {
                sid->write(w[0], w[1]);
            }
        }
        int offset = 0;
        short got[8000] = {};
        int n = 0;
        for (int span = 0; span < 120; span++) {
            if (span == 4) {
                for (SID *sid : {&fast, &nearest}) {
                    sid->write(0x04, 0x20);
                    sid->write(0x0B, 0x40);
                    sid->write(0x12, 0x10);
                }
            }
            const int cycles = span < 4 ? 20000 : 3000 + span * 97;
            ASSERT_NO_FATAL_FAILURE(
                expect_span_as_rule(fast, nearest, offset, cycles, got, n, c.room, 1, span));
        }
        for (int v = 0; v < 3; v++) {
            ASSERT_EQ(fast.voice[v].envelope.envelope_counter, 0) << "voice " << v;
        }
        ASSERT_GT(n, 1);
        for (int i = 1; i < n; i++) {
            ASSERT_EQ(got[i], got[0]) << "sample " << i;
        }
    }
}

TEST(QuarnBus, WriteOnlyRegistersShowTheLastWriteUntilItFades) {
    SID sid;
    sid.write(0x12, 0xA5);
    EXPECT_EQ(sid.read(0x00), 0xA5u);
    EXPECT_EQ(sid.read(0x18), 0xA5u);
    EXPECT_EQ(sid.read(0x19), 0xFFu); // no paddles
    sid.clock(0x1FFF);
    EXPECT_EQ(sid.read(0x00), 0xA5u);
    sid.clock();
    EXPECT_EQ(sid.read(0x00), 0x00u);
    // The same over single cycles.
    sid.write(0x00, 0x5A);
    for (int i = 0; i < 0x2000; i++) {
        sid.clock();
    }
    EXPECT_EQ(sid.read(0x00), 0x00u);
}

TEST(QuarnBus, OscillatorAndEnvelopeOfVoiceThreeReadBack) {
    SID sid;
    sid.write(0x0E, 0x00);
    sid.write(0x0F, 0x10);
    sid.write(0x12, 0x21); // sawtooth, gate
    sid.clock(5000);
    EXPECT_EQ(sid.read(0x1B), sid.voice[2].wave.accumulator >> 16);
    EXPECT_EQ(sid.read(0x1C), sid.voice[2].envelope.envelope_counter);
    EXPECT_GT(sid.read(0x1C), 0u);
}

TEST(QuarnFilter, CutoffCurvesAndResonance) {
    SID sid;
    const quarn::Filter &f = sid.filter;
    EXPECT_EQ(f.f0_6581[1023], 6000);
    EXPECT_EQ(f.f0_6581[1024], 4600);
    EXPECT_EQ(f.f0_6581[0], 220);
    EXPECT_EQ(f.f0_8580[0], 0);
    for (int fc = 1; fc < 2048; fc++) {
        ASSERT_GE(f.f0_8580[fc], f.f0_8580[fc - 1]) << fc; // the 8580 curve only rises
    }
    sid.write(0x17, 0xF0);
    EXPECT_EQ(f._1024_div_Q, 599);
    sid.write(0x17, 0x00);
    EXPECT_EQ(f._1024_div_Q, 1448);
    sid.write(0x15, 0x07);
    sid.write(0x16, 0xFF);
    EXPECT_EQ(f.fc, 0x7FFu);
    EXPECT_EQ(f.w0_ceil_1, 105414); // 18 kHz held at 16 kHz
    EXPECT_EQ(f.w0_ceil_dt, 26353);
}

// The spread of the mixer output over `cycles` cycles.
int output_spread(SID &sid, int cycles) {
    int lo = INT32_MAX, hi = INT32_MIN;
    for (int i = 0; i < cycles; i++) {
        sid.clock();
        lo = std::min(lo, sid.filter.output());
        hi = std::max(hi, sid.filter.output());
    }
    return hi - lo;
}

TEST(QuarnFilter, VoiceThreeOffSparesAVoiceRoutedThroughTheFilter) {
    struct {
        quarn::reg8 res_filt;
        bool heard;
    } const cases[] = {{0x04, true}, {0x00, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.res_filt);
        SID sid;
        sid.write(0x0F, 0x20);
        sid.write(0x13, 0x00);
        sid.write(0x14, 0xF0);
        sid.write(0x12, 0x21); // voice 3: sawtooth, full level
        sid.write(0x15, 0x00);
        sid.write(0x16, 0x80);
        sid.write(0x17, c.res_filt);
        sid.write(0x18, 0x9F); // voice 3 off, low-pass, volume 15
        sid.clock(3000);
        EXPECT_EQ(output_spread(sid, 5000) > 1000, c.heard);
    }
}

TEST(QuarnFilter, FiltersOffBypassBothStages) {
    SID sid;
    sid.enable_filter(false);
    sid.enable_external_filter(false);
    sid.write(0x18, 0x0F);
    sid.clock(10);
    // Three silent 6581 voices, the mixer's offset, times the volume, less
    // the output stage's offset.
    const int vnf = 3 * ((0x800 * 0xFF) >> 7);
    EXPECT_EQ(sid.extfilt.output(), (vnf - 454) * 15 - 280065);
}

TEST(QuarnTables, TellingRowsOfTheCombinedWaveforms) {
    using quarn::wave6581__ST;
    using quarn::wave6581_P_T;
    using quarn::wave6581_PST;
    using quarn::wave8580__ST;
    for (int i = 0; i <= 125; i++) {
        ASSERT_EQ(wave6581__ST[i], 0u) << i;
    }
    EXPECT_EQ(wave6581__ST[126], 3u);
    EXPECT_EQ(wave6581__ST[127], 3u);
    EXPECT_EQ(wave6581__ST[4095], 127u);
    for (int i = 0; i < 4096; i++) {
        ASSERT_LE(wave6581__ST[i], 127u) << i;
    }
    for (int i = 0; i <= 508; i++) {
        ASSERT_EQ(wave6581_P_T[i], 0u) << i;
    }
    EXPECT_EQ(wave6581_P_T[510], 56u);
    EXPECT_EQ(wave6581_P_T[511], 63u);
    for (int i = 2048; i < 4096; i++) {
        ASSERT_EQ(wave6581_P_T[i], 255u) << i;
    }
    EXPECT_EQ(wave6581_PST[1023], 63u);
    for (int i = 4093; i < 4096; i++) {
        EXPECT_EQ(wave8580__ST[i], 255u) << i;
    }
}

TEST(QuarnSampling, FixedPointPeriodAndFilterDesign) {
    SID sid;
    ASSERT_TRUE(sid.set_sampling_parameters(985248, quarn::SAMPLE_FAST, 22050));
    EXPECT_EQ(sid.cycles_per_sample, 2928309);
    EXPECT_EQ(sid.fir, nullptr);
    ASSERT_TRUE(sid.set_sampling_parameters(985248, quarn::SAMPLE_RESAMPLE_INTERPOLATE, 44100,
                                            19845, 0.97));
    EXPECT_EQ(sid.fir_N, 2771);
    EXPECT_EQ(sid.fir_RES, 16);
    ASSERT_TRUE(
        sid.set_sampling_parameters(985248, quarn::SAMPLE_RESAMPLE_FAST, 44100, 19845, 0.97));
    EXPECT_EQ(sid.fir_N, 2771);
    EXPECT_EQ(sid.fir_RES, 4096);
    // The middle coefficient of the first response: the passband's share.
    EXPECT_NEAR(sid.fir[sid.fir_N / 2],
                32768 * 0.97 * 44100 / 985248 * (2 * 19845.0 / 44100 + 1) / 2, 1);
}

// A resampling table is made once for a set-up and shared: a second chip
// (or the same one set up again) gets the same table, which outlives the
// chip that made it; another set-up gets a table of its own, equal to what
// a fresh build gives.
TEST(QuarnSampling, ResamplingTablesAreSharedBetweenEqualSetUps) {
    auto a = std::make_unique<SID>();
    SID b;
    ASSERT_TRUE(a->set_sampling_parameters(985248, quarn::SAMPLE_RESAMPLE_INTERPOLATE, 22050,
                                           19845 / 2, 0.97));
    ASSERT_TRUE(b.set_sampling_parameters(985248, quarn::SAMPLE_RESAMPLE_INTERPOLATE, 22050,
                                          19845 / 2, 0.97));
    EXPECT_EQ(a->fir, b.fir);
    const std::vector<short> first(b.fir, b.fir + b.fir_N * b.fir_RES);
    a.reset();
    EXPECT_EQ(std::vector<short>(b.fir, b.fir + b.fir_N * b.fir_RES), first);

    SID c;
    ASSERT_TRUE(c.set_sampling_parameters(985248, quarn::SAMPLE_RESAMPLE_INTERPOLATE, 22050,
                                          19845 / 2, 0.95));
    EXPECT_NE(c.fir, b.fir);
    EXPECT_NE(std::vector<short>(c.fir, c.fir + c.fir_N * c.fir_RES), first);
    // Back to the first set-up: the same coefficients as before.
    ASSERT_TRUE(c.set_sampling_parameters(985248, quarn::SAMPLE_RESAMPLE_INTERPOLATE, 22050,
                                          19845 / 2, 0.97));
    EXPECT_EQ(std::vector<short>(c.fir, c.fir + c.fir_N * c.fir_RES), first);
    // The fast method keeps a table of its own beside it.
    ASSERT_TRUE(
        c.set_sampling_parameters(985248, quarn::SAMPLE_RESAMPLE_FAST, 22050, 19845 / 2, 0.97));
    EXPECT_NE(c.fir, b.fir);
    EXPECT_EQ(std::vector<short>(b.fir, b.fir + b.fir_N * b.fir_RES), first);
}

TEST(QuarnSampling, RefusalsLeaveTheSetUpAlone) {
    SID sid;
    ASSERT_TRUE(sid.set_sampling_parameters(985248, quarn::SAMPLE_FAST, 44100));
    const int before = sid.cycles_per_sample;
    struct {
        quarn::sampling_method method;
        double rate, pass, scale;
    } const refused[] = {
        {quarn::SAMPLE_RESAMPLE_INTERPOLATE, 5512, -1, 0.97}, // the ring would overfill
        {quarn::SAMPLE_RESAMPLE_FAST, 44100, 20000, 0.97},    // pass above 0.9 of Nyquist
        {quarn::SAMPLE_RESAMPLE_FAST, 44100, -1, 0.89},
        {quarn::SAMPLE_RESAMPLE_FAST, 44100, -1, 1.01},
        {quarn::SAMPLE_FAST, 0, -1, 0.97},
        {quarn::SAMPLE_INTERPOLATE, -44100, -1, 0.97},
        {quarn::SAMPLE_FAST, 15, -1, 0.97}, // 65683 cycles a sample: beyond 16.16
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.rate);
        EXPECT_FALSE(sid.set_sampling_parameters(985248, r.method, r.rate, r.pass, r.scale));
        EXPECT_EQ(sid.cycles_per_sample, before);
        EXPECT_EQ(sid.sampling, quarn::SAMPLE_FAST);
    }
    EXPECT_TRUE(sid.set_sampling_parameters(985248, quarn::SAMPLE_FAST, 5512));
    EXPECT_TRUE(sid.set_sampling_parameters(985248, quarn::SAMPLE_INTERPOLATE, 5512));
    EXPECT_TRUE(sid.set_sampling_parameters(985248, quarn::SAMPLE_FAST, 31));
}

TEST(QuarnSampling, EveryMethodConsumesTheCyclesAndStopsAtAFullBuffer) {
    for (const auto method : {quarn::SAMPLE_FAST, quarn::SAMPLE_INTERPOLATE,
                              quarn::SAMPLE_RESAMPLE_INTERPOLATE, quarn::SAMPLE_RESAMPLE_FAST}) {
        SCOPED_TRACE(method);
        SID sid;
        ASSERT_TRUE(sid.set_sampling_parameters(985248, method, 44100, 19845, 0.97));
        short buf[4000];
        int total = 0;
        for (int call = 0; call < 50; call++) {
            int delta = 1971; // about 88 samples
            total += sid.clock(delta, buf, 4000, 1);
            ASSERT_EQ(delta, 0);
        }
        // 50 * 1971 cycles at 22.34 cycles a sample.
        EXPECT_NEAR(total, 50 * 1971 * 44100.0 / 985248, 1);
        int delta = 10000;
        EXPECT_EQ(sid.clock(delta, buf, 100, 2), 100);
        EXPECT_GT(delta, 0);
        EXPECT_LT(delta, 10000 - 99 * 22);
    }
}

} // namespace
