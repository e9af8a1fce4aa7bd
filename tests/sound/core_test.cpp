// The sound core against test devices and a ramp engine: fragment geometry,
// rendering in whole fragments, drains and refills, suspension, the delay
// figure, oversampling, stereo, fades, device errors and their reports.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

#include "arch/unix/oss/oss.h"
#include "maincpu.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "sid/sid.h"
#include "sound.h"
#include "sound_testenv.h"

namespace {

// 312 raster lines of 63 cycles.
constexpr CLOCK pal_frame = 19656;

struct SoundCore : ::testing::Test {
    static void SetUpTestSuite() { sound_testenv_setup(); }
    void SetUp() override { sound_testenv_reset(); }
    void TearDown() override { sound_testenv_reset(); }

    // ASSERT leaves just this helper, so a test runs on after a failed set and the failure shows
    // in its report.
    static void set(const char *name, int value) {
        ASSERT_EQ(resources_set_value(name, value), 0) << name;
    }
    static void set(const char *name, const char *value) {
        ASSERT_EQ(resources_set_value_string(name, value), 0) << name;
    }
    static int get(const char *name) {
        int v = -1;
        resources_get_value(name, &v);
        return v;
    }
    // One frame of PAL cycles, then the flush speed control makes.
    static double frame(int relative_speed = 100) {
        // The clock moves first because the flush renders samples for the cycles that have passed.
        maincpu_clk += pal_frame;
        return sound_flush(relative_speed);
    }
    static const snddata_t &core() { return *sound_get_snddata(); }
    // Opens the test device with `space` free frames and forgets the silence
    // written at the opening.
    static void open_test_device(int space) {
        set("SoundDeviceName", "test");
        sound_testenv_device.space = space;
        ASSERT_EQ(sound_open(), 0);
        sound_testenv_device.writes.clear();
    }
    // Samples the engine has made in `frames` frames since the opening.
    static int samples_in(int frames) {
        // One frame gives 439 samples (439.9 cut down), two give 879 and three 1319. Multiplying
        // before dividing keeps the lost fractions from piling up, and long long holds the
        // product, which passes 2^31 from five frames on.
        return static_cast<int>(static_cast<long long>(frames) * pal_frame * 22050 / 985248);
    }
};

// A clock that stands still: the device plays nothing, so the queued bytes stay countable.
uint64_t fixed_microseconds(void) {
    return 5000000;
}

TEST_F(SoundCore, FragmentGeometryFollowsRateBufferTimeAndFrameRate) {
    // A fragment is the samples of one frame rounded up to a power of two, and the count is the
    // buffer time in fragments, rounded up. 8000 Hz gives 159.6 samples, hence 256, and 350 ms are
    // 2800 samples, hence 11 fragments. With 32768 frames a single fragment would cover 350 ms, so
    // the minimum of 3 applies.
    struct {
        int rate;
        int buffer_ms;
        long cycles_per_frame;
        int speed, fragsize, fragnr;
    } const cases[] = {
        {22050, 350, 19656, 22050, 512, 16},  // 441 frames per frame, rounded up
        {7999, 350, 19656, 22050, 512, 16},   // rate out of range
        {50001, 350, 19656, 22050, 512, 16},  // rate out of range
        {8000, 350, 19656, 8000, 256, 11},    // lowest rate
        {22050, 99, 19656, 22050, 512, 16},   // buffer time out of range
        {22050, 1001, 19656, 22050, 512, 16}, // buffer time out of range
        {22050, 100, 19656, 22050, 512, 5},   // shortest buffer
        {44100, 1000, 19656, 44100, 1024, 44},
        {22050, 350, 985248, 22050, 32768, 3}, // one frame a second: at least 3 fragments
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.buffer_ms << " ms");
        sound_testenv_reset();
        sound_set_machine_parameter(985248, c.cycles_per_frame);
        set("SoundDeviceName", "test");
        set("SoundSampleRate", c.rate);
        set("SoundBufferSize", c.buffer_ms);
        // The capture starts after the resources are set, so a message found in it came from the
        // opening.
        sched_logcapture_t log;
        ASSERT_EQ(sound_open(), 0);
        EXPECT_EQ(sound_testenv_device.init_args,
                  (std::vector<int>{c.speed, c.fragsize, c.fragnr, 1}));
        // A replaced value is said once, with what replaced it.
        const std::string rate_line = "Sample rate " + std::to_string(c.rate) +
                                      " Hz lies outside 8000 to 50000 Hz: 22050 Hz used.";
        EXPECT_EQ(log.contains(rate_line), c.rate != c.speed) << log.text();
        const std::string buffer_line = "Buffer time " + std::to_string(c.buffer_ms) +
                                        " ms lies outside 100 to 1000 ms: 350 ms used.";
        EXPECT_EQ(log.contains(buffer_line), c.buffer_ms < 100 || c.buffer_ms > 1000) << log.text();
        // Looks for a second message from one past the first. With no message at all, npos + 1
        // wraps to 0 and the search runs from the start, again finding nothing.
        EXPECT_EQ(log.text().find("lies outside", log.text().find("lies outside") + 1),
                  std::string::npos)
            << log.text();
        // The variable holds the rate the device accepted.
        EXPECT_EQ(get("SoundSampleRate"), c.speed);
        EXPECT_EQ(core().bufsize, c.fragsize * c.fragnr);
    }
}

