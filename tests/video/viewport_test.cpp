// The viewport computation, the canvas's palette hand-over and the chip's video
// settings acting on the canvas.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "arch/gp2x/videoarch-stub.h"
#include "cmdline.h"
#include "palette.h"
#include "raster/raster.h"
#include "resources.h"
#include "video/video.h"
#include "video_testcap.h"

namespace {

// A canvas with the PAL VIC-II geometry, initialised as the raster leaves it.
class Viewport : public ::testing::Test {
  protected:
    void SetUp() override {
        videoarch_stub_reset();
        canvas = video_canvas_init();
        canvas->initialized = 1;
        geometry_t *g = canvas->geometry;
        g->screen_size = {384, 312};
        g->gfx_size = {320, 200};
        g->text_size = {40, 25};
        g->gfx_position = {32, 51};
        g->first_displayed_line = 16;
        g->last_displayed_line = 287;
        g->extra_offscreen_border_left = 104;
        g->extra_offscreen_border_right = 16;
    }
    // The palette is reached through the canvas, so it has to be freed before the canvas is shut
    // down.
    void TearDown() override {
        palette_free(canvas->palette);
        video_canvas_shutdown(canvas);
    }
    // The new size travels through the draw buffer: the viewport call takes only the canvas, so
    // both dimensions must be stored first.
    void resize(unsigned int w, unsigned int h) {
        canvas->draw_buffer->canvas_width = w;
        canvas->draw_buffer->canvas_height = h;
        video_viewport_resize(canvas);
    }
    video_canvas_t *canvas = nullptr;
};

// With moves at 0 the expected window is centred on the graphics area: 240 lines start at 51 -
// (240 - 200) / 2 = 31, and a width of 340 gives x_offset 32 - (340 - 320) / 2 = 22. For 272 lines
// the same sum gives 15, which is held at the first shown line, 16. A window larger than the
// screen splits the surplus instead: (400 - 384) / 2 = 8 and (320 - 312) / 2 = 4.
TEST_F(Viewport, WindowSizes) {
    struct viewport_case {
        const char *what;
        unsigned int w, h;
        // Copied to gfx_area_moves. At 1 the expected window is centred on the whole screen, so
        // 200 lines start at (312 - 200) / 2 = 56 rather than at 51.
        int moves;
        unsigned int x_offset, first_x, y_offset, first_line, last_line;
    };
    const viewport_case cases[] = {
        {"PAL canvas", 384, 272, 0, 0, 0, 0, 16, 287},
        {"240-line window", 384, 240, 0, 0, 0, 0, 31, 270},
        {"wider and taller window", 400, 320, 0, 8, 0, 4, 0, 311},
        {"narrower window", 340, 272, 0, 0, 22, 0, 16, 287},
        {"graphics-sized window", 320, 200, 0, 0, 32, 0, 51, 250},
        {"window moving with the area", 320, 200, 1, 0, 32, 0, 56, 255},
        {"window above the shown lines", 384, 100, 1, 0, 0, 0, 150, 249},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        canvas->geometry->gfx_area_moves = c.moves;
        // The row's label doubles as a key here, so renaming the row in the table also means
        // changing this string. The altered geometry stays on the canvas for later passes, which
        // is why this row comes last. Centring alone would give (312 - 100) / 2 = 106; the
        // expected start is 150.
        if (std::string(c.what) == "window above the shown lines") {
            // Shown lines all below the computed window: it moves down to them.
            canvas->geometry->first_displayed_line = 150;
            canvas->geometry->last_displayed_line = 300;
        }
        resize(c.w, c.h);
        const viewport_t *vp = canvas->viewport;
        EXPECT_EQ(vp->x_offset, c.x_offset);
        EXPECT_EQ(vp->first_x, c.first_x);
        EXPECT_EQ(vp->y_offset, c.y_offset);
        EXPECT_EQ(vp->first_line, c.first_line);
        EXPECT_EQ(vp->last_line, c.last_line);
    }
}

TEST_F(Viewport, ResizeTellsTheFrontEndAndRefreshes) {
    resize(384, 272);
    // This points at the stub's live state, so the check after the second resize sees current
    // counts without fetching it again.
    const videoarch_stub_state_t *s = videoarch_stub_state();
    EXPECT_EQ(s->resize_calls, 1u);
    EXPECT_EQ(s->last_resize_w, 384u);
    EXPECT_EQ(s->last_resize_h, 272u);
    EXPECT_EQ(s->refresh_calls, 1u);
    // The refresh source x includes the offscreen border: 104 on the left plus a viewport offset
    // of 0. The source y is the first visible line, 16.
    EXPECT_EQ(s->last_xs, 104u);
    EXPECT_EQ(s->last_ys, 16u);
    EXPECT_EQ(s->last_w, 384u);
    EXPECT_EQ(s->last_h, 272u);

    // Not before the raster has initialised the canvas.
    canvas->initialized = 0;
    resize(320, 200);
    EXPECT_EQ(s->resize_calls, 1u);
}

TEST_F(Viewport, PaletteHandOver) {
    palette_t *first = palette_create(16, nullptr);
    EXPECT_EQ(video_canvas_palette_set(canvas, nullptr), 0);
    EXPECT_EQ(video_canvas_palette_set(canvas, first), 0);
    EXPECT_EQ(canvas->palette, first);
    EXPECT_EQ(videoarch_stub_state()->palette_uploads, 0u); // no window yet

    video_canvas_create_set(canvas);
    palette_t *second = palette_create(16, nullptr);
    EXPECT_EQ(video_canvas_palette_set(canvas, second), 0); // frees the first
    EXPECT_EQ(canvas->palette, second);
    // The count runs from the reset in SetUp, so 1 also shows that creating the window uploaded
    // nothing by itself.
    EXPECT_EQ(videoarch_stub_state()->palette_uploads, 1u);

    // A refused palette must leave the canvas as it was. Ownership stays with the caller, so the
    // test frees the third palette itself, while TearDown frees the second through the canvas.
    videoarch_stub_state()->fail_set_palette = 1;
    palette_t *third = palette_create(16, nullptr);
    EXPECT_EQ(video_canvas_palette_set(canvas, third), -1);
    EXPECT_EQ(canvas->palette, second);
    palette_free(third);
}

class VideoSettings : public ::testing::Test {
  protected:
    // The resource and command-line systems come up before anything registers with them, and the
    // defaults are applied last, once the chip's resources exist to receive them.
    void SetUp() override {
        videoarch_stub_reset();
        resources_init("C64");
        cmdline_init();
        ASSERT_EQ(video_resources_pal_init(), 0);
        canvas = video_canvas_init();
        cap = video_testcap_vicii();
        ASSERT_EQ(video_resources_chip_init("VICII", &canvas, &cap), 0);
        ASSERT_EQ(video_cmdline_options_chip_init("VICII", &cap), 0);
        ASSERT_EQ(resources_set_defaults(), 0);
    }
    void TearDown() override {
        video_resources_chip_shutdown(canvas);
        palette_free(canvas->palette);
        video_canvas_shutdown(canvas);
        // Clears the colour code's canvas, since the one used by this test has just been shut
        // down.
        video_color_set_canvas(nullptr);
        cmdline_shutdown();
        resources_shutdown();
    }
    // Builds a writable, null-terminated argv from local copies. An option alone gives argc 2, and
    // one with an argument gives 3. The strings die on return, so a value checked afterwards, such
    // as the palette name, must have been copied by the option's handler.
    int parse(const char *option, const char *arg = nullptr) {
        char arg0[] = "zelm";
        std::string a1 = option;
        std::string a2 = arg != nullptr ? arg : "";
        char *argv[] = {arg0, a1.data(), arg != nullptr ? a2.data() : nullptr, nullptr};
        int argc = arg != nullptr ? 3 : 2;
        return cmdline_parse(&argc, argv);
    }
    video_canvas_t *canvas = nullptr;
    // Registered by address and kept as a member so that it outlives SetUp; a test can then change
    // a capability afterwards and have the next resource change act on it.
    video_chip_cap_t cap;
};

TEST_F(VideoSettings, FactoryValuesAndDoubleSize) {
    const video_render_config_t *config = canvas->videoconfig;
    EXPECT_EQ(config->rendermode, VIDEO_RENDER_PAL_1X1);
    EXPECT_EQ(config->doublescan, 1);
    EXPECT_EQ(config->doublesizex, 0);
    EXPECT_STREQ(config->external_palette_name, "default");

    EXPECT_EQ(resources_set_value("VICIIDoubleSize", 1), 0);
    EXPECT_EQ(config->rendermode, VIDEO_RENDER_PAL_2X2);
    EXPECT_EQ(config->doublesizex, 1);
    EXPECT_EQ(config->doublesizey, 1);

    // The plus form switches an option off and the minus form switches it on.
    EXPECT_EQ(parse("+VICIIdsize"), 0);
    EXPECT_EQ(config->rendermode, VIDEO_RENDER_PAL_1X1);
    EXPECT_EQ(config->doublesizex, 0);

    EXPECT_EQ(parse("+VICIIdscan"), 0);
    EXPECT_EQ(config->doublescan, 0);
    EXPECT_EQ(parse("-VICIIscale2x"), 0);
    EXPECT_EQ(config->scale2x, 1);
    EXPECT_EQ(parse("-VICIIpalette", "mine"), 0);
    EXPECT_STREQ(config->external_palette_name, "mine");
}

// The canvas is 384 wide against a limit of 300, so only the height is doubled and the mode drops
// from 2X2 to 1X2. The limit and canvas size must be in place before the resource is set, because
// that call picks the mode.
TEST_F(VideoSettings, RgbDoubleSizeFallsBackWhenTheWidthIsLimited) {
    cap.double_mode.rmode = VIDEO_RENDER_RGB_2X2;
    cap.dsize_limit_width = 300;
    canvas->draw_buffer->canvas_width = 384;
    canvas->draw_buffer->canvas_height = 272;
    EXPECT_EQ(resources_set_value("VICIIDoubleSize", 1), 0);
    EXPECT_EQ(canvas->videoconfig->doublesizex, 0);
    EXPECT_EQ(canvas->videoconfig->doublesizey, 1);
    EXPECT_EQ(canvas->videoconfig->rendermode, VIDEO_RENDER_RGB_1X2);
}

TEST_F(VideoSettings, SamePaletteFileTwiceStillRecomputes) {
    video_color_palette_internal(canvas, &vicii_palette);
    const resource_value_t name = reinterpret_cast<resource_value_t>("same");
    ASSERT_EQ(resources_set_value("VICIIPaletteFile", name), 0);
    const palette_t *first = canvas->palette;
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(resources_set_value("VICIIPaletteFile", name), 0);
    // Only the address is compared: the earlier palette was freed when it was replaced, so first
    // must not be dereferenced here.
    EXPECT_NE(canvas->palette, first);
}

TEST_F(VideoSettings, ExternalPaletteThatCannotBeLoadedIsRefused) {
    video_color_palette_internal(canvas, &vicii_palette);
    // Still on the internal palette: a new name recomputes it and succeeds.
    EXPECT_EQ(resources_set_value("VICIIPaletteFile",
                                  reinterpret_cast<resource_value_t>("/nonexistent/zelm-palette")),
              0);
    palette_t *before = canvas->palette;
    ASSERT_NE(before, nullptr);
    // Turning the external palette on makes the name stored above matter, and the load fails. The
    // refusal has to leave the palette, the resource and the config flag all unchanged.
    EXPECT_EQ(resources_set_value("VICIIExternalPalette", 1), -1);
    EXPECT_EQ(canvas->palette, before);
    // Starts at -1 so that the 0 expected below can only have come from the resource.
    int value = -1;
    ASSERT_EQ(resources_get_value("VICIIExternalPalette", &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(canvas->videoconfig->external_palette, 0u);
}

} // namespace
