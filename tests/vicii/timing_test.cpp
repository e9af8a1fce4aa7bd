// VIC-II line and frame timing of the three video standards, the first alarms after
// reset, the raster counter as read, and the frame buffer each standard gets.
#include <gtest/gtest.h>

#include <ostream>

#include <vector>

#include "alarm.h"
#include "clkguard.h"
#include "maincpu.h"
#include "raster/raster.h"
#include "resources.h"
#include "video/video.h"
#include "vicii_testbed.h"

namespace {

CLOCK pending_clk(const alarm_t *alarm) {
    if (alarm->pending_idx < 0) {
        return CLOCK_MAX;
    }
    return maincpu_alarm_context->pending_alarms[alarm->pending_idx].clk;
}

struct standard_case {
    int standard;
    unsigned int lines;
    int cycles_per_line;
    unsigned int frame_width;
    unsigned int canvas_height;
};

void PrintTo(const standard_case &c, std::ostream *os) {
    *os << (c.standard == VICII_TEST_NTSC       ? "NTSC"
            : c.standard == VICII_TEST_NTSC_OLD ? "old NTSC"
                                                : "PAL");
}

class TimingTest : public ::testing::TestWithParam<standard_case> {};

TEST_P(TimingTest, AlarmsAfterResetAndFrameLength) {
    const standard_case &sc = GetParam();
    vicii_testbed_start(sc.standard);

    EXPECT_EQ(vicii.screen_height, sc.lines);
    EXPECT_EQ(vicii.cycles_per_line, sc.cycles_per_line);
    EXPECT_EQ(pending_clk(vicii.raster_draw_alarm), static_cast<CLOCK>(sc.cycles_per_line));
    EXPECT_EQ(pending_clk(vicii.raster_fetch_alarm), 11u);
    EXPECT_EQ(pending_clk(vicii.raster_irq_alarm), 1u);

    // The frame ends (speed control is called) when the line counter wraps, inside the
    // draw of the last line at cycle 0 of the next frame.
    const CLOCK frame = sc.lines * static_cast<CLOCK>(sc.cycles_per_line);
    vicii_testbed_run_until(frame - 1);
    EXPECT_EQ(vicii.raster.current_line, sc.lines - 1);
    vicii_testbed_run_until(frame);
    EXPECT_EQ(vicii.raster.current_line, 0u);
    vicii_testbed_run_until(2 * frame - 1);
    EXPECT_EQ(vicii.raster.current_line, sc.lines - 1);
    vicii_testbed_run_until(2 * frame);
    EXPECT_EQ(vicii.raster.current_line, 0u);

    // Speed control is called once per frame, at its end.
    vicii_testbed_run_until(3 * frame + 100);
    const std::vector<CLOCK> expected = {frame, 2 * frame, 3 * frame};
    EXPECT_EQ(vicii_testbed_frame_ends(), expected);
}

TEST_P(TimingTest, FrameBufferHoldsEveryLineOfTheStandard) {
    const standard_case &sc = GetParam();
    vicii_testbed_start(sc.standard);
    const video_canvas_t *canvas = vicii.raster.canvas;
    ASSERT_NE(canvas->draw_buffer->draw_buffer, nullptr);
    EXPECT_EQ(canvas->draw_buffer->draw_buffer_width, sc.frame_width);
    EXPECT_EQ(canvas->draw_buffer->draw_buffer_height, sc.lines);
    EXPECT_EQ(canvas->draw_buffer->canvas_height, sc.canvas_height);
    // Every displayed line lies inside the buffer, so a reader of the displayed
    // window never needs rows past it.
    EXPECT_LT(static_cast<unsigned int>(vicii.last_displayed_line),
              canvas->draw_buffer->draw_buffer_height);
}

INSTANTIATE_TEST_SUITE_P(Standards, TimingTest,
                         ::testing::Values(standard_case{VICII_TEST_PAL, 312, 63, 504, 272},
                                           standard_case{VICII_TEST_NTSC, 263, 65, 520, 227},
                                           standard_case{VICII_TEST_NTSC_OLD, 262, 64, 512, 227}));

TEST(TimingTest, UnknownStandardValueGivesPal) {
    vicii_testbed_start(7);
    EXPECT_EQ(vicii.screen_height, 312u);
    EXPECT_EQ(vicii.cycles_per_line, 63);
    EXPECT_EQ(vicii.sprite_wrap_x, 504);
}

TEST(TimingTest, RasterCounterMovesToLineZeroOneCycleLate) {
    vicii_testbed_start(VICII_TEST_PAL);
    const CLOCK frame = 312 * 63;
    // Cycle 0 of line 0 still reads line 311 ($137).
    EXPECT_EQ(vicii_testbed_read(frame, 0xd012), 0x37);
    EXPECT_EQ(vicii_testbed_read(frame, 0xd011) & 0x80, 0x80);
    EXPECT_EQ(vicii_testbed_read(frame + 1, 0xd012), 0x00);
    EXPECT_EQ(vicii_testbed_read(frame + 1, 0xd011) & 0x80, 0x00);
    // Line 300 in the middle of a line.
    EXPECT_EQ(vicii_testbed_read(frame + vicii_testbed_clk(300, 20), 0xd012), 300 & 0xff);
    EXPECT_EQ(vicii_testbed_read(frame + vicii_testbed_clk(300, 20), 0xd011) & 0x80, 0x80);
}

// The chip keeps the line the clock was last found in; wherever the clock goes next (on
// in the line, to the next line, lines or frames ahead, back), and after the standard
// changes under an unchanged clock, the position is the clock's own.
TEST(TimingTest, RasterPositionFollowsTheClockWhereverItGoes) {
    struct step {
        int standard;
        CLOCK clk;
    };
    const CLOCK pal_frame = 312 * 63;
    const std::vector<step> steps = {
        {VICII_TEST_PAL, 100},           {VICII_TEST_PAL, 125},
        {VICII_TEST_PAL, 126},           {VICII_TEST_PAL, 188},
        {VICII_TEST_PAL, 252},           {VICII_TEST_PAL, pal_frame - 1},
        {VICII_TEST_PAL, pal_frame},     {VICII_TEST_PAL, pal_frame + 1},
        {VICII_TEST_PAL, 62},            {VICII_TEST_PAL, 40 * pal_frame + 5000},
        {VICII_TEST_PAL, 0xfff00000u},   {VICII_TEST_NTSC, 0xfff00000u},
        {VICII_TEST_NTSC, 0xfff00041u},  {VICII_TEST_NTSC_OLD, 0xfff00041u},
        {VICII_TEST_NTSC_OLD, 263 * 64}, {VICII_TEST_PAL, 263 * 64},
    };
    vicii_testbed_start(VICII_TEST_PAL);
    int standard = VICII_TEST_PAL;
    for (const step &st : steps) {
        SCOPED_TRACE(testing::Message() << "standard " << st.standard << " clock " << st.clk);
        if (st.standard != standard) {
            resources_set_value("MachineVideoStandard", st.standard);
            standard = st.standard;
        }
        maincpu_clk = st.clk;
        const CLOCK cpl = static_cast<CLOCK>(vicii.cycles_per_line);
        const unsigned int line = (st.clk / cpl) % vicii.screen_height;
        EXPECT_EQ(vicii_raster_line(), line);
        EXPECT_EQ(vicii_line_cycle(), st.clk % cpl);
        EXPECT_EQ(vicii_line_start(st.clk), st.clk - st.clk % cpl);
        const unsigned int as_read =
            (line == 0 && st.clk % cpl == 0) ? vicii.screen_height - 1 : line;
        EXPECT_EQ(vicii_peek(0xd012), as_read & 0xff);
        EXPECT_EQ(vicii_peek(0xd011) & 0x80, (as_read & 0x100) >> 1);
    }
}

TEST(TimingTest, DisplayOffAtFirstDmaLineForbidsBadLines) {
    vicii_testbed_start(VICII_TEST_PAL);
    vicii_testbed_text_screen();
    vicii_testbed_store(vicii_testbed_clk(40, 5), 0xd011, 0x0b); // display off
    vicii_testbed_run_until(vicii_testbed_clk(48, 5));
    EXPECT_EQ(vicii.allow_bad_lines, 0);
    vicii_testbed_run_until(vicii_testbed_clk(100, 5));
    EXPECT_EQ(vicii.allow_bad_lines, 0);

    // Switching it on during line 48 itself allows them again.
    vicii_testbed_start(VICII_TEST_PAL);
    vicii_testbed_store(vicii_testbed_clk(40, 5), 0xd011, 0x0b);
    vicii_testbed_store(vicii_testbed_clk(48, 30), 0xd011, 0x1b);
    EXPECT_EQ(vicii.allow_bad_lines, 1);
}

TEST(TimingTest, CountersStandStillOutsideTheDisplayedLines) {
    vicii_testbed_start(VICII_TEST_PAL);
    vicii_testbed_text_screen();
    // After the last displayed line (287) nothing advances until line 16 of the next frame.
    vicii_testbed_run_until(vicii_testbed_clk(288, 2));
    const unsigned int ycounter = vicii.raster.ycounter;
    const int idle = vicii.idle_state;
    vicii_testbed_run_until(vicii_testbed_clk(311, 40));
    EXPECT_EQ(vicii.raster.ycounter, ycounter);
    EXPECT_EQ(vicii.idle_state, idle);
}

TEST(TimingTest, LightPenLatchesOncePerFrame) {
    vicii_testbed_start(VICII_TEST_PAL);
    vicii_testbed_run_until(vicii_testbed_clk(100, 30));
    vicii_trigger_light_pen(maincpu_clk);
    EXPECT_EQ(vicii_read(0xd013), (8 * 30 - 104) / 2 + 2);
    EXPECT_EQ(vicii_read(0xd014), 100);
    EXPECT_EQ(vicii.irq_status & 0x08, 0x08);

    vicii_testbed_run_until(vicii_testbed_clk(120, 10));
    vicii_trigger_light_pen(maincpu_clk);
    EXPECT_EQ(vicii_read(0xd014), 100);

    // The next frame frees the latch; a pen in the left border wraps to the line's end.
    vicii_testbed_run_until(312 * 63 + vicii_testbed_clk(50, 2));
    vicii_trigger_light_pen(maincpu_clk);
    EXPECT_EQ(vicii_read(0xd014), 50);
    EXPECT_EQ(vicii_read(0xd013), (8 * 2 - 104 + 504) / 2 + 2);
}

TEST(TimingTest, ClockOverflowShiftsTheChipsClocks) {
    vicii_testbed_start(VICII_TEST_PAL);
    vicii_testbed_run_until(vicii_testbed_clk(100, 20));
    const CLOCK draw = vicii.draw_clk;
    const CLOCK fetch = vicii.fetch_clk;
    const CLOCK irq = vicii.raster_irq_clk;
    const CLOCK line = vicii.last_emulate_line_clk;
    // Jump the clock to the guard's limit and let it subtract.
    const CLOCK offset = maincpu_clk;
    maincpu_clk = 0xfff00000u + offset;
    const CLOCK sub = clk_guard_prevent_overflow(maincpu_clk_guard);
    ASSERT_NE(sub, 0u);
    EXPECT_EQ(vicii.draw_clk, draw - sub);
    EXPECT_EQ(vicii.fetch_clk, fetch - sub);
    EXPECT_EQ(vicii.raster_irq_clk, irq - sub);
    EXPECT_EQ(vicii.last_emulate_line_clk, line - sub);
    EXPECT_EQ(vicii.sprite_fetch_clk, CLOCK_MAX - sub);
}

} // namespace