TEST_F(SoundCore, OssDeviceIsAskedForSixteenFragmentsOf512Frames) {
    oss_set_clock(fixed_microseconds); // nothing plays
    sched_logcapture_t log;
    ASSERT_EQ(sound_open(), 0);
    // The high half asks for 16 fragments. The low half is the power of two of the fragment's
    // bytes: 2^10 = 1024, which is 512 mono frames of 16 bits.
    EXPECT_EQ(oss_last_argument(SNDCTL_DSP_SETFRAGMENT), 0x0010000A);
    EXPECT_TRUE(
        log.contains("Opened device `uss', speed 22050Hz, fragment size 23ms, buffer size 371ms"))
        << log.text();
    // The empty device was filled with silence up to one fragment.
    EXPECT_EQ(oss_queued_bytes(), (8192 - 512) * 2);
}

TEST_F(SoundCore, OssDeviceGrantingTooFewFragmentsSwitchesSoundOff) {
    oss_set_reply(SNDCTL_DSP_SETFRAGMENT, (2 << 16) | 10);
    sched_logcapture_t log;
    // There is no explicit opening: the flush opens the device itself, and a failure there
    // switches "Sound" off.
    EXPECT_EQ(frame(), 0.0);
    EXPECT_TRUE(log.contains("SNDCTL_DSP_SETFRAGMENT: too few fragments")) << log.text();
    EXPECT_TRUE(log.contains("initialization failed for device `uss'.")) << log.text();
    EXPECT_EQ(get("Sound"), 0);
    EXPECT_EQ(core().playdev, nullptr);

    // Eight granted fragments are accepted.
    sound_testenv_reset();
    oss_set_reply(SNDCTL_DSP_SETFRAGMENT, (8 << 16) | 10);
    log.clear();
    ASSERT_EQ(sound_open(), 0);
    // 8 * 512 / 22050 is 185.7 ms, cut to whole milliseconds.
    EXPECT_TRUE(log.contains("buffer size 185ms")) << log.text();
}

TEST_F(SoundCore, RenderingWritesWholeFragmentsOfTheEnginesSamples) {
    open_test_device(4096);
    // One frame gives about 440 samples: less than a fragment, nothing written.
    EXPECT_EQ(frame(), 0.0);
    EXPECT_TRUE(sound_testenv_device.writes.empty());
    // bufptr counts the samples that wait for a full fragment: 439 now, and 879 - 512 = 367 after
    // the second frame.
    EXPECT_EQ(core().bufptr, samples_in(1));
    EXPECT_NE(frame(), 0.0);
    ASSERT_EQ(sound_testenv_device.writes.size(), 1u);
    const std::vector<SWORD> w = sound_testenv_written();
    ASSERT_EQ(w.size(), 512u);
    for (int i = 0; i < 512; i++) {
        // The ramp engine counts up by one from 1, so a lost, doubled or swapped sample shows at
        // its index.
        ASSERT_EQ(w[i], i + 1) << i;
    }
    EXPECT_EQ(core().lastsample[0], 512);
    EXPECT_EQ(core().bufptr, samples_in(2) - 512);
}

