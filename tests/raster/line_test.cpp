// The line engine against a mock chip: borders and their mid-line changes, blank
// lines, the line cache and the update area, lines that are not shown.
#include <gtest/gtest.h>

#include <cstring>

#include "arch/gp2x/videoarch-stub.h"
#include "raster/raster.h"
#include "raster_mockchip.h"
#include "video/video.h"

namespace {

constexpr unsigned int VISIBLE_LINE = 100; // inside the display window
constexpr BYTE OLD_BORDER = 14;
constexpr BYTE NEW_BORDER = 2;

// Each test gets its own mock chip, created without sprites. The usual path is to run to a line,
// which stops before that line is drawn, queue changes for it, and then call raster_line_emulate,
// which draws the line, applies its changes and moves on to the next one. Queueing after that call
// would affect the following line instead.
class RasterLine : public ::testing::Test {
  protected:
    void SetUp() override {
        mock = raster_mockchip_new(0);
        // The graphics colour 5 differs from both border colours and from the background 6, so a
        // pixel's value tells which part of the engine drew it.
        raster_mockchip_fill(mock, 5);
        raster()->border_color = OLD_BORDER;
        raster()->background_color = 6;
    }
    void TearDown() override { raster_mockchip_free(mock); }
    raster_t *raster() { return &mock->raster; }
    BYTE pixel(unsigned int y, int x) { return raster_mockchip_pixel(mock, y, x); }
    // The change queues take an int pointer and a value, and the write happens when the change is
    // applied. The cast therefore relies on border_color being as wide as an int, and the raster
    // has to outlive its queued changes.
    int *border_ptr() { return reinterpret_cast<int *>(&raster()->border_color); }
    raster_mockchip_t *mock = nullptr;
};

TEST_F(RasterLine, FrameBufferAndTitle) {
    const struct draw_buffer_s *db = raster()->canvas->draw_buffer;
    EXPECT_EQ(db->draw_buffer_width, 504u);
    EXPECT_EQ(db->draw_buffer_height, 312u);
    // Pitch and width are equal, so the rows lie back to back and the loop below can walk them as
    // one run of 504 * 313 = 157752 bytes.
    EXPECT_EQ(db->draw_buffer_pitch, 504u);
    // A new buffer is zero, the spare row below the last line included.
    for (unsigned int i = 0; i < 504u * 313u; i++) {
        ASSERT_EQ(db->draw_buffer[i], 0) << "byte " << i;
    }
    for (unsigned int i = 0; i < 504u; i++) {
        ASSERT_EQ(raster()->fake_draw_buffer_line[i], 0);
    }
    EXPECT_STREQ(raster()->viewport->title, "Zelm: C64 emulator");
}

TEST_F(RasterLine, VisibleLineHasBordersAroundTheGraphics) {
    raster_mockchip_frames(mock, 1);
    // The left border is 0..31, the graphics 32..351 (40 columns of 8 pixels) and the right border
    // 352..383. Both sides of each edge are read, so a shift by one pixel fails.
    EXPECT_EQ(pixel(VISIBLE_LINE, 0), OLD_BORDER);
    EXPECT_EQ(pixel(VISIBLE_LINE, 31), OLD_BORDER);
    EXPECT_EQ(pixel(VISIBLE_LINE, 32), 5);
    EXPECT_EQ(pixel(VISIBLE_LINE, 351), 5);
    EXPECT_EQ(pixel(VISIBLE_LINE, 352), OLD_BORDER);
    EXPECT_EQ(pixel(VISIBLE_LINE, 383), OLD_BORDER);
    // Above the display window the line is border only.
    EXPECT_EQ(pixel(30, 200), OLD_BORDER);
}

TEST_F(RasterLine, BorderChangeSplitsTheLineAtItsPixel) {
    struct border_case {
        int where;
        int last_old; // last pixel in the old colour (-1: none)
    };
    // Inside the display window the change takes hold where the right border starts.
    const border_case cases[] = {{200, 31}, {10, 9}, {360, 359}, {1, 0}};
    // A change at 10 leaves 0..9 old and paints 10..31 and the whole right border new. A change at
    // 360 splits the right border into 352..359 old and 360..383 new. A change at 200 falls among
    // the graphics, so the left border stays old and the right one is new from 352.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        // The previous case left the new colour in the raster, so the old one has to be back
        // before the line starts.
        raster()->border_color = OLD_BORDER;
        raster_mockchip_run_to_line(mock, VISIBLE_LINE);
        raster_changes_border_add_int(raster(), c.where, border_ptr(), NEW_BORDER);
        raster_line_emulate(raster());
        for (int x = 0; x < 32; x++) {
            ASSERT_EQ(pixel(VISIBLE_LINE, x), x <= c.last_old ? OLD_BORDER : NEW_BORDER) << x;
        }
        for (int x = 352; x < 384; x++) {
            ASSERT_EQ(pixel(VISIBLE_LINE, x), x <= c.last_old ? OLD_BORDER : NEW_BORDER) << x;
        }
        // A border change must not leak into the graphics between the two borders.
        EXPECT_EQ(pixel(VISIBLE_LINE, 100), 5);
        EXPECT_EQ(raster()->border_color, NEW_BORDER);
        // Finishes the frame, so that each case starts at the top of a new one.
        raster_mockchip_run_to_line(mock, 0);
    }
}

