// Screenshots of a booted C64 through the whole path: the machine describes the
// VIC-II's frame, the writers save it, and the BMP and the PNG show the same picture.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "gfxoutputdrv/gfxoutput.h"
#include "gfxoutputdrv_decode.h"
#include "machine_testenv.h"
#include "palette.h"
#include "screenshot.h"
#include "vicii/vicii.h"
#include "vicii_bootcheck.h"
#include "video/video.h"
#include "video_testlog.h"

namespace {

using namespace gfxoutputdrv_decode;

// A writer that records: counts the frames it is handed.
unsigned int recorded_frames = 0;
unsigned int recorded_height = 0;
int record_save(screenshot_t *screenshot, const char *) {
    recorded_height = screenshot->height;
    return 0;
}
int record_frame(screenshot_t *screenshot) {
    recorded_frames++;
    recorded_height = screenshot->height;
    return 0;
}
int record_close(screenshot_t *) {
    return 0;
}
gfxoutputdrv_t recording_drv = {"REC",        "Recording test", "rec",       nullptr,
                                record_close, nullptr,          record_save, record_frame};

TEST(BootScreenshot, BasicPromptAsPngAndBmp) {
    const std::string dir = std::string(ZELM_OPEN_ROMS_DIR);
    for (const char *name : {"kernal_generic.rom", "basic_generic.rom", "chargen_openroms.rom"}) {
        struct stat st;
        if (stat((dir + "/" + name).c_str(), &st) != 0) {
            FAIL() << "free replacement ROM " << name << " not in " << dir;
        }
    }
    ASSERT_EQ(vicii_bootcheck_boot(dir, {"-kernal", "kernal_generic.rom", "-basic",
                                         "basic_generic.rom", "-chargen", "chargen_openroms.rom"}),
              0);

    // The program registers its writers before anything else; the test start does not.
    gfxoutput_early_init();

    char tmpl[] = "/tmp/zelm-boot-shot-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string base = std::string(tmpl) + "/prompt";
    video_canvas_t *canvas = vicii_get_canvas();
    ASSERT_NE(canvas, nullptr);

    ASSERT_EQ(screenshot_save("PNG", base.c_str(), canvas), 0);
    ASSERT_EQ(screenshot_save("BMP screenshot", base.c_str(), canvas), 0);
    EXPECT_EQ(screenshot_is_recording(), 0);
    {
        video_testlog log;
        EXPECT_EQ(screenshot_save("png", base.c_str(), canvas), -1);
        EXPECT_TRUE(log.contains("Requested graphics output driver png not found."));
    }

    // A recording writer gets every frame until the recording stops.
    gfxoutput_register(&recording_drv);
    EXPECT_EQ(screenshot_record(), 0); // nothing recording yet
    ASSERT_EQ(screenshot_save("REC", base.c_str(), canvas), 0);
    EXPECT_EQ(screenshot_is_recording(), 1);
    EXPECT_EQ(screenshot_save("Recording test", base.c_str(), canvas), -1); // only one at a time
    EXPECT_EQ(screenshot_record(), 0);
    EXPECT_EQ(screenshot_record(), 0);
    EXPECT_EQ(recorded_frames, 2u);
    EXPECT_EQ(recorded_height, 272u);
    screenshot_stop_recording();
    EXPECT_EQ(screenshot_is_recording(), 0);
    EXPECT_EQ(screenshot_record(), 0);
    EXPECT_EQ(recorded_frames, 2u);

    decoded_image png;
    int depth = 0, type = 0;
    ASSERT_TRUE(decode_png(base + ".png", &png, &depth, &type));
    EXPECT_EQ(depth, 8);
    EXPECT_EQ(type, PNG_COLOR_TYPE_RGB_ALPHA);
    EXPECT_EQ(png.width, 384u);
    EXPECT_EQ(png.height, 272u);

    decoded_image bmp;
    unsigned int bpp = 0;
    ASSERT_TRUE(decode_bmp(read_file(base + ".bmp"), &bmp, &bpp));
    EXPECT_EQ(bpp, 4u);
    ASSERT_EQ(bmp.width, png.width);
    ASSERT_EQ(bmp.height, png.height);

    unsigned long differing = 0;
    for (size_t i = 0; i < png.pixels.size(); i++) {
        EXPECT_EQ(png.pixels[i][3], 255);
        differing += png.pixels[i] != bmp.pixels[i];
    }
    EXPECT_EQ(differing, 0u);

    // Pixel for pixel the shown lines of the frame buffer, the last one included.
    const palette_entry_t *colours = canvas->palette->entries;
    const struct draw_buffer_s *db = canvas->draw_buffer;
    unsigned long mismatches = 0;
    bool text_seen = false;
    for (unsigned int y = 0; y < png.height; y++) {
        for (unsigned int x = 0; x < png.width; x++) {
            const BYTE index = db->draw_buffer[(16 + y) * db->draw_buffer_width + 104 + x];
            const palette_entry_t &e = colours[index];
            mismatches += png.at(x, y) != std::array<BYTE, 4>{e.red, e.green, e.blue, 255};
            text_seen |= index != db->draw_buffer[(16 + 100) * db->draw_buffer_width + 104 + 200];
        }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_TRUE(text_seen);

    unlink((base + ".png").c_str());
    unlink((base + ".bmp").c_str());
    rmdir(tmpl);
    machine_testenv_shutdown();
}

} // namespace