TEST_F(SoundCore, DelayFigureForCycleBasedOrExactAdjustmentOnly) {
    // Engine 1 gives a figure with each of the three adjustments, engine 0 with adjustment 2
    // alone.
    struct {
        int engine;
        int adjustment;
        bool figure;
    } const cases[] = {{1, 0, true},  {1, 1, true},  {1, 2, true},
                       {0, 0, false}, {0, 1, false}, {0, 2, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "engine " << c.engine << ", adjustment " << c.adjustment);
        sound_testenv_reset();
        set("SidEngine", c.engine);
        set("SoundSpeedAdjustment", c.adjustment);
        open_test_device(4096);
        frame();
        const double delay = frame();
        // One fragment did go out in each case, so a figure of 0.0 is not for want of output.
        ASSERT_EQ(sound_testenv_device.writes.size(), 1u);
        // Free frames less the fragment just written and the samples still waiting: with 367
        // waiting, (4096 - 512 - 367) / 22050 is about 0.146 seconds.
        const double expected = (4096.0 - 512 - core().bufptr) / 22050;
        EXPECT_DOUBLE_EQ(delay, c.figure ? expected : 0.0);
    }
}

TEST_F(SoundCore, DrainedDeviceIsRefilledWithTheLastSample) {
    open_test_device(4096);
    frame();
    frame(); // 512 frames out, the last one 512
    sound_testenv_device.writes.clear();
    sound_testenv_device.space = 8192 - 512; // one fragment left: drained
    sched_logcapture_t log;
    EXPECT_EQ(frame(), 0.0);
    EXPECT_TRUE(log.contains("Buffer drained")) << log.text();
    ASSERT_EQ(sound_testenv_device.writes.size(), 1u);
    // The filler takes up the whole free space, 8192 - 512 = 7680 frames, and repeats sample 512,
    // so the level does not jump.
    EXPECT_EQ(sound_testenv_device.writes[0], std::vector<SWORD>(7680, 512));
    EXPECT_EQ(core().prevfill, 7680);
    // The new samples wait for the next flush.
    EXPECT_EQ(core().bufptr, samples_in(3) - 512);
}

// The suspension takes its time from here, so the test moves the seconds by hand in place of
// waiting.
time_t fake_seconds = 0;
time_t fake_seconds_func(void) {
    return fake_seconds;
}

TEST_F(SoundCore, SecondDrainInOneSecondSuspendsSoundForTheSuspendTime) {
    fake_seconds = 1000;
    sound_set_seconds_func(fake_seconds_func);
    set("SoundSuspendTime", 5);
    open_test_device(8192); // always empty
    sched_logcapture_t log;
    // 439 samples are too few for a fragment, so this flush does not get as far as finding the
    // drain.
    frame();
    frame(); // the first drain
    EXPECT_TRUE(log.contains("Buffer drained")) << log.text();
    EXPECT_FALSE(log.contains("suspend")) << log.text();
    frame(); // the second, in the same second
    EXPECT_TRUE(log.contains("suspend, disabling sound for 5 secs (buffer overruns)"))
        << log.text();
    // The next flush closes the device; while suspended nothing opens or renders.
    frame();
    EXPECT_EQ(core().playdev, nullptr);
    EXPECT_EQ(sound_read(0x1B, 0), -1);
    // The time is now 1004, one second short of the five; the later step to 1005 lets the device
    // open again.
    fake_seconds += 4;
    frame();
    EXPECT_EQ(core().playdev, nullptr);
    fake_seconds += 1;
    frame();
    EXPECT_NE(core().playdev, nullptr);
    // A suspension leaves the resource on, unlike a device failure.
    EXPECT_EQ(get("Sound"), 1);
}

