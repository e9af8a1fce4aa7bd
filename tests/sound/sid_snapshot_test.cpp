// The "SID" and "SIDEXTENDED" snapshot modules: their layout, the sound-off
// form, a round trip through the engine's state, and modules that are cut,
// carry a version from the future or name an unknown engine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine_testenv.h"
#include "maincpu.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "sched_tmpdir.h"
#include "sid/sid.h"
#include "snapshot.h"
#include "sound.h"
#include "sound_testenv.h"

namespace {

// A state whose every field differs from its neighbours.
sid_snapshot_state_t sample_state(void) {
    sid_snapshot_state_t st;
    // Clears the padding too, because the round trip compares whole structures with memcmp.
    std::memset(&st, 0, sizeof st);
    for (int i = 0; i < 32; i++) {
        st.sid_register[i] = static_cast<BYTE>(0x80 + i);
    }
    st.bus_value = 0x5A;
    // Four different bytes show the byte order in the file: the low one, 0x04, is expected at
    // offset 33 and the high one, 0x01, at 36.
    st.bus_value_ttl = 0x01020304;
    for (int v = 0; v < 3; v++) {
        st.accumulator[v] = 0x00ABCDE0u + v;
        st.shift_register[v] = 0x007FFFF0u + v;
        st.rate_counter[v] = static_cast<WORD>(0x1110 + v);
        st.rate_counter_period[v] = static_cast<WORD>(0x2220 + v);
        st.exponential_counter[v] = static_cast<WORD>(0x3330 + v);
        st.exponential_counter_period[v] = static_cast<WORD>(0x4440 + v);
        st.envelope_counter[v] = static_cast<BYTE>(0x50 + v);
        st.envelope_state[v] = static_cast<BYTE>(v);
        st.hold_zero[v] = static_cast<BYTE>(v & 1);
    }
    st.analog_state = 1;
    // The top bit is set here, in filter_lp and in extfilt_hp, so that values that are negative
    // when read as signed go through the file as well.
    st.filter_hp = 0xFFFFFF01u;
    st.filter_bp = 0x00000202u;
    st.filter_lp = 0xFFFF0303u;
    st.filter_nf = 0x00000404u;
    st.extfilt_lp = 0x00050505u;
    st.extfilt_hp = 0xFFFA0606u;
    st.extfilt_o = 0x00000707u;
    return st;
}

// One hand-made module for build(): the version goes into its header and data is its whole
// content. Empty data gives a module with a header and nothing after it.
struct module_s {
    std::string name;
    BYTE major;
    BYTE minor;
    std::vector<BYTE> data;
};

// Gives each test the "test" device and a directory object of its own. Files come from two
// sources: write_snapshot() lets the SID code save the current state, while build() assembles
// modules byte by byte, so that they can be short or carry odd versions. read_snapshot() feeds
// either kind to the reader, and module_data() returns a module's raw bytes for checks by offset.
// The tests then look at the settings, the shadow registers and the states the test engine
// recorded in state_writes.
struct SidSnapshot : ::testing::Test {
    static void SetUpTestSuite() { sound_testenv_setup(); }
    void SetUp() override {
        sound_testenv_reset();
        sid_reset();
        ASSERT_EQ(resources_set_value_string("SoundDeviceName", "test"), 0);
    }
    void TearDown() override { sound_testenv_reset(); }
    static int get(const char *name) {
        int v = -1;
        resources_get_value(name, &v);
        return v;
    }
    std::string write_snapshot(const std::string &name) {
        const std::string path = dir.file(name);
        snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
        EXPECT_NE(s, nullptr);
        EXPECT_EQ(sid_snapshot_write_module(s), 0);
        snapshot_close(s);
        return path;
    }
    std::string build(const std::string &name, const std::vector<module_s> &modules) {
        const std::string path = dir.file(name);
        snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
        EXPECT_NE(s, nullptr);
        for (const module_s &m : modules) {
            snapshot_module_t *mod = snapshot_module_create(s, m.name.c_str(), m.major, m.minor);
            EXPECT_NE(mod, nullptr);
            // An empty module gets no write at all, since data() of an empty vector may be null.
            if (!m.data.empty()) {
                snapshot_module_write_byte_array(mod, m.data.data(),
                                                 static_cast<unsigned int>(m.data.size()));
            }
            snapshot_module_close(mod);
        }
        snapshot_close(s);
        return path;
    }
    static int read_snapshot(const std::string &path) {
        BYTE major = 0, minor = 0;
        snapshot_t *s = snapshot_open(path.c_str(), &major, &minor, "C64");
        EXPECT_NE(s, nullptr);
        if (s == nullptr) {
            // Kept apart from -1, which the tests expect as the SID reader's own refusal.
            return -2;
        }
        const int rc = sid_snapshot_read_module(s);
        snapshot_close(s);
        return rc;
    }
    // The data of the named module in a snapshot file.
    static std::vector<BYTE> module_data(const std::string &path, const char *name) {
        BYTE major = 0, minor = 0;
        snapshot_t *s = snapshot_open(path.c_str(), &major, &minor, "C64");
        std::vector<BYTE> data;
        snapshot_module_t *m = snapshot_module_open(s, name, &major, &minor);
        BYTE b;
        // Reading goes on until no further byte can be had, so the size of the result is the
        // length of the module's data.
        while (m != nullptr && snapshot_module_read_byte(m, &b) == 0) {
            data.push_back(b);
        }
        if (m != nullptr) {
            snapshot_module_close(m);
        }
        snapshot_close(s);
        return data;
    }
    // Sound open with the ramp engine, chip 0's shadow holding 0..31.
    static void open_sound(void) {
        // Filled before the opening, as an engine starts from the shadow. Each register holds its
        // own number, so a byte in the file tells which register it came from.
        for (int i = 0; i < 32; i++) {
            sid_get_siddata(0)[i] = static_cast<BYTE>(i);
        }
        ASSERT_EQ(sound_open(), 0);
    }
    sched_tmpdir_t dir;
};

TEST_F(SidSnapshot, ModulesHoldTheSettingsRegistersAndInternalState) {
    open_sound();
    // The test engine hands this out when the snapshot code asks for its state, so it has to be
    // set before write_snapshot().
    sound_testenv_engine.state_to_read = sample_state();
    const std::string path = write_snapshot("on.zsn");

    const auto modules = machine_testenv_snapshot_modules(path);
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0].name, "SID");
    // Two setting bytes and 32 registers.
    EXPECT_EQ(modules[0].data_size, 34u);
    EXPECT_EQ(modules[1].name, "SIDEXTENDED");
    // Registers, bus value and ttl take 32 + 1 + 4 = 37 bytes, accumulator and shift register 24,
    // rate and exponential counter 12, envelope counter, envelope state and hold_zero 9, which
    // makes 82. The two periods add 12 to reach 94, and seven 32-bit filter values add 28 to reach
    // 122. analog_state has no byte of its own.
    EXPECT_EQ(modules[1].data_size, 122u);
    EXPECT_EQ(modules[1].major, 1);
    EXPECT_EQ(modules[1].minor, 1);

    const std::vector<BYTE> sid = module_data(path, "SID");
    ASSERT_EQ(sid.size(), 34u);
    EXPECT_EQ(sid[0], 1); // "Sound"
    EXPECT_EQ(sid[1], 1); // "SidEngine"
    EXPECT_EQ(sid[2], 0);
    EXPECT_EQ(sid[33], 31);

    const std::vector<BYTE> ext = module_data(path, "SIDEXTENDED");
    ASSERT_EQ(ext.size(), 122u);
    // Multi-byte values are stored low byte first. The first rate period, 0x2220, gives 0x20 at 82
    // and 0x22 at 83; filter_hp, 0xFFFFFF01, gives 0x01 at 94 and 0xFF at 97.
    struct {
        size_t offset;
        BYTE value;
    } const fields[] = {
        {0, 0x80},   {31, 0x9F},  {32, 0x5A},  {33, 0x04},  {36, 0x01}, // registers, bus value, ttl
        {37, 0xE0},  {49, 0xF0},  {61, 0x10},  {62, 0x11},              // accumulator, shift, rate
        {67, 0x30},  {73, 0x50},  {76, 0},     {77, 1},     {80, 1},    // exp, envelope, hold_zero
        {82, 0x20},  {83, 0x22},  {88, 0x40},  {93, 0x44},              // the two periods
        {94, 0x01},  {97, 0xFF},  {98, 0x02},  {106, 0x04},             // filter, signed
        {110, 0x05}, {112, 0x05}, {116, 0xFA}, {118, 0x07}, {121, 0x00}, // output stage
    };
    for (const auto &f : fields) {
        EXPECT_EQ(ext[f.offset], f.value) << f.offset;
    }
}

