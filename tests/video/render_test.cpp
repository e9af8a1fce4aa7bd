// The software renderers on test-built frame buffers at every depth: what the entries
// draw and what not, the colour-table forms, every RGB member against its rules, the
// Scale2x edges, the member the PAL entry picks, the YUV PAL emulation's colours and the
// YUV overlay layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "arch/gp2x/videoarch-stub.h"
#include "palette.h"
#include "render_reference.h"
#include "resources.h"
#include "video/render.h"
#include "video/video.h"
#include "video_testlog.h"

namespace {

// Arguments run: colour table, source, target, width, height, source x and y, target x and y,
// source pitch, target pitch. The Scale2x members share this type although they draw at double
// size, so the type alone does not tell the scale.
typedef void (*member_1x1_t)(const DWORD *, const BYTE *, BYTE *, unsigned int, unsigned int,
                             unsigned int, unsigned int, unsigned int, unsigned int, unsigned int,
                             unsigned int);
// As above with a last flag for double scan: 0 leaves alternate target lines as gaps in colour 0,
// non-zero fills them from the source.
typedef void (*member_2x2_t)(const DWORD *, const BYTE *, BYTE *, unsigned int, unsigned int,
                             unsigned int, unsigned int, unsigned int, unsigned int, unsigned int,
                             unsigned int, int);

// The index into this array, called slot in the tests, also picks from the five member arrays
// below. They must keep the same order of 8, 16, 24 and 32 bits, or a member would be run on a
// surface of another depth.
constexpr unsigned int depths[4] = {8, 16, 24, 32};
constexpr member_1x1_t plain_1x1[4] = {render_08_1x1_04, render_16_1x1_04, render_24_1x1_04,
                                       render_32_1x1_04};
constexpr member_1x1_t fake_pal_1x1[4] = {render_08_1x1_08, render_16_1x1_08, render_24_1x1_08,
                                          render_32_1x1_08};
constexpr member_2x2_t plain_2x2[4] = {render_08_2x2_04, render_16_2x2_04, render_24_2x2_04,
                                       render_32_2x2_04};
constexpr member_2x2_t fake_pal_2x2[4] = {render_08_2x2_08, render_16_2x2_08, render_24_2x2_08,
                                          render_32_2x2_08};
constexpr member_1x1_t scale2x_2x2[4] = {render_08_scale2x, render_16_scale2x, render_24_scale2x,
                                         render_32_scale2x};

// A source frame buffer of random values and a colour table in each depth's form.
struct render_frame_s {
    // The width doubles as the source pitch in the tests, as the lines lie back to back in src.
    // The areas in the tests are chosen to fit 48 by 20, so a smaller frame would send the members
    // past the end of src.
    unsigned int width = 48;
    unsigned int height = 20;
    std::vector<BYTE> src;
    video_render_config_t config = {};
    // The seed fixes both the pixels and the colours, so a failure repeats exactly. Source values
    // run from 0 to values - 1, and values must not be 0 because it is used as a divisor.
    render_frame_s(unsigned int seed, unsigned int depth, unsigned int values = 256) {
        std::mt19937 rng(seed);
        src.resize(static_cast<size_t>(width) * height);
        for (BYTE &b : src) {
            b = static_cast<BYTE>(rng() % values);
        }
        video_render_initconfig(&config);
        // The colours go in after the config is initialised, so nothing done there can overwrite
        // them. Random 32-bit numbers are passed at each depth, and the setter cuts them down to
        // the form that the depth stores.
        for (int i = 0; i < 256; i++) {
            video_render_setphysicalcolor(&config, i, rng(), static_cast<int>(depth));
        }
    }
};

// Runs of a few values, and lines that repeat the line above: where the members reuse
// what they worked out.
void make_runs(render_frame_s &frame, unsigned int seed) {
    // A new value is drawn with a chance of 1 in 7 per pixel, which gives runs of about seven
    // pixels that may cross line ends. The values are 0 to 3 and 128 to 131, so for code that
    // masks to seven bits 128 and 0 are the same entry.
    std::mt19937 rng(seed);
    BYTE v = 0;
    for (BYTE &b : frame.src) {
        if (rng() % 7 == 0) {
            v = static_cast<BYTE>(rng() % 4 + (rng() % 2) * 128);
        }
        b = v;
    }
    for (unsigned int y = 1; y < frame.height; y++) {
        if (rng() % 4 != 0) {
            std::memcpy(&frame.src[y * frame.width], &frame.src[(y - 1) * frame.width],
                        frame.width);
        }
    }
}

class Render : public ::testing::Test {
  protected:
    // Puts the global renderer state in a known form. The PAL and 2x2 members are installed for
    // video_render_main to pick from, while the 1x2 function is cleared, which is why the 1x2 mode
    // is expected to draw nothing.
    void SetUp() override {
        video_render_pal_init();
        video_render_2x2_init();
        video_render_1x2func_set(nullptr);
        video_resources = {1000, 1000, 1000, 880, 0, 667, 500, 1};
    }
    // Tests write to the global video_resources, so the same values as in SetUp are put back and
    // later tests in the program do not inherit a changed setting.
    void TearDown() override { video_resources = {1000, 1000, 1000, 880, 0, 667, 500, 1}; }
};

// Goes through the entry with one thing wrong at a time: a mode without a renderer, a width of 0
// or below, or a depth of 12. The target must keep its fill throughout, margins included.
TEST_F(Render, NothingIsDrawnWithoutAModeAWidthOrAKnownDepth) {
    struct {
        int mode;
        int width;
        int depth_override; // 0: the surface's depth
    } cases[] = {
        {VIDEO_RENDER_NULL, 8, 0},     {6, 8, 0},
        {VIDEO_RENDER_RGB_1X1, 0, 0},  {VIDEO_RENDER_RGB_1X1, 8, 12},
        {VIDEO_RENDER_RGB_1X2, 8, 0},  {VIDEO_RENDER_PAL_1X1, 8, 12},
        {VIDEO_RENDER_RGB_2X2, 8, 12}, {VIDEO_RENDER_PAL_2X2, -3, 0},
    };
    for (unsigned int depth : depths) {
        for (const auto &c : cases) {
            // Frame and surface are built anew for each case, so a case that wrongly draws cannot
            // spoil the check of the next one.
            render_frame_s frame(1, depth);
            frame.config.rendermode = c.mode;
            render_surface_t surface(20, 10, depth);
            // The override goes to the entry alone. Colour table and surface keep the real depth,
            // so 12 reaches the choice of member without the test data being built for a depth
            // that does not exist.
            const int d = c.depth_override ? c.depth_override : static_cast<int>(depth);
            video_render_main(&frame.config, frame.src.data(), surface.bytes.data(), c.width, 4, 2,
                              2, 1, 1, static_cast<int>(frame.width),
                              static_cast<int>(surface.pitch), d);
            EXPECT_TRUE(surface.unchanged())
                << "mode " << c.mode << " width " << c.width << " depth " << d;
        }
    }
    // Mode 3 does draw.
    render_frame_s frame(1, 32);
    // The counterpart to the loop above: without one call that must draw, an entry that did
    // nothing at all would pass this test.
    frame.config.rendermode = VIDEO_RENDER_RGB_1X1;
    render_surface_t surface(20, 10, 32);
    video_render_main(&frame.config, frame.src.data(), surface.bytes.data(), 8, 4, 2, 2, 1, 1,
                      static_cast<int>(frame.width), static_cast<int>(surface.pitch), 32);
    EXPECT_FALSE(surface.unchanged());
}

// At 8 bits the low byte is stored twice, so 0xabcd becomes 0xcd and then 0xcdcd. At 16 bits the
// low word is stored twice, so 0xab1234 becomes 0x12341234. At 24 bits the top byte is dropped,
// and at 32 bits the value stays whole.
TEST_F(Render, PhysicalColoursAreStoredInTheDepthsForm) {
    const struct {
        int depth;
        DWORD color;
        DWORD stored;
    } cases[] = {
        {8, 0x12, 0x1212},          {8, 0xabcd, 0xcdcd},        {16, 0x1234, 0x12341234},
        {16, 0xab1234, 0x12341234}, {24, 0xaabbccdd, 0xbbccdd}, {32, 0xaabbccdd, 0xaabbccdd},
    };
    video_render_config_t config = {};
    for (const auto &c : cases) {
        video_render_setphysicalcolor(&config, 7, c.color, c.depth);
        EXPECT_EQ(config.physical_colors[7], c.stored) << "depth " << c.depth;
    }
    // Indexes outside 0 to 255 must be ignored. Had -1 been masked to eight bits it would have
    // landed on entry 255, which is still 0 from the zeroed config.
    video_render_setphysicalcolor(&config, 256, 1, 32); // no such entry
    video_render_setphysicalcolor(&config, -1, 1, 32);
    EXPECT_EQ(config.physical_colors[255], 0u);

    // 24-bit pixels are written lowest byte first.
    render_frame_s frame(2, 24);
    std::fill(frame.src.begin(), frame.src.end(), 3);
    video_render_setphysicalcolor(&frame.config, 3, 0xaabbccdd, 24);
    render_surface_t surface(4, 1, 24, 0);
    // The target x is 1, so the two pixels start at byte 3. The stored colour 0xbbccdd must then
    // appear as dd, cc, bb in bytes 3 to 5.
    render_24_1x1_04(frame.config.physical_colors, frame.src.data(), surface.bytes.data(), 2, 1, 0,
                     0, 1, 0, frame.width, surface.pitch);
    EXPECT_EQ(surface.bytes[3], 0xdd);
    EXPECT_EQ(surface.bytes[4], 0xcc);
    EXPECT_EQ(surface.bytes[5], 0xbb);
}

// Every plain, fake-PAL and Scale2x member against the rules, at odd and even origins of
// source and target, within a canary-filled surface.
TEST_F(Render, EveryRgbMemberFollowsItsRules) {
    // The fields are width, height, source x, source y, target x and target y. No source origin is
    // below 1, because the fake-PAL members read the pixel up and to the left and Scale2x reads
    // all around.
    const render_reference_area_t areas[] = {
        {17, 7, 3, 2, 0, 0},  {16, 8, 4, 3, 1, 1},  {1, 1, 5, 5, 2, 3},
        {30, 11, 1, 1, 5, 4}, {2, 2, 46, 18, 3, 0},
    };
    // Slots 0 to 3 use random pixels at the four depths, and slots 4 to 7 go through the depths
    // again with runs and repeated lines.
    for (unsigned int slot = 0; slot < 8; slot++) {
        const unsigned int depth = depths[slot % 4];
        render_frame_s frame(10 + slot, depth);
        if (slot >= 4) {
            make_runs(frame, slot);
        }
        // Two values with one colour: Scale2x compares colours, not values.
        frame.config.physical_colors[16] = frame.config.physical_colors[0];
        const DWORD *tab = frame.config.physical_colors;
        for (const auto &area : areas) {
            const std::string where = "depth " + std::to_string(depth) + " area at " +
                                      std::to_string(area.xt) + "," + std::to_string(area.yt);
            for (int kind = 0; kind < 2; kind++) {
                const auto k =
                    kind ? render_reference_kind::fake_pal : render_reference_kind::plain;
                const member_1x1_t m1 = kind ? fake_pal_1x1[slot % 4] : plain_1x1[slot % 4];
                render_surface_t s1(40, 16, depth);
                // A 1x1 area takes one source pixel per target pixel, so the last area, with 46 +
                // 2 = 48, is left out here. At double size it still serves: from target x 3 it
                // shows the right half of pixel 46 and the left half of pixel 47, the last source
                // column.
                if (area.xs + area.width < frame.width) {
                    m1(tab, frame.src.data(), s1.bytes.data(), area.width, area.height, area.xs,
                       area.ys, area.xt, area.yt, frame.width, s1.pitch);
                    // The comparison returns text that is empty on a match, so a failure prints
                    // what differed. The lambda gets target coordinates, and the reference works
                    // out from the area which source pixel belongs there.
                    EXPECT_EQ(render_reference_compare(s1, area,
                                                       [&](unsigned int x, unsigned int y) {
                                                           return render_reference_pixel(
                                                               k, false, false, tab,
                                                               frame.src.data(), frame.width, area,
                                                               x, y);
                                                       }),
                              "")
                        << where << " 1x1 kind " << kind;
                }
                for (int ds = 0; ds < 2; ds++) {
                    const member_2x2_t m2 = kind ? fake_pal_2x2[slot % 4] : plain_2x2[slot % 4];
                    render_surface_t s2(40, 16, depth);
                    render_reference_area_t a2 = area;
                    a2.width = std::min(a2.width, 40 - a2.xt);
                    a2.height = std::min(a2.height, 16 - a2.yt);
                    m2(tab, frame.src.data(), s2.bytes.data(), a2.width, a2.height, a2.xs, a2.ys,
                       a2.xt, a2.yt, frame.width, s2.pitch, ds);
                    EXPECT_EQ(render_reference_compare(s2, a2,
                                                       [&](unsigned int x, unsigned int y) {
                                                           return render_reference_pixel(
                                                               k, true, ds != 0, tab,
                                                               frame.src.data(), frame.width, a2, x,
                                                               y);
                                                       }),
                              "")
                        << where << " 2x2 kind " << kind << " double scan " << ds;
                }
            }
            render_surface_t s3(40, 16, depth);
            render_reference_area_t a3 = area;
            a3.width = std::min(a3.width, 40 - a3.xt);
            a3.height = std::min(a3.height, 16 - a3.yt);
            // Scale2x reads one pixel around the source pixels it shows.
            const unsigned int last_x = a3.xs + (a3.width - 1 + (a3.xt & 1)) / 2;
            const unsigned int last_y = a3.ys + (a3.height - 1 + (a3.yt & 1)) / 2;
            // The right and lower neighbours must lie within the frame. With last_x at 47 the
            // neighbour would be column 48 of 48, so that area is skipped, while the one 30 wide
            // ends at source column 16 and is drawn.
            if (last_x + 1 < frame.width && last_y + 1 < frame.height) {
                scale2x_2x2[slot % 4](tab, frame.src.data(), s3.bytes.data(), a3.width, a3.height,
                                      a3.xs, a3.ys, a3.xt, a3.yt, frame.width, s3.pitch);
                EXPECT_EQ(render_reference_compare(s3, a3,
                                                   [&](unsigned int x, unsigned int y) {
                                                       return render_reference_pixel(
                                                           render_reference_kind::scale2x, true,
                                                           false, tab, frame.src.data(),
                                                           frame.width, a3, x, y);
                                                   }),
                          "")
                    << where << " Scale2x";
            }
        }
    }
}

TEST_F(Render, TwoByTwoGapLinesAndOddOrigins) {
    for (unsigned int slot = 0; slot < 4; slot++) {
        const unsigned int depth = depths[slot];
        render_frame_s frame(20 + slot, depth);
        const DWORD *tab = frame.config.physical_colors;
        // Looks up a source pixel and brings the table entry into the form that a pixel read back
        // from the surface has at this depth.
        const auto colour = [&](unsigned int x, unsigned int y) {
            return render_reference_stored(tab[frame.src[y * frame.width + x]], depth);
        };
        render_surface_t s(12, 6, depth);
        // Nine pixels from target x 1 cover columns 1 to 9. Column 1 is the second half of source
        // pixel 5, then each source pixel takes two columns, so column 9 is the second half of
        // pixel 9.
        plain_2x2[slot](tab, frame.src.data(), s.bytes.data(), 9, 4, 5, 7, 1, 0, frame.width,
                        s.pitch, 0);
        for (unsigned int x = 1; x < 10; x++) {
            EXPECT_EQ(s.at(x, 0), render_reference_stored(tab[0], depth)) << "gap line";
            EXPECT_EQ(s.at(x, 2), render_reference_stored(tab[0], depth)) << "gap line";
        }
        // Line 1 is source line 7, starting with the right half of pixel 5.
        EXPECT_EQ(s.at(1, 1), colour(5, 7));
        EXPECT_EQ(s.at(2, 1), colour(6, 7));
        EXPECT_EQ(s.at(3, 1), colour(6, 7));
        EXPECT_EQ(s.at(9, 1), colour(9, 7));
        EXPECT_EQ(s.at(9, 3), colour(9, 8));
    }
}

// Draws a known staircase at each depth and looks at single quarters. It also checks that flat
// areas stay flat and that the choice rests on the looked-up colour.
TEST_F(Render, Scale2xSmoothsDiagonalStepsOnly) {
    // A staircase of colour 1 below the diagonal of colour 0, with a margin of 0s.
    const unsigned int w = 8, h = 8;
    std::vector<BYTE> stairs(w * h, 0);
    // The outer rows and columns stay 0. The calls below draw source pixels 1 to 6 as 12 by 12, so
    // the neighbours they read are pixels 0 to 7 and stay within the 8 by 8 source.
    for (unsigned int y = 1; y < h - 1; y++) {
        for (unsigned int x = 1; x < w - 1; x++) {
            stairs[y * w + x] = x < y ? 1 : 0;
        }
    }
    for (unsigned int slot = 0; slot < 4; slot++) {
        const unsigned int depth = depths[slot];
        video_render_config_t config = {};
        video_render_setphysicalcolor(&config, 0, 0x00101010, static_cast<int>(depth));
        video_render_setphysicalcolor(&config, 1, 0x00f0e0d0, static_cast<int>(depth));
        // Gives value 17 the very entry of value 1, for the last part of this test.
        config.physical_colors[17] = config.physical_colors[1];
        const DWORD c0 = render_reference_stored(config.physical_colors[0], depth);
        const DWORD c1 = render_reference_stored(config.physical_colors[1], depth);

        // A uniform area stays as it is.
        std::vector<BYTE> uniform(w * h, 1);
        render_surface_t su(12, 12, depth);
        // Width and height are 0, so the 8-bit member serves for surfaces of each depth: it has no
        // pixel to write. The untouched surface is then used again below.
        render_08_scale2x(config.physical_colors, uniform.data(), su.bytes.data(), 0, 0, 0, 0, 0, 0,
                          w, su.pitch); // nothing for an empty area
        EXPECT_TRUE(su.unchanged());
        // The uniform source includes its margin, so even the outermost pixels shown have four
        // equal neighbours and no quarter may change.
        scale2x_2x2[slot](config.physical_colors, uniform.data(), su.bytes.data(), 12, 12, 1, 1, 0,
                          0, w, su.pitch);
        for (unsigned int y = 0; y < 12; y++) {
            for (unsigned int x = 0; x < 12; x++) {
                ASSERT_EQ(su.at(x, y), c1);
            }
        }

        render_surface_t s(12, 12, depth);
        // Source (1, 1) goes to target (0, 0), so source pixel (sx, sy) covers the four target
        // pixels from (2 * (sx - 1), 2 * (sy - 1)). Source (2, 2) is therefore the block from (2,
        // 2) to (3, 3).
        scale2x_2x2[slot](config.physical_colors, stairs.data(), s.bytes.data(), 12, 12, 1, 1, 0, 0,
                          w, s.pitch);
        // Source pixel (2, 2) is 0 with 1 left and below: its bottom-left quarter turns 1,
        // the other three stay 0; pixel (1, 2) is 1 and stays whole.
        EXPECT_EQ(s.at(2, 2), c0);
        EXPECT_EQ(s.at(3, 2), c0);
        EXPECT_EQ(s.at(2, 3), c1);
        EXPECT_EQ(s.at(3, 3), c0);
        // Walks the four target pixels of source (1, 2). Its left neighbour is margin and its
        // right one is (2, 2), both 0, so there is no diagonal step across it and it keeps its
        // colour.
        for (unsigned int q = 0; q < 4; q++) {
            EXPECT_EQ(s.at(q % 2, 2 + q / 2), c1);
        }

        // Values with one colour compare equal: 17 in place of some 1s changes nothing.
        std::vector<BYTE> mixed = stairs;
        // Swaps the value at every third position if it is a 1. A member that compared source
        // values would see edges between 1 and 17 and smooth other quarters than before.
        for (size_t i = 0; i < mixed.size(); i += 3) {
            if (mixed[i] == 1) {
                mixed[i] = 17;
            }
        }
        render_surface_t sm(12, 12, depth);
        scale2x_2x2[slot](config.physical_colors, mixed.data(), sm.bytes.data(), 12, 12, 1, 1, 0, 0,
                          w, sm.pitch);
        EXPECT_EQ(sm.bytes, s.bytes);
    }
}

// The pair takes the low four bits of the upper-left pixel as its high half and the low four bits
// of the pixel as its low half. The high halves 3 and 2 must drop out.
TEST_F(Render, FakePalIndexIsUpLeftThenPixel) {
    // Up-left 0x3a and pixel 0x25 give pair 0xa5.
    std::vector<BYTE> src = {0x3a, 0x00, 0x00, 0x25};
    video_render_config_t config = {};
    for (int i = 0; i < 256; i++) {
        // The table maps each index to itself, so the byte that is drawn is the pair index.
        video_render_setphysicalcolor(&config, i, static_cast<DWORD>(i), 8);
    }
    BYTE out = 0;
    // Draws one pixel from (1, 1) of the 2 by 2 source, the smallest case in which the upper-left
    // neighbour exists.
    render_08_1x1_08(config.physical_colors, src.data(), &out, 1, 1, 1, 1, 0, 0, 2, 1);
    EXPECT_EQ(out, 0xa5);
}

// Tables the YUV PAL members read, filled with values that make every member's output
// differ from the others'.
void distinct_pal_tables(unsigned int seed) {
    // Overwrites the global tables, and the Render fixture does not put them back. A test that
    // needs tables made from real colours has to have them calculated again first.
    std::mt19937 rng(seed);
    // The source pixel is masked to seven bits, hence 128 entries.
    for (int i = 0; i < 128; i++) {
        ytablel[i] = static_cast<SDWORD>(rng() % 40000);
        ytableh[i] = static_cast<SDWORD>(rng() % 9000000);
        // The cast comes before the subtraction so that it is done on signed numbers. The chroma
        // values run from -30000 to 29999, which exercises negative sums too.
        cbtable[i] = static_cast<SDWORD>(rng() % 60000) - 30000;
        crtable[i] = static_cast<SDWORD>(rng() % 60000) - 30000;
    }
    // The gamma tables are read with an index that has 256 added, so the 768 entries cover results
    // from -256 to 511.
    for (int i = 0; i < 768; i++) {
        // Each channel sits in its own bits, so a pixel is the three entries ORed together. The
        // shaded tables stop at 0x7f per channel, which makes a mix-up of the two sets show.
        gamma_red[i] = (rng() & 0xff) << 16;
        gamma_grn[i] = (rng() & 0xff) << 8;
        gamma_blu[i] = rng() & 0xff;
        gamma_red_fac[i] = (rng() & 0x7f) << 16;
        gamma_grn_fac[i] = (rng() & 0x7f) << 8;
        gamma_blu_fac[i] = rng() & 0x7f;
    }
}

// Renders through the entry and again by calling the expected member directly, for each mix of
// emulation, PAL mode, size, Scale2x and depth. The two surfaces must match byte for byte.
TEST_F(Render, PalEntryPicksTheMemberForTheSettingsAndDepth) {
    distinct_pal_tables(5);
    enum { plain, fake, yuv, scale };
    for (int emulation = 0; emulation < 2; emulation++) {
        for (int pal_mode = 0; pal_mode < 2; pal_mode++) {
            for (int doubled = 0; doubled < 2; doubled++) {
                for (int scale2x = 0; scale2x < 2; scale2x++) {
                    for (unsigned int slot = 0; slot < 4; slot++) {
                        const unsigned int depth = depths[slot];
                        video_resources.delayloop_emulation = emulation;
                        video_resources.pal_mode = pal_mode;
                        render_frame_s frame(30 + slot, depth);
                        frame.config.rendermode =
                            doubled ? VIDEO_RENDER_PAL_2X2 : VIDEO_RENDER_PAL_1X1;
                        frame.config.scale2x = scale2x;
                        // Double scan is on, and the scan line shade keeps its value from SetUp. A
                        // shade of 0 would turn the flag off for the members, as the next test
                        // shows.
                        frame.config.doublescan = 1;
                        int want = plain;
                        // With emulation on, Scale2x is ignored. The YUV members need PAL mode 1
                        // and 16 or 32 bits, and other depths or modes fall back to fake PAL.
                        // Without emulation, Scale2x counts at double size and is ignored at 1x1.
                        if (emulation) {
                            want = (pal_mode == 1 && (depth == 16 || depth == 32)) ? yuv : fake;
                        } else if (doubled && scale2x) {
                            want = scale;
                        }
                        const DWORD *tab = frame.config.physical_colors;
                        render_surface_t got(24, 10, depth), expected(24, 10, depth);
                        video_render_main(&frame.config, frame.src.data(), got.bytes.data(), 20, 9,
                                          3, 2, 1, 1, static_cast<int>(frame.width),
                                          static_cast<int>(got.pitch), static_cast<int>(depth));
                        // Passes the same area as the call above: 20 by 9 pixels from source (3,
                        // 2) to target (1, 1). The extra argument is the double scan flag, which
                        // the 1x1 and Scale2x members do not have.
                        const auto args = [&](auto member, auto... extra) {
                            member(tab, frame.src.data(), expected.bytes.data(), 20u, 9u, 3u, 2u,
                                   1u, 1u, frame.width, expected.pitch, extra...);
                        };
                        switch (want) {
                        case plain:
                            doubled ? args(plain_2x2[slot], 1) : args(plain_1x1[slot]);
                            break;
                        case fake:
                            doubled ? args(fake_pal_2x2[slot], 1) : args(fake_pal_1x1[slot]);
                            break;
                        case yuv:
                            if (depth == 16) {
                                doubled ? args(render_16_2x2_pal, 1) : args(render_16_1x1_pal);
                            } else {
                                doubled ? args(render_32_2x2_pal, 1) : args(render_32_1x1_pal);
                            }
                            break;
                        case scale:
                            args(scale2x_2x2[slot]);
                            break;
                        }
                        // Two surfaces that were both left untouched would also be equal, so
                        // drawing is checked separately.
                        EXPECT_FALSE(got.unchanged());
                        EXPECT_EQ(got.bytes, expected.bytes)
                            << "emulation " << emulation << " mode " << pal_mode << " 2x2 "
                            << doubled << " scale2x " << scale2x << " depth " << depth;
                    }
                }
            }
        }
    }
}

TEST_F(Render, NoScanLineShadeMeansGapLinesEvenWithDoubleScan) {
    distinct_pal_tables(6);
    // Set after SetUp has filled the resources. The config below still asks for double scan, and
    // the shade of 0 has to win over it.
    video_resources.pal_scanlineshade = 0;
    for (int emulation = 0; emulation < 2; emulation++) {
        for (unsigned int slot = 0; slot < 4; slot++) {
            const unsigned int depth = depths[slot];
            video_resources.delayloop_emulation = emulation;
            render_frame_s frame(40 + slot, depth);
            frame.config.rendermode = VIDEO_RENDER_PAL_2X2;
            frame.config.doublescan = 1;
            render_surface_t got(24, 10, depth);
            video_render_main(&frame.config, frame.src.data(), got.bytes.data(), 20, 9, 3, 2, 0, 0,
                              static_cast<int>(frame.width), static_cast<int>(got.pitch),
                              static_cast<int>(depth));
            // The YUV PAL member leaves odd lines as gaps, the others even lines.
            const bool yuv = emulation && (depth == 16 || depth == 32);
            const DWORD gap = render_reference_stored(frame.config.physical_colors[0], depth);
            // Checks the gap lines alone. With the target y at 0, the lines of the surface and
            // those of the area have the same parity.
            for (unsigned int y = yuv ? 1 : 0; y < 9; y += 2) {
                for (unsigned int x = 0; x < 20; x++) {
                    ASSERT_EQ(got.at(x, y), gap) << "line " << y << " depth " << depth;
                }
            }
        }
    }
}

// The YUV PAL members against the rules worked out per pixel, on source values above 127
// too (masked to the tables' 128 entries).
TEST_F(Render, YuvPalMembersFollowTheirRules) {
    distinct_pal_tables(7);
    // The second pass uses runs and repeated lines, so that members which carry results from one
    // pixel or line to the next are checked against a rule that carries nothing.
    for (int runs = 0; runs < 2; runs++) {
        SCOPED_TRACE(runs ? "runs and repeated lines" : "random values");
        render_frame_s frame(50, 32);
        if (runs == 1) {
            make_runs(frame, 9);
        }
        const unsigned int pitchs = frame.width;
        // Takes signed coordinates because the rules look to the left and above. The area starts
        // at source (3, 2), so x - 2 and y - 1 still lie within the frame.
        const auto p = [&](int x, int y) { return frame.src[y * pitchs + x] & 127; };
        // Luma blends a pixel with its left and right neighbours, from one table for the sides and
        // another for the centre. Chroma is a plain sum over four pixels, from two to the left to
        // one to the right.
        const auto yuv_at = [&](int x, int y, SDWORD *py, SDWORD *pu, SDWORD *pv) {
            *py = (ytablel[p(x - 1, y)] + ytableh[p(x, y)] + ytablel[p(x + 1, y)]) >> 8;
            *pu = cbtable[p(x - 2, y)] + cbtable[p(x - 1, y)] + cbtable[p(x, y)] +
                  cbtable[p(x + 1, y)];
            *pv = crtable[p(x - 2, y)] + crtable[p(x - 1, y)] + crtable[p(x, y)] +
                  crtable[p(x + 1, y)];
        };
        struct idx_s {
            int r, g, b;
        };
        const auto index_at = [&](int x, int y) {
            SDWORD y0, u0, v0, y1, u1, v1;
            yuv_at(x, y, &y0, &u0, &v0);
            yuv_at(x, y - 1, &y1, &u1, &v1);
            // Chroma adds this line and the one above, eight values in all, and the shift by 3
            // makes their average. Luma comes from the pixel's own line.
            const SDWORD u = (u0 + u1) >> 3, v = (v0 + v1) >> 3;
            // Adds the offset of 256 and limits the result to the table: -300 gives -44 and so 0,
            // while 600 gives 856 and so 767.
            const auto c = [](SDWORD i) { return std::clamp(i + 256, 0, 767); };
            // With y0 = 25600, u = 0 and v = 5120, red is 30720 >> 8 = 120, green is (6553600 -
            // 665600) >> 16 = 89 and blue is 100. With the offset the indexes are 376, 345 and
            // 356.
            return idx_s{c((y0 + v) >> 8), c((256 * y0 - 50 * u - 130 * v) >> 16),
                         c((y0 + u) >> 8)};
        };
        const auto colour = [](idx_s i, bool shaded) {
            return shaded ? gamma_red_fac[i.r] | gamma_grn_fac[i.g] | gamma_blu_fac[i.b]
                          : gamma_red[i.r] | gamma_grn[i.g] | gamma_blu[i.b];
        };

        const render_reference_area_t area = {20, 8, 3, 2, 1, 1};
        render_surface_t s1(24, 10, 32);
        render_32_1x1_pal(frame.config.physical_colors, frame.src.data(), s1.bytes.data(),
                          area.width, area.height, area.xs, area.ys, area.xt, area.yt, pitchs,
                          s1.pitch);
        EXPECT_EQ(render_reference_compare(s1, area,
                                           [&](unsigned int x, unsigned int y) {
                                               return colour(index_at(x - 1 + 3, y - 1 + 2), false);
                                           }),
                  "");

        for (int ds = 0; ds < 2; ds++) {
            for (unsigned int origin = 0; origin < 2; origin++) {
                // Odd sizes at even and odd origins make the area begin or end in the middle of a
                // doubled pixel or line.
                const render_reference_area_t a2 = {19, 9, 3, 2, origin, origin};
                render_surface_t s2(24, 10, 32);
                render_32_2x2_pal(frame.config.physical_colors, frame.src.data(), s2.bytes.data(),
                                  a2.width, a2.height, a2.xs, a2.ys, a2.xt, a2.yt, pitchs, s2.pitch,
                                  ds);
                const auto expected = [&](unsigned int x, unsigned int y) -> DWORD {
                    // Position within the doubled source. At an odd origin 1 is added, so the
                    // first column is a right half and the first line a lower one: for x = 1 and
                    // an origin of 1, dx is 1 and the source pixel is still a2.xs.
                    const unsigned int dx = x - a2.xt + (a2.xt & 1), dy = y - a2.yt + (a2.yt & 1);
                    const int sx = static_cast<int>(a2.xs + dx / 2);
                    const int sy = static_cast<int>(a2.ys + dy / 2);
                    // These members put the gap or the shaded copy on odd target lines, unlike the
                    // plain 2x2 members, where the even lines are the gaps.
                    if (y % 2 == 1 && !ds) {
                        return frame.config.physical_colors[0];
                    }
                    const idx_s i = index_at(sx, sy);
                    // The left half shows the pixel itself, and on odd lines that are filled it
                    // comes from the shaded tables.
                    if (dx % 2 == 0) {
                        return colour(i, y % 2 == 1);
                    }
                    // The right half lies between this pixel and the next. The mean is taken of
                    // the gamma indexes before the lookup, rounded down: 300 and 305 give entry
                    // 302. Averaging the finished colours would give another result.
                    const idx_s j = index_at(sx + 1, sy);
                    return colour({(i.r + j.r) / 2, (i.g + j.g) / 2, (i.b + j.b) / 2}, y % 2 == 1);
                };
                EXPECT_EQ(render_reference_compare(s2, a2, expected), "")
                    << "double scan " << ds << " origin " << origin;
            }
        }
    }
}

// The PAL renderers through the colour unit's tables, with the host colours as RGB bytes.
class RenderPalColours : public Render {
  protected:
    // The order matters: the resources must exist before their defaults are set, and the canvas
    // must be known to the colour unit before it gets the palette.
    void SetUp() override {
        Render::SetUp();
        videoarch_stub_reset();
        resources_init("C64");
        ASSERT_EQ(video_resources_pal_init(), 0);
        ASSERT_EQ(resources_set_defaults(), 0);
        canvas = video_canvas_init();
        video_color_set_canvas(canvas);
        video_color_palette_internal(canvas, &vicii_palette);
        // Each channel value goes to its own byte of a 32-bit pixel, so the tests can read red,
        // green and blue straight from what was drawn.
        for (unsigned int i = 0; i < 256; i++) {
            video_render_setrawrgb(i, i << 16, i << 8, i);
        }
    }
    // Undoes SetUp in reverse. The colour unit lets go of the canvas before it is freed, so it
    // holds no pointer to freed memory, and the raw colours go back to 0 because they are global.
    void TearDown() override {
        for (unsigned int i = 0; i < 256; i++) {
            video_render_setrawrgb(i, 0, 0, 0);
        }
        video_color_set_canvas(nullptr);
        palette_free(canvas->palette);
        video_canvas_shutdown(canvas);
        resources_shutdown();
        Render::TearDown();
    }
    // A failed ASSERT here ends this helper and not the test that called it. The message then
    // names the resource.
    void set(const char *name, int value) {
        ASSERT_EQ(resources_set_value(name, static_cast<resource_value_t>(value)), 0) << name;
    }
    // Replaces the factory settings of these four resources. The blur is left alone, so a test
    // that depends on it sets it as well.
    void neutral() {
        set("ColorSaturation", 1000);
        set("ColorContrast", 1000);
        set("ColorBrightness", 1000);
        set("ColorGamma", 1000);
    }
    // 1x1 over the whole of a w x h source, into a 32-bit surface.
    render_surface_t render(const std::vector<BYTE> &src, unsigned int w, unsigned int h) {
        // Target (x, y) shows source (x + 2, y + 1). The border that is left out holds the
        // neighbours that the member reads: two pixels to the left, one to the right and the line
        // above.
        render_surface_t s(w - 8, h - 1, 32);
        render_32_1x1_pal(canvas->videoconfig->physical_colors, src.data(), s.bytes.data(), w - 8,
                          h - 1, 2, 1, 0, 0, w, s.pitch);
        return s;
    }
    // Made in SetUp and freed in TearDown. The tests use it for its palette and its colour table.
    video_canvas_t *canvas = nullptr;
};

// With no blur the neighbours add nothing to the luma, and with no saturation the chroma is 0.
// What is left is the luminance of the palette entry on all three channels.
TEST_F(RenderPalColours, WithoutSaturationAndBlurEachPixelIsItsOwnGrey) {
    neutral();
    set("ColorSaturation", 0);
    set("PALBlur", 0);
    const unsigned int w = 40, h = 6;
    std::vector<BYTE> src(w * h);
    std::mt19937 rng(3);
    for (BYTE &b : src) {
        b = static_cast<BYTE>(rng() % 16);
    }
    const render_surface_t s = render(src, w, h);
    for (unsigned int y = 0; y < h - 1; y++) {
        for (unsigned int x = 0; x < w - 8; x++) {
            // The luminance can exceed what a byte holds, so it is limited to 255. Multiplying by
            // 0x010101 copies it into the three channels: 0x40 becomes 0x404040.
            const unsigned int lum =
                std::min(255u, static_cast<unsigned int>(
                                   vicii_palette.entries[src[(y + 1) * w + x + 2]].luminance));
            ASSERT_EQ(s.at(x, y), lum * 0x010101u) << x << "," << y;
        }
    }
}

TEST_F(RenderPalColours, BlurMixesAQuarterOfEachNeighbour) {
    neutral();
    set("ColorSaturation", 0);
    set("PALBlur", 500);
    // Black on the left half, white on the right.
    const unsigned int w = 24, h = 3;
    std::vector<BYTE> src(w * h);
    // Columns 0 to 11 are black and 12 to 23 white, alike on all three lines, so only horizontal
    // neighbours matter.
    for (unsigned int i = 0; i < src.size(); i++) {
        src[i] = (i % w) < 12 ? 0 : 1;
    }
    const render_surface_t s = render(src, w, h);
    // Target x 9 is source column 11, the last black one. At this setting a neighbour gives an
    // eighth, 256 / 8 = 32, and the pixel keeps three quarters. White beside black gets 3/4 + 1/8,
    // which is 224 of 256, and columns further away are unmixed.
    EXPECT_EQ(s.at(8, 0), 0u);
    EXPECT_EQ(s.at(9, 0), 32 * 0x010101u);   // black beside white
    EXPECT_EQ(s.at(10, 0), 224 * 0x010101u); // white beside black
    EXPECT_EQ(s.at(11, 0), 255 * 0x010101u);
}

TEST_F(RenderPalColours, UniformAreasShowThePaletteAtFactorySettings) {
    // Calculates the palette of the canvas from the current settings, which is what the drawn
    // colours are compared with.
    ASSERT_EQ(video_color_update_palette(canvas), 0);
    ASSERT_NE(canvas->palette, nullptr);
    ASSERT_EQ(canvas->palette->num_entries, 16u);
    const unsigned int w = 20, h = 4;
    for (unsigned int c = 0; c < 16; c++) {
        // In a uniform source all neighbours are equal, so the blur and the chroma average change
        // nothing. The tolerance of 2 allows for rounding on the two separate ways to the colour.
        const std::vector<BYTE> src(w * h, static_cast<BYTE>(c));
        const render_surface_t s = render(src, w, h);
        const palette_entry_t &e = canvas->palette->entries[c];
        const DWORD px = s.at(5, 2);
        EXPECT_NEAR(static_cast<int>((px >> 16) & 0xff), e.red, 2) << "colour " << c;
        EXPECT_NEAR(static_cast<int>((px >> 8) & 0xff), e.green, 2) << "colour " << c;
        EXPECT_NEAR(static_cast<int>(px & 0xff), e.blue, 2) << "colour " << c;
    }
}

TEST_F(RenderPalColours, SaturatedChromaStaysWithinTheGammaTables) {
    // An external palette's white amid pure red at full saturation and no blur: the red
    // index would reach 778 of the 768 entries.
    neutral();
    set("ColorSaturation", 2000);
    set("PALBlur", 0);
    // The tables are filled from this palette of two entries in place of the one set up by the
    // fixture. The renderer reads the tables, so the palette can be freed before drawing.
    video_ycbcr_palette_t *p = video_ycbcr_palette_create(2);
    const palette_entry_t red = {nullptr, 255, 0, 0, 0}, white = {nullptr, 255, 255, 255, 0};
    video_convert_rgb_to_ycbcr(&red, &p->entries[0]);
    video_convert_rgb_to_ycbcr(&white, &p->entries[1]);
    video_calc_gammatable();
    video_calc_ycbcrtable(p);
    video_ycbcr_palette_free(p);
    const unsigned int w = 20, h = 3;
    std::vector<BYTE> src(w * h, 0);
    // White stands in column 10 on two lines, as chroma also takes in the line above. The pixel at
    // source (10, 2) thus has white luma, while three of the four chroma pixels on both lines are
    // red.
    src[1 * w + 10] = 1;
    src[2 * w + 10] = 1;
    const render_surface_t s = render(src, w, h);
    EXPECT_EQ((s.at(8, 1) >> 16) & 0xff, 255u);
    // Takes green and blue from the result itself, so that just the red part is compared with the
    // last entry of its table.
    EXPECT_EQ(s.at(8, 1), gamma_red[767] | (s.at(8, 1) & 0xffff));
}

TEST_F(RenderPalColours, SixteenBitsShowTheSameIndexes) {
    // Host colours as 5-6-5 words: the 16-bit member picks the same gamma entries.
    const unsigned int w = 40, h = 6;
    std::vector<BYTE> src(w * h);
    std::mt19937 rng(4);
    for (BYTE &b : src) {
        b = static_cast<BYTE>(rng() % 16);
    }
    ASSERT_EQ(video_color_update_palette(canvas), 0);
    // Drawn while the raw colours are still whole bytes. The loop below replaces them, so this
    // must come first.
    const render_surface_t s32 = render(src, w, h);
    for (unsigned int i = 0; i < 256; i++) {
        video_render_setrawrgb(i, (i >> 3) << 11, (i >> 2) << 5, i >> 3);
    }
    // Comes after the new raw colours are set and before the 16-bit member draws with them.
    video_render_initraw();
    render_surface_t s16(w - 8, h - 1, 16);
    render_16_1x1_pal(canvas->videoconfig->physical_colors, src.data(), s16.bytes.data(), w - 8,
                      h - 1, 2, 1, 0, 0, w, s16.pitch);
    for (unsigned int y = 0; y < h - 1; y++) {
        for (unsigned int x = 0; x < w - 8; x++) {
            const DWORD c = s32.at(x, y);
            // Cuts the 32-bit pixel down in the same way as the raw colours above: 0xff8040 gives
            // red 31, green 32 and blue 8, which is the word 0xfc08.
            const DWORD w565 =
                ((c >> 19) & 0x1f) << 11 | ((c >> 10) & 0x3f) << 5 | ((c >> 3) & 0x1f);
            ASSERT_EQ(s16.at(x, y), w565) << x << "," << y;
        }
    }
}

// YUV overlays: the colour table gives Y, U and V per index.
struct yuv_image_s {
    // An image with its own buffer. The struct should not be copied, nor the buffer resized,
    // because image.data would then no longer point at this object's bytes.
    image_t image = {};
    std::vector<BYTE> data;
    yuv_image_s(unsigned int w, unsigned int h, bool planar) {
        image.width = w;
        image.height = h;
        // Planar images keep full-size luma first and then two chroma planes of half width and
        // half height. For 4 by 4 the planes start at 0, 16 and 20, and 24 bytes are used. Packed
        // images take two bytes per pixel in one plane.
        if (planar) {
            image.num_planes = 3;
            image.pitches[0] = w;
            image.pitches[1] = image.pitches[2] = w / 2;
            image.offsets[1] = w * h;
            image.offsets[2] = w * h + (w / 2) * (h / 2);
            image.data_size = w * h + 2 * (w / 2) * (h / 2);
        } else {
            image.num_planes = 1;
            image.pitches[0] = 2 * w;
            image.data_size = 2 * w * h;
        }
        data.assign(image.data_size, 0xee);
        image.data = data.data();
    }
    // Here x counts bytes, so in a packed image pixel 2 begins at x = 4.
    BYTE plane(unsigned int p, unsigned int x, unsigned int y) const {
        return data[image.offsets[p] + y * image.pitches[p] + x];
    }
};

// Copies exactly four characters without the ending zero, so the label must have at least four.
fourcc_t fourcc(const char *label) {
    fourcc_t f;
    std::memcpy(f.label, label, 4);
    return f;
}

constexpr DWORD yuv_colour(unsigned int y, unsigned int u, unsigned int v) {
    return (y << 16) | (u << 8) | v;
}

TEST(RenderYuv, EachFormatsLayout) {
    DWORD table[128] = {};
    table[1] = yuv_colour(10, 20, 30);
    table[2] = yuv_colour(50, 60, 70);
    table[3] = yuv_colour(90, 100, 110);
    table[4] = yuv_colour(130, 140, 150);
    // Two lines: 1 2 / 3 4 (index 129 masks to 1).
    const BYTE src[4] = {129, 2, 3, 4};

    // Two pixels share one U and one V, the mean of both: U is (20 + 60) / 2 = 40 and V is (30 +
    // 70) / 2 = 50. The formats differ in the order of these four bytes.
    const struct {
        const char *format;
        BYTE first[4];
    } packed[] = {
        {"YUY2", {10, 40, 50, 50}}, {"YVYU", {10, 50, 50, 40}}, {"UYVY", {40, 10, 50, 50}}};
    for (const auto &c : packed) {
        yuv_image_s img(4, 3, false);
        render_yuv_image(0, 0, 0, 0, 0, fourcc(c.format), &img.image, src, 2, table, 0, 0, 2, 2, 2,
                         1);
        for (int b = 0; b < 4; b++) {
            EXPECT_EQ(img.plane(0, 4 + b, 1), c.first[b]) << c.format << " byte " << b;
        }
        // The second source line holds 3 and 4. The first byte is the luma 90, or the mean U of
        // (100 + 140) / 2 = 120 where the format puts U first.
        EXPECT_EQ(img.plane(0, 4, 2), c.format[0] == 'U' ? 120 : 90) << c.format;
        EXPECT_EQ(img.plane(0, 3, 1), 0xee) << c.format;
        EXPECT_EQ(img.plane(0, 0, 0), 0xee) << c.format;
    }

    // The chroma planes trade places between the formats. The names give the plane in which U and
    // V are expected.
    const struct {
        const char *format;
        unsigned int u_plane;
        unsigned int v_plane;
    } planar[] = {{"I420", 1, 2}, {"IYUV", 1, 2}, {"YV12", 2, 1}};
    for (const auto &c : planar) {
        yuv_image_s img(4, 4, true);
        // Target (2, 2) is even in both directions, so the four pixels fall on a single chroma
        // sample at (1, 1).
        render_yuv_image(0, 0, 0, 0, 0, fourcc(c.format), &img.image, src, 2, table, 0, 0, 2, 2, 2,
                         2);
        EXPECT_EQ(img.plane(0, 2, 2), 10);
        EXPECT_EQ(img.plane(0, 3, 2), 50);
        EXPECT_EQ(img.plane(0, 2, 3), 90);
        EXPECT_EQ(img.plane(0, 3, 3), 130);
        EXPECT_EQ(img.plane(c.u_plane, 1, 1), 80) << c.format; // (20+60+100+140) / 4
        EXPECT_EQ(img.plane(c.v_plane, 1, 1), 90) << c.format;
        EXPECT_EQ(img.plane(0, 1, 2), 0xee);
        EXPECT_EQ(img.plane(c.u_plane, 0, 0), 0xee);
    }

    // An unknown code draws nothing and says so.
    video_testlog log;
    yuv_image_s img(4, 4, false);
    render_yuv_image(0, 0, 0, 0, 0, fourcc("RGB3"), &img.image, src, 2, table, 0, 0, 2, 2, 0, 0);
    EXPECT_TRUE(std::all_of(img.data.begin(), img.data.end(), [](BYTE b) { return b == 0xee; }));
    EXPECT_NE(log.text().find("not supported"), std::string::npos);
}

// Each call draws a pixel of luma 200 beside one of luma 0, at double size with and without double
// scan, and then at single size with the PAL blur.
TEST(RenderYuv, DoubleSizeScanLinesAndThePalBlur) {
    DWORD table[128] = {};
    table[0] = yuv_colour(0, 128, 128);
    table[1] = yuv_colour(200, 100, 160);
    const BYTE src[2] = {1, 0};
    // Double size without double scan: the second line's luma at shade 512 / 1024.
    yuv_image_s img(4, 2, false);
    render_yuv_image(1, 0, 0, 0, 512, fourcc("YUY2"), &img.image, src, 2, table, 0, 0, 2, 1, 0, 0);
    const BYTE line0[8] = {200, 100, 200, 160, 0, 128, 0, 128};
    // The shade halves the luma, 200 * 512 / 1024 = 100, and leaves U and V as they are. The
    // second pixel has luma 0, so its shaded line looks the same.
    const BYTE line1[8] = {100, 100, 100, 160, 0, 128, 0, 128};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(img.plane(0, i, 0), line0[i]) << i;
        EXPECT_EQ(img.plane(0, i, 1), line1[i]) << i;
    }
    // With double scan the second line equals the first.
    yuv_image_s scan(4, 2, false);
    render_yuv_image(1, 1, 0, 0, 512, fourcc("YUY2"), &scan.image, src, 2, table, 0, 0, 2, 1, 0, 0);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(scan.plane(0, i, 1), line0[i]) << i;
    }
    // The PAL luma blur at a quarter (256 / 1024) per neighbour: 200 beside 0 gives 150 and
    // 0 beside 200 gives 50 (edges repeat the area's pixels).
    yuv_image_s pal(2, 1, false);
    render_yuv_image(0, 0, 1, 256, 0, fourcc("YUY2"), &pal.image, src, 2, table, 0, 0, 2, 1, 0, 0);
    // The pixel keeps half its own luma: 200 / 2 + 200 / 4 from the repeated edge + 0 = 150. The
    // second pixel gets just 200 / 4 = 50 from its left neighbour.
    EXPECT_EQ(pal.plane(0, 0, 0), 150);
    EXPECT_EQ(pal.plane(0, 2, 0), 50);
    // U over four pixels (100, 100, 128, 128 with the edges repeated), twice: 114.
    EXPECT_EQ(pal.plane(0, 1, 0), 114);
}

} // namespace