TEST_F(SoundCore, WarpModeDiscardsSamplesForTheOssDevice) {
    std::vector<BYTE> bytes;
    oss_capture_writes(&bytes);
    ASSERT_EQ(sound_open(), 0);
    set("WarpMode", 1); // the suspend fades out one fragment
    // Measured after the switch to warp mode, so that the bytes of the fade-out do not count as
    // output of the loop.
    const size_t before = bytes.size();
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(frame(0), 0.0);
        // An empty buffer shows that the samples were dropped and not held back for later.
        EXPECT_EQ(core().bufptr, 0);
    }
    EXPECT_EQ(bytes.size(), before);
    set("WarpMode", 0);
}

TEST_F(SoundCore, UnknownDeviceNamesAreReported) {
    sched_logcapture_t log;
    set("SoundDeviceName", "nosuch");
    frame();
    EXPECT_TRUE(log.contains("device 'nosuch' not found or not supported.")) << log.text();
    EXPECT_EQ(get("Sound"), 0);
}

TEST_F(SoundCore, RecordingDeviceMustDifferFromThePlaybackDevice) {
    set("SoundDeviceName", "test");
    set("SoundRecordDeviceName", "TEST");
    testing::internal::CaptureStderr();
    ASSERT_EQ(sound_open(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Recording device must be different from playback device"),
              std::string::npos)
        << err;
    const char *name = nullptr;
    resources_get_value("SoundRecordDeviceName", &name);
    // The clash is settled by clearing the recording name while playback opens as usual. "TEST"
    // against "test" shows that the names are compared without regard to case.
    EXPECT_STREQ(name, "");
    EXPECT_EQ(core().recdev, nullptr);
    EXPECT_NE(core().playdev, nullptr);
}

TEST_F(SoundCore, RecordingDeviceGetsWhatThePlaybackDeviceGets) {
    set("SoundDeviceName", "dummy");
    set("SoundRecordDeviceName", "testfile");
    sched_logcapture_t log;
    ASSERT_EQ(sound_open(), 0);
    frame();
    frame();
    EXPECT_TRUE(log.contains("Opened recording device `testfile'")) << log.text();
    // Playback runs on the dummy, so the writes counted here belong to the recording device.
    ASSERT_EQ(sound_testenv_device.writes.size(), 1u);
    EXPECT_EQ(sound_testenv_device.writes[0].size(), 512u);
    sound_close();
    EXPECT_TRUE(log.contains("Closing recording device `testfile'")) << log.text();
    EXPECT_EQ(sound_testenv_device.closes, 1);
}

TEST_F(SoundCore, EngineRateUsesTheRelativeSpeed) {
    // The engine is asked for the output rate times 100 / speed, so that at half speed it still
    // makes enough samples for real time: 22050 * 100 / 50 = 44100. Speed 0 uses the plain rate.
    struct {
        int speed;
        int rate;
    } const cases[] = {{100, 22050}, {50, 44100}, {200, 11025}, {0, 22050}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.speed);
        sound_testenv_reset();
        set("SoundDeviceName", "test");
        set("Speed", c.speed);
        ASSERT_EQ(sound_open(), 0);
        ASSERT_EQ(sound_testenv_engine.init_rates.size(), 1u);
        EXPECT_EQ(sound_testenv_engine.init_rates[0], c.rate);
        EXPECT_EQ(sound_testenv_engine.init_clocks[0], 985248);
    }
}

