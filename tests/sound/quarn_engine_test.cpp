// The Quarn engine behind the engine switch: initialisation from the
// settings and its log lines, refusals through the sound core, the digi
// boost, and the extended snapshot state, including hostile fields.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib.h"
#include "maincpu.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "sid/sid-engine.h"
#include "sound.h"
#include "sound_testenv.h"

namespace {

// Drives an engine straight through quarn_hooks, mostly without the sound core. The settings go in
// first, because init reads them; a chip is then opened from a register block, fed with register
// writes or a snapshot state, and rendered for a number of cycles. Checks look at the samples, the
// log lines or the state read back. A test closes the chips it opens itself. Resources and the
// hooks in engine slot 1 are shared between tests, so the fixture resets them around each one.
struct QuarnEngine : ::testing::Test {
    static void SetUpTestSuite() { sound_testenv_setup(); }
    void SetUp() override { sound_testenv_reset(); }
    void TearDown() override {
        sound_testenv_reset();
        // One test puts quarn_hooks in slot 1; the ramp hooks go back here so that later tests
        // find the slot as they expect it.
        sid_engine_override(1, &sound_testenv_ramp_cycle_hooks);
    }

    // A failed ASSERT returns from this helper only, so the test body carries on with the old
    // setting and the failure recorded.
    static void set(const char *name, int value) {
        ASSERT_EQ(resources_set_value(name, value), 0) << name;
    }
    static void set(const char *name, const char *value) {
        ASSERT_EQ(resources_set_value_string(name, value), 0) << name;
    }
    // A chip opened from the register shadow and initialised for `rate`.
    static sound_t *open(int rate, const BYTE *shadow = nullptr) {
        // Without a shadow the chip starts with all registers zero. A shadow must hold at least 32
        // bytes, since the copy always takes sizeof regs.
        BYTE regs[32] = {};
        if (shadow != nullptr) {
            std::memcpy(regs, shadow, sizeof regs);
        }
        sound_t *chip = quarn_hooks.open(regs);
        // init returns 1 on success and 0 on refusal. The check is not fatal, so the chip is
        // handed back either way and the caller still has to close it.
        EXPECT_EQ(quarn_hooks.init(chip, rate, 985248), 1);
        return chip;
    }
    // `cycles` cycles of samples, in calls of about a frame.
    static std::vector<SWORD> render(sound_t *chip, int cycles) {
        std::vector<SWORD> out;
        SWORD buf[2048];
        while (cycles > 0) {
            // A frame at 44100 Hz makes about 19656 * 44100 / 985248 = 880 samples, well inside
            // the 2048 of buf. cycles is lowered before the call, as the engine counts delta down
            // through the pointer.
            int delta = std::min(cycles, 19656);
            cycles -= delta;
            const int n = quarn_hooks.calculate_samples(chip, buf, 2048, 1, &delta);
            // Cycles left over would mean that the engine stopped early, for instance on a full
            // buffer, and the output would be short.
            EXPECT_EQ(delta, 0);
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }
    // A tune-like set-up: three voices of different waveforms, the filter on.
    static void play(sound_t *chip) {
        static const BYTE writes[][2] = {
            {0x00, 0x51}, {0x01, 0x1D}, {0x02, 0x00}, {0x03, 0x08}, {0x05, 0x09}, {0x06, 0xA9},
            {0x04, 0x41}, {0x07, 0x34}, {0x08, 0x07}, {0x0C, 0x22}, {0x0D, 0xC4}, {0x0B, 0x11},
            {0x0E, 0x77}, {0x0F, 0x03}, {0x13, 0x00}, {0x14, 0xF6}, {0x12, 0x81}, {0x15, 0x05},
            {0x16, 0x50}, {0x17, 0xF3}, {0x18, 0x1F}};
        // Table order matters: each voice's control register, with the gate in bit 0, comes after
        // its frequency and envelope. No cycles pass between the writes.
        for (const auto &w : writes) {
            quarn_hooks.store(chip, w[0], w[1]);
        }
    }
};

// The logged pass band is 0.45 of the rate: 44100 gives 19845 and 48000 gives 21600. Models 1 and
// 2 both log as MOS8580. The last row must stay last, because its settings are the ones expected
// again after the refused method number.
TEST_F(QuarnEngine, InitLogsModelFilterRateAndMethod) {
    struct {
        int sampling, model, filters, rate;
        const char *line;
    } const cases[] = {
        {0, 0, 1, 44100, "Quarn: MOS6581, filter on, sampling rate 44100Hz - fast"},
        {1, 1, 0, 22050, "Quarn: MOS8580, filter off, sampling rate 22050Hz - interpolating"},
        {2, 0, 1, 44100,
         "Quarn: MOS6581, filter on, sampling rate 44100Hz - resampling, pass to 19845Hz"},
        {3, 2, 1, 48000,
         "Quarn: MOS8580, filter on, sampling rate 48000Hz - resampling, pass to 21600Hz"},
        {1, 0, 1, 5512, "Quarn: MOS6581, filter on, sampling rate 5512Hz - interpolating"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        set("SidQuarnSampling", c.sampling);
        set("SidModel", c.model);
        set("SidFilters", c.filters);
        // A fresh capture for each case, so a line from an earlier case cannot satisfy this one.
        sched_logcapture_t log;
        sound_t *chip = open(c.rate);
        EXPECT_TRUE(log.contains(c.line)) << log.text();
        quarn_hooks.close(chip);
    }
    // A method number outside the four is refused by the setting; the method stays.
    sched_logcapture_t log;
    EXPECT_EQ(resources_set_value("SidQuarnSampling", 7), -1);
    EXPECT_TRUE(
        log.contains("Value 7 refused for resource `SidQuarnSampling': allowed are 0 to 3."))
        << log.text();
    sound_t *chip = open(5512);
    EXPECT_TRUE(log.contains("Quarn: MOS6581, filter on, sampling rate 5512Hz - interpolating"))
        << log.text();
    quarn_hooks.close(chip);
}

TEST_F(QuarnEngine, ResamplingBelowTheRingsReachIsRefusedThroughTheCore) {
    set("SidQuarnSampling", 2);
    BYTE regs[32] = {};
    // Opened by hand, because the open() helper expects init to succeed. At 5512 Hz a sample spans
    // about 985248 / 5512 = 179 cycles, too many for resampling, though interpolating accepts the
    // same rate. The chip still has to be closed after the refusal.
    sound_t *chip = quarn_hooks.open(regs);
    {
        sched_logcapture_t log;
        EXPECT_EQ(quarn_hooks.init(chip, 5512, 985248), 0);
        EXPECT_TRUE(
            log.contains("Quarn: Out of spec, increase sampling rate or decrease maximum speed"))
            << log.text();
    }
    quarn_hooks.close(chip);

    // 22050 Hz at 400 % speed asks the engine for 5512 Hz.
    sid_engine_override(1, &quarn_hooks);
    set("SoundDeviceName", "test");
    set("SoundSampleRate", 22050);
    set("Speed", 400);
    sched_logcapture_t log;
    // The refusal has to travel up: the engine logs its reason, the core adds its own line, and
    // sound_open returns non-zero.
    EXPECT_NE(sound_open(), 0);
    EXPECT_TRUE(
        log.contains("Quarn: Out of spec, increase sampling rate or decrease maximum speed"))
        << log.text();
    EXPECT_TRUE(log.contains("Cannot initialize SID engine")) << log.text();
}

TEST_F(QuarnEngine, OpenLoadsTheRegisterShadow) {
    BYTE shadow[32] = {};
    shadow[0x0E] = 0x00;
    shadow[0x0F] = 0x40;
    shadow[0x12] = 0x20; // voice 3 sawtooth
    shadow[0x18] = 0x0F;
    sound_t *chip = open(44100, shadow);
    // 1000 cycles at 0x4000 bring the 24-bit accumulator to 0xFA0000, so the sawtooth's top byte
    // reads 250. It would wrap at 1024 cycles.
    render(chip, 1000);
    // The oscillator runs at the shadow's frequency: 0x4000 a cycle.
    const int osc = quarn_hooks.read(chip, 0x1B);
    EXPECT_NEAR(osc, (1000 * 0x4000 >> 16) & 0xFF, 1);
    quarn_hooks.close(chip);
}

TEST_F(QuarnEngine, DigiBoostMakesVolumeWritesAudible) {
    struct {
        int model;
        bool audible;
    } const cases[] = {{2, true}, {1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model);
        set("SidModel", c.model);
        sound_t *chip = open(44100);
        // About a tenth of a second for the output to settle, so that the later difference comes
        // from the volume write alone. No voice is gated.
        render(chip, 100000);
        const std::vector<SWORD> quiet = render(chip, 2000);
        quarn_hooks.store(chip, 0x18, 0x0F);
        const std::vector<SWORD> loud = render(chip, 2000);
        // Each 2000-cycle stretch is about 89 samples; comparing the last ones measures the shift
        // in level from volume 0 to 15. Only model 2, the one with the boost, may move by more
        // than 1000.
        EXPECT_EQ(std::abs(loud.back() - quiet.back()) > 1000, c.audible)
            << quiet.back() << " " << loud.back();
        quarn_hooks.close(chip);
    }
}

// The snapshot state holds the chip with its filter and output stage, not
// the sampling position or the resampling ring. At a rate of exactly 24
// cycles a sample and the state taken on a sample boundary, a fresh chip
// given the state renders the same samples, filters on or off (the
// resampling methods once their ring has filled).
TEST_F(QuarnEngine, StateReadIntoAFreshChipGivesTheSameSamples) {
    // 985248 / 24 is exactly 41052, so no fraction of a cycle builds up between samples.
    const int rate = 985248 / 24;
    for (const int filters : {0, 1}) {
        for (const int sampling : {0, 1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "filters " << filters << ", method " << sampling);
            set("SidFilters", filters);
            set("SidQuarnSampling", sampling);
            sound_t *a = open(rate);
            play(a);
            // 24 * 5144 = 123456 cycles ends on a sample boundary. The calls inside render() do
            // too, as 19656 = 24 * 819.
            render(a, 24 * 5144);
            sid_snapshot_state_t st{};
            quarn_hooks.state_read(a, &st);
            // Opened under the same settings as the first chip, and given the state before either
            // renders on, so both start from the same cycle.
            sound_t *b = open(rate);
            quarn_hooks.state_write(b, &st);
            const std::vector<SWORD> sa = render(a, 100000);
            const std::vector<SWORD> sb = render(b, 100000);
            ASSERT_EQ(sa.size(), sb.size());
            const size_t ring_fill = sampling >= 2 ? 130 : 0; // samples
            for (size_t i = ring_fill; i < sa.size(); i++) {
                ASSERT_EQ(sa[i], sb[i]) << i;
            }
            // Both blocks start zeroed, so a field that state_read leaves alone compares equal.
            sid_snapshot_state_t sta{}, stb{};
            quarn_hooks.state_read(a, &sta);
            quarn_hooks.state_read(b, &stb);
            EXPECT_EQ(std::memcmp(&sta, &stb, sizeof sta), 0);
            quarn_hooks.close(a);
            quarn_hooks.close(b);
        }
    }
}

// A zeroed block is a plausible input, and a period of 0 must not be kept. No cycles run between
// the write and the read, so the values read back are what state_write stored.
TEST_F(QuarnEngine, ZeroPeriodsBecomeTheDefaults) {
    sound_t *chip = open(44100);
    sid_snapshot_state_t st{};
    st.envelope_state[0] = st.envelope_state[1] = st.envelope_state[2] = 2;
    quarn_hooks.state_write(chip, &st);
    sid_snapshot_state_t back{};
    quarn_hooks.state_read(chip, &back);
    for (int v = 0; v < 3; v++) {
        EXPECT_EQ(back.rate_counter_period[v], 9);
        EXPECT_EQ(back.exponential_counter_period[v], 1);
        EXPECT_EQ(back.hold_zero[v], 0);
    }
    quarn_hooks.close(chip);
}

// All-ones input comes back cut to 24 bits for the accumulator, 23 for the shift register and 15
// for the rate counter; hold_zero becomes a plain 0 or 1, so 7 reads as 1.
TEST_F(QuarnEngine, SnapshotFieldsAreKeptToTheirRegisterWidths) {
    sound_t *chip = open(44100);
    sid_snapshot_state_t st{};
    for (int v = 0; v < 3; v++) {
        st.accumulator[v] = 0xFFFFFFFF;
        st.shift_register[v] = 0xFFFFFFFF;
        st.rate_counter[v] = 0xFFFF;
        st.envelope_state[v] = 1;
        st.hold_zero[v] = 7;
    }
    quarn_hooks.state_write(chip, &st);
    sid_snapshot_state_t back{};
    quarn_hooks.state_read(chip, &back);
    for (int v = 0; v < 3; v++) {
        EXPECT_EQ(back.accumulator[v], 0xFFFFFFu);
        EXPECT_EQ(back.shift_register[v], 0x7FFFFFu);
        EXPECT_EQ(back.rate_counter[v], 0x7FFF);
        EXPECT_EQ(back.envelope_state[v], 1);
        EXPECT_EQ(back.hold_zero[v], 1);
    }
    quarn_hooks.close(chip);
}

// The bad value sits in the last voice, while the volume and the first voice's accumulator are
// acceptable and differ from a fresh chip. A state_write that stored fields before checking all
// three voices would fail the comparison.
TEST_F(QuarnEngine, AnUnknownEnvelopeStateRefusesTheWholeBlock) {
    for (const BYTE bad : {BYTE{3}, BYTE{255}}) {
        sound_t *chip = open(44100);
        sid_snapshot_state_t before{};
        quarn_hooks.state_read(chip, &before);
        sid_snapshot_state_t st{};
        st.sid_register[0x18] = 0x0F;
        st.accumulator[0] = 0x123456;
        st.envelope_state[2] = bad;
        sched_logcapture_t log;
        quarn_hooks.state_write(chip, &st);
        EXPECT_TRUE(log.contains("envelope state")) << log.text();
        sid_snapshot_state_t after{};
        quarn_hooks.state_read(chip, &after);
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << int{bad};
        quarn_hooks.close(chip);
    }
}

TEST_F(QuarnEngine, HostileStateBlocksStayInsideEveryTable) {
    // Each number spoils one group of fields in an otherwise zeroed block, so a failure points to
    // that group. The registers and envelope level set at the end are common to all, which keeps
    // the voices sounding.
    auto fill = [](sid_snapshot_state_t &st, int which) {
        for (int v = 0; v < 3; v++) {
            switch (which) {
            case 0:
                st.accumulator[v] = st.shift_register[v] = 0xFFFFFFFF;
                break;
            case 1:
                st.envelope_state[v] = 3;
                break;
            case 2:
                st.envelope_state[v] = 255;
                break;
            case 3:
                st.rate_counter[v] = 0xFFFF;
                break;
            case 4:
                st.rate_counter_period[v] = st.exponential_counter_period[v] = 0xFFFF;
                st.exponential_counter[v] = 0xFFFF;
                break;
            case 5:
                // Not zero, yet its low byte is, so the value would turn into 0 if cut to eight
                // bits.
                st.exponential_counter_period[v] = 0x100;
                st.envelope_state[v] = 1;
                break;
            case 6:
            case 7: {
                // The analogue stages at either end of 32 bits.
                const DWORD end = which == 6 ? 0x7FFFFFFFu : 0x80000000u;
                st.analog_state = 1;
                st.filter_hp = st.filter_bp = st.filter_lp = st.filter_nf = end;
                st.extfilt_lp = st.extfilt_o = end;
                // The complement is the opposite extreme: 0x80000000 against 0x7FFFFFFF. Sums and
                // differences between the stages therefore meet the widest spread of values.
                st.extfilt_hp = ~end;
                break;
            }
            }
            st.envelope_counter[v] = 0x80;
        }
        // Every waveform combination and gate on in turn across the voices.
        st.sid_register[0x04] = 0x71;
        st.sid_register[0x0B] = 0x57;
        st.sid_register[0x12] = 0x35;
        st.sid_register[0x01] = st.sid_register[0x08] = st.sid_register[0x0F] = 0xFF;
        st.sid_register[0x17] = 0xFF;
        st.sid_register[0x18] = 0xFF;
    };
    for (const int sampling : {0, 1, 2, 3}) {
        set("SidQuarnSampling", sampling);
        for (int which = 0; which < 8; which++) {
            SCOPED_TRACE(testing::Message() << "method " << sampling << ", field set " << which);
            sound_t *chip = open(44100);
            sid_snapshot_state_t st{};
            fill(st, which);
            quarn_hooks.state_write(chip, &st);
            const std::vector<SWORD> out = render(chip, 100000);
            // About 4476 samples are due, whatever the state held: odd fields may change the sound
            // but not the timing.
            EXPECT_NEAR(static_cast<double>(out.size()), 100000 * 44100.0 / 985248, 2);
            for (BYTE r = 0x1B; r <= 0x1C; r++) {
                // The results are not compared, as they depend on the spoiled state; the calls
                // take the voice 3 read-back paths through it.
                quarn_hooks.read(chip, r);
            }
            quarn_hooks.close(chip);
        }
    }
}

TEST_F(QuarnEngine, DumpIsAnEmptyText) {
    sound_t *chip = open(44100);
    char *text = quarn_hooks.dump_state(chip);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    // The text belongs to the caller, even when empty, and is released with lib_free.
    lib_free(text);
    quarn_hooks.close(chip);
    // Closing a null chip has to be accepted as well.
    quarn_hooks.close(nullptr);
}

} // namespace
