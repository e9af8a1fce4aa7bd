// The power-up RAM pattern: factory blocks, the two inversion lengths and their
// cancelling, the start value's clamping, and the pattern text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline.h"
#include "ram.h"
#include "resources.h"

namespace {

// Checks that ram_init fills a buffer from three integer settings: a start value and two lengths
// after which the bytes are inverted. The settings live in the program-wide resource registry, so
// SetUp puts the factory values back before each test. A test then changes settings directly or
// through parse, and pattern returns a freshly filled buffer to compare.
class RamPatternTest : public ::testing::Test {
  protected:
    // The registry must exist before the RAM settings are registered in it, and the option table
    // before the RAM options are added. Teardown goes in the reverse order.
    static void SetUpTestSuite() {
        resources_init("C64");
        ASSERT_EQ(ram_resources_init(), 0);
        ASSERT_EQ(cmdline_init(), 0);
        ASSERT_EQ(ram_cmdline_options_init(), 0);
    }
    static void TearDownTestSuite() {
        cmdline_shutdown();
        resources_shutdown();
    }
    void SetUp() override { resources_set_defaults(); }

    static std::vector<BYTE> pattern(unsigned int size = 0x10000) {
        // Prefilled with $5A, a value no test expects, so a byte that ram_init leaves unwritten
        // shows up as a mismatch.
        std::vector<BYTE> mem(size, 0x5a);
        ram_init(mem.data(), size);
        return mem;
    }
    static int parse(const char *option, const char *value) {
        char arg0[] = "zelm";
        std::string o(option), v(value);
        // The parser takes writable strings, hence the local copies instead of the literals. The
        // list ends in a null pointer that argc does not count.
        char *argv[] = {arg0, o.data(), v.data(), nullptr};
        int argc = 3;
        return cmdline_parse(&argc, argv);
    }
};

TEST_F(RamPatternTest, FactoryPatternIs64ZerosThen64Ones) {
    const std::vector<BYTE> mem = pattern();
    for (unsigned int i = 0; i < mem.size(); i++) {
        ASSERT_EQ(mem[i], ((i / 64) % 2) ? 0xff : 0x00) << "at " << i;
    }
}

TEST_F(RamPatternTest, InversionLengths) {
    // A byte is inverted when its offset divided by a length is odd; length 0 turns that inversion
    // off. In the last case offset 64 gives 64/2 = 32, even, and 64/64 = 1, odd: one inversion,
    // $FF. Offset 65535 gives 32767 and 1023, both odd, so they cancel to $00.
    const struct {
        int start, value_invert, pattern_invert;
        BYTE expected[6]; // bytes 0, 1, 2, 63, 64, 65535
    } cases[] = {
        {0x12, 0, 0, {0x12, 0x12, 0x12, 0x12, 0x12, 0x12}}, // no inversion: start value everywhere
        {0x12, 1, 0, {0x12, 0xed, 0x12, 0xed, 0x12, 0xed}}, // every byte alternates
        {0x00, 64, 64, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}, // both fall together and cancel
        {0x00, 2, 64, {0x00, 0x00, 0xff, 0xff, 0xff, 0x00}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.start << "/" << c.value_invert << "/" << c.pattern_invert);
        resources_set_value("RAMInitStartValue", c.start);
        resources_set_value("RAMInitValueInvert", c.value_invert);
        resources_set_value("RAMInitPatternInvert", c.pattern_invert);
        const std::vector<BYTE> mem = pattern();
        const unsigned int at[6] = {0, 1, 2, 63, 64, 65535};
        for (int k = 0; k < 6; k++) {
            EXPECT_EQ(mem[at[k]], c.expected[k]) << "at " << at[k];
        }
    }
}

TEST_F(RamPatternTest, StartValueIsClampedToAByte) {
    const struct {
        const char *arg;
        int stored;
        BYTE first;
    } cases[] = {{"300", 255, 0xff}, {"-7", 0, 0x00}, {"255", 255, 0xff}, {"171", 171, 0xab}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arg);
        ASSERT_EQ(parse("-raminitstartvalue", c.arg), 0);
        int v = -1;
        ASSERT_EQ(resources_get_value("RAMInitStartValue", &v), 0);
        EXPECT_EQ(v, c.stored);
        // Offset 0 lies in the first, uninverted block, so it shows the start value itself.
        EXPECT_EQ(pattern(4)[0], c.first);
    }
}

TEST_F(RamPatternTest, OptionsSetTheLengths) {
    ASSERT_EQ(parse("-raminitvalueinvert", "4"), 0);
    ASSERT_EQ(parse("-raminitpatterninvert", "16"), 0);
    const std::vector<BYTE> mem = pattern(32);
    // Offsets 12-19 form one run of eight $FF: 12-15 are inverted by the length 4, 16-19 by the
    // length 16 alone. At 20 both apply (20/4 = 5, 20/16 = 1) and give 0.
    const BYTE expected[32] = {0, 0,    0,    0,    0xff, 0xff, 0xff, 0xff, 0,    0, 0,
                               0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0,
                               0, 0,    0xff, 0xff, 0xff, 0xff, 0,    0,    0,    0};
    for (int i = 0; i < 32; i++) {
        EXPECT_EQ(mem[i], expected[i]) << "at " << i;
    }
}

TEST_F(RamPatternTest, PatternTextShowsTheBlockStarts) {
    // Offsets are in hex: $0040 is 64, where the factory pattern first turns to $FF.
    EXPECT_EQ(std::string(ram_init_print_pattern()), "0000  00 00 00 00 00 00 00 00\n"
                                                     "...\n"
                                                     "0040  ff ff ff ff ff ff ff ff\n"
                                                     "...\n");
}

} // namespace