TEST_F(SoundCore, EngineRateBelowOneHertzCannotInitialize) {
    set("SoundDeviceName", "test");
    set("Speed", 3000000);
    sched_logcapture_t log;
    // 22050 * 100 / 3000000 is 0.735, which is 0 in whole hertz, so the engine's init is not
    // called and the opening returns 1.
    EXPECT_EQ(sound_open(), 1);
    EXPECT_TRUE(log.contains("Cannot initialize SID engine")) << log.text();
    EXPECT_TRUE(sound_testenv_engine.init_rates.empty());
    EXPECT_EQ(get("Sound"), 0);
    set("Speed", 100);
}

TEST_F(SoundCore, OversamplingAveragesEachRunOfSamples) {
    sched_logcapture_t log;
    set("SoundOversample", 7);
    // The resource holds an exponent: 7 is cut to 3, which means 2^3 = 8 engine samples for each
    // one written.
    EXPECT_TRUE(log.contains("Invalid oversampling factor 7.  Forcing 3.")) << log.text();
    EXPECT_EQ(get("SoundOversample"), 3);
    set("SidEngine", 0);
    open_test_device(4096);
    frame();
    frame();
    EXPECT_TRUE(log.contains("Using 8x oversampling")) << log.text();
    ASSERT_EQ(sound_testenv_engine.init_rates.size(), 1u);
    EXPECT_EQ(sound_testenv_engine.init_rates[0], 22050 * 8);
    const std::vector<SWORD> w = sound_testenv_written();
    ASSERT_GE(w.size(), 512u);
    // The shift divides the sum by 8 and drops the rest: 36 gives 4 and 100 gives 12, not 4.5 and
    // 12.5.
    EXPECT_EQ(w[0], 36 >> 3);  // 1 + ... + 8
    EXPECT_EQ(w[1], 100 >> 3); // 9 + ... + 16
}

TEST_F(SoundCore, SecondChipGivesStereoWhereTheDeviceHasIt) {
    set("SidStereo", 1);
    sched_logcapture_t log;
    open_test_device(4096);
    frame();
    frame();
    EXPECT_TRUE(log.contains(", stereo")) << log.text();
    const std::vector<SWORD> w = sound_testenv_written();
    // Two words a frame, first chip then second. The second ramp runs 10000 higher, so the last
    // pair is 512 and 10512.
    ASSERT_EQ(w.size(), 1024u);
    EXPECT_EQ(w[0], 1);
    EXPECT_EQ(w[1], 10001);
    EXPECT_EQ(w[1022], 512);
    EXPECT_EQ(w[1023], 10512);

    // A mono device keeps one channel.
    sound_testenv_reset();
    set("SidStereo", 1);
    set("SoundDeviceName", "test");
    sound_testenv_device.force_channels = 1;
    log.clear();
    ASSERT_EQ(sound_open(), 0);
    EXPECT_TRUE(log.contains("sound device lacks stereo capability")) << log.text();
    EXPECT_EQ(core().channels, 1);
    EXPECT_EQ(sound_testenv_engine.opened, 1);
}

TEST_F(SoundCore, SuspendFadesOutAndTheNextFlushFadesIn) {
    open_test_device(4096);
    frame();
    frame(); // last sample 512
    sound_testenv_device.writes.clear();
    sound_suspend();
    ASSERT_EQ(sound_testenv_device.writes.size(), 1u);
    // Copied, since a later write may move the storage of the recorded blocks.
    const std::vector<SWORD> out = sound_testenv_device.writes[0];
    ASSERT_EQ(out.size(), 512u);
    // The fade is linear over one fragment and starts from the last sample: 512 * (512 - i) / 512
    // runs from 512 to 1, and the fade-in 512 * i / 512 from 0 to 511.
    EXPECT_EQ(out[0], 512);
    EXPECT_EQ(out[511], 1);
    EXPECT_EQ(core().issuspended, 1);
    sound_suspend(); // already suspended: no second fade
    EXPECT_EQ(sound_testenv_device.writes.size(), 1u);

    frame();
    ASSERT_GE(sound_testenv_device.writes.size(), 2u);
    const std::vector<SWORD> in = sound_testenv_device.writes[1];
    ASSERT_EQ(in.size(), 512u);
    EXPECT_EQ(in[0], 0);
    EXPECT_EQ(in[511], 511);
    EXPECT_EQ(core().issuspended, 0);
}