TEST_F(SidSnapshot, RoundTripAppliesTheStateToTheReopenedChip) {
    open_sound();
    sound_testenv_engine.state_to_read = sample_state();
    const std::string path = write_snapshot("trip.zsn");
    // Spoils the shadow after the file is written, so that the 5 found below in register 5 can
    // come only from the snapshot.
    std::memset(sid_get_siddata(0), 0xEE, 32);
    const int opened = sound_testenv_engine.opened;
    ASSERT_EQ(read_snapshot(path), 0);
    EXPECT_EQ(sound_testenv_engine.opened, opened + 1); // closed and opened again
    EXPECT_EQ(sid_get_siddata(0)[5], 5);
    ASSERT_EQ(sound_testenv_engine.state_writes.size(), 1u);
    const sid_snapshot_state_t want = sample_state();
    EXPECT_EQ(std::memcmp(&sound_testenv_engine.state_writes[0], &want, sizeof want), 0);
}

TEST_F(SidSnapshot, SoundOffWritesOneByteAndReadingItSwitchesSoundOff) {
    ASSERT_EQ(resources_set_value("Sound", 0), 0);
    const std::string path = write_snapshot("off.zsn");
    const auto modules = machine_testenv_snapshot_modules(path);
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].name, "SID");
    EXPECT_EQ(modules[0].data_size, 1u);

    ASSERT_EQ(resources_set_value("Sound", 1), 0);
    // The sound has to be open before the read, otherwise a null playdev afterwards would prove
    // nothing.
    open_sound();
    ASSERT_EQ(read_snapshot(path), 0);
    EXPECT_EQ(sound_get_snddata()->playdev, nullptr);
    EXPECT_EQ(get("Sound"), 0);
    // The next frame does not reopen it.
    maincpu_clk += 19656;
    // With "Sound" still 1 a flush could open the device again; at 0 it must stay closed.
    sound_flush(100);
    EXPECT_EQ(sound_get_snddata()->playdev, nullptr);
}

