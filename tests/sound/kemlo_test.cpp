// The Kemlo engine on its own and behind the sound core: its tables, the
// voices' waveforms, the envelope, the volume register, register reads, the
// state text, oversampling, and random register input under the sanitizers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include "lib.h"
#include "maincpu.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "sched_tmpdir.h"
#include "sid/kemlo.h"
#include "sid/sid.h"
#include "sound.h"
#include "sound_testenv.h"

namespace {

// Engine clock in cycles per second, handed to kemlo_init with the sample rate; at 44100 samples a
// second one sample spans about 22.3 cycles.
constexpr int pal_clock = 985248;

// Tests reach the engine in two ways: directly through chip, or through the sound core after
// putting kemlo_hooks in engine slot 0. Resources have to be set before the chip or the core is
// opened, because the tests look for their effect after that.
struct Kemlo : ::testing::Test {
    sound_t *chip = nullptr;
    BYTE shadow[32] = {};

    static void SetUpTestSuite() { sound_testenv_setup(); }
    void SetUp() override { sound_testenv_reset(); }
    void TearDown() override {
        // Still null in the tests that only go through the sound core, whose chip belongs to the
        // core.
        if (chip != nullptr) {
            kemlo_close(chip);
        }
        // Some tests put kemlo_hooks in slot 0, so the ramp engine goes back in before the next
        // test runs.
        sid_engine_override(0, &sound_testenv_ramp_sample_hooks);
        sound_testenv_reset();
    }

