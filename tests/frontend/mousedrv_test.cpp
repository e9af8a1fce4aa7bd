// The host mouse driver: the reported position follows the host pointer by at most 16
// units per read and is scaled by the acceleration factors.
#include <gtest/gtest.h>

#include "arch/unix/mousedrv.h"
#include "mouse.h"

namespace {

class MouseDrvTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mousedrv_reset();
        _mouse_enabled = 1;
        mouse_accelx = 0;
        mouse_accely = 0;
    }
    void TearDown() override {
        mousedrv_reset();
        _mouse_enabled = 0;
        mouse_accelx = 0;
        mouse_accely = 0;
    }
};

TEST_F(MouseDrvTest, ZeroAccelerationReportsZero) {
    mouse_move(100, 50);
    EXPECT_EQ(mousedrv_get_x(), 0);
    EXPECT_EQ(mousedrv_get_y(), 0);
}

TEST_F(MouseDrvTest, PositionMovesAtMostSixteenPerRead) {
    mouse_accelx = 2; // (x * 2) >> 1 & 0x7e: the position itself, even
    mouse_move(100, 0);
    const int expected[] = {16, 32, 48, 64, 80, 96, 100, 100};
    for (int e : expected) {
        EXPECT_EQ(mousedrv_get_x(), e & 0x7e);
    }
    mouse_move(60, 0);
    EXPECT_EQ(mousedrv_get_x(), 84);
    EXPECT_EQ(mousedrv_get_x(), 68);
    EXPECT_EQ(mousedrv_get_x(), 60);
}

TEST_F(MouseDrvTest, VerticalAxisIsFlippedAndMovesOnlyWhileEnabled) {
    mouse_accely = 2;
    mouse_move(0, 250); // stored as 256 - 250
    EXPECT_EQ(mousedrv_get_y(), 6);
    _mouse_enabled = 0;
    mouse_move(0, 0);
    EXPECT_EQ(mousedrv_get_y(), 6) << "the host position is kept while the mouse is off";
}

} // namespace
