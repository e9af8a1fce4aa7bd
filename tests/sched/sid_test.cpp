// The SID bus: stores reach the register shadow of the chip whose window they
// fall in, and the second chip's base is checked against the machine's ranges.
#include <gtest/gtest.h>

#include "sid/sid.h"

namespace {

BYTE shadow(int chip, int reg) {
    return sid_get_siddata(chip)[reg];
}

TEST(SidTest, StoresGoToTheChipOfTheirWindow) {
    sid_reset();
    sid_stereo = 0;
    sid_store(0xDE01, 0x11); // no second chip: the first chip's mirror
    EXPECT_EQ(shadow(1, 1), 0x00);
    EXPECT_EQ(shadow(0, 1), 0x11);

    sid_stereo = 1;
    ASSERT_EQ(sid_set_sid_stereo_address(0xD420), 0);
    EXPECT_EQ(sid_stereo_address_end, 0xD440u);
    sid_store(0xD421, 0x22);
    sid_store(0xD401, 0x33);
    sid_store(0xD440, 0x44); // just past the window
    EXPECT_EQ(shadow(1, 1), 0x22);
    EXPECT_EQ(shadow(1, 0), 0x00);
    EXPECT_EQ(shadow(0, 0), 0x44);
    EXPECT_EQ(shadow(0, 1), 0x33);
    sid_stereo = 0;
    sid_reset();
    EXPECT_EQ(shadow(1, 1), 0x00);
}

TEST(SidTest, StereoAddressMustLieInTheMachinesRanges) {
    sid_stereo = 0;
    struct {
        int address;
        int result;
    } const cases[] = {{0xD420, 0},  {0xD7E0, 0},  {0xDE00, 0}, {0xDFE0, 0},
                       {0xD400, -1}, {0xD800, -1}, {0xE000, -1}};
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.address);
        const unsigned int before = sid_stereo_address_start;
        EXPECT_EQ(sid_set_sid_stereo_address(tc.address), tc.result);
        EXPECT_EQ(sid_stereo_address_start,
                  tc.result == 0 ? static_cast<unsigned int>(tc.address) : before);
    }
}

} // namespace