    static void set(const char *name, int value) {
        // A failed ASSERT returns from this helper only; the calling test runs on with the old
        // setting.
        ASSERT_EQ(resources_set_value(name, value), 0) << name;
    }
    static void set(const char *name, const char *value) {
        ASSERT_EQ(resources_set_value_string(name, value), 0) << name;
    }
    // A chip opened on the shadow and set up for `rate` samples a second.
    void open(int rate = 44100) {
        // A test may call this several times to pick up changed resources; the earlier chip is
        // closed first so that it does not leak.
        if (chip != nullptr) {
            kemlo_close(chip);
        }
        chip = kemlo_open(shadow);
        ASSERT_EQ(kemlo_init(chip, rate, pal_clock), 1);
    }
    kemlo_sound_t &k() { return *kemlo_chip(chip); }
    void store(WORD reg, BYTE value) { kemlo_store(chip, reg, value); }
    // Advances the chip by n samples. Register writes show up in the voice state only once a
    // sample is rendered, so many tests call render(1) just to have them applied.
    std::vector<SWORD> render(int n) {
        std::vector<SWORD> out(static_cast<size_t>(n));
        int delta = 0;
        EXPECT_EQ(kemlo_calculate_samples(chip, out.data(), n, 1, &delta), n);
        return out;
    }
    // Voice n (0-2) with frequency, pulse width, control, AD and SR.
    void voice(int n, WORD freq, WORD pw, BYTE control, BYTE ad, BYTE sr) {
        // The voices' registers lie 7 apart: voice 2 starts at 14 and has its control register at
        // 18. Control is written last, so the gate opens with frequency, pulse width and envelope
        // already in place.
        const WORD base = static_cast<WORD>(7 * n);
        store(base + 0, freq & 0xFF);
        store(base + 1, freq >> 8);
        store(base + 2, pw & 0xFF);
        store(base + 3, (pw >> 8) & 0x0F);
        store(base + 5, ad);
        store(base + 6, sr);
        store(base + 4, control);
    }
    // An empty vector counts as constant, since the loop that reads s[0] does not run.
    static bool constant(const std::vector<SWORD> &s) {
        for (SWORD x : s) {
            if (x != s[0]) {
                return false;
            }
        }
        return true;
    }
};

// The noise byte gathered bit by bit from the register.
BYTE direct_gather(DWORD v) {
    // Worked example: the seed 0x7FFFF8 has bits 0 to 2 clear, so only output bit 0 is 0 and the
    // result is 0xFE.
    const int from[8] = {2, 4, 7, 11, 13, 16, 20, 22}; // output bits 0-7
    BYTE out = 0;
    for (int b = 0; b < 8; b++) {
        out = static_cast<BYTE>(out | (((v >> from[b]) & 1) << b));
    }
    return out;
}

// One step of the 23-bit noise register: bit 22 XOR bit 17 shifts in.
DWORD noise_step(DWORD v) {
    // The result is not cut to 23 bits. Bits above 22 only move further up and never reach the
    // taps again, so callers mask when they compare. 0x7FFFF8 has both taps set, shifts in a 0 and
    // becomes 0x7FFFF0 after masking.
    return (v << 1) | (((v >> 22) ^ (v >> 17)) & 1);
}

TEST_F(Kemlo, NoiseTablesGatherTheTapsAndAdvanceByManySteps) {
    open();
    std::mt19937 rng(21);
    for (int t = 0; t < 2000; t++) {
        // Bit 23 is random too although the register has 23 bits, which checks that the lookup
        // ignores it. The fixed seed repeats the same values on each run.
        const DWORD v = rng() & 0xFFFFFF;
        ASSERT_EQ(kemlo_noise_byte(v), direct_gather(v)) << std::hex << v;
        // Zero steps must leave the register unchanged; larger counts must equal that many single
        // steps.
        for (unsigned int n = 0; n <= 16; n++) {
            DWORD single = v;
            for (unsigned int s = 0; s < n; s++) {
                single = noise_step(single);
            }
            ASSERT_EQ(kemlo_noise_advance(v, n) & 0x7FFFFF, single & 0x7FFFFF)
                << std::hex << v << " by " << std::dec << n;
        }
    }
}

TEST_F(Kemlo, FilterAndAmplitudeTables) {
    open();
    EXPECT_EQ(filterResTable[0], 2.0f);
    EXPECT_EQ(filterResTable[15], 1.0f);
    // Strictly falling: with the ends pinned at 2.0 and 1.0, no two resonance settings may share a
    // value.
    for (int i = 1; i < 16; i++) {
        EXPECT_LT(filterResTable[i], filterResTable[i - 1]) << i;
    }
    // With filters on, the amplitude table covers about 0.7 of the full signed byte range; with
    // filters off, further down, it covers all of it.
    EXPECT_EQ(ampMod1x8[0], -89);
    EXPECT_EQ(ampMod1x8[128], 0);
    EXPECT_EQ(ampMod1x8[255], 88);
    for (int i = 0; i < 2048; i++) {
        ASSERT_GE(lowPassParam[i], 0.01f);
        ASSERT_LE(lowPassParam[i], 1.0f);
    }
    EXPECT_FLOAT_EQ(bandPassParam[0], 0.002f);
    EXPECT_NEAR(bandPassParam[2047], 0.22f, 0.001f);

    set("SidFilters", 0);
    open();
    EXPECT_EQ(ampMod1x8[0], -128);
    EXPECT_EQ(ampMod1x8[255], 127);
}

TEST_F(Kemlo, CombinedWaveformsMeetTheSampledChipsEdges) {
    open();
    for (int i = 0; i < 126; i++) {
        ASSERT_EQ(waveform30_8580[i], 0) << i;
    }
    EXPECT_EQ(waveform30_8580[126], 1);
    EXPECT_EQ(waveform30_8580[127], 3);
    for (int i = 4088; i < 4096; i++) {
        EXPECT_EQ(waveform30_8580[i], 255) << i;
    }
    for (int i = 0; i <= 1022; i++) {
        ASSERT_EQ(waveform70_8580[i], 0) << i;
    }
    EXPECT_EQ(waveform70_8580[1023], 15);
    // Count and position of the first nonzero entry together catch a table that is shifted or cut
    // short. This table has 512 entries, an eighth of the 4096 positions it serves.
    int nonzero = 0;
    int first = -1;
    for (int i = 0; i < 512; i++) {
        if (waveform50_6581[i] != 0) {
            nonzero++;
            first = first < 0 ? i : first;
        }
    }
    EXPECT_EQ(nonzero, 81);
    EXPECT_EQ(first, 123);
    for (int i = 4096; i < 8192; i++) {
        // The OR is 0 only if all three tables are 0 at this index.
        ASSERT_EQ(waveform50_8580[i] | waveform60_8580[i] | waveform70_8580[i], 0) << i;
    }
    // The wave tables scale the bytes into 15 bits.
    EXPECT_EQ(wavetable30[127], 3 << 7);
    // The pulse table is low in its first 4096 entries and high in the rest, so the index's bit 12
    // acts as the pulse level.
    EXPECT_EQ(wavetable40[4095], 0);
    EXPECT_EQ(wavetable40[4096], 0x7FFF);
}

TEST_F(Kemlo, ModelsPickTheirCombinedTables) {
    const struct {
        int model;
        int newsid;
    } cases[] = {{0, 0}, {1, 1}, {2, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model);
        set("SidModel", c.model);
        open();
        EXPECT_EQ(k().newsid, c.newsid);
        for (int i = 0; i < 4096; i++) {
            // The 6581 table is coarser: positions 8 to 15 all take its entry 1, while the 8580
            // table has an entry for each position.
            const int want = c.newsid ? waveform50_8580[i] : waveform50_6581[i >> 3];
            ASSERT_EQ(wavetable50[4096 + i], want << 7) << i;
            ASSERT_EQ(wavetable70[4096 + i], c.newsid ? waveform70_8580[i] << 7 : 0) << i;
        }
    }
}

TEST_F(Kemlo, NoiseSoundsAndNoiseWithTriangleIsSilent) {
    set("SidFilters", 0);
    open();
    store(0x18, 0x0F);
    // Attack 9 takes about 250 ms, some 11000 samples at 44100, so the envelope is still rising
    // after 2000.
    voice(0, 0x2000, 0, 0x81, 0x90, 0xF0); // slow attack
    const std::vector<SWORD> a = render(2000);
    EXPECT_EQ(k().v[0].adsrm, KEMLO_ATTACK);
    EXPECT_GT(k().v[0].adsr, 0u);
    EXPECT_TRUE(k().v[0].noise);
    EXPECT_FALSE(constant(std::vector<SWORD>(a.end() - 500, a.end())));

    // Noise plus triangle clears the noise register. From 0 the feedback only shifts in more
    // zeros, so it stays there and the voice rests at the level of a silent chip, 15 * -1536 =
    // -23040.
    store(4, 0x91);
    const std::vector<SWORD> b = render(500);
    EXPECT_EQ(k().v[0].rv, 0u);
    EXPECT_TRUE(constant(b));
    EXPECT_EQ(b[0], 15 * -1536);
}

TEST_F(Kemlo, TestBitHoldsThePhaseAndReseedsTheNoise) {
    set("SidFilters", 0);
    open();
    store(0x18, 0x0F);
    // Fast attack and sustain 15 bring the envelope to a steady level within the first 1000
    // samples, so a later change in the output could only come from the oscillator.
    voice(2, 0x1234, 0x800, 0x81, 0x00, 0xF0);
    render(1000);
    EXPECT_NE(k().v[2].f, 0u);
    // The register must have left its seed here, or the check for the seed after the test bit
    // would prove nothing.
    EXPECT_NE(k().v[2].rv, 0x7FFFF8u);

    store(18, 0x49); // pulse, test, gate
    const std::vector<SWORD> s = render(1000);
    EXPECT_EQ(k().v[2].f, 0u);
    EXPECT_EQ(k().v[2].fs, 0u);
    EXPECT_EQ(k().v[2].rv, 0x7FFFF8u);
    EXPECT_TRUE(constant(s));
    EXPECT_EQ(kemlo_read(chip, 0x1B), 0xFF); // the pulse stays high
    // Above the silent level, because the high pulse is still scaled by the open envelope.
    EXPECT_GT(s[0], 15 * -1536);
}

TEST_F(Kemlo, RingAndSyncFollowThePreviousVoice) {
    open();
    // Voice 3: triangle with ring modulation, held by the test bit; voice 2 is its source.
    voice(2, 0, 0, 0x1C, 0x00, 0xF0);
    render(1);
    // The test bit keeps the phase step at 0, so phases can be set by hand. A phase of 0x10000000
    // is a sixteenth of a cycle and gives triangle value 0x1000, read as 0x20. When the source's
    // top bit is set, the value is inverted to 0x6FFF and reads 0xDF.
    k().v[2].f = 0x10000000;
    k().v[1].f = 0x7FFFFFFF;
    EXPECT_EQ(kemlo_read(chip, 0x1B), 0x1000 >> 7);
    k().v[1].f = 0x80000000;
    EXPECT_EQ(kemlo_read(chip, 0x1B), (0x1000 ^ 0x7FFF) >> 7);

    // Voice 2 synced to voice 1: restarts when voice 1 wraps, not before.
    voice(0, 0x0100, 0, 0x20, 0x00, 0x00);
    voice(1, 0x0333, 0, 0x22, 0x00, 0x00);
    render(1);
    // Leaves voice 1 ten short of the top after the next sample, so it does not wrap until the
    // sample after that, as its step is larger than 10.
    k().v[0].f = 0xFFFFFFFF - k().v[0].fs - 10;
    const DWORD before = k().v[1].f;
    render(1);
    EXPECT_EQ(k().v[1].f, before + k().v[1].fs);
    render(1);
    EXPECT_EQ(k().v[1].f, 0u);
}

TEST_F(Kemlo, SustainFifteenDecaysOneStepAfterTheAttack) {
    open();
    voice(0, 0x1000, 0, 0x21, 0x00, 0xF0); // fastest attack, sustain 15
    EXPECT_EQ(k().sz[15], 0x7FFFFFF8u);
    int samples = 0;
    do {
        render(1);
        // Ends the test instead of looping forever if the attack never finishes.
        ASSERT_LT(++samples, 100000);
    } while (k().v[0].adsrm == KEMLO_ATTACK);
    EXPECT_EQ(k().v[0].adsr, 0x7FFFFFFFu);
    EXPECT_EQ(k().v[0].adsrm, KEMLO_DECAY);
    EXPECT_EQ(k().v[0].adsrz, 0x7FFFFFF8u);
    // The sustain level is only 7 below the peak of 0x7FFFFFFF, so a single decay step passes it
    // and the next sample already sustains.
    EXPECT_EQ(k().v[0].adsrs, -k().adrs[0]); // index k = 0: the full step
    render(1);
    EXPECT_EQ(k().v[0].adsrm, KEMLO_SUSTAIN);
    EXPECT_EQ(k().v[0].adsrs, 0);
    const DWORD level = k().v[0].adsr;
    // The step may land below the sustain level, so only an upper bound is checked; the level must
    // then hold.
    EXPECT_LE(level, 0x7FFFFFF8u);
    render(5000);
    EXPECT_EQ(k().v[0].adsr, level);
}

TEST_F(Kemlo, ReleaseSlowsDownAtTheExponentialThresholds) {
    open(8000);
    voice(0, 0x1000, 0, 0x21, 0x00, 0xF4);
    render(100);
    ASSERT_EQ(k().v[0].adsrm, KEMLO_SUSTAIN);
    store(4, 0x20);
    render(1);
    int steps_seen = 0;
    int samples = 0;
    while (k().v[0].adsrm == KEMLO_RELEASE) {
        const DWORD level = k().v[0].adsr;
        int kk = 0;
        // Finds the stretch the level is in: kk counts the thresholds above it. The walk stops at
        // the last threshold, 0, since an unsigned level is never below that.
        while (level < exptable[kk]) {
            kk++;
        }
        // Each stretch halves the step. The negation comes before the shift, which matters as a
        // negative value rounds down: -5 >> 1 is -3, while -(5 >> 1) is -2.
        EXPECT_EQ(k().v[0].adsrs, (-k().adrs[4]) >> kk) << std::hex << level;
        EXPECT_EQ(k().v[0].adsrz, exptable[kk]);
        steps_seen |= 1 << kk;
        render(1);
        ASSERT_LT(++samples, 1000000);
    }
    EXPECT_EQ(steps_seen, 0x3F); // every stretch from 0x7FFFFFF8 down to 0
    EXPECT_EQ(k().v[0].adsr, 0u);
    EXPECT_EQ(k().v[0].adsrm, KEMLO_IDLE);
}

TEST_F(Kemlo, VolumeRegisterScalesAndSwitchesOffTheThirdVoice) {
    for (int filters = 0; filters <= 1; filters++) {
        SCOPED_TRACE(filters);
        set("SidFilters", filters);
        open();
        // Silent chip: each voice gives its offset, so the volume alone moves the level.
        store(0x18, 0x0F);
        const SWORD loud = render(1)[0];
        store(0x18, 0x05);
        const SWORD soft = render(1)[0];
        // With filters on, each silent voice gives -89 * 4 + 512 = 156, so the sum is 468 - 1536 =
        // -1068, or -16020 at volume 15. With filters off, -128 * 4 + 512 is 0 and only the -1536
        // remains.
        const int offset = filters ? 3 * ((-89 * 4) + 512) - 1536 : -1536;
        EXPECT_EQ(loud, 15 * offset);
        EXPECT_EQ(soft, 5 * offset);

        voice(2, 0x3000, 0, 0x21, 0x00, 0xF0);
        store(0x18, 0x0F);
        render(200);
        EXPECT_FALSE(constant(render(500)));
        store(0x18, 0x8F);      // voice 3 off
        EXPECT_EQ(k().has3, 1); // set up only at the next sample
        const std::vector<SWORD> off = render(500);
        EXPECT_EQ(k().has3, 0);
        EXPECT_TRUE(constant(off));
        // A voice switched off leaves the same offset as a silent one, so the level does not jump.
        EXPECT_EQ(off[0], loud);
        if (filters) {
            store(0x17, 0x04); // voice 3 filtered: it sounds again
            store(0x18, 0x9F);
            render(1);
            EXPECT_EQ(k().has3, 1);
        }
    }
}

TEST_F(Kemlo, LastWrittenValueFadesBitByBit) {
    open();
    maincpu_clk = 5000;
    store(5, 0xFF);
    const struct {
        CLOCK after;
        BYTE value;
    } reads[] = {{0, 0xFF}, {13, 0xFF}, {14, 0xFE}, {27, 0xFC}, {104, 0x80}, {105, 0x00}};
    for (const auto &r : reads) {
        maincpu_clk = 5000 + r.after;
        EXPECT_EQ(kemlo_read(chip, 5), r.value) << r.after;
    }
    EXPECT_EQ(kemlo_read(chip, 0x19), 0xFF);
    EXPECT_EQ(kemlo_read(chip, 0x1A), 0xFF);

    // The clock shift keeps the fade where it was.
    maincpu_clk = 9000;
    store(0, 0xF0);
    // Moves the store from cycle 9000 to 1000. The low four bits of 0xF0 are 0 already, so the
    // first visible loss is the fifth bit, at 5 * 13 + 1 = 66 cycles.
    kemlo_prevent_clk_overflow(chip, 8000);
    maincpu_clk = 1000 + 14;
    EXPECT_EQ(kemlo_read(chip, 0), 0xF0);
    maincpu_clk = 1000 + 65;
    EXPECT_EQ(kemlo_read(chip, 0), 0xF0);
    maincpu_clk = 1000 + 66;
    EXPECT_EQ(kemlo_read(chip, 0), 0xE0);

    kemlo_reset(chip, 777);
    EXPECT_EQ(k().laststoreclk, 777u);
    for (int r = 0; r < 32; r++) {
        EXPECT_EQ(k().d[r], 0) << r;
    }
}

TEST_F(Kemlo, EnvelopeReadShowsTheLevel) {
    open();
    voice(2, 0x1000, 0, 0x11, 0x00, 0xF0);
    render(100);
    // The level has 31 bits, so shifting by 23 leaves the top eight: 0x7FFFFFFF reads as 0xFF. The
    // bound of 0xFD below leaves room for the decay step after the attack.
    EXPECT_EQ(kemlo_read(chip, 0x1C), (k().v[2].adsr >> 23) & 0xFF);
    EXPECT_GE(kemlo_read(chip, 0x1C), 0xFD);
}

TEST_F(Kemlo, StateTextDescribesTheVoices) {
    open();
    voice(0, 0x1000, 0x800, 0x41, 0x00, 0xF0);
    render(10);
    maincpu_clk = 123456;
    char *text = kemlo_dump_state(chip);
    const std::string s = text;
    // The caller owns the text and frees it with lib_free; the string above is a copy.
    lib_free(text);
    EXPECT_EQ(s.rfind("#SID: clk=123456 v=0 s3=1\n", 0), 0u) << s;
    EXPECT_NE(s.find("#SID: V0: e="), std::string::npos) << s;
    EXPECT_NE(s.find("(4) f="), std::string::npos) << s;
    EXPECT_NE(s.find("p= 50.0%"), std::string::npos) << s;
    EXPECT_NE(s.find("#SID: V2:"), std::string::npos) << s;
}

TEST_F(Kemlo, DumpDeviceWritesTheStateText) {
    sched_tmpdir_s dir;
    const std::string path = dir.file("regs.sid");
    sid_engine_override(0, &kemlo_hooks);
    set("SidEngine", 0);
    set("SoundDeviceName", "dump");
    set("SoundDeviceArg", path.c_str());
    ASSERT_EQ(sound_open(), 0);
    maincpu_clk += 100;
    sound_store(0x18, 0x0F, 0);
    for (int f = 0; f < 3; f++) {
        maincpu_clk += 19656;
        sound_flush(100);
    }
    // Closed before the file is read, so that buffered output has been written.
    sound_close();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // The leading newline requires the state text to follow earlier lines of the dump.
    EXPECT_NE(text.str().find("\n#SID: clk="), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("#SID: V2: e="), std::string::npos) << text.str();
}

TEST_F(Kemlo, ResonantFiltersStayInRange) {
    // A resonance-15 sweep over every filter type and cutoff, all voices filtered.
    open(8000); // low rates make the steepest filter steps
    voice(0, 0x4000, 0x800, 0x41, 0x00, 0xF0);
    voice(1, 0x1100, 0, 0x21, 0x00, 0xF0);
    voice(2, 0x0700, 0, 0x81, 0x00, 0xF0);
    for (int type = 0; type < 8; type++) {
        // High nibble: resonance 15; low three bits: all voices through the filter.
        store(0x17, 0xF7);
        store(0x18, static_cast<BYTE>(type << 4 | 0x0F));
        // The odd step of 37 also varies the three low cutoff bits: 37 is split into 5 for $15 and
        // 4 for $16.
        for (int cutoff = 0; cutoff < 2048; cutoff += 37) {
            store(0x15, cutoff & 7);
            store(0x16, static_cast<BYTE>(cutoff >> 3));
            for (SWORD s : render(64)) {
                ASSERT_GE(s, 15 * -1536);
                ASSERT_LE(s, 15 * 1536);
            }
        }
    }
}

TEST_F(Kemlo, RandomRegisterInputStaysInsideTheTables) {
    std::mt19937 rng(1821);
    // The highest rate is 8 * 44100, as with 8x oversampling.
    const int rates[] = {8000, 44100, 352800};
    for (int rate : rates) {
        for (int filters = 0; filters <= 1; filters++) {
            set("SidFilters", filters);
            set("SidModel", rate == 44100 ? 1 : 0);
            open(rate);
            for (int round = 0; round < 3000; round++) {
                const WORD reg = static_cast<WORD>(rng() % 32);
                BYTE value = static_cast<BYTE>(rng());
                if (reg % 7 == 4 && reg < 21 && round % 3 == 0) {
                    // every waveform nibble with test, ring, sync and gate
                    value = static_cast<BYTE>((round / 3) % 256);
                }
                store(reg, value);
                // Rendering after every fourth write lets several changes pile up before the
                // engine applies them. The count may be 0, which must return 0 samples.
                if (round % 4 == 0) {
                    render(static_cast<int>(rng() % 200));
                    kemlo_read(chip, static_cast<WORD>(rng() % 32));
                }
            }
        }
    }
}

TEST_F(Kemlo, OversamplingAveragesEightEngineSamples) {
    sid_engine_override(0, &kemlo_hooks);
    set("SidEngine", 0);
    set("SoundOversample", 3);
    set("SoundDeviceName", "test");
    sched_logcapture_t log;
    sound_testenv_device.space = 4096;
    ASSERT_EQ(sound_open(), 0);
    EXPECT_TRUE(log.contains("Using 8x oversampling")) << log.text();
    // Drops what was written at opening, so the comparison starts with the first sample after the
    // register stores.
    sound_testenv_device.writes.clear();
    sound_store(0x18, 0x0F, 0);
    sound_store(0x00, 0x00, 0);
    sound_store(0x01, 0x30, 0);
    sound_store(0x06, 0xF0, 0);
    sound_store(0x04, 0x21, 0);

    // The same chip at 8 times the rate, started at the same moment.
    const sound_t *core_chip = sound_get_psid(0);
    ASSERT_NE(core_chip, nullptr);
    // Takes the registers just stored in the core's chip as its shadow. This must come before the
    // first flush, while the core's chip has not moved on.
    chip = kemlo_open(const_cast<BYTE *>(kemlo_chip(const_cast<sound_t *>(core_chip))->d));
    ASSERT_EQ(kemlo_init(chip, 22050 * 8, pal_clock), 1);
    for (int f = 0; f < 5; f++) {
        maincpu_clk += 19656;
        sound_flush(100);
    }
    const std::vector<SWORD> w = sound_testenv_written();
    ASSERT_GE(w.size(), 1024u);
    const std::vector<SWORD> fine = render(static_cast<int>(w.size()) * 8);
    for (size_t i = 0; i < w.size(); i++) {
        int sum = 0;
        for (int j = 0; j < 8; j++) {
            sum += fine[i * 8 + j];
        }
        // The shift rounds down where a division would round towards 0: a sum of -9 gives -2, not
        // -1. The output is often negative, so the difference would show.
        ASSERT_EQ(w[i], static_cast<SWORD>(sum >> 3)) << i;
    }
}

TEST_F(Kemlo, OscillatorReadIncludesSamplesNotYetRendered) {
    sid_engine_override(0, &kemlo_hooks);
    set("SidEngine", 0);
    set("SoundDeviceName", "test");
    sound_testenv_device.space = 4096;
    ASSERT_EQ(sound_open(), 0);
    sound_store(0x0E, 0x00, 0);
    sound_store(0x0F, 0x10, 0);
    sound_store(0x12, 0x20, 0); // sawtooth on voice 3
    maincpu_clk += 500;
    // The first read makes the core render up to the current clock, so the samples counted later
    // come only from the 3000 cycles added below.
    ASSERT_EQ(sound_read(0x1B, 0), sound_read(0x1B, 0)); // renders up to now
    sound_t *psid = sound_get_psid(0);
    const kemlo_voice_t &v3 = kemlo_chip(psid)->v[2];
    maincpu_clk += 3000; // about 67 samples, not rendered
    const int pending = sound_sample_position();
    ASSERT_GT(pending, 50);
    const DWORD f = v3.f;
    // Calls the engine directly, past the core's rendering, so the engine itself must add the
    // pending samples to the phase.
    const BYTE now = kemlo_read(psid, 0x1B);
    // The sum wraps at 32 bits just as the phase does, and a sawtooth reads as its top eight bits.
    // The pending samples move it by about 0.73 of a cycle, so it cannot match the old reading by
    // chance.
    EXPECT_EQ(now, static_cast<BYTE>((f + static_cast<DWORD>(pending) * v3.fs) >> 24));
    EXPECT_NE(now, static_cast<BYTE>(f >> 24));
    EXPECT_EQ(v3.f, f); // the phase itself is left alone
}

} // namespace