TEST_F(SidSnapshot, ExtendedModuleEndingAfterHoldZeroHasZeroPeriods) {
    std::vector<BYTE> sid = {1, 1};
    sid.resize(34, 0x07);
    std::vector<BYTE> ext(94);
    for (size_t i = 0; i < ext.size(); i++) {
        // Each byte is its offset plus one, so an expected value names the place it was read from:
        // hold_zero[2] is the last of the first 82 bytes and holds 82.
        ext[i] = static_cast<BYTE>(i + 1);
    }
    // Cut at every byte: up to hold_zero (82 bytes) nothing is applied; after
    // it each period array counts only when it is there whole.
    for (size_t length = 0; length <= ext.size(); length++) {
        // Each period array takes 6 bytes, hence 82, 88 and 94. At 87 bytes the rate periods lack
        // one byte, and even the first of them, complete in the file, must stay 0.
        const struct {
            size_t length;
            bool applied;
            bool rate_periods;
            bool exponential_periods;
        } c = {length, length >= 82, length >= 88, length >= 94};
        SCOPED_TRACE(c.length);
        // Every length starts with an empty state_writes; otherwise the sizes checked below would
        // add up over the rounds.
        sound_testenv_reset();
        ASSERT_EQ(resources_set_value_string("SoundDeviceName", "test"), 0);
        const std::vector<BYTE> cut(ext.begin(), ext.begin() + static_cast<long>(c.length));
        const std::string path = build("ext.zsn", {{"SID", 1, 0, sid}, {"SIDEXTENDED", 1, 0, cut}});
        sched_logcapture_t log;
        ASSERT_EQ(read_snapshot(path), 0);
        ASSERT_EQ(sound_testenv_engine.state_writes.size(), c.applied ? 1u : 0u);
        if (!c.applied) {
            // A short extended module is logged but does not fail the read, which has returned 0
            // above.
            EXPECT_TRUE(log.contains("SIDEXTENDED")) << log.text();
            continue;
        }
        const sid_snapshot_state_t &st = sound_testenv_engine.state_writes[0];
        EXPECT_EQ(st.sid_register[0], 1);
        EXPECT_EQ(st.hold_zero[2], 82);
        // Offsets 82 and 83 hold 83 and 84, low byte first: 83 + 84 * 256 = 21587. The last
        // exponential period, checked next, sits in the final two bytes, 92 and 93.
        EXPECT_EQ(st.rate_counter_period[0], c.rate_periods ? 83 | (84 << 8) : 0);
        EXPECT_EQ(st.exponential_counter_period[2], c.exponential_periods ? 93 | (94 << 8) : 0);
    }
}