TEST_F(SoundCore, SoundOffClosesTheDevice) {
    set("SoundDeviceName", "test");
    ASSERT_EQ(sound_open(), 0);
    set("Sound", 0);
    EXPECT_EQ(frame(), 0.0);
    EXPECT_EQ(core().playdev, nullptr);
    EXPECT_EQ(sound_testenv_device.closes, 1);
    EXPECT_EQ(sound_read(0x1B, 0), -1);
}

TEST_F(SoundCore, DeviceProblemsSwitchSoundOff) {
    struct {
        const char *what;
        int space;
        int write_result;
        const char *message;
    } const cases[] = {
        {"space above the buffer", 9000, 0, "fragment problems 9000 8192"},
        {"negative space", -1, 0, "fragment problems."},
        {"failing write", 4096, 1, "write to sounddevice failed."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sound_testenv_reset();
        // Opened with good values and spoiled afterwards, so the failure comes from a flush and
        // not from the opening.
        open_test_device(4096);
        sound_testenv_device.space = c.space;
        sound_testenv_device.write_result = c.write_result;
        sched_logcapture_t log;
        frame();
        EXPECT_EQ(frame(), 0.0);
        EXPECT_TRUE(log.contains(c.message)) << log.text();
        EXPECT_EQ(get("Sound"), 0);
        EXPECT_EQ(core().playdev, nullptr);
    }
}

TEST_F(SoundCore, OssWriteRetriesAfterASignalAndFailsOnAnError) {
    std::vector<BYTE> bytes;
    oss_capture_writes(&bytes);
    ASSERT_EQ(sound_open(), 0);
    const size_t before = bytes.size();
    oss_fail_writes(1, EINTR);
    frame();
    frame();
    // The interrupted fragment arrives once and whole: 512 frames of two bytes.
    EXPECT_EQ(bytes.size(), before + 512 * 2);
    EXPECT_EQ(get("Sound"), 1);

    oss_fail_writes(1, EIO);
    sched_logcapture_t log;
    testing::internal::CaptureStderr();
    frame();
    frame();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("uss_write"), std::string::npos) << err;
    EXPECT_TRUE(log.contains("write to sounddevice failed.")) << log.text();
    EXPECT_EQ(get("Sound"), 0);
}

TEST_F(SoundCore, UnwritableFileIsAWriteFailure) {
    set("SoundDeviceName", "fs");
    set("SoundDeviceArg", "/dev/full");
    sched_logcapture_t log;
    // /dev/full opens for writing like an ordinary file but refuses data with "no space left", so
    // the opening succeeds and a flush meets the error.
    ASSERT_EQ(sound_open(), 0);
    frame();
    frame();
    EXPECT_TRUE(log.contains("write to sounddevice failed.")) << log.text();
    EXPECT_EQ(get("Sound"), 0);
}

TEST_F(SoundCore, RegistryHoldsThirtyTwoDevices) {
    // Six built-in devices and the two test devices are registered.
    std::vector<sound_device_t> extra(25,
                                      sound_device_t{"extra", nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr, 0});
    sched_logcapture_t log;
    for (sound_device_t &d : extra) {
        // Eight registered devices plus 25 make 33, one more than fits. The surplus one still gets
        // 0 back, so the log message is the sign.
        EXPECT_EQ(sound_register_device(&d), 0);
    }
    EXPECT_TRUE(log.contains("available sound devices exceed ZELMs storage")) << log.text();
    // Start-up lists the devices in their order, and starts the registry afresh.
    log.clear();
    sound_init(985248, 19656);
    EXPECT_TRUE(log.contains("Available sound devices: uss dummy fs speed dump wav")) << log.text();
    // Put back for the tests that follow, because the fresh registry holds just the six built-in
    // devices.
    sound_register_device(sound_testenv_device_record(true));
    sound_register_device(sound_testenv_device_record(false));
}

} // namespace
