// Image writers: the registry's lookup, and BMP and PNG files of a PAL frame drawn
// by a mock chip, read back with a BMP parser and with libpng.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include <png.h>

#include "gfxoutputdrv_decode.h"
#include "gfxoutputdrv/gfxoutput.h"
#include "palette.h"
#include "raster/raster.h"
#include "raster_mockchip.h"
#include "screenshot.h"
#include "video/video.h"
#include "video_testlog.h"

namespace {

using namespace gfxoutputdrv_decode;

// Saves known pictures through the BMP and PNG writers, decodes the files and compares them with
// colours worked out separately. The fixture draws one frame on a mock raster chip and turns it
// into a screenshot, while small_frame supplies tiny buffers with chosen widths and colour counts.
// Most saves go through screenshot_save_core; one test calls a writer directly and another calls
// the line converter alone. The drivers live in a shared registry that has to be set up before a
// lookup and is shut down after each test.
class Writers : public ::testing::Test {
  protected:
    void SetUp() override {
        gfxoutput_early_init();
        gfxoutput_init();
        screenshot_init();
        char tmpl[] = "/tmp/zelm-shots-XXXXXX";
        // mkdtemp writes the unique name over the X's, so tmpl has to be a writable array.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;

        // A frame: border 14, graphics in the colour of each column mod 16, the
        // last shown line in colour 7.
        mock = raster_mockchip_new(0);
        for (unsigned int y = 0; y < MOCK_SCREEN_HEIGHT; y++) {
            for (unsigned int c = 0; c < MOCK_COLUMNS; c++) {
                mock->columns[y][c] = static_cast<BYTE>(c & 15);
            }
        }
        mock->raster.border_color = 14;
        raster_mockchip_frames(mock, 1);
        // Buffer lines are 504 bytes wide and the shown part starts at byte 104. The line is
        // painted after the frame has been drawn, or drawing would cover it; an image that drops
        // its bottom row then lacks colour 7.
        BYTE *last = mock->raster.canvas->draw_buffer->draw_buffer + MOCK_LAST_LINE * 504 + 104;
        std::memset(last, 7, 384);

        // Set before the update, which works out the palette that colour() later reads.
        mock->raster.canvas->videoconfig->cbm_palette = &vicii_palette;
        ASSERT_EQ(video_color_update_palette(mock->raster.canvas), 0);
    }
    void TearDown() override {
        raster_mockchip_free(mock);
        gfxoutput_shutdown();
        // rmdir removes only an empty directory, so the files go first. Names that were never
        // written make unlink fail, which is ignored.
        for (const auto &f : files) {
            unlink(f.c_str());
        }
        rmdir(dir.c_str());
    }
    screenshot_t frame() {
        screenshot_t shot;
        // Clears the fields that raster_screenshot may not set.
        std::memset(&shot, 0, sizeof(shot));
        raster_screenshot(&mock->raster, &shot);
        return shot;
    }
    // Also records the name for TearDown. A test whose writer makes up the final name must
    // register that name too.
    std::string path(const std::string &name) {
        files.push_back(dir + "/" + name);
        return dir + "/" + name;
    }
    // Alpha is fixed at 255, as the decoded images are compared as four-byte pixels.
    std::array<BYTE, 4> colour(unsigned int index) {
        const palette_entry_t &e = mock->raster.canvas->palette->entries[index];
        return {e.red, e.green, e.blue, 255};
    }
    // Colour a pixel of the image should have: image row y is raster line 16 + y.
    std::array<BYTE, 4> expected(unsigned int x, unsigned int y) {
        const unsigned int line = MOCK_FIRST_LINE + y;
        // Tested first because this line is colour 7 across the full width, border columns
        // included.
        if (line == MOCK_LAST_LINE) {
            return colour(7);
        }
        // The graphics window is 200 lines, 51 to 250, by 320 pixels, 32 to 351; the rest is
        // border.
        if (line < 51 || line > 250 || x < 32 || x > 351) {
            return colour(14);
        }
        // Eight pixels per column: x = 100 is column 8 and colour 8, x = 351 is column 39 and
        // colour 39 & 15 = 7.
        return colour(((x - 32) / 8) & 15);
    }
    raster_mockchip_t *mock = nullptr;
    std::string dir;
    std::vector<std::string> files;
};

// Short and display names both find a driver, but case matters. This test stands outside the
// fixture, so it sets up and shuts down the registry itself.
TEST(WriterRegistry, LookupByNameIsExact) {
    gfxoutput_early_init();
    gfxoutput_init();
    EXPECT_EQ(gfxoutput_num_drivers(), 2);
    EXPECT_EQ(gfxoutput_get_driver("PNG"), &png_drv);
    EXPECT_EQ(gfxoutput_get_driver("PNG screenshot"), &png_drv);
    EXPECT_EQ(gfxoutput_get_driver("BMP screenshot"), &bmp_drv);
    {
        video_testlog log;
        EXPECT_EQ(gfxoutput_get_driver("png"), nullptr);
        EXPECT_TRUE(log.contains("Requested graphics output driver png not found."));
    }
    // Iteration keeps its position between calls; init restarts it, and null marks the end.
    EXPECT_EQ(gfxoutput_drivers_iter_init(), &bmp_drv);
    EXPECT_EQ(gfxoutput_drivers_iter_next(), &png_drv);
    EXPECT_EQ(gfxoutput_drivers_iter_next(), nullptr);
    gfxoutput_shutdown();
}

TEST_F(Writers, PalFrameAsBmp) {
    screenshot_t shot = frame();
    const std::string name = path("frame.bmp");
    ASSERT_EQ(screenshot_save_core(&shot, gfxoutput_get_driver("BMP"), name.c_str()), 0);
    const std::vector<BYTE> b = read_file(name);

    // 384 x 272 (every shown line), 4 bits per pixel, 16 colours, 192-byte rows.
    ASSERT_EQ(b.size(), 54u + 64u + 272u * 192u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(le32(b, 2), b.size());
    EXPECT_EQ(le32(b, 6), 0u);
    // Pixels start at 118: a 14-byte file header, a 40-byte info header and 16 palette entries of
    // four bytes.
    EXPECT_EQ(le32(b, 10), 54u + 64u);
    EXPECT_EQ(le32(b, 14), 40u);
    EXPECT_EQ(le32(b, 18), 384u);
    // A positive height means that the rows are stored from the bottom up.
    EXPECT_EQ(le32(b, 22), 272u);
    EXPECT_EQ(le16(b, 26), 1u);
    EXPECT_EQ(le16(b, 28), 4u);
    EXPECT_EQ(le32(b, 30), 0u);
    // Zero is allowed as the image size because the data is uncompressed.
    EXPECT_EQ(le32(b, 34), 0u);
    // Pixels per metre: 100 dots per inch is 100 / 0.0254, about 3937.
    EXPECT_EQ(le32(b, 38), 3937u);
    EXPECT_EQ(le32(b, 42), 3937u);
    EXPECT_EQ(le32(b, 46), 16u);
    EXPECT_EQ(le32(b, 50), 16u);

    decoded_image img;
    unsigned int bpp = 0;
    ASSERT_TRUE(decode_bmp(b, &img, &bpp));
    // Corners, both sides of the right graphics edge at 351 and 352, the border row just above the
    // last line, and the last line itself.
    const unsigned int probes[][2] = {{0, 0},     {383, 0},   {40, 40}, {100, 100}, {351, 200},
                                      {352, 200}, {200, 270}, {0, 271}, {383, 271}};
    for (const auto &p : probes) {
        EXPECT_EQ(img.at(p[0], p[1]), expected(p[0], p[1])) << p[0] << "," << p[1];
    }
}

TEST_F(Writers, PalFrameAsPng) {
    screenshot_t shot = frame();
    const std::string name = path("frame.png");
    ASSERT_EQ(screenshot_save_core(&shot, gfxoutput_get_driver("PNG screenshot"), name.c_str()), 0);
    decoded_image img;
    int depth = 0, type = 0;
    ASSERT_TRUE(decode_png(name, &img, &depth, &type));
    EXPECT_EQ(img.width, 384u);
    EXPECT_EQ(img.height, 272u);
    EXPECT_EQ(depth, 8);
    EXPECT_EQ(type, PNG_COLOR_TYPE_RGB_ALPHA);
    for (unsigned int y = 0; y < img.height; y++) {
        for (unsigned int x = 0; x < img.width; x++) {
            // Fatal, so a wrong picture stops at its first bad pixel instead of reporting up to
            // 104448 of them.
            ASSERT_EQ(img.at(x, y), expected(x, y)) << x << "," << y;
        }
    }
}

TEST_F(Writers, ExtensionIsAddedOnce) {
    screenshot_t shot = frame();
    const std::string base = path("shot");
    // Registered for cleanup only; the writer appends the extension to base by itself.
    path("shot.png");
    path("other.PNG");
    ASSERT_EQ(screenshot_save_core(&shot, &png_drv, base.c_str()), 0);
    EXPECT_EQ(access((base + ".png").c_str(), F_OK), 0);
    // The upper-case extension has to count as present, otherwise the file would get a second one
    // and the name checked below would not exist.
    ASSERT_EQ(screenshot_save_core(&shot, &png_drv, (dir + "/other.PNG").c_str()), 0);
    EXPECT_EQ(access((dir + "/other.PNG").c_str(), F_OK), 0);
}

// Small frames straight from a buffer: odd widths, few colours.
struct small_frame {
    std::vector<BYTE> buffer;
    palette_t *palette = nullptr;
    screenshot_t shot;
    // Fills shot with pointers to this object's buffer and palette, so the frame has to outlive
    // each save that uses it.
    small_frame(unsigned int width, unsigned int height, unsigned int colours) {
        buffer.resize(width * height);
        for (unsigned int i = 0; i < buffer.size(); i++) {
            // The i / width term shifts each row. With width 12 and 2 colours, row 1 starts with
            // (84 + 1) % 2 = 1; without it, each row would start with 0 and swapped rows would go
            // unnoticed.
            buffer[i] = static_cast<BYTE>((i * 7 + i / width) % colours);
        }
        palette = palette_create(colours, nullptr);
        for (unsigned int i = 0; i < colours; i++) {
            // Red wraps above index 25, but blue equals the index and keeps up to 256 entries
            // distinct.
            palette_set_entry(palette, i, static_cast<unsigned char>(i * 10),
                              static_cast<unsigned char>(255 - i), static_cast<unsigned char>(i),
                              0);
        }
        std::memset(&shot, 0, sizeof(shot));
        shot.palette = palette;
        shot.draw_buffer = buffer.data();
        shot.draw_buffer_line_size = width;
        // Only the maximum size is given; width and height stay zero for screenshot_save_core to
        // work out.
        shot.max_width = width;
        shot.max_height = height;
        shot.first_displayed_line = 0;
        shot.last_displayed_line = height - 1;
        shot.size_width = shot.size_height = 1;
        shot.dpi_x = shot.dpi_y = 100;
    }
    ~small_frame() { palette_free(palette); }
};

TEST_F(Writers, BmpDepthsPaddingAndLastPixels) {
    // bpp is the depth expected for the colour count: 2 fit in one bit, 3 to 16 take four, 200
    // takes eight.
    struct bmp_case {
        unsigned int width, colours, bpp;
    };
    // Widths are multiples of 4 (the screenshot rounds down); the 1-bit and 4-bit
    // rows still end in partial bytes and need padding.
    const bmp_case cases[] = {{12, 2, 1}, {20, 3, 4}, {36, 16, 4}, {12, 200, 8}, {4, 2, 1}};
    // BMP rows are padded to four bytes: 12 pixels at 1 bit fill 2 bytes and grow to 4, 20 pixels
    // at 4 bits fill 10 and grow to 12.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width * 1000 + c.colours);
        small_frame f(c.width, 5, c.colours);
        const std::string name =
            path("small" + std::to_string(c.width) + "-" + std::to_string(c.colours) + ".bmp");
        ASSERT_EQ(screenshot_save_core(&f.shot, &bmp_drv, name.c_str()), 0);
        decoded_image img;
        unsigned int bpp = 0;
        ASSERT_TRUE(decode_bmp(read_file(name), &img, &bpp));
        EXPECT_EQ(bpp, c.bpp);
        ASSERT_EQ(img.width, c.width);
        ASSERT_EQ(img.height, 5u);
        for (unsigned int y = 0; y < 5; y++) {
            for (unsigned int x = 0; x < c.width; x++) {
                unsigned int index = f.buffer[y * c.width + x];
                // One bit only tells zero from non-zero. The buffer values are already 0 or 1
                // here, being taken modulo 2.
                if (c.bpp == 1) {
                    index = index != 0 ? 1 : 0;
                }
                const palette_entry_t &e = f.palette->entries[index];
                // The parentheses keep the commas in the braces from splitting the macro's
                // arguments.
                ASSERT_EQ(img.at(x, y), (std::array<BYTE, 4>{e.red, e.green, e.blue, 255}))
                    << x << "," << y;
            }
        }
    }
}

TEST_F(Writers, OddWidthsKeepTheirLastPixels) {
    // Driven directly, without the screenshot's rounding to multiples of 4.
    for (unsigned int width : {5u, 9u, 13u}) {
        for (unsigned int colours : {2u, 16u}) {
            SCOPED_TRACE(width * 100 + colours);
            small_frame f(width, 3, colours);
            // Bypassing screenshot_save_core means that size, colour map and line converter have
            // to be filled in by hand.
            f.shot.width = width;
            f.shot.height = 3;
            f.shot.color_map = static_cast<BYTE *>(calloc(256, 1));
            // An identity map, so file indices equal buffer indices.
            for (unsigned int i = 0; i < colours; i++) {
                f.shot.color_map[i] = static_cast<BYTE>(i);
            }
            f.shot.convert_line = screenshot_line_data;
            const std::string name =
                path("odd" + std::to_string(width) + "-" + std::to_string(colours) + ".bmp");
            ASSERT_EQ(bmp_drv.save(&f.shot, name.c_str()), 0);
            free(f.shot.color_map);
            decoded_image img;
            unsigned int bpp = 0;
            ASSERT_TRUE(decode_bmp(read_file(name), &img, &bpp));
            for (unsigned int y = 0; y < 3; y++) {
                // The last pixel of a row sits in a partly used byte: at width 9 and 1 bit it is
                // alone in the top bit of the second byte, at width 5 and 4 bits in the high half
                // of the third.
                unsigned int index = f.buffer[y * width + width - 1];
                if (colours == 2) {
                    index = index != 0 ? 1 : 0;
                }
                // Red alone identifies the entry, since i * 10 differs for each of the 16 indices
                // at most.
                EXPECT_EQ(img.at(width - 1, y)[0], f.palette->entries[index].red) << y;
            }
        }
    }
}

TEST_F(Writers, BadInputAndFailedWritesAreFailures) {
    {
        small_frame f(8, 2, 4);
        // Only the screenshot loses its palette; the destructor still frees it through f.palette.
        f.shot.palette = nullptr;
        video_testlog log;
        EXPECT_EQ(screenshot_save_core(&f.shot, &bmp_drv, path("none.bmp").c_str()), -1);
        EXPECT_EQ(screenshot_save_core(&f.shot, &png_drv, path("none.png").c_str()), -1);
        EXPECT_TRUE(log.contains("Saving failed..."));
    }
    {
        // The 16 pixels reach index 106 at most, so it is the palette's size, not a pixel value,
        // that must be refused.
        small_frame f(8, 2, 300);
        video_testlog log;
        EXPECT_EQ(screenshot_save_core(&f.shot, &bmp_drv, path("many.bmp").c_str()), -1);
        EXPECT_TRUE(log.contains("Max 256 colors supported."));
    }
    {
        small_frame f(8, 2, 4);
        // The parent directory does not exist, so no file can be created and nothing needs
        // registering for cleanup.
        EXPECT_EQ(screenshot_save_core(&f.shot, &bmp_drv, (dir + "/no/dir/x").c_str()), -1);
        EXPECT_EQ(screenshot_save_core(&f.shot, &png_drv, (dir + "/no/dir/x").c_str()), -1);
    }
    // A full device: the data cannot be written out.
    if (access("/dev/full", W_OK) == 0) {
        // /dev/full opens normally but fails writes. With buffered output the error may show up
        // only on a flush or close, so success has to be judged after that.
        small_frame f(256, 64, 16);
        const std::string bmp = path("full.bmp");
        const std::string png = path("full.png");
        // The link gives the device a name that already has the right extension. TearDown unlinks
        // the link, not the device.
        ASSERT_EQ(symlink("/dev/full", bmp.c_str()), 0);
        ASSERT_EQ(symlink("/dev/full", png.c_str()), 0);
        EXPECT_EQ(screenshot_save_core(&f.shot, &bmp_drv, bmp.c_str()), -1);
        EXPECT_EQ(screenshot_save_core(&f.shot, &png_drv, png.c_str()), -1);
    }
}

TEST_F(Writers, LineConverter) {
    small_frame f(8, 4, 16);
    f.shot.width = 8;
    f.shot.height = 4;
    BYTE map[256] = {};
    for (int i = 0; i < 16; i++) {
        map[i] = static_cast<BYTE>(i);
    }
    f.shot.color_map = map;
    std::array<BYTE, 32> data{};
    // A filler that shows which bytes the converter has written.
    data.fill(0xaa);
    screenshot_line_data(&f.shot, data.data(), 1, SCREENSHOT_MODE_RGB32);
    const palette_entry_t &e = f.palette->entries[f.buffer[8]];
    EXPECT_EQ(data[0], e.red);
    EXPECT_EQ(data[1], e.green);
    EXPECT_EQ(data[2], e.blue);
    // The fourth byte is written as zero, unlike the alpha of 255 in the decoded files.
    EXPECT_EQ(data[3], 0);

    video_testlog log;
    data.fill(0xaa);
    // Lines run from 0 to 3, so 4 is the first one out of range. The next call has a valid line
    // but an unknown mode; both must log and leave the filler in place.
    screenshot_line_data(&f.shot, data.data(), 4, SCREENSHOT_MODE_PALETTE);
    screenshot_line_data(&f.shot, data.data(), 0, 2);
    EXPECT_EQ(data[0], 0xaa);
    EXPECT_TRUE(log.contains("Invalild line `4' request."));
    EXPECT_TRUE(log.contains("Invalid mode 2."));
}

} // namespace