TEST_F(SidSnapshot, AnalogueStagesAreTakenWholeFromVersion1_1Only) {
    std::vector<BYTE> sid = {1, 1};
    sid.resize(34, 0x07);
    std::vector<BYTE> ext(122);
    for (size_t i = 0; i < ext.size(); i++) {
        ext[i] = static_cast<BYTE>(i + 1);
    }
    // The seven filter values count as one group. With 98 bytes filter_hp is complete, yet it is
    // dropped with the rest, and at 121 a single missing byte drops all seven.
    const struct {
        BYTE minor;
        size_t length;
        bool analog;
    } cases[] = {
        {1, 122, true}, {1, 121, false}, {1, 98, false},
        {1, 94, false}, {0, 122, false}, // a 1.0 module knows nothing after the periods
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "1." << int{c.minor} << ", " << c.length << " bytes");
        sound_testenv_reset();
        ASSERT_EQ(resources_set_value_string("SoundDeviceName", "test"), 0);
        const std::vector<BYTE> cut(ext.begin(), ext.begin() + static_cast<long>(c.length));
        const std::string path =
            build("ext11.zsn", {{"SID", 1, 0, sid}, {"SIDEXTENDED", 1, c.minor, cut}});
        sched_logcapture_t log;
        ASSERT_EQ(read_snapshot(path), 0);
        ASSERT_EQ(sound_testenv_engine.state_writes.size(), 1u);
        const sid_snapshot_state_t &st = sound_testenv_engine.state_writes[0];
        EXPECT_EQ(st.exponential_counter_period[2], 93 | (94 << 8)); // the rest is applied
        EXPECT_EQ(st.analog_state, c.analog ? 1 : 0);
        // filter_hp begins at offset 94, where the bytes run from 0x5F to 0x62; low byte first
        // that is 0x6261605F. extfilt_o, at 118, is built from 0x77 to 0x7A in the same way.
        EXPECT_EQ(st.filter_hp, c.analog ? 0x6261605Fu : 0u) << std::hex << st.filter_hp;
        EXPECT_EQ(st.extfilt_o, c.analog ? 0x7A797877u : 0u) << std::hex << st.extfilt_o;
        // A version 1.1 header promises the filter values, so their lack is logged there. The 1.0
        // module has all 122 bytes, and its last 28 are passed over without this message.
        EXPECT_EQ(log.contains("filter state cut short"), c.minor == 1 && !c.analog) << log.text();
    }
}