TEST_F(RasterLine, ChangesAtTheLineEndApplyAfterTheLineAndTheFrame) {
    raster_mockchip_run_to_line(mock, VISIBLE_LINE);
    // Position 384 is one past the last pixel, 383. The line is drawn wholly in the old colour,
    // yet the register holds the new one afterwards.
    raster_changes_border_add_int(raster(), 384, border_ptr(), NEW_BORDER);
    raster_line_emulate(raster());
    EXPECT_EQ(pixel(VISIBLE_LINE, 0), OLD_BORDER);
    EXPECT_EQ(pixel(VISIBLE_LINE, 383), OLD_BORDER);
    EXPECT_EQ(raster()->border_color, NEW_BORDER);

    // On the last line of the frame the change comes after the end-of-frame step.
    raster_mockchip_run_to_line(mock, MOCK_SCREEN_HEIGHT - 1);
    // The border colour is the new one at this point, so finding the old one below proves that
    // this change was applied and not lost when the line counter wrapped.
    raster_changes_next_line_add_int(raster(), border_ptr(), OLD_BORDER);
    // The stub's counter may already hold calls from earlier frames, so the test compares against
    // a starting value.
    const unsigned long refreshes = videoarch_stub_state()->refresh_calls;
    raster_line_emulate(raster());
    EXPECT_EQ(raster()->current_line, 0u);
    EXPECT_GT(videoarch_stub_state()->refresh_calls, refreshes);
    EXPECT_EQ(raster()->border_color, OLD_BORDER);
}

TEST_F(RasterLine, OpenRightBorderOpensTheNextLeftBorder) {
    raster()->xsmooth_color = 9;
    raster_mockchip_run_to_line(mock, VISIBLE_LINE);
    // The flag lasts for one line. Drawing the line paints its right border in xsmooth_color, then
    // hands the flag on to open_left_border and clears it, so the next line has an open left
    // border and a closed right one. After that line both are closed again.
    raster()->open_right_border = 1;
    raster_line_emulate(raster());
    EXPECT_EQ(pixel(VISIBLE_LINE, 0), OLD_BORDER);
    EXPECT_EQ(pixel(VISIBLE_LINE, 383), 9);
    EXPECT_EQ(raster()->open_left_border, 1);
    EXPECT_EQ(raster()->open_right_border, 0);
    raster_line_emulate(raster());
    EXPECT_EQ(pixel(VISIBLE_LINE + 1, 0), 9);
    EXPECT_EQ(pixel(VISIBLE_LINE + 1, 383), OLD_BORDER);
    EXPECT_EQ(raster()->open_left_border, 0);
}

