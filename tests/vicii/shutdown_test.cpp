// VIC-II shutdown after a start-up that never reached the chip, and entry points
// that other components may call before the chip exists.
#include <gtest/gtest.h>

#include "main.h"
#include "maincpu.h"
#include "resources.h"
#include "vicii/viciitypes.h"
#include "video/video.h"

namespace {

TEST(ShutdownTest, ChipThatNeverStartedShutsDownAndIgnoresEarlyCalls) {
    console_mode = 1;
    resources_init("C64");
    video_resources_pal_init();
    ASSERT_EQ(vicii_resources_init(), 0);
    ASSERT_EQ(resources_set_defaults(), 0);

    // Before vicii_init: these do nothing.
    vicii_handle_pending_alarms_external(0);
    vicii_update_memory_ptrs_external();
    vicii_reset_registers();
    vicii_trigger_light_pen(maincpu_clk);
    vicii_change_timing(nullptr);
    EXPECT_EQ(vicii.initialized, 0);

    vicii_shutdown();
    vicii_shutdown();
    resources_shutdown();
}

} // namespace