TEST_F(SidSnapshot, SidModuleOfEveryLength) {
    // Engine 0 differs from the default 1, so the last branch can tell that the second byte was
    // applied.
    std::vector<BYTE> full = {1, 0};
    for (int i = 0; i < 32; i++) {
        full.push_back(static_cast<BYTE>(0x40 + i));
    }
    for (size_t n = 0; n <= full.size(); n++) {
        SCOPED_TRACE(n);
        sound_testenv_reset();
        ASSERT_EQ(resources_set_value_string("SoundDeviceName", "test"), 0);
        std::memset(sid_get_siddata(0), 0xEE, 32);
        open_sound();
        const std::string path =
            build("cut.zsn", {{"SID", 1, 0, std::vector<BYTE>(full.begin(), full.begin() + n)}});
        sched_logcapture_t log;
        const int rc = read_snapshot(path);
        if (n == 0) {
            // Nothing to read: refused, sound as it was.
            EXPECT_EQ(rc, -1);
            EXPECT_TRUE(log.contains("Failed reading SID snapshot")) << log.text();
            EXPECT_EQ(get("Sound"), 1);
            EXPECT_NE(sound_get_snddata()->playdev, nullptr);
        } else if (n < 32) {
            // The sound-off form.
            EXPECT_EQ(rc, 0);
            // The first byte is 1 here, but from 1 to 31 bytes the length decides: the sound goes
            // off all the same.
            EXPECT_EQ(get("Sound"), 0);
            EXPECT_EQ(sound_get_snddata()->playdev, nullptr);
        } else if (n < 34) {
            // Registers only.
            EXPECT_EQ(rc, 0);
            // With 32 or 33 bytes the module is taken as bare registers from its first byte on:
            // register 0 gets the 1 that means "Sound" in the full form, and register 31 gets byte
            // 31, which is 0x40 + 29 = 0x5D.
            EXPECT_EQ(sid_get_siddata(0)[0], 1);
            EXPECT_EQ(sid_get_siddata(0)[31], 0x5D);
            EXPECT_EQ(get("Sound"), 1);
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(get("SidEngine"), 0);
            // In the full form the registers begin after the two setting bytes, so register 0 is
            // byte 2.
            EXPECT_EQ(sid_get_siddata(0)[0], 0x40);
            EXPECT_NE(sound_get_snddata()->playdev, nullptr);
        }
    }
}

