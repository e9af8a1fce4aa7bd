// Speed control with a fake host clock: frame periods, frame skipping, the
// too-slow warning, the two-second speed report and the frame-period tuning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arch/unix/vsyncarch.h"
#include "maincpu.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "sid/sid.h"
#include "sound.h"
#include "vsync.h"

namespace {

// PAL timing of the C64.
constexpr long pal_cycles_per_sec = 985248;
constexpr long pal_cycles_per_frame = 19656;
constexpr double pal_refresh = static_cast<double>(pal_cycles_per_sec) / pal_cycles_per_frame;

DWORD fake_now = 0;
std::vector<long> sleeps;

struct report_s {
    double speed;
    double frame_rate;
    int warp;
    DWORD at;
};
std::vector<report_s> reports;

unsigned long fake_gettime(void) {
    return fake_now;
}

// The host sleeps exactly as long as asked.
void fake_sleep(signed long delay) {
    sleeps.push_back(delay);
    fake_now += static_cast<DWORD>(delay);
}

void fake_display_speed(double speed, double frame_rate, int warp) {
    reports.push_back({speed, frame_rate, warp, fake_now});
}

// A real-time sound device whose free space the test chooses: with the
// cycle-based engine the flush's delay figure is that space, less one
// fragment and the frames still pending, over the sample rate.
int test_space = 0;
int test_write(SWORD * /*pbuf*/, size_t /*nr*/) {
    return 0;
}
int test_bufferspace(void) {
    return test_space;
}
sound_device_t test_device = {"vsynctest",      nullptr, test_write, nullptr, nullptr,
                              test_bufferspace, nullptr, nullptr,    nullptr, 0};

// A delay figure of about `delay` seconds (less the pending frames, at most one
// fragment), or exactly none with sound off.
void set_sound_delay(double delay) {
    sound_close();
    if (delay == 0.0) {
        ASSERT_EQ(resources_set_value("Sound", 0), 0);
        return;
    }
    test_space = 512 + static_cast<int>(delay * 22050);
    ASSERT_EQ(resources_set_value("Sound", 1), 0);
}

struct VsyncTest : ::testing::Test {
    static void SetUpTestSuite() {
        resources_init("C64");
        ASSERT_EQ(vsync_resources_init(), 0);
        ASSERT_EQ(sound_resources_init(), 0);
        ASSERT_EQ(sid_resources_init(), 0);
        ASSERT_EQ(resources_set_defaults(), 0);
        ASSERT_EQ(resources_set_value_string("SoundDeviceName", "vsynctest"), 0);
        vsyncarch_set_clock(fake_gettime, fake_sleep);
        vsyncarch_set_display_speed_func(fake_display_speed);
        vsync_init(nullptr);
        sound_init(pal_cycles_per_sec, pal_cycles_per_frame);
        sound_register_device(&test_device);
    }
    static void TearDownTestSuite() {
        sound_close();
        sound_resources_shutdown();
        vsyncarch_set_clock(nullptr, nullptr);
        vsyncarch_set_display_speed_func(nullptr);
        resources_shutdown();
    }
    void SetUp() override {
        fake_now = 0xFFF00000; // close to the wrap of the microsecond counter
        sleeps.clear();
        reports.clear();
        maincpu_clk = 0;
        set_sound_delay(0.0);
        set("WarpMode", 0);
        set("RefreshRate", 0);
        set("Speed", 100);
        vsync_set_machine_parameter(pal_refresh, pal_cycles_per_sec);
        vsync_suspend_speed_eval();
    }
    static void set(const char *name, int value) {
        ASSERT_EQ(resources_set_value(name, value), 0) << name;
    }
    // One emulated frame that costs `cost` microseconds of host time.
    static int frame(DWORD cost = 0, int been_skipped = 0) {
        fake_now += cost;
        maincpu_clk += pal_cycles_per_frame;
        return vsync_do_vsync(nullptr, been_skipped);
    }
    // Skip decisions of n frames as a string: 's' skip, 'd' draw.
    static std::string pattern(int n, DWORD cost = 0) {
        std::string out;
        for (int i = 0; i < n; i++) {
            out.push_back(frame(cost) ? 's' : 'd');
        }
        return out;
    }
};

TEST_F(VsyncTest, FramePeriodFollowsSpeed) {
    struct {
        int speed;
        long period;
    } const cases[] = {{100, 19950}, {200, 9975}, {50, 39900}};
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.speed);
        set("Speed", tc.speed);
        sleeps.clear();
        for (int i = 0; i < 5; i++) {
            frame();
        }
        // The first frame after a change starts the schedule; each later one
        // waits one period on an infinitely fast host.
        ASSERT_EQ(sleeps.size(), 4u);
        for (long s : sleeps) {
            EXPECT_EQ(s, tc.period);
        }
    }
    EXPECT_DOUBLE_EQ(vsync_get_refresh_frequency(), pal_refresh);
    EXPECT_EQ(vsync_disable_timer(), 0);
}