TEST_F(RasterLine, BackgroundSegmentsUseTheModeOfEachSegment) {
    raster_mockchip_run_to_line(mock, VISIBLE_LINE);
    int *bg = reinterpret_cast<int *>(&raster()->background_color);
    // A change at position 0 is applied without being queued as a split, which is why three
    // background segments follow and not four.
    raster_changes_background_add_int(raster(), 0, bg, 7); // at once
    raster_changes_background_add_int(raster(), 100, bg, 8);
    // The background queue can carry other variables than the colour. Here it switches the drawing
    // mode from pixel 150 on.
    raster_changes_background_add_int(raster(), 150, &raster()->draw_idle_state, 1);
    // Foreground positions count character columns, not pixels: 20 splits the line into columns
    // 0..19 and 20..39.
    raster_changes_foreground_add_int(raster(), 20, &raster()->draw_idle_state, 1);
    // Reset after running to the line, because the lines above it have recorded calls of their
    // own.
    raster_mockchip_reset_counters(mock);
    raster_line_emulate(raster());

    ASSERT_EQ(mock->background_calls.size(), 3u);
    // Each entry holds the first pixel, the last pixel (inclusive) and the mode of a segment.
    EXPECT_EQ(mock->background_calls[0], (std::array<int, 3>{0, 99, MOCK_MODE_TEXT}));
    EXPECT_EQ(mock->background_calls[1], (std::array<int, 3>{100, 149, MOCK_MODE_TEXT}));
    EXPECT_EQ(mock->background_calls[2], (std::array<int, 3>{150, 383, MOCK_MODE_IDLE}));
    // The foreground starts again from the mode at the start of the line.
    ASSERT_EQ(mock->foreground_calls.size(), 2u);
    EXPECT_EQ(mock->foreground_calls[0], (std::array<int, 3>{0, 19, MOCK_MODE_TEXT}));
    EXPECT_EQ(mock->foreground_calls[1], (std::array<int, 3>{20, 39, MOCK_MODE_IDLE}));
    // Marked dirty because the cached content no longer describes what was drawn with changes in
    // mid-line.
    EXPECT_EQ(raster()->cache[VISIBLE_LINE].is_dirty, 1);
}

TEST_F(RasterLine, BlankLineWithBorderChangePaintsTheLastPixel) {
    const unsigned int line = 30; // border only
    raster_mockchip_run_to_line(mock, line);
    raster_changes_border_add_int(raster(), 100, border_ptr(), 3);
    // A change at 383 leaves a last segment one pixel wide: 0..99 keep the old colour, 100..382
    // get 3, and 383 gets the new one. An end bound that is off by one would drop that pixel.
    raster_changes_border_add_int(raster(), 383, border_ptr(), NEW_BORDER);
    raster_line_emulate(raster());
    EXPECT_EQ(pixel(line, 0), OLD_BORDER);
    EXPECT_EQ(pixel(line, 99), OLD_BORDER);
    EXPECT_EQ(pixel(line, 100), 3);
    EXPECT_EQ(pixel(line, 382), 3);
    EXPECT_EQ(pixel(line, 383), NEW_BORDER);
    // Marked so that the next frame redraws the line.
    EXPECT_EQ(raster()->cache[line].border_color, 0xffu);
}

TEST_F(RasterLine, LinesNotShownApplyChangesAndKeepTheBuffer) {
    raster_mockchip_run_to_line(mock, 5);
    raster_changes_border_add_int(raster(), 100, border_ptr(), NEW_BORDER);
    raster_line_emulate(raster());
    EXPECT_EQ(raster()->border_color, NEW_BORDER);
    // The queue has to be emptied even though nothing is drawn, or the change would be applied
    // again on a later line.
    EXPECT_EQ(raster()->changes->have_on_this_line, 0);
    EXPECT_EQ(raster()->changes->border->count, 0u);
    // The row still holds the zeros of a new buffer, since a border in either colour would have
    // left another value.
    for (int x = 0; x < 384; x++) {
        ASSERT_EQ(pixel(5, x), 0);
    }
}

