// Every sample both engines make for a fixed tune, through the sound core
// into a file device: three voices through the filter with envelopes, hard
// sync, ring modulation, combined waveforms and noise, a cutoff sweep across
// the 6581's jump, and a stretch of 4-bit samples played on the volume
// register. Each case's output buffers are hashed and compared with the
// hashes recorded from the engines as they were first built, so any change
// of a single sample shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "hash_testutil.h"
#include "maincpu.h"
#include "resources.h"
#include "sid/sid.h"
#include "sound.h"
#include "sound_testenv.h"

namespace {

constexpr CLOCK pal_frame = 19656;
constexpr int frames = 100; // two seconds

struct write_s {
    CLOCK at; // cycle within the run
    WORD reg;
    BYTE value;
};

// The tune: a player that writes once a frame at a varying position within
// the frame, and a sample loop on the volume register in frames 60-69.
std::vector<write_s> tune(void) {
    std::vector<write_s> w;
    auto at = [&](int frame, CLOCK offset, WORD reg, BYTE value) {
        w.push_back({static_cast<CLOCK>(frame) * pal_frame + offset, reg, value});
    };
    static const WORD notes[8] = {0x1125, 0x133F, 0x159A, 0x16E3, 0x198E, 0x1CD6, 0x205E, 0x224B};
    // Set-up: envelopes, pulse width, filter on all three voices.
    const BYTE setup[][2] = {{0x05, 0x09}, {0x06, 0xA9}, {0x02, 0x00}, {0x03, 0x08},
                             {0x0C, 0x22}, {0x0D, 0xC4}, {0x13, 0x00}, {0x14, 0xF6},
                             {0x15, 0x05}, {0x16, 0x50}, {0x17, 0xF7}, {0x18, 0x1F}};
    for (const auto &s : setup) {
        at(0, 100, s[0], s[1]);
    }
    for (int f = 0; f < frames; f++) {
        const CLOCK o = 300 + static_cast<CLOCK>((f * 7919) % 18000);
        const WORD n0 = notes[f % 8];
        const WORD n1 = notes[(f / 2 + 3) % 8] / 3;
        const WORD n2 = notes[(f / 4 + 5) % 8] * 2;
        at(f, o, 0x00, n0 & 0xFF);
        at(f, o + 9, 0x01, n0 >> 8);
        at(f, o + 18, 0x02, static_cast<BYTE>(f * 37)); // pulse width sweep
        at(f, o + 27, 0x03, static_cast<BYTE>((f / 8) & 0x0F));
        at(f, o + 36, 0x07, n1 & 0xFF);
        at(f, o + 45, 0x08, n1 >> 8);
        at(f, o + 54, 0x0E, n2 & 0xFF);
        at(f, o + 63, 0x0F, n2 >> 8);
        // Cutoff sweep up and down across register 1023/1024.
        const int fc = 700 + ((f % 50) < 25 ? f % 50 : 50 - f % 50) * 30;
        at(f, o + 72, 0x15, static_cast<BYTE>(fc & 7));
        at(f, o + 81, 0x16, static_cast<BYTE>(fc >> 3));
        // Waveforms and gates change every few frames.
        if (f % 10 == 0) {
            static const BYTE control0[] = {0x41, 0x11, 0x21, 0x31, 0x51,
                                            0x61, 0x71, 0x81, 0x41, 0x40};
            static const BYTE control1[] = {0x21, 0x23, 0x43, 0x13, 0x11,
                                            0x81, 0x20, 0x21, 0x29, 0x21};
            static const BYTE control2[] = {0x11, 0x15, 0x15, 0x14, 0x55,
                                            0x21, 0x81, 0x11, 0x10, 0x11};
            const int k = (f / 10) % 10;
            at(f, o + 90, 0x04, control0[k]);
            at(f, o + 99, 0x0B, control1[k]);
            at(f, o + 108, 0x12, control2[k]);
        }
        // Filter mode and routing: low, band, high pass and mixes, voice 3 off.
        if (f % 13 == 0) {
            static const BYTE mode[] = {0x1F, 0x2F, 0x4F, 0x3F, 0x5C, 0x6F, 0x7F, 0x9F};
            static const BYTE route[] = {0xF7, 0x83, 0x45, 0x06, 0xC3, 0x1F, 0x00, 0xF3};
            const int k = (f / 13) % 8;
            at(f, o + 117, 0x18, mode[k]);
            at(f, o + 126, 0x17, route[k]);
        }
    }
    // 4-bit samples on the volume register, one every 123 cycles.
    for (CLOCK c = 60 * pal_frame; c < 70 * pal_frame; c += 123) {
        const unsigned phase = static_cast<unsigned>(c / 123);
        w.push_back({c + 5, 0x18, static_cast<BYTE>(0x10 | ((phase * 5 + (phase >> 3)) & 0x0F))});
    }
    std::stable_sort(w.begin(), w.end(),
                     [](const write_s &a, const write_s &b) { return a.at < b.at; });
    return w;
}

// Quiet stretches between notes: the chip idle with the volume up, notes
// that decay and release through every step of the exponential curve down
// to the frozen level 0, a voice left at sustain 0, noise, a synced and ring
// modulated voice, the cutoff at 0, and volume writes while all is silent.
std::vector<write_s> quiet_tune(void) {
    std::vector<write_s> w;
    auto at = [&](int frame, CLOCK offset, WORD reg, BYTE value) {
        w.push_back({static_cast<CLOCK>(frame) * pal_frame + offset, reg, value});
    };
    at(5, 1000, 0x18, 0x0F); // volume only
    at(12, 500, 0x18, 0x1A);
    at(14, 7000, 0x18, 0x03);
    // Voice 1: triangle, attack 0, decay 3 to sustain 5, release 6.
    at(20, 100, 0x00, 0x00);
    at(20, 109, 0x01, 0x11);
    at(20, 118, 0x05, 0x03);
    at(20, 127, 0x06, 0x56);
    at(20, 136, 0x04, 0x11);
    at(40, 2000, 0x04, 0x10);
    // Voice 2: noise, decay to sustain 0 and held there.
    at(24, 300, 0x07, 0x00);
    at(24, 309, 0x08, 0x28);
    at(24, 318, 0x0C, 0x14);
    at(24, 327, 0x0D, 0x02);
    at(24, 336, 0x0B, 0x81);
    // Voice 3: sawtooth synced to voice 2 and ring modulated triangle.
    at(30, 400, 0x0E, 0x00);
    at(30, 409, 0x0F, 0x31);
    at(30, 418, 0x13, 0x09);
    at(30, 427, 0x14, 0xA8);
    at(30, 436, 0x12, 0x23);
    at(36, 8000, 0x12, 0x15);
    at(44, 50, 0x12, 0x14);
    // The filter on voices 1 and 3, the cutoff at 0, then up.
    at(22, 10, 0x15, 0x00);
    at(22, 19, 0x16, 0x00);
    at(22, 28, 0x17, 0xC5);
    at(22, 37, 0x18, 0x3F);
    at(34, 90, 0x16, 0x80);
    at(50, 100, 0x0B, 0x80); // voice 2 released
    // Silence again, then volume writes and a short blip with the test bit.
    at(70, 1000, 0x18, 0x0F);
    at(74, 123, 0x18, 0x05);
    at(76, 200, 0x04, 0x19);
    at(76, 9000, 0x04, 0x11);
    at(80, 300, 0x04, 0x10);
    std::stable_sort(w.begin(), w.end(),
                     [](const write_s &a, const write_s &b) { return a.at < b.at; });
    return w;
}

// Each sample low byte first.
uint64_t hash_samples(uint64_t h, const std::vector<SWORD> &buf) {
    for (const SWORD s : buf) {
        const uint16_t u = static_cast<uint16_t>(s);
        const BYTE bytes[2] = {static_cast<BYTE>(u & 0xff), static_cast<BYTE>(u >> 8)};
        h = fnv1a(bytes, 2, h);
    }
    return h;
}

struct case_s {
    const char *name;
    int engine;   // "SidEngine"
    int sampling; // "SidQuarnSampling"
    int rate;
    int model;
    int filters;
    uint64_t hash;
};

struct SampleHash : ::testing::Test {
    static void SetUpTestSuite() { sound_testenv_setup(); }
    void SetUp() override {
        sound_testenv_reset();
        sid_engine_override(0, nullptr);
        sid_engine_override(1, nullptr);
        sid_reset();
    }
    void TearDown() override {
        sound_testenv_reset();
        sid_engine_override(0, &sound_testenv_ramp_sample_hooks);
        sid_engine_override(1, &sound_testenv_ramp_cycle_hooks);
    }
    static void set(const char *name, int value) {
        ASSERT_EQ(resources_set_value(name, value), 0) << name;
    }
};

// The tune through one engine set-up; the hash of every buffer the device
// was handed, in order, and the number of samples.
uint64_t play(const case_s &c, const std::vector<write_s> &writes, size_t &samples) {
    EXPECT_EQ(resources_set_value("SidEngine", c.engine), 0);
    EXPECT_EQ(resources_set_value("SidQuarnSampling", c.sampling), 0);
    EXPECT_EQ(resources_set_value("SidModel", c.model), 0);
    EXPECT_EQ(resources_set_value("SidFilters", c.filters), 0);
    EXPECT_EQ(resources_set_value("SoundSampleRate", c.rate), 0);
    EXPECT_EQ(resources_set_value_string("SoundDeviceName", "testfile"), 0);
    const CLOCK start = maincpu_clk;
    EXPECT_EQ(sound_open(), 0);
    size_t next = 0;
    for (int f = 1; f <= frames; f++) {
        const CLOCK end = static_cast<CLOCK>(f) * pal_frame;
        for (; next < writes.size() && writes[next].at < end; next++) {
            maincpu_clk = start + writes[next].at;
            sid_store(writes[next].reg, writes[next].value);
        }
        maincpu_clk = start + end;
        sound_flush(100);
    }
    uint64_t h = FNV1A_BASIS;
    samples = 0;
    SWORD low = 0, high = 0;
    for (const std::vector<SWORD> &buf : sound_testenv_device.writes) {
        h = hash_samples(h, buf);
        samples += buf.size();
        for (const SWORD s : buf) {
            low = std::min(low, s);
            high = std::max(high, s);
        }
    }
    // The tune is heard: a hash of silence would prove little.
    EXPECT_GT(high - low, 8000);
    sound_close();
    return h;
}

// Each case plays the script for two seconds at its rate (whole fragments only) and
// hashes to its recorded value.
template <size_t N>
void expect_hashes(const case_s (&cases)[N], const std::vector<write_s> &writes) {
    for (const case_s &c : cases) {
        SCOPED_TRACE(c.name);
        size_t samples = 0;
        const uint64_t h = play(c, writes, samples);
        EXPECT_GT(samples, static_cast<size_t>(c.rate) * 19 / 10);
        EXPECT_EQ(h, c.hash) << std::hex << "0x" << h << "ull";
    }
}

TEST_F(SampleHash, EveryBufferOfEveryMethodAndRateStaysTheSame) {
    static const case_s cases[] = {
        {"quarn fast 22050", 1, 0, 22050, 0, 1, 0x2b0395cd2c0610e3ull},
        {"quarn fast 44100", 1, 0, 44100, 0, 1, 0xd754e995b8601ea5ull},
        {"quarn interpolate 22050", 1, 1, 22050, 0, 1, 0xae94fe6ebfa10393ull},
        {"quarn interpolate 44100", 1, 1, 44100, 0, 1, 0x7da9601e3b2aaec4ull},
        {"quarn resample-interpolate 22050", 1, 2, 22050, 0, 1, 0x53e149cb5245854cull},
        {"quarn resample-interpolate 44100", 1, 2, 44100, 0, 1, 0x83eac691185699a3ull},
        {"quarn resample-fast 22050", 1, 3, 22050, 0, 1, 0x3350097435a93e6full},
        {"quarn resample-fast 44100", 1, 3, 44100, 0, 1, 0xfa4694ba70f225e1ull},
        {"kemlo 22050", 0, 0, 22050, 0, 1, 0xb13115c4d2a0669ull},
        {"kemlo 44100", 0, 0, 44100, 0, 1, 0xb421b3dd1e9d31aeull},
        // The other model with the digi boost, and the filters bypassed.
        {"quarn fast 44100 8580 boost", 1, 0, 44100, 2, 1, 0xed4f50382c7e23cfull},
        {"quarn interpolate 44100 8580 boost", 1, 1, 44100, 2, 1, 0x35d22642741293bull},
        {"quarn resample-interpolate 44100 8580 boost", 1, 2, 44100, 2, 1, 0xd29aaa705138abdcull},
        {"quarn fast 22050 no filters", 1, 0, 22050, 0, 0, 0xf5f9079bad64833aull},
        {"quarn interpolate 22050 no filters", 1, 1, 22050, 0, 0, 0x6e684eb76231eb1ull},
    };
    expect_hashes(cases, tune());
}

TEST_F(SampleHash, QuietStretchesAndFrozenEnvelopesStayTheSame) {
    static const case_s cases[] = {
        {"quarn fast 22050", 1, 0, 22050, 0, 1, 0xe6b9e9398ed7c219ull},
        {"quarn fast 44100", 1, 0, 44100, 0, 1, 0xe6479f873b1d0ec9ull},
        {"quarn interpolate 44100", 1, 1, 44100, 0, 1, 0x4f80a8d2aea84fe6ull},
        {"quarn resample-interpolate 22050", 1, 2, 22050, 0, 1, 0x7c35b31b6a56961ull},
        {"quarn resample-fast 44100", 1, 3, 44100, 0, 1, 0xe22ef9c6e316552aull},
        {"quarn fast 44100 8580", 1, 0, 44100, 1, 1, 0x8739175d72570851ull},
        {"quarn interpolate 22050 8580 boost", 1, 1, 22050, 2, 1, 0xfa3c223e70e5b775ull},
        {"quarn fast 22050 no filters", 1, 0, 22050, 0, 0, 0x863f54ea93503922ull},
        {"kemlo 22050", 0, 0, 22050, 0, 1, 0xe9420e5128fce6ceull},
    };
    expect_hashes(cases, quiet_tune());
}

} // namespace
