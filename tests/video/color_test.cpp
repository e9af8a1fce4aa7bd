// Colour generation: the VIC-II palettes under the colour settings, the PAL
// emulation's colour pairs, clamping of the settings, and external palettes.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <unistd.h>

#include "arch/gp2x/videoarch-stub.h"
#include "cmdline.h"
#include "lib.h"
#include "palette.h"
#include "resources.h"
#include "vicii/vicii.h"
#include "video/video.h"

namespace {

// Each test gets a fresh C64 resource set, factory settings and one canvas that is handed to the
// colour unit, so setting a colour resource or calling video_color_update_palette works on that
// canvas and leaves the result in canvas->palette. The tests then read that palette, the stored
// resources or the help text. Canvas, colour unit and video_resources are shared state, so
// TearDown detaches the canvas before freeing it and puts the global settings back.
class Colors : public ::testing::Test {
  protected:
    void SetUp() override {
        videoarch_stub_reset();
        resources_init("C64");
        ASSERT_EQ(video_resources_pal_init(), 0);
        ASSERT_EQ(resources_set_defaults(), 0);
        canvas = video_canvas_init();
        video_color_set_canvas(canvas);
        video_color_palette_internal(canvas, &vicii_palette);
    }
    void TearDown() override {
        video_color_set_canvas(nullptr);
        palette_free(canvas->palette);
        video_canvas_shutdown(canvas);
        resources_shutdown();
        // video_resources is a global that outlives the fixture, so whatever a test set would
        // otherwise carry over into the next test in the same process.
        video_resources = {1000, 1000, 1000, 880, 0, 667, 500, 1};
        if (!palette_path.empty()) {
            unlink(palette_path.c_str());
        }
    }
    // Gamma is 1000 here, not the factory 880, so the curve is a straight line and black and white
    // can be compared exactly.
    void neutral() {
        ASSERT_EQ(resources_set_value("ColorSaturation", 1000), 0);
        ASSERT_EQ(resources_set_value("ColorContrast", 1000), 0);
        ASSERT_EQ(resources_set_value("ColorBrightness", 1000), 0);
        ASSERT_EQ(resources_set_value("ColorGamma", 1000), 0);
    }
    video_canvas_t *canvas = nullptr;
    std::string palette_path;
};

TEST_F(Colors, NeutralSettingsGiveBlackAndWhite) {
    // Both passes use the same canvas, so the second one also shows that a palette already
    // generated is replaced when the source palette changes.
    for (video_cbm_palette_t *cbm : {&vicii_palette, &vicii_palette_old}) {
        video_color_palette_internal(canvas, cbm);
        neutral();
        ASSERT_EQ(video_color_update_palette(canvas), 0);
        const palette_t *p = canvas->palette;
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->num_entries, 16u);
        EXPECT_EQ(p->entries[0].red, 0);
        EXPECT_EQ(p->entries[0].green, 0);
        EXPECT_EQ(p->entries[0].blue, 0);
        EXPECT_EQ(p->entries[1].red, 255);
        EXPECT_EQ(p->entries[1].green, 255);
        EXPECT_EQ(p->entries[1].blue, 255);
        // Greys have no chroma; blue is bluer than it is red.
        EXPECT_EQ(p->entries[15].red, p->entries[15].blue);
        EXPECT_GT(p->entries[6].blue, p->entries[6].red);
    }
}

TEST_F(Colors, GammaFunction) {
    // The curve keeps 255 fixed and lifts the middle: 255 * (128/255)^0.88 is about 139, written
    // here as a product of two powers.
    const double expected = std::pow(255.0, 0.12) * std::pow(128.0, 0.88);
    EXPECT_NEAR(video_gamma(128.0f, 0.88f, 0.0f, 1.0f), expected, 1e-3);
    // With an exponent of 1 only the offset is left, so 100 + 12 gives 112.
    EXPECT_FLOAT_EQ(video_gamma(100.0f, 1.0f, 12.0f, 1.0f), 112.0f);
    // A negative input has no real fractional power, so it has to come out as 0 and not as NaN.
    EXPECT_FLOAT_EQ(video_gamma(-20.0f, 0.88f, 0.0f, 1.0f), 0.0f);
}

TEST_F(Colors, SettingsAreClamped) {
    struct clamp_case {
        const char *name;
        int set, stored;
    };
    // The cases cover both ends of the ranges, which differ: saturation and gamma stop at 2000,
    // the scan line shade at 1000. Contrast 1500 lies inside its range and must come back
    // unchanged.
    const clamp_case cases[] = {
        {"ColorSaturation", 2500, 2000},  {"ColorSaturation", -5, 0}, {"ColorGamma", 3000, 2000},
        {"PALScanLineShade", 1001, 1000}, {"PALBlur", -1, 0},         {"ColorContrast", 1500, 1500},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An out-of-range value is not an error: the call returns 0 and the nearest limit is
        // stored, so 2500 becomes 2000.
        EXPECT_EQ(resources_set_value(c.name, c.set), 0);
        int value = -1;
        ASSERT_EQ(resources_get_value(c.name, &value), 0);
        EXPECT_EQ(value, c.stored);
    }
}

