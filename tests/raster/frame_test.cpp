// Raster set-up and the end of frame: geometry changes, the hand-over of the update
// area, full repaints, and the chip's video-cache setting and options.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "arch/gp2x/videoarch-stub.h"
#include "cmdline.h"
#include "palette.h"
#include "raster/raster.h"
#include "raster_mockchip.h"
#include "resources.h"
#include "screenshot.h"
#include "video/video.h"
#include "video_testcap.h"

namespace {

class RasterFrame : public ::testing::Test {
  protected:
    void SetUp() override { mock = raster_mockchip_new(0); }
    void TearDown() override {
        // This setting is global and not part of the mock chip. Left on, it would widen the
        // refreshed areas in later tests.
        video_resources.delayloop_emulation = 0;
        raster_mockchip_free(mock);
    }
    raster_t *raster() { return &mock->raster; }
    void set_geometry(unsigned int screen_width, unsigned int screen_height,
                      unsigned int first_line, unsigned int last_line, unsigned int border_right) {
        // The canvas height follows from the shown lines: 20 to 280 gives 261. The tests vary only
        // the screen size, the shown lines and the right border.
        raster_set_geometry(raster(), 384, last_line - first_line + 1, screen_width, screen_height,
                            320, 200, 40, 25, 32, 51, 0, first_line, last_line, 104, border_right);
    }
    // True only if every screen line is marked dirty, which is how a rebuilt cache looks. A single
    // clean line shows that the old cache was kept.
    bool all_cache_dirty() {
        for (unsigned int i = 0; i < raster()->geometry->screen_size.height; i++) {
            if (!raster()->cache[i].is_dirty) {
                return false;
            }
        }
        return true;
    }
    raster_mockchip_t *mock = nullptr;
};

TEST_F(RasterFrame, GeometryChangesRebuildOnlyWhatTheyMust) {
    raster_mockchip_fill(mock, 5);
    raster()->border_color = 3;
    raster_mockchip_frames(mock, 2);
    // A precondition for the rest: if every line were still dirty after the two frames, a kept
    // cache could not be told from a rebuilt one.
    ASSERT_FALSE(all_cache_dirty());
    BYTE *buffer = raster()->canvas->draw_buffer->draw_buffer;
    ASSERT_NE(buffer[100 * 504 + 104], 0);

    // Displayed lines only: buffer and cache stay.
    set_geometry(384, 312, 20, 280, 16);
    EXPECT_FALSE(all_cache_dirty());
    EXPECT_EQ(raster()->canvas->draw_buffer->draw_buffer[100 * 504 + 104], 3);
    EXPECT_EQ(raster()->canvas->draw_buffer->canvas_height, 261u);

    // Off-screen border: a new, empty frame buffer, the cache is kept.
    set_geometry(384, 312, 16, 287, 24);
    EXPECT_FALSE(all_cache_dirty());
    // Fetched again after the geometry change, since the buffer seen earlier has been replaced.
    // The new width is 104 + 384 + 24 = 512.
    const struct draw_buffer_s *db = raster()->canvas->draw_buffer;
    EXPECT_EQ(db->draw_buffer_width, 512u);
    for (unsigned int i = 0; i < db->draw_buffer_width * db->draw_buffer_height; i++) {
        ASSERT_EQ(db->draw_buffer[i], 0);
    }

    // Screen width: the same.
    raster_mockchip_frames(mock, 2);
    set_geometry(400, 312, 16, 287, 24);
    EXPECT_FALSE(all_cache_dirty());
    EXPECT_EQ(raster()->canvas->draw_buffer->draw_buffer_width, 528u);
    EXPECT_EQ(raster()->canvas->draw_buffer->draw_buffer[100 * 528 + 104], 0);

    // Screen height: both rebuilt.
    set_geometry(384, 263, 16, 250, 24);
    // The cache has one entry per screen line, so a change from 312 to 263 lines makes the old one
    // unusable.
    EXPECT_TRUE(all_cache_dirty());
    EXPECT_EQ(raster()->canvas->draw_buffer->draw_buffer_height, 263u);
    raster_mockchip_frames(mock, 2);
}

TEST_F(RasterFrame, RefreshOfTheUpdateArea) {
    // xs to ye are the changed area in screen coordinates, both ends included. x and y are the
    // expected place in the draw buffer, xi and yi the place on the canvas, w and h the size.
    struct area_case {
        const char *what;
        unsigned int xs, xe, ys, ye;
        int pal;
        bool handed;
        unsigned int x, y, xi, yi, w, h;
    };
    const area_case cases[] = {
        {"one pixel", 100, 100, 100, 100, 0, true, 204, 100, 100, 84, 1, 1},
        {"one pixel, PAL blur", 100, 100, 100, 100, 1, true, 200, 100, 96, 84, 9, 2},
        {"above the window", 0, 383, 5, 10, 0, true, 104, 16, 0, 0, 384, 0},
        {"below the canvas", 0, 383, 290, 295, 0, false, 0, 0, 0, 0, 0, 0},
        {"past the last shown line", 10, 20, 280, 290, 0, true, 114, 280, 10, 264, 11, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        videoarch_stub_reset();
        // With dont_cache set, the end of the frame would refresh the whole canvas and ignore the
        // area.
        raster()->dont_cache = 0;
        video_resources.delayloop_emulation = c.pal;
        // Adding the first and the last line is enough, as the area grows to enclose both.
        raster_canvas_add_line_to_area(raster()->update_area, c.ys, c.xs, c.xe);
        raster_canvas_add_line_to_area(raster()->update_area, c.ye, c.xs, c.xe);
        raster_canvas_handle_end_of_frame(raster());
        const videoarch_stub_state_t *s = videoarch_stub_state();
        // The area is emptied even when nothing was handed over; otherwise it would be merged into
        // that of the next frame.
        EXPECT_EQ(raster()->update_area->is_null, 1);
        if (!c.handed) {
            EXPECT_EQ(s->refresh_calls, 0u);
            continue;
        }
        ASSERT_EQ(s->refresh_calls, 1u);
        EXPECT_EQ(s->last_xs, c.x);
        EXPECT_EQ(s->last_ys, c.y);
        EXPECT_EQ(s->last_xi, c.xi);
        EXPECT_EQ(s->last_yi, c.yi);
        EXPECT_EQ(s->last_w, c.w);
        EXPECT_EQ(s->last_h, c.h);
    }
}

// A forced repaint refreshes the full 384 x 272 canvas from buffer position (104, 16), whatever
// the update area holds. The area is not consumed, so is_null stays 0.
TEST_F(RasterFrame, FrameWithRepaintRefreshesAllAndKeepsTheArea) {
    videoarch_stub_reset();
    raster_canvas_add_line_to_area(raster()->update_area, 100, 10, 20);
    raster_force_repaint(raster());
    raster_canvas_handle_end_of_frame(raster());
    const videoarch_stub_state_t *s = videoarch_stub_state();
    ASSERT_EQ(s->refresh_calls, 1u);
    EXPECT_EQ(s->last_xs, 104u);
    EXPECT_EQ(s->last_ys, 16u);
    EXPECT_EQ(s->last_w, 384u);
    EXPECT_EQ(s->last_h, 272u);
    EXPECT_EQ(raster()->update_area->is_null, 0);

    // Skipped frames and a switched-off refresh hand nothing over.
    raster_skip_frame(raster(), 1);
    raster_canvas_handle_end_of_frame(raster());
    // Skipping is switched off again, so the next call tests the refresh switch alone. The stub's
    // state is read through the same pointer, and its count must still be 1.
    raster_skip_frame(raster(), 0);
    raster_set_canvas_refresh(raster(), 0);
    raster_canvas_handle_end_of_frame(raster());
    EXPECT_EQ(s->refresh_calls, 1u);
}

// raster_mode_change takes no raster, so its effect is read from the mock's raster and the stub.
// dont_cache is cleared beforehand, so that a 1 afterwards can only come from this call.
TEST_F(RasterFrame, ModeChangeRepaintsAndResizes) {
    palette_t *p = palette_create(16, nullptr);
    ASSERT_EQ(video_canvas_palette_set(raster()->canvas, p), 0);
    raster()->dont_cache = 0;
    videoarch_stub_reset();
    raster_mode_change();
    const videoarch_stub_state_t *s = videoarch_stub_state();
    EXPECT_EQ(s->palette_uploads, 1u);
    EXPECT_EQ(raster()->dont_cache, 1);
    EXPECT_GE(s->resize_calls, 1u);
    EXPECT_EQ(s->last_resize_w, 384u);
    EXPECT_EQ(s->last_resize_h, 272u);

    // A refused palette skips that raster.
    raster()->dont_cache = 0;
    videoarch_stub_state()->fail_set_palette = 1;
    raster_mode_change();
    // Still 0: when the palette is refused, the repaint for that raster is left out too.
    EXPECT_EQ(raster()->dont_cache, 0);
}

TEST_F(RasterFrame, ScreenshotDescription) {
    screenshot_t shot;
    std::memset(&shot, 0, sizeof(shot));
    raster_screenshot(raster(), &shot);
    EXPECT_EQ(shot.max_width, 384u);
    EXPECT_EQ(shot.max_height, 312u);
    EXPECT_EQ(shot.x_offset, 104u);
    EXPECT_EQ(shot.first_displayed_line, 16u);
    EXPECT_EQ(shot.last_displayed_line, 287u);
    EXPECT_EQ(shot.first_displayed_col, 104u);
    EXPECT_EQ(shot.draw_buffer_line_size, 504u);
    EXPECT_EQ(shot.dpi_x, 100u);
    EXPECT_EQ(shot.size_width, 1u);
    // The description points to the canvas's own frame buffer and holds no copy, so it can be used
    // only as long as that buffer exists.
    EXPECT_EQ(shot.draw_buffer, raster()->canvas->draw_buffer->draw_buffer);

    canvas_refresh_t ref;
    // Double width scales only the horizontal start, 104 * 2 = 208. The line and the buffer's line
    // size stay unscaled.
    raster()->canvas->videoconfig->doublesizex = 1;
    raster_async_refresh(raster(), &ref);
    EXPECT_EQ(ref.x, 208u);
    EXPECT_EQ(ref.y, 16u);
    EXPECT_EQ(ref.draw_buffer_line_size, 504u);
}

// Sets the raster up by hand, because the failure must be armed between raster_init and
// raster_realize. The stub is reset before the shutdown so that the failure does not reach later
// tests, and the shutdown still has to release what raster_init set up.
TEST(RasterRealize, FailedCanvasCreationFails) {
    videoarch_stub_reset();
    raster_t r;
    std::memset(&r, 0, sizeof(r));
    r.canvas = video_canvas_init();
    ASSERT_EQ(raster_init(&r, 1), 0);
    raster_set_geometry(&r, 384, 272, 384, 312, 320, 200, 40, 25, 32, 51, 0, 16, 287, 104, 16);
    videoarch_stub_state()->fail_create = 1;
    EXPECT_EQ(raster_realize(&r), -1);
    videoarch_stub_reset();
    raster_shutdown(&r);
}

// The chip-prefixed settings, registered as the VIC-II does.
class RasterSettings : public ::testing::Test {
  protected:
    // The order matters: the settings and options systems must exist before the chip registers
    // with them, and the defaults can be set only after that. Registering also gives the raster
    // its canvas, which is checked before raster_init.
    void SetUp() override {
        resources_init("C64");
        cmdline_init();
        std::memset(&r, 0, sizeof(r));
        cap = video_testcap_vicii();
        ASSERT_EQ(raster_resources_chip_init("VICII", &r, &cap), 0);
        ASSERT_EQ(raster_cmdline_options_chip_init("VICII", &cap), 0);
        ASSERT_NE(r.canvas, nullptr);
        ASSERT_EQ(resources_set_defaults(), 0);
        ASSERT_EQ(raster_init(&r, 1), 0);
        // Applies the stored value once more, now that raster_init has run, so that cache_enabled
        // agrees with the setting.
        ASSERT_EQ(resources_touch("VICIIVideoCache"), 0);
    }
    void TearDown() override {
        raster_shutdown(&r);
        cmdline_shutdown();
        resources_shutdown();
    }
    // Builds a command line of a program name and one option. The strings are writable copies and
    // the array ends with a null pointer, as for main; argc is a local because the parser takes
    // its address.
    int parse(const char *option) {
        char arg0[] = "zelm";
        std::string arg1 = option;
        char *argv[] = {arg0, arg1.data(), nullptr};
        int argc = 2;
        return cmdline_parse(&argc, argv);
    }
    raster_t r;
    video_chip_cap_t cap;
};

TEST_F(RasterSettings, VideoCacheSettingAndOptions) {
    int value = -1;
    ASSERT_EQ(resources_get_value("VICIIVideoCache", &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(r.cache_enabled, 1);

    // The signs work against intuition: "+" switches the cache off and "-" switches it on.
    EXPECT_EQ(parse("+VICIIvcache"), 0);
    EXPECT_EQ(r.cache_enabled, 0);
    EXPECT_EQ(parse("-VICIIvcache"), 0);
    EXPECT_EQ(r.cache_enabled, 1);

    // A negative value keeps the stored one but still forces a repaint.
    r.dont_cache = 0;
    EXPECT_EQ(resources_set_value("VICIIVideoCache", -1), 0);
    ASSERT_EQ(resources_get_value("VICIIVideoCache", &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(r.cache_enabled, 1);
    EXPECT_EQ(r.dont_cache, 1);
}

TEST_F(RasterSettings, ChipVideoSettingsAreRegistered) {
    const char *names[] = {"VICIIDoubleScan", "VICIIHwScale", "VICIIScale2x", "VICIIDoubleSize",
                           "VICIIExternalPalette"};
    // The chip name is put in front of each setting's name. A result of 0 shows that the name is
    // known; the value itself is not checked.
    for (const char *name : names) {
        int value = -1;
        EXPECT_EQ(resources_get_value(name, &value), 0) << name;
    }
    // For a string setting, the value is returned as a pointer, so the address of a char pointer
    // is passed.
    const char *palette_name = nullptr;
    ASSERT_EQ(resources_get_value("VICIIPaletteFile", &palette_name), 0);
    EXPECT_STREQ(palette_name, "default");
    int value = -1;
    // The opposite case: with the capabilities used here there is no fullscreen setting, and
    // asking for an unknown name gives -1.
    EXPECT_EQ(resources_get_value("VICIIFullscreen", &value), -1);
}

} // namespace