TEST_F(RasterLine, DisplayStartEqualToStopClosesTheBorder) {
    raster()->display_ystart = 60;
    raster()->display_ystop = 60;
    raster_mockchip_frames(mock, 1);
    EXPECT_EQ(pixel(60, 200), OLD_BORDER);
    EXPECT_EQ(pixel(100, 200), OLD_BORDER);
}

TEST_F(RasterLine, CacheHitsOnlyAfterAFrameOfShownLines) {
    const unsigned long shown_in_window = 200; // lines 51..250 have graphics
    raster_mockchip_frames(mock, 1);           // dont_cache is set after initialisation
    // The two counters tell the paths apart: a full fill stores a line without comparing it, a
    // checked fill compares it with the cache first. One displayed line adds to one of them.
    EXPECT_EQ(mock->fill_cache_checked, 0u);
    EXPECT_EQ(mock->fill_cache_full, shown_in_window);

    raster_mockchip_reset_counters(mock);
    raster_mockchip_frames(mock, 1);
    EXPECT_EQ(mock->fill_cache_checked, shown_in_window);
    EXPECT_EQ(mock->fill_cache_full, 0u);

    // A forced repaint skips the comparison for one frame. The frame after it compares again, as
    // the last step shows.
    raster_force_repaint(raster());
    raster_mockchip_reset_counters(mock);
    raster_mockchip_frames(mock, 1);
    EXPECT_EQ(mock->fill_cache_checked, 0u);
    EXPECT_EQ(mock->fill_cache_full, shown_in_window);

    raster_mockchip_reset_counters(mock);
    raster_mockchip_frames(mock, 1);
    EXPECT_EQ(mock->fill_cache_checked, shown_in_window);
}

// After a forced repaint every shown line is drawn again, border-only lines included:
// nothing an earlier frame left in the frame buffer survives, and lines not shown stay.
TEST_F(RasterLine, ForcedRepaintDrawsEveryShownLine) {
    // Two frames fill the cache and make it valid, so that without the forced repaint the next
    // frame would find nothing to draw.
    raster_mockchip_frames(mock, 2);
    BYTE *buffer = raster()->canvas->draw_buffer->draw_buffer;
    const unsigned int width = raster()->canvas->draw_buffer->draw_buffer_width;
    // None of the colours in this test is 0x55, so a byte that still has this value was not drawn.
    std::memset(buffer, 0x55, width * MOCK_SCREEN_HEIGHT);
    raster_force_repaint(raster());
    // Stops before the last line, because emulating that line ends the frame, which passes the
    // update area on and empties it.
    raster_mockchip_run_to_line(mock, MOCK_SCREEN_HEIGHT - 1);
    EXPECT_EQ(raster()->update_area->is_null, 0);
    EXPECT_EQ(raster()->update_area->xs, 0u);
    EXPECT_EQ(raster()->update_area->xe, MOCK_SCREEN_WIDTH - 1);
    EXPECT_EQ(raster()->update_area->ys, MOCK_FIRST_LINE);
    EXPECT_EQ(raster()->update_area->ye, MOCK_LAST_LINE);
    for (unsigned int y = 0; y < MOCK_SCREEN_HEIGHT - 1; y++) {
        const bool shown = y >= MOCK_FIRST_LINE && y <= MOCK_LAST_LINE;
        for (int x = 0; x < static_cast<int>(MOCK_SCREEN_WIDTH); x++) {
            // Comparing two truth values checks both directions: a shown line must have lost the
            // filler in every pixel, and a line that is not shown must have kept it.
            ASSERT_EQ(pixel(y, x) != 0x55, shown) << "line " << y << " pixel " << x;
        }
    }
}

