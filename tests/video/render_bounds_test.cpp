// The renderers on exact-size buffers under every setting that changes what they read:
// areas at every edge of the frame buffer, odd origins, widths beyond the work lines,
// depths without members, extreme colour settings, and YUV images smaller than the area.
// Under the sanitizers any access outside a buffer fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "palette.h"
#include "video/render.h"
#include "video/video.h"

namespace {

// The colour unit's tables for a palette with pure red beside white, under the current
// settings.
void saturated_tables(void) {
    // Many of these colours have channels at 0 or 255 and so lie at the edge of the RGB range,
    // where luma and chroma differences are largest. They push the table values furthest when the
    // saturation is at its maximum.
    const BYTE rgb[16][3] = {{0, 0, 0},       {255, 255, 255}, {255, 0, 0},     {0, 255, 255},
                             {255, 0, 255},   {0, 255, 0},     {0, 0, 255},     {255, 255, 0},
                             {255, 128, 0},   {128, 64, 0},    {255, 128, 128}, {64, 64, 64},
                             {128, 128, 128}, {128, 255, 128}, {128, 128, 255}, {192, 192, 192}};
    video_ycbcr_palette_t *p = video_ycbcr_palette_create(16);
    for (unsigned int i = 0; i < 16; i++) {
        const palette_entry_t e = {nullptr, rgb[i][0], rgb[i][1], rgb[i][2], 0};
        video_convert_rgb_to_ycbcr(&e, &p->entries[i]);
    }
    // The tables are computed from video_resources at the time of the call, so the caller has to
    // change the settings first and call this again after each change.
    video_calc_gammatable();
    video_calc_ycbcrtable(p);
    // The renderers work from the computed tables, so the palette can go before anything is drawn.
    video_ycbcr_palette_free(p);
}

// A small canvas around a random frame buffer of exactly width times height bytes. The canvas
// points to db and config, and db to the buffer, all inside the same object, so a frame_s must
// stay where it was built: a copy would still point into the original.
struct frame_s {
    unsigned int width;
    unsigned int height;
    std::vector<BYTE> buffer;
    draw_buffer_s db = {};
    video_render_config_t config = {};
    video_canvas_t canvas = {};
    frame_s(unsigned int w, unsigned int h, std::mt19937 &rng) : width(w), height(h) {
        buffer.resize(static_cast<size_t>(w) * h);
        for (BYTE &b : buffer) {
            // Full random bytes are used, not just colours 0 to 15, so the renderers also meet
            // values with a high nibble.
            b = static_cast<BYTE>(rng());
        }
        db.draw_buffer = buffer.data();
        db.draw_buffer_width = w;
        db.draw_buffer_height = h;
        db.draw_buffer_pitch = w;
        video_render_initconfig(&config);
        for (int i = 0; i < 256; i++) {
            config.physical_colors[i] = rng();
        }
        canvas.draw_buffer = &db;
        canvas.videoconfig = &config;
    }
};

TEST(RenderBounds, CanvasAreasStayInsideTheBuffers) {
    // The renderers' own setup comes before the first draw, and the tables that depend on the
    // settings are rebuilt inside the loop.
    video_render_pal_init();
    video_render_2x2_init();
    std::mt19937 rng(36);
    // 0 and 7 are depths that no renderer serves. They must be turned away without touching the
    // target.
    const int depths[] = {0, 7, 8, 16, 24, 32};
    // 1019 is the widest area the YUV PAL renderer takes in one go, so it is tried along with
    // 1020, just past it, and 2000, far past it.
    const int widths[] = {1, 2, 5, 1019, 1020, 2000};
    const int settings[][3] = {
        {0, 0, 0}, {2000, 0, 0}, {2000, 1000, 1000}, {0, 1000, 0}, {1000, 500, 667}};
    for (const auto &s : settings) {
        video_resources.color_saturation = s[0];
        video_resources.pal_blur = s[1];
        video_resources.pal_scanlineshade = s[2];
        saturated_tables();
        for (unsigned int wide = 0; wide < 2; wide++) {
            // The narrow frame of 40 columns puts most areas across an edge, while the one of 1100
            // has room for the widths around 1019.
            frame_s frame(wide ? 1100 : 40, 12, rng);
            const int w = static_cast<int>(frame.width), h = static_cast<int>(frame.height);
            // The last origin, w, is one past the final column, so nothing of the frame is left to
            // draw.
            const int xs_cases[] = {0, 1, 2, 3, w / 2, w - 7, w - 2, w - 1, w};
            const int ys_cases[] = {0, 1, h / 2, h - 2, h - 1};
            for (int run = 0; run < 400; run++) {
                // Combinations are drawn at random instead of nested: 400 runs for two frame sizes
                // and five settings make 4000 draws.
                frame.config.rendermode = static_cast<int>(rng() % 6);
                frame.config.doublescan = static_cast<int>(rng() % 2);
                frame.config.scale2x = static_cast<int>(rng() % 2);
                video_resources.delayloop_emulation = static_cast<int>(rng() % 2);
                video_resources.pal_mode = static_cast<int>(rng() % 2);
                const int depth = depths[rng() % 6];
                // About two draws in three take a width from the list, and the rest take 1 to 50.
                int width = (rng() % 3) ? widths[rng() % 6] : static_cast<int>(rng() % 50) + 1;
                const int height = static_cast<int>(rng() % 30) + 1;
                const int xs = xs_cases[rng() % 9];
                const int ys = ys_cases[rng() % 5];
                const int xt = static_cast<int>(rng() % 4);
                const int yt = static_cast<int>(rng() % 4);
                if (!wide) {
                    // 100 is still well beyond the 40 columns of the narrow frame, so the right
                    // edge is crossed while the targets stay small.
                    width = std::min(width, 100);
                }
                // A target of exactly the requested area.
                const int bpp = std::max(1, (depth + 7) / 8);
                // The pitch has no padding. With xt 3, a width of 50 and 24 bits it is 53 * 3 =
                // 159 bytes, and the buffer ends with the last pixel of the area.
                const int pitcht = (xt + width) * bpp;
                std::vector<BYTE> target(static_cast<size_t>(pitcht) * (yt + height));
                // There is no expectation on the picture. The test passes if the call returns and
                // the sanitizer has seen no access outside either buffer.
                video_canvas_render(&frame.canvas, target.data(), width, height, xs, ys, xt, yt,
                                    pitcht, depth);
            }
        }
    }
    video_resources = {1000, 1000, 1000, 880, 0, 667, 500, 1};
}

TEST(RenderBounds, ClipKeepsWhatTheMembersRead) {
    std::mt19937 rng(1);
    frame_s frame(40, 12, rng);
    frame.config.rendermode = VIDEO_RENDER_PAL_1X1;
    video_resources.delayloop_emulation = 1;
    video_resources.pal_mode = 1;
    // YUV PAL: 2 pixels left, 6 right, the line above; widths up to 1019.
    int width = 40, height = 12, xs = 0, ys = 0, xt = 0, yt = 0;
    // The clip adjusts all six values in place and returns 0 if something is left to draw, so each
    // case below sets them afresh.
    ASSERT_EQ(video_render_clip(&frame.config, 32, 40, 12, &width, &height, &xs, &ys, &xt, &yt), 0);
    // Source and target origin move together, by 2 here, so the pixels that remain keep their
    // place on the screen.
    EXPECT_EQ(xs, 2);
    EXPECT_EQ(xt, 2);
    // Six columns must stay readable to the right, so the last one drawn is 39 - 6 = 33, and 33 -
    // 2 + 1 gives 32.
    EXPECT_EQ(width, 32); // columns 2 to 33
    EXPECT_EQ(ys, 1);
    EXPECT_EQ(yt, 1);
    // Row 0 has no line above it and is dropped, which leaves 11 of the 12 rows.
    EXPECT_EQ(height, 11);
    // The source is now 3000 wide, so its edge is far away and only the limit on the width can cut
    // the request of 2000.
    width = 2000, height = 1, xs = 2, ys = 1, xt = 0, yt = 0;
    ASSERT_EQ(video_render_clip(&frame.config, 32, 3000, 12, &width, &height, &xs, &ys, &xt, &yt),
              0);
    EXPECT_EQ(width, 1019);
    // Fake-PAL 2x2 at depth 8 from an odd target origin: the up-left neighbour.
    frame.config.rendermode = VIDEO_RENDER_PAL_2X2;
    // Target column 3 is odd, so drawing starts in the middle of a doubled pixel. Source pixel 0
    // has no left neighbour, and its one remaining column goes: xt becomes 4 and the width 19.
    width = 20, height = 4, xs = 0, ys = 5, xt = 3, yt = 0;
    ASSERT_EQ(video_render_clip(&frame.config, 8, 40, 12, &width, &height, &xs, &ys, &xt, &yt), 0);
    EXPECT_EQ(xs, 1);
    EXPECT_EQ(xt, 4); // the right half of source pixel 0 is dropped
    EXPECT_EQ(width, 19);
    // Plain members read nothing around: only the buffer's own edge cuts.
    video_resources.delayloop_emulation = 0;
    frame.config.rendermode = VIDEO_RENDER_RGB_1X1;
    width = 50, height = 4, xs = 0, ys = 10, xt = 0, yt = 0;
    ASSERT_EQ(video_render_clip(&frame.config, 16, 40, 12, &width, &height, &xs, &ys, &xt, &yt), 0);
    EXPECT_EQ(width, 40);
    // Starting at row 10 of 12, only rows 10 and 11 exist.
    EXPECT_EQ(height, 2);
    // Negative origins and areas wholly outside.
    width = 10, height = 4, xs = -3, ys = 0, xt = 0, yt = 0;
    ASSERT_EQ(video_render_clip(&frame.config, 16, 40, 12, &width, &height, &xs, &ys, &xt, &yt), 0);
    // The three columns left of the buffer are cut off: xs rises from -3 to 0, xt moves by the
    // same 3, and 10 - 3 = 7 columns remain.
    EXPECT_EQ(xs, 0);
    EXPECT_EQ(xt, 3);
    EXPECT_EQ(width, 7);
    width = 10, height = 4, xs = 40, ys = 0, xt = 0, yt = 0;
    // Column 40 is the first one outside a 40-column buffer, so nothing is left and the result is
    // -1.
    EXPECT_EQ(video_render_clip(&frame.config, 16, 40, 12, &width, &height, &xs, &ys, &xt, &yt),
              -1);
    width = 10, height = 4, xs = 0, ys = 0, xt = 0, yt = 0;
    // The area is fine here, but no renderer exists for 12 bits, which gives the same -1.
    EXPECT_EQ(video_render_clip(&frame.config, 12, 40, 12, &width, &height, &xs, &ys, &xt, &yt),
              -1);
    video_resources = {1000, 1000, 1000, 880, 0, 667, 500, 1};
}

TEST(RenderBounds, YuvImagesSmallerThanTheArea) {
    std::mt19937 rng(2);
    const char *formats[] = {"YUY2", "YVYU", "UYVY", "I420", "IYUV", "YV12"};
    DWORD table[128];
    for (DWORD &c : table) {
        c = rng() & 0xffffff;
    }
    const unsigned int sw = 64, sh = 20;
    std::vector<BYTE> src(sw * sh);
    for (BYTE &b : src) {
        b = static_cast<BYTE>(rng());
    }
    for (int run = 0; run < 3000; run++) {
        const char *format = formats[rng() % 6];
        const bool planar = format[0] == 'I' || format[1] == 'V';
        // Sizes start at 1 and include odd ones, where halving the chroma has to round up.
        const unsigned int iw = rng() % 40 + 1, ih = rng() % 24 + 1;
        image_t image = {};
        image.width = iw;
        image.height = ih;
        image.num_planes = planar ? 3 : 1;
        std::vector<BYTE> data;
        if (planar) {
            image.pitches[0] = iw;
            image.pitches[1] = image.pitches[2] = (iw + 1) / 2;
            image.offsets[1] = iw * ih;
            // The planes lie one after another without gaps. For 5 by 3 the luma takes 15 bytes
            // and each chroma plane 3 * 2 = 6, so they start at 15 and 21 and the data ends at 27.
            image.offsets[2] = iw * ih + ((iw + 1) / 2) * ((ih + 1) / 2);
            image.data_size = image.offsets[2] + ((iw + 1) / 2) * ((ih + 1) / 2);
        } else {
            image.pitches[0] = 2 * iw;
            image.data_size = 2 * iw * ih;
        }
        // Sometimes the data is shorter than the image says.
        if (rng() % 4 == 0) {
            // The new size runs from 0 to the full size, while pitches and offsets keep describing
            // the whole image. The renderer therefore has to check against data_size as well as
            // the dimensions.
            image.data_size = rng() % (image.data_size + 1);
        }
        // At least one byte is allocated, so that data is a real pointer even when data_size is 0.
        data.resize(std::max(1u, image.data_size));
        image.data = data.data();
        const unsigned int src_x = rng() % sw, src_y = rng() % sh;
        // The source rectangle always fits the 64 by 20 buffer, and its width or height may be 0.
        // Only the image side is meant to go out of range.
        const unsigned int src_w = rng() % (sw - src_x + 1), src_h = rng() % (sh - src_y + 1);
        // The destination runs from -8 to 41 across and from -5 to 24 down, so it can start before
        // the image or wholly past its end.
        const int dest_x = static_cast<int>(rng() % 50) - 8;
        const int dest_y = static_cast<int>(rng() % 30) - 5;
        fourcc_t f;
        // The label is exactly four characters without a terminating zero, so it is copied by
        // length.
        std::memcpy(f.label, format, 4);
        render_yuv_image(static_cast<int>(rng() % 2), static_cast<int>(rng() % 2),
                         static_cast<int>(rng() % 2), static_cast<int>(rng() % 1200) - 100,
                         static_cast<int>(rng() % 1200) - 100, f, &image, src.data(), sw, table,
                         static_cast<int>(src_x), static_cast<int>(src_y), src_w, src_h, dest_x,
                         dest_y);
    }
}

} // namespace
