// End to end: the frame of a C64 booted with the free replacement ROMs, drawn through the
// canvas by every plain, fake-PAL, 2x2 and Scale2x member at every depth, matches pixel by
// pixel the image worked out from the rules; with PAL emulation on, a screenshot shows the
// colour pairs.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "gfxoutputdrv/gfxoutput.h"
#include "gfxoutputdrv_decode.h"
#include "machine_testenv.h"
#include "palette.h"
#include "raster/raster.h"
#include "render_reference.h"
#include "resources.h"
#include "screenshot.h"
#include "vicii/vicii.h"
#include "vicii_bootcheck.h"
#include "video/video.h"

namespace {

using namespace gfxoutputdrv_decode;

// A row of the table names a set of render options and the rule its picture must follow. The test
// boots the machine once, then draws the same frame for each row at four depths and compares every
// target pixel with one computed from the frame buffer and the physical colours. Afterwards the
// canvas config and the global video settings are put back, since the screenshot part needs the
// normal setup before it turns PAL emulation on through the resource.
struct render_case_s {
    int rendermode;
    int pal_emulation;
    int pal_mode;
    int scale2x;
    int doublescan;
    render_reference_kind kind;
    bool doubled;
};

TEST(RenderBoot, MembersDrawTheBootedFrameByTheirRules) {
    const std::string dir = std::string(ZELM_SHARED_DIR) + "/roms/open";
    for (const char *name : {"kernal_generic.rom", "basic_generic.rom", "chargen_openroms.rom"}) {
        struct stat st;
        if (stat((dir + "/" + name).c_str(), &st) != 0) {
            // A missing ROM skips the test instead of failing it, and does so before anything has
            // been booted that would need shutting down.
            GTEST_SKIP() << "free replacement ROM " << name << " not in " << dir;
        }
    }
    ASSERT_EQ(vicii_bootcheck_boot(dir, {"-kernal", "kernal_generic.rom", "-basic",
                                         "basic_generic.rom", "-chargen", "chargen_openroms.rom"}),
              0);
    video_canvas_t *canvas = vicii_get_canvas();
    ASSERT_NE(canvas, nullptr);
    const struct draw_buffer_s *db = canvas->draw_buffer;
    ASSERT_NE(db->draw_buffer, nullptr);

    // The shown part of the frame, as the canvas's full refresh hands it on.
    render_reference_area_t area;
    // The frame buffer has hidden columns to the left of the picture, so the first shown column is
    // the viewport's plus that border. Without it every comparison would be shifted sideways.
    area.xs = canvas->viewport->first_x + canvas->geometry->extra_offscreen_border_left;
    area.ys = canvas->viewport->first_line;
    area.width = db->canvas_width;
    area.height = db->canvas_height;
    ASSERT_EQ(area.width, 384u);
    ASSERT_EQ(area.height, 272u);
    std::set<BYTE> shown;
    for (unsigned int y = 0; y < area.height; y++) {
        for (unsigned int x = 0; x < area.width; x++) {
            shown.insert(db->draw_buffer[(area.ys + y) * db->draw_buffer_width + area.xs + x]);
        }
    }
    // A blank frame would match under nearly any rule, so the comparison only counts if the frame
    // holds several colours.
    ASSERT_GE(shown.size(), 3u) << "border, background and text";

    // The copy is by value because the loops below overwrite the mode, the scaling flags and the
    // colour table in the canvas's own config.
    const video_render_config_t saved = *canvas->videoconfig;
    using k = render_reference_kind;
    // A PAL mode alone does not bring the PAL effect: with emulation off the second row expects
    // plain pixels, and with emulation on and pal_mode 0 the third expects fake PAL. Double scan
    // is tried both ways for plain and fake-PAL doubling.
    const render_case_s cases[] = {
        {VIDEO_RENDER_RGB_1X1, 0, 1, 0, 0, k::plain, false},
        {VIDEO_RENDER_PAL_1X1, 0, 1, 0, 0, k::plain, false},
        {VIDEO_RENDER_PAL_1X1, 1, 0, 0, 0, k::fake_pal, false},
        {VIDEO_RENDER_RGB_2X2, 0, 1, 0, 0, k::plain, true},
        {VIDEO_RENDER_RGB_2X2, 0, 1, 0, 1, k::plain, true},
        {VIDEO_RENDER_PAL_2X2, 0, 1, 0, 1, k::plain, true},
        {VIDEO_RENDER_PAL_2X2, 1, 0, 0, 0, k::fake_pal, true},
        {VIDEO_RENDER_PAL_2X2, 1, 0, 0, 1, k::fake_pal, true},
        {VIDEO_RENDER_RGB_2X2, 0, 1, 1, 0, k::scale2x, true},
        {VIDEO_RENDER_PAL_2X2, 0, 1, 1, 1, k::scale2x, true},
    };
    // The fixed seed gives the same colours on every run, so a mismatch can be reproduced.
    std::mt19937 rng(64);
    for (const unsigned int depth : {8u, 16u, 24u, 32u}) {
        // The palette's colours for the frame's values, other entries for the pairs.
        video_render_config_t *config = canvas->videoconfig;
        for (int i = 0; i < 256; i++) {
            // The value is drawn even when the palette replaces it below. Random colours in the
            // remaining entries make a lookup of the wrong pair show up as a wrong pixel.
            DWORD c = rng();
            if (i < static_cast<int>(canvas->palette->num_entries)) {
                const palette_entry_t &e = canvas->palette->entries[i];
                // The channels are packed with red on top, so 12 34 56 becomes 0x123456, and
                // video_render_setphysicalcolor turns that into the form for the depth.
                c = (e.red << 16) | (e.green << 8) | e.blue;
            }
            video_render_setphysicalcolor(config, i, c, static_cast<int>(depth));
        }
        for (const render_case_s &c : cases) {
            video_resources.delayloop_emulation = c.pal_emulation;
            video_resources.pal_mode = c.pal_mode;
            config->rendermode = c.rendermode;
            config->scale2x = c.scale2x;
            config->doublescan = c.doublescan;
            const unsigned int scale = c.doubled ? 2 : 1;
            render_reference_area_t target = area;
            target.xt = 1;
            target.yt = 1;
            // Width and height count target pixels while xs and ys stay in source pixels, so only
            // the size is scaled: 384 by 272 becomes 768 by 544 when doubled.
            target.width = area.width * scale;
            target.height = area.height * scale;
            // The surface is two pixels larger each way and the picture starts at 1,1, which
            // leaves a one-pixel margin on all four sides.
            render_surface_t surface(target.width + 2, target.height + 2, depth);
            video_canvas_render(canvas, surface.bytes.data(), static_cast<int>(target.width),
                                static_cast<int>(target.height), static_cast<int>(target.xs),
                                static_cast<int>(target.ys), 1, 1, static_cast<int>(surface.pitch),
                                static_cast<int>(depth));
            // The comparison returns a text that is empty when all is equal, so a failure prints
            // its description beside the options streamed below.
            EXPECT_EQ(render_reference_compare(surface, target,
                                               [&](unsigned int x, unsigned int y) {
                                                   return render_reference_pixel(
                                                       c.kind, c.doubled, c.doublescan != 0,
                                                       config->physical_colors, db->draw_buffer,
                                                       db->draw_buffer_width, target, x, y);
                                               }),
                      "")
                << "depth " << depth << " mode " << c.rendermode << " PAL " << c.pal_emulation
                << " Scale2x " << c.scale2x << " double scan " << c.doublescan;
        }
    }
    *canvas->videoconfig = saved;
    // These two are globals outside the saved config and have to be reset separately.
    video_resources.delayloop_emulation = 0;
    video_resources.pal_mode = 1;

    // With PAL emulation on, a screenshot pixel is the pair it forms with its up-left
    // neighbour.
    gfxoutput_early_init();
    ASSERT_EQ(resources_set_value("PALEmulation", 1), 0);
    // The resource rebuilds the palette with one entry for each pair of sixteen colours. The loop
    // below depends on this when it indexes by pair.
    ASSERT_EQ(canvas->palette->num_entries, 256u);
    char tmpl[] = "/tmp/zelm-render-shot-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // The base name has no extension. The BMP driver adds .bmp, which is why the file is read and
    // removed under the longer name.
    const std::string base = std::string(tmpl) + "/pal";
    ASSERT_EQ(screenshot_save("BMP screenshot", base.c_str(), canvas), 0);
    decoded_image bmp;
    unsigned int bpp = 0;
    ASSERT_TRUE(decode_bmp(read_file(base + ".bmp"), &bmp, &bpp));
    EXPECT_EQ(bpp, 8u);
    unsigned long mismatches = 0, pairs_of_two = 0;
    const BYTE *fb = db->draw_buffer;
    const unsigned int pitch = db->draw_buffer_width;
    const unsigned int left = canvas->geometry->extra_offscreen_border_left;
    for (unsigned int y = 0; y < bmp.height; y++) {
        for (unsigned int x = 0; x < bmp.width; x++) {
            // Row 0 of the screenshot is row 16 of the frame buffer, so the up-left neighbour read
            // below always lies inside the buffer, even for the first row.
            const size_t at = (16 + y) * pitch + left + x;
            // The masks drop whatever the frame buffer holds in its high nibbles. A pixel of
            // colour 14 with 6 up and to the left gives (6 << 4) | 14, entry 110.
            const unsigned int pair = ((fb[at - pitch - 1] & 15u) << 4) | (fb[at] & 15u);
            const palette_entry_t &e = canvas->palette->entries[pair];
            // Mismatches are counted, not asserted one by one, so a wrong picture gives one
            // failure instead of thousands.
            mismatches += bmp.at(x, y) != std::array<BYTE, 4>{e.red, e.green, e.blue, 255};
            pairs_of_two += (pair >> 4) != (pair & 15);
        }
    }
    EXPECT_EQ(mismatches, 0u);
    // If every pair were a colour with itself, the picture would look the same without the
    // emulation and the check above would prove little.
    EXPECT_GT(pairs_of_two, 0u) << "the text's edges pair two colours";
    ASSERT_EQ(resources_set_value("PALEmulation", 0), 0);
    // The directory can only be removed once the file in it is gone.
    unlink((base + ".bmp").c_str());
    rmdir(tmpl);
    machine_testenv_shutdown();
}

} // namespace