TEST_F(SidSnapshot, NewerVersionsAndUnknownEnginesAreRefused) {
    std::vector<BYTE> sid = {1, 1};
    sid.resize(34, 0);
    std::vector<BYTE> ext(122, 0);
    // result is what the reader returns, message a part of the log (null where none is checked),
    // and applied tells whether the state from "SIDEXTENDED" reached the engine. A refused "SID"
    // module fails the whole read; a "SIDEXTENDED" that is too new is only left out, with result
    // 0. The older version 0.0 is taken.
    struct {
        const char *what;
        std::vector<module_s> modules;
        int result;
        const char *message;
        bool applied;
    } const cases[] = {
        {"SID 2.0",
         {{"SID", 2, 0, sid}},
         -1,
         "SID: Snapshot module version (2.0) newer than 1.0.",
         false},
        {"SID 1.1",
         {{"SID", 1, 1, sid}},
         -1,
         "SID: Snapshot module version (1.1) newer than 1.0.",
         false},
        {"SID 0.0", {{"SID", 0, 0, sid}, {"SIDEXTENDED", 1, 0, ext}}, 0, nullptr, true},
        {"SIDEXTENDED 2.0",
         {{"SID", 1, 0, sid}, {"SIDEXTENDED", 2, 0, ext}},
         0,
         "SID: Snapshot module version (2.0) newer than 1.1.",
         false},
        {"SIDEXTENDED 1.2",
         {{"SID", 1, 0, sid}, {"SIDEXTENDED", 1, 2, ext}},
         0,
         "SID: Snapshot module version (1.2) newer than 1.1.",
         false},
        {"SIDEXTENDED 1.1", {{"SID", 1, 0, sid}, {"SIDEXTENDED", 1, 1, ext}}, 0, nullptr, true},
        {"engine 2",
         {{"SID", 1, 0, {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
         -1,
         "SID: engine 2 is not known.",
         false},
        {"no module", {}, -1, "Failed reading SID snapshot", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sound_testenv_reset();
        ASSERT_EQ(resources_set_value_string("SoundDeviceName", "test"), 0);
        open_sound();
        const std::string path = build("v.zsn", c.modules);
        sched_logcapture_t log;
        EXPECT_EQ(read_snapshot(path), c.result);
        if (c.message != nullptr) {
            EXPECT_TRUE(log.contains(c.message)) << log.text();
        }
        EXPECT_EQ(sound_testenv_engine.state_writes.size(), c.applied ? 1u : 0u);
        // Holds for every row: the unknown engine 2 must not end up in the setting, and a refusal,
        // unlike a short module, must not switch the sound off.
        EXPECT_EQ(get("SidEngine"), 1);
        EXPECT_EQ(get("Sound"), 1);
    }
}

} // namespace

namespace {

// The Quarn engine itself, mid-tune with the filter on: a snapshot read back
// gives the very samples that followed it. At 41052 Hz a sample is exactly 24
// cycles, and the snapshot is taken on a sample boundary, so the reopened
// chip's sampling starts where the first one stood.
TEST_F(SidSnapshot, QuarnMidTuneWithTheFilterOnContinuesWithTheSameSamples) {
    // Takes the ramp hooks away from engine 1 so that the Quarn engine itself runs. The last line
    // of the test puts them back for the tests that follow.
    sid_engine_override(1, nullptr);
    for (const int sampling : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "method " << sampling);
        sound_testenv_reset();
        ASSERT_EQ(resources_set_value_string("SoundDeviceName", "testfile"), 0);
        ASSERT_EQ(resources_set_value("SidEngine", 1), 0);
        ASSERT_EQ(resources_set_value("SidFilters", 1), 0);
        ASSERT_EQ(resources_set_value("SidQuarnSampling", sampling), 0);
        ASSERT_EQ(resources_set_value("SoundSampleRate", 985248 / 24), 0);
        std::memset(sid_get_siddata(0), 0, 32);
        ASSERT_EQ(sound_open(), 0);
        const CLOCK start = maincpu_clk;
        // Three voices through a resonant low-pass, and writes on the way.
        static const BYTE tune[][2] = {
            {0x00, 0x51}, {0x01, 0x1D}, {0x03, 0x08}, {0x05, 0x09}, {0x06, 0xA9}, {0x04, 0x41},
            {0x07, 0x34}, {0x08, 0x07}, {0x0D, 0xC4}, {0x0B, 0x21}, {0x0E, 0x77}, {0x0F, 0x03},
            {0x14, 0xF6}, {0x12, 0x11}, {0x15, 0x05}, {0x16, 0x30}, {0x17, 0xF7}, {0x18, 0x1F}};
        for (const auto &w : tune) {
            // The 18 writes end 1746 cycles after the start, well inside the 72000 cycles up to
            // the snapshot. 97 is no multiple of 24, so they fall at varying places within a
            // sample.
            maincpu_clk += 97;
            sid_store(w[0], w[1]);
        }
        maincpu_clk = start + 24 * 3000;
        // Brings the engine up to the current clock first, so that samples collected later belong
        // wholly to the time after the snapshot.
        sound_snapshot_prepare();
        const CLOCK at = maincpu_clk;
        const std::string path = write_snapshot("quarn.zsn");
        sid_snapshot_state_t before{};
        sid_state_read(0, &before);
        ASSERT_EQ(before.analog_state, 1);
        EXPECT_NE(static_cast<int32_t>(before.filter_bp), 0); // the filter is ringing

        // Moves the clock on, has the samples up to it made and returns just the new ones, which
        // lie between the old and the new bufptr. This needs a buffer that is not emptied in
        // between; 24 * 1000 cycles add 1000 samples.
        auto next_samples = [](CLOCK cycles) {
            const int from = sound_get_snddata()->bufptr;
            maincpu_clk += cycles;
            sound_snapshot_prepare();
            const SWORD *b = sound_get_snddata()->buffer;
            return std::vector<SWORD>(b + from, b + sound_get_snddata()->bufptr);
        };
        // What followed the snapshot, with a write in it.
        std::vector<SWORD> first = next_samples(24 * 1000);
        // Changes the filter's cutoff between the two halves, so the restored chip must also
        // answer a write as the first one did, not merely run on.
        sid_store(0x16, 0x60);
        std::vector<SWORD> more = next_samples(24 * 1000);
        first.insert(first.end(), more.begin(), more.end());

        // The clock goes back as well, so that the samples and the second write fall on the same
        // cycles as in the first run.
        maincpu_clk = at;
        ASSERT_EQ(read_snapshot(path), 0);
        sid_snapshot_state_t after{};
        sid_state_read(0, &after);
        // Compared before any further cycle runs: a difference here points to the saving or
        // loading of the state, one in the samples alone to something the state does not hold.
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
        std::vector<SWORD> again = next_samples(24 * 1000);
        sid_store(0x16, 0x60);
        more = next_samples(24 * 1000);
        again.insert(again.end(), more.begin(), more.end());
        // Two halves of 1000 samples each; without this check two empty results would count as
        // equal.
        ASSERT_EQ(first.size(), 2000u);
        EXPECT_EQ(first, again);
    }
    sid_engine_override(1, &sound_testenv_ramp_cycle_hooks);
}

} // namespace