// The chip's colour options name in their help the values the settings start with.
TEST_F(Colors, OptionHelpGivesTheFactoryValues) {
    ASSERT_EQ(vicii_resources_init(), 0);
    ASSERT_EQ(cmdline_init(), 0);
    ASSERT_EQ(vicii_cmdline_options_init(), 0);
    char *help = cmdline_options_string();
    // The help text is copied so that the library's string can be released at once, before an
    // assertion can leave the test.
    const std::string text = help;
    lib_free(help);
    struct help_case {
        const char *option;
        const char *setting;
        int factory;
        const char *line;
    };
    const help_case cases[] = {
        {"-saturation", "ColorSaturation", 1000,
         "-saturation <0-2000>\n\tSet saturation of internal calculated palette [1000]\n"},
        {"-contrast", "ColorContrast", 1000,
         "-contrast <0-2000>\n\tSet contrast of internal calculated palette [1000]\n"},
        {"-brightness", "ColorBrightness", 1000,
         "-brightness <0-2000>\n\tSet brightness of internal calculated palette [1000]\n"},
        {"-gamma", "ColorGamma", 880,
         "-gamma <0-2000>\n\tSet gamma of internal calculated palette [880]\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.option);
        int factory = -1;
        // The registered default and the number in the help are both held against the same
        // literal, so changing one without the other fails. Gamma's 880 is the case that would
        // expose a help text showing 1000 for all four.
        ASSERT_EQ(resources_get_default_value(c.setting, &factory), 0);
        EXPECT_EQ(factory, c.factory);
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
    }
    cmdline_shutdown();
    vicii_shutdown();
}

TEST_F(Colors, PalEmulationPairsColours) {
    ASSERT_EQ(video_color_update_palette(canvas), 0);
    // The sixteen colours are copied first because turning PAL emulation on replaces the canvas's
    // palette with one of 256 entries.
    palette_t *plain = palette_create(16, nullptr);
    for (unsigned int i = 0; i < 16; i++) {
        plain->entries[i] = canvas->palette->entries[i];
    }
    ASSERT_EQ(resources_set_value("PALEmulation", 1), 0);
    const palette_t *p = canvas->palette;
    ASSERT_EQ(p->num_entries, 256u);
    for (unsigned int i = 0; i < 16; i++) {
        // Index i * 17 equals i * 16 + i, the pair of a colour with itself: colour 6 is entry 102,
        // or 0x66. Such a pair has nothing to blend, so it must equal the plain colour.
        const palette_entry_t &d = p->entries[i * 17];
        EXPECT_EQ(d.red, plain->entries[i].red) << i;
        EXPECT_EQ(d.green, plain->entries[i].green) << i;
        EXPECT_EQ(d.blue, plain->entries[i].blue) << i;
    }
    // Black after white keeps black's luma: grey pairs stay black.
    EXPECT_EQ(p->entries[1 * 16 + 0].red, 0);
    palette_free(plain);

    // Without a palette the setting is refused and restored.
    video_canvas_t *other = video_canvas_init();
    video_color_set_canvas(other);
    other->videoconfig->cbm_palette = &vicii_palette;
    // The external palette is switched on with a path that cannot be opened, which makes the
    // recalculation triggered by the setting fail.
    other->videoconfig->external_palette = 1;
    other->videoconfig->external_palette_name = const_cast<char *>("/nonexistent/zelm");
    EXPECT_EQ(resources_set_value("PALEmulation", 0), -1);
    int value = -1;
    ASSERT_EQ(resources_get_value("PALEmulation", &value), 0);
    EXPECT_EQ(value, 1);
    // The colour unit gets the fixture's canvas back before the other one is destroyed, so that it
    // never holds a dead pointer.
    video_color_set_canvas(canvas);
    video_canvas_shutdown(other);
}

TEST_F(Colors, ExternalPaletteFile) {
    char tmpl[] = "/tmp/zelm-colors-XXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    // The path is stored as soon as the file exists, so TearDown removes it even if a later
    // assertion ends the test.
    palette_path = tmpl;
    {
        std::ofstream out(palette_path);
        for (int i = 0; i < 16; i++) {
            // Colour 2 is red-poor: its Cr stays negative.
            out << (i == 2 ? "10 C0 80 0\n" : "80 40 20 0\n");
        }
    }
    neutral();
    canvas->videoconfig->external_palette = 1;
    canvas->videoconfig->external_palette_name = const_cast<char *>(palette_path.c_str());
    ASSERT_EQ(video_color_update_palette(canvas), 0);
    EXPECT_EQ(canvas->palette->entries[2].red, 0x10);
    EXPECT_EQ(canvas->palette->entries[2].green, 0xc0);
    // With the usual luma weights 10 C0 80 has a luma of about 132, far above its red of 16, so
    // red minus luma is negative. This checks that the table keeps the sign.
    EXPECT_LT(crtable[2], 0);

    // The PAL diagonal reproduces the file's colours up to rounding.
    ASSERT_EQ(resources_set_value("PALEmulation", 1), 0);
    // Entry 34 is colour 2 paired with itself. It has been through luma and chroma and back, hence
    // the tolerance of 2 where the plain palette is compared exactly.
    const palette_entry_t &d = canvas->palette->entries[2 * 17];
    EXPECT_NEAR(d.red, 0x10, 2);
    EXPECT_NEAR(d.green, 0xc0, 2);
    EXPECT_NEAR(d.blue, 0x80, 2);
    // The name points into palette_path, which the fixture owns, so it is taken off the config
    // before the canvas is shut down.
    canvas->videoconfig->external_palette_name = nullptr;
}

} // namespace