TEST_F(VsyncTest, SettingsRefuseNegativeRefreshRate) {
    EXPECT_LT(resources_set_value("RefreshRate", -1), 0);
    int value = -5;
    ASSERT_EQ(resources_get_value("RefreshRate", &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(resources_set_value("RefreshRate", 3), 0);
    EXPECT_EQ(resources_set_value("Speed", 0), 0); // no limit
    EXPECT_LT(resources_set_value("Speed", -10), 0);
}

TEST_F(VsyncTest, SkipPatterns) {
    struct {
        const char *what;
        int refresh;
        int speed;
        int warp;
        DWORD cost; // host time per frame
        const char *expect;
    } const cases[] = {
        {"automatic, on time", 0, 100, 0, 0, "dddddddddddd"},
        {"fixed rate 3, on time", 3, 100, 0, 0, "ssdssdssdssd"},
        {"fixed rate 3, late", 3, 100, 0, 3 * 19950, "ssdssdssdssd"},
        {"fixed rate 1", 1, 100, 0, 0, "dddddddddddd"},
        // Unlimited: only the frame after ten skipped ones is drawn.
        {"automatic, Speed 0", 0, 0, 0, 0, "ssssssssssdssssssssssd"},
        {"warp with a fixed rate", 3, 100, 1, 0, "ssssssssssdssssssssssd"},
        // More than three periods behind in automatic mode: skip.
        // (three periods exactly is not yet "more than" the threshold).
        {"automatic, four periods late each frame", 0, 100, 0, 4 * 19950, "ddssssssssssd"},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.what);
        set("RefreshRate", tc.refresh);
        set("Speed", tc.speed);
        set("WarpMode", tc.warp);
        vsync_suspend_speed_eval();
        sleeps.clear();
        EXPECT_EQ(pattern(static_cast<int>(std::string(tc.expect).size()), tc.cost), tc.expect);
        if (tc.speed == 0 || tc.warp) {
            EXPECT_TRUE(sleeps.empty());
        }
    }
}

TEST_F(VsyncTest, TooSlowWarningOnceAndScheduleRestarts) {
    struct {
        const char *what;
        int speed;
        int warp;
        bool warns;
    } const cases[] = {
        {"Speed 100", 100, 0, true},
        {"warp", 100, 1, false},
        {"Speed 0", 0, 0, false},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.what);
        set("Speed", tc.speed);
        set("WarpMode", tc.warp);
        frame();
        frame();
        sched_logcapture_t log;
        frame(1500000); // a frame that ends 1.5 seconds late
        const std::string text = log.text();
        const std::string msg = "Your machine is too slow for current settings!";
        EXPECT_EQ(text.find(msg) != std::string::npos, tc.warns) << text;
        EXPECT_EQ(text.find(msg), text.rfind(msg)); // once
        if (tc.speed == 100 && !tc.warp) {
            // The next frame is scheduled from the late moment: one period.
            sleeps.clear();
            frame();
            ASSERT_EQ(sleeps.size(), 1u);
            EXPECT_EQ(sleeps[0], 19950);
            for (int i = 0; i < 10; i++) {
                frame(19950);
            }
            const std::string after = log.text();
            EXPECT_EQ(after.find(msg), after.rfind(msg));
        }
    }
}

TEST_F(VsyncTest, SpeedReportEveryTwoSecondsAndSuspended) {
    // A host exactly as fast as the machine: every frame costs one period.
    frame();
    for (int i = 0; i < 101; i++) {
        frame(19950);
    }
    ASSERT_EQ(reports.size(), 0u); // the report uses the previous frame's stamp
    frame(19950);
    ASSERT_EQ(reports.size(), 1u);
    // The report counts the current frame's cycles against the previous
    // frame's time stamp: about one frame in a hundred above the true figure.
    EXPECT_NEAR(reports[0].speed, 101.0, 0.5);
    EXPECT_NEAR(reports[0].frame_rate, pal_refresh * 102 / 101, 0.1);
    EXPECT_EQ(reports[0].warp, 0);
    for (int i = 0; i < 101; i++) {
        frame(19950);
    }
    EXPECT_EQ(reports.size(), 2u);

    // After a stall nothing is reported for two seconds.
    vsync_suspend_speed_eval();
    reports.clear();
    for (int i = 0; i < 100; i++) {
        frame(19950);
    }
    EXPECT_EQ(reports.size(), 0u);
    for (int i = 0; i < 3; i++) {
        frame(19950);
    }
    EXPECT_EQ(reports.size(), 1u);

    // Half the speed: each frame costs two periods.
    reports.clear();
    vsync_suspend_speed_eval();
    for (int i = 0; i < 60; i++) {
        frame(2 * 19950);
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NEAR(reports[0].speed, 51.0, 0.5);
}

TEST_F(VsyncTest, TuningChangesThePeriodByAtMostOnePercent) {
    // A sound delay far above the period: each one-second tuning takes off
    // exactly period / 100, rounded toward zero.
    set_sound_delay(0.1);
    frame();
    sleeps.clear();
    for (int i = 0; i < 60; i++) {
        frame();
    }
    ASSERT_FALSE(sleeps.empty());
    std::vector<long> distinct;
    for (long s : sleeps) {
        if (distinct.empty() || distinct.back() != s) {
            distinct.push_back(s);
        }
    }
    ASSERT_EQ(distinct.size(), 2u);
    EXPECT_EQ(distinct[0], 19950);
    EXPECT_EQ(distinct[1], 19950 - 199);

    // A stall restarts from the nominal period.
    vsync_suspend_speed_eval();
    set_sound_delay(0.0);
    frame();
    sleeps.clear();
    frame();
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(sleeps[0], 19950);
}

} // namespace