TEST_F(RasterLine, UnchangedFrameAddsNothingToTheUpdateArea) {
    raster_mockchip_frames(mock, 2);
    const unsigned long refreshes = videoarch_stub_state()->refresh_calls;
    raster_mockchip_run_to_line(mock, MOCK_SCREEN_HEIGHT - 1);
    EXPECT_EQ(raster()->update_area->is_null, 1);
    raster_mockchip_run_to_line(mock, 0);
    // An empty update area ends the frame without a refresh call.
    EXPECT_EQ(videoarch_stub_state()->refresh_calls, refreshes);

    // One changed column is all that is reported.
    mock->columns[VISIBLE_LINE][3] = 11;
    raster_mockchip_run_to_line(mock, MOCK_SCREEN_HEIGHT - 1);
    EXPECT_EQ(raster()->update_area->is_null, 0);
    // Column 3 covers graphics pixels 3 * 8 = 24 up to 31. Both ends of the area are inclusive.
    EXPECT_EQ(raster()->update_area->xs, MOCK_GFX_X + 24);
    EXPECT_EQ(raster()->update_area->xe, MOCK_GFX_X + 31);
    EXPECT_EQ(raster()->update_area->ys, VISIBLE_LINE);
    EXPECT_EQ(raster()->update_area->ye, VISIBLE_LINE);
    EXPECT_EQ(pixel(VISIBLE_LINE, MOCK_GFX_X + 24), 11);
    // Draws the last line and so ends the frame, which turns the update area into one refresh
    // call.
    raster_line_emulate(raster());
    const videoarch_stub_state_t *s = videoarch_stub_state();
    EXPECT_EQ(s->refresh_calls, refreshes + 1);
    // The refresh uses frame buffer coordinates, so the part left of pixel 0 is added to x. The
    // row is given twice: counted from the top of the buffer and from the first shown line. The
    // width is 31 - 24 + 1 = 8.
    EXPECT_EQ(s->last_xs, MOCK_BORDER_LEFT + MOCK_GFX_X + 24);
    EXPECT_EQ(s->last_ys, VISIBLE_LINE);
    EXPECT_EQ(s->last_yi, VISIBLE_LINE - MOCK_FIRST_LINE);
    EXPECT_EQ(s->last_w, 8u);
    EXPECT_EQ(s->last_h, 1u);
    EXPECT_EQ(raster()->update_area->is_null, 1);
}

TEST_F(RasterLine, LineWithChangesIsRedrawnNextFrame) {
    raster_mockchip_frames(mock, 2);
    raster_mockchip_run_to_line(mock, VISIBLE_LINE);
    // The colour does not change, so it is the mere presence of a change that makes the next frame
    // redraw the line.
    raster_changes_border_add_int(raster(), 200, border_ptr(), OLD_BORDER); // same colour
    raster_mockchip_run_to_line(mock, 0);
    raster_mockchip_reset_counters(mock);
    raster_mockchip_run_to_line(mock, VISIBLE_LINE + 1);
    EXPECT_EQ(mock->fill_cache_full, 1u);                   // the line with changes
    EXPECT_EQ(mock->fill_cache_checked, VISIBLE_LINE - 51); // the others hit
}

TEST_F(RasterLine, FramesWithoutTheCacheDrawEveryLineFromScratch) {
    raster_enable_cache(raster(), 0);
    raster_mockchip_frames(mock, 2);
    EXPECT_EQ(mock->fill_cache_checked + mock->fill_cache_full, 0u);
    // 200 lines with graphics in each of two frames, none of them going through a cache fill.
    EXPECT_EQ(mock->draw_line_calls, 400u);
    EXPECT_EQ(pixel(VISIBLE_LINE, 100), 5);
}

} // namespace
