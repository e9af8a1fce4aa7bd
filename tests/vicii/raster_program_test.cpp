// A 6510 program on the booted C64 writes $D021 twice, four cycles apart, in the
// middle of raster line 200: the CPU's write cycles and the VIC-II's positions agree,
// so the frame buffer shows a stripe of exactly 32 pixels starting on a cycle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <sys/stat.h>

#include "machine_testenv.h"
#include "mem.h"
#include "raster/raster.h"
#include "vicii/viciitypes.h"
#include "vicii_bootcheck.h"
#include "video/video.h"

namespace {

// SEI; LDY #6; LDX #1
// wait: LDA #200; w1: CMP $D012; BNE w1; NOP x 10; STX $D021; STY $D021
// w2: CMP $D012; BEQ w2; JMP wait
const BYTE program[] = {0x78, 0xa0, 0x06, 0xa2, 0x01, 0xa9, 0xc8, 0xcd, 0x12, 0xd0, 0xd0, 0xfb,
                        0xea, 0xea, 0xea, 0xea, 0xea, 0xea, 0xea, 0xea, 0xea, 0xea, 0x8e, 0x21,
                        0xd0, 0x8c, 0x21, 0xd0, 0xcd, 0x12, 0xd0, 0xf0, 0xfb, 0x4c, 0x05, 0xc0};

TEST(RasterProgramTest, TwoBackgroundWritesFourCyclesApartDrawA32PixelStripe) {
    const std::string dir = std::string(ZELM_OPEN_ROMS_DIR);
    struct stat st;
    if (stat((dir + "/kernal_generic.rom").c_str(), &st) != 0) {
        FAIL() << "free replacement ROMs not in " << dir;
    }
    ASSERT_EQ(vicii_bootcheck_boot(dir, {"-kernal", "kernal_generic.rom", "-basic",
                                         "basic_generic.rom", "-chargen", "chargen_openroms.rom"}),
              0);
    ASSERT_GE(vicii_bootcheck_find_ready(0x0400), 0);

    std::memcpy(mem_ram + 0xc000, program, sizeof program);
    // "SYS49152" and RETURN in the Kernal's keyboard buffer.
    const char typed[] = "SYS49152\r";
    std::memcpy(mem_ram + 0x0277, typed, 9);
    mem_ram[0x00c6] = 9;
    machine_testenv_run(985248 / 2);

    const BYTE background = vicii_peek(0xd021) & 0x0f;
    const video_canvas_t *canvas = vicii.raster.canvas;
    const unsigned int width = canvas->draw_buffer->draw_buffer_width;
    const unsigned int left = vicii.raster.geometry->extra_offscreen_border_left;
    const BYTE *line = canvas->draw_buffer->draw_buffer + 200 * width + left;
    int first = -1;
    int count = 0;
    for (int x = 32; x < 352; x++) {
        if (line[x] == 1) {
            if (first < 0) {
                first = x;
            }
            count++;
        } else {
            EXPECT_EQ(line[x], background) << "pixel " << x;
        }
    }
    ASSERT_GE(first, 0) << "no stripe on line 200";
    EXPECT_EQ(count, 32);
    EXPECT_EQ(first % 8, 0); // 8 * cycle - 104
    EXPECT_GE(first, 8 * 27 - 104);
    EXPECT_LE(first, 8 * 33 - 104);
    // The lines around it are untouched.
    const BYTE *above = line - width;
    EXPECT_EQ(above[first], background);
    vicii_bootcheck_shutdown();
}

} // namespace
