// The SID on the bus: fixed values while sound is off, the mouse on the
// paddles, reads one cycle late, the extra write of read-modify-write
// instructions, the second chip's window and the chip settings.
#include <gtest/gtest.h>

#include <string>

#include "c64/c64export.h"
#include "maincpu.h"
#include "mouse.h"
#include "resources.h"
#include "sid/sid.h"
#include "sound.h"
#include "sound_testenv.h"

namespace {

// Calls the SID's bus entry points as the CPU would and checks the byte that comes back, the
// shadow registers and the accesses the test engine recorded with chip, register and clock. Each
// test starts from a reset sound environment with the stereo window, the mouse and the
// read-modify-write flag at known values, because these are globals that outlive a test. Several
// tests set maincpu_clk by hand, so an expected clock or low byte follows from the number written
// just before.
struct SidBus : ::testing::Test {
    static void SetUpTestSuite() { sound_testenv_setup(); }
    void SetUp() override {
        sound_testenv_reset(5000);
        sid_reset();
        sid_stereo_address_start = 0xDE00;
        sid_stereo_address_end = 0xDE20;
        _mouse_enabled = 0;
        maincpu_rmw_flag = 0;
    }
    void TearDown() override {
        _mouse_enabled = 0;
        maincpu_rmw_flag = 0;
        sound_testenv_reset();
    }
    static void set(const char *name, int value) {
        // A fatal assertion returns only from this helper: after a refused value the test goes on,
        // already marked as failed.
        ASSERT_EQ(resources_set_value(name, value), 0) << name;
    }
    static int get(const char *name) {
        int v = -1;
        resources_get_value(name, &v);
        return v;
    }
    static void open_stereo_test_device(unsigned int base) {
        set("SidStereo", 1);
        ASSERT_EQ(sid_set_sid_stereo_address(static_cast<int>(base)), 0);
        ASSERT_EQ(resources_set_value_string("SoundDeviceName", "test"), 0);
        ASSERT_EQ(sound_open(), 0);
        ASSERT_EQ(sound_get_snddata()->channels, 2);
    }
};

TEST_F(SidBus, SoundOffAnswersFixedValues) {
    // Switched off: the off handler answers in the engine's place, one cycle late.
    set("Sound", 0);
    maincpu_clk = 0x1234;
    EXPECT_EQ(sid_read(0xD419), 0xFF);
    EXPECT_EQ(sid_read(0xD41A), 0xFF);
    // 0x1234 plus the late cycle is 0x1235; the second clock, 0x1299, gives 0x9A the same way.
    EXPECT_EQ(sid_read(0xD41B), 0x35); // the clock's low byte
    // 0xD53C & 0x1F is 0x1C, the same register as 0xD41C.
    EXPECT_EQ(sid_read(0xD53C), 0x35); // a mirror of envelope 3
    maincpu_clk = 0x1299;
    EXPECT_EQ(sid_read(0xD41B), 0x9A);
    EXPECT_EQ(sid_read(0xD400), 0x00);
    // Writes still reach the shadow, from which a later opening starts.
    sid_store(0xD418, 0x0F);
    EXPECT_EQ(sid_get_siddata(0)[0x18], 0x0F);
    EXPECT_TRUE(sound_testenv_engine.stores.empty());

    // Failed (no such device): the same values at the access cycle.
    set("Sound", 1);
    // The unknown name itself is accepted. The failure comes with the opening, which turns "Sound"
    // back to 0, as the last check shows.
    ASSERT_EQ(resources_set_value_string("SoundDeviceName", "nosuch"), 0);
    maincpu_clk = 0x1234;
    EXPECT_EQ(sid_read(0xD41B), 0x34);
    EXPECT_EQ(sid_read(0xD419), 0xFF);
    EXPECT_EQ(get("Sound"), 0);
}

TEST_F(SidBus, MouseDrivesTheFirstChipsPaddles) {
    set("Sound", 0);
    _mouse_enabled = 1;
    EXPECT_EQ(sid_read(0xD419), mouse_get_x());
    // The line above would also pass on the fixed 0xFF if the mouse happened to stand at that
    // value.
    EXPECT_NE(sid_read(0xD419), 0xFF);
    sid_stereo = 1;
    sid_stereo_address_start = 0xD420;
    sid_stereo_address_end = 0xD440;
    EXPECT_EQ(sid_read(0xD439), 0xFF); // the second chip's paddles are never the mouse
    // Cleared by hand, because SetUp assigns the window's addresses but not this flag.
    sid_stereo = 0;
}

TEST_F(SidBus, EngineSeesReadsOneCycleAfterTheAccess) {
    ASSERT_EQ(resources_set_value_string("SoundDeviceName", "test"), 0);
    maincpu_clk = 6000;
    EXPECT_EQ(sid_read(0xD41B), 0x42);
    ASSERT_EQ(sound_testenv_engine.reads.size(), 1u);
    EXPECT_EQ(sound_testenv_engine.reads[0].reg, 0x1B);
    // The engine is given 6000 + 1, while the CPU's clock must still be 6000 after the read.
    EXPECT_EQ(sound_testenv_engine.reads[0].clk, 6001u);
    EXPECT_EQ(maincpu_clk, 6000u);
}

TEST_F(SidBus, ReadModifyWriteStoresTheReadValueOneCycleEarlier) {
    ASSERT_EQ(resources_set_value_string("SoundDeviceName", "test"), 0);
    maincpu_clk = 6000;
    const BYTE old = sid_read(0xD418); // INC $D418: the read
    maincpu_clk = 6002;
    // With the flag set, one sid_store makes two engine writes: the old value at 6002 - 1, then
    // the new one at 6002.
    maincpu_rmw_flag = 1; // the final write
    sid_store(0xD418, static_cast<BYTE>(old + 1));
    maincpu_rmw_flag = 0;
    ASSERT_EQ(sound_testenv_engine.stores.size(), 2u);
    EXPECT_EQ(sound_testenv_engine.stores[0].value, old);
    EXPECT_EQ(sound_testenv_engine.stores[0].clk, 6001u);
    EXPECT_EQ(sound_testenv_engine.stores[1].value, old + 1);
    EXPECT_EQ(sound_testenv_engine.stores[1].clk, 6002u);
    EXPECT_EQ(maincpu_clk, 6002u);
    EXPECT_EQ(sid_get_siddata(0)[0x18], old + 1);

    // A plain store is one write.
    sid_store(0xD404, 0x11);
    EXPECT_EQ(sound_testenv_engine.stores.size(), 3u);
}

TEST_F(SidBus, SecondChipWindowAtD420) {
    open_stereo_test_device(0xD420);
    sid_store(0xD420, 0x11);
    ASSERT_EQ(sound_testenv_engine.stores.size(), 1u);
    EXPECT_EQ(sound_testenv_engine.stores[0].chip, 1);
    EXPECT_EQ(sound_testenv_engine.stores[0].reg, 0);
    EXPECT_EQ(sid_get_siddata(1)[0], 0x11);
    EXPECT_EQ(sid_get_siddata(0)[0], 0x00);

    // Both sides of the window 0xD420 to 0xD43F: the last address before it and the first after
    // it.
    sid_store(0xD41F, 0x22);
    sid_store(0xD440, 0x33); // past the window: the first chip's mirror
    ASSERT_EQ(sound_testenv_engine.stores.size(), 3u);
    EXPECT_EQ(sound_testenv_engine.stores[1].chip, 0);
    EXPECT_EQ(sound_testenv_engine.stores[2].chip, 0);

    EXPECT_EQ(sid_read(0xD43B), 0x43); // chip 1's oscillator 3
    EXPECT_EQ(sid_read(0xD41B), 0x42);
    // sid2_read reaches the second chip at an address where sid_read answers for the first.
    EXPECT_EQ(sid2_read(0xD41B), 0x43);
}

TEST_F(SidBus, SecondChipInAnAreaACartridgeUses) {
    const c64export_resource_t cart = {"Cart", 1, 0, 0, 0};
    ASSERT_EQ(c64export_add(&cart), 0);
    sid_stereo_address_start = 0xDE00;
    testing::internal::CaptureStderr();
    EXPECT_EQ(resources_set_value("SidStereo", 1), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("blocked by"), std::string::npos) << err;
    EXPECT_EQ(get("SidStereo"), 0);
    // A second try is refused as well, so the first left nothing half set. Once the export is
    // removed the same call succeeds.
    EXPECT_EQ(resources_set_value("SidStereo", 1), -1);
    c64export_remove(&cart);
    EXPECT_EQ(resources_set_value("SidStereo", 1), 0);
    set("SidStereo", 0);
}

TEST_F(SidBus, ChipSettingsAreCheckedOrClamped) {
    struct {
        const char *name;
        int value;
        int result;
        int stored;
    } const cases[] = {
        {"SidEngine", 2, -1, 1},        {"SidEngine", -1, -1, 1},
        {"SidEngine", 0, 0, 0},         {"SidQuarnPassband", 120, 0, 90},
        {"SidQuarnPassband", -4, 0, 0}, {"SidQuarnGain", 50, 0, 90},
        {"SidQuarnGain", 101, 0, 100},  {"SidModel", 2, 0, 2},
        {"SoundSuspendTime", -3, 0, 0}, {"SoundOversample", -1, 0, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.value);
        // Defaults before each row give the stored value a meaning: a refused engine 2 leaves the
        // default 1, while a gain of 50 reports success and is stored as 90.
        resources_set_defaults();
        EXPECT_EQ(resources_set_value(c.name, c.value), c.result);
        EXPECT_EQ(get(c.name), c.stored);
    }
}

TEST_F(SidBus, ChangedEngineTakesEffectAtTheNextOpening) {
    ASSERT_EQ(resources_set_value_string("SoundDeviceName", "test"), 0);
    ASSERT_EQ(sound_open(), 0);
    EXPECT_EQ(sound_machine_cycle_based(), 1);
    set("SidEngine", 0);
    EXPECT_EQ(sound_state_changed, 1);
    // One PAL frame, 312 lines of 63 cycles. The change needs two flushes, so the engine's opened
    // count ends at 2.
    maincpu_clk += 19656;
    sound_flush(100); // closes
    maincpu_clk += 19656;
    sound_flush(100); // reopens with the other engine
    EXPECT_EQ(sound_machine_cycle_based(), 0);
    EXPECT_EQ(sound_testenv_engine.opened, 2);
}

} // namespace
