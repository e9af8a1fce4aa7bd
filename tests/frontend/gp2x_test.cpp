// The handheld front end on the stand-in kit: the shown window of the frame buffer, the
// palette words, the pad on the joystick ports and the keyboard buffer, the exit chord.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "arch/gp2x/gp2x.h"
#include "arch/gp2x/minimal/minimal.h"
#include "joystick.h"
#include "kbdbuf.h"
#include "palette.h"
#include "ui.h"
#include "video/video.h"
#include "videoarch.h"

namespace {

// Makes the pad mask for one key number; masks for keys held together are joined with or, as the
// exit chord tests do.
constexpr unsigned long bit(int n) {
    return 1ul << n;
}

// Each test runs against a freshly reset kit with the front end started, both joystick ports at
// zero and a new keyboard queue. A test sets the pad word, lets a poll, a refresh or a frame pump
// read it, and then looks at joystick_value, the queue length or the kit's counters. The kit, the
// front end and the queue are global, so what SetUp and TearDown reset is what keeps the tests
// independent.
class Gp2xFrontEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        gp2x_stub_reset();
        gp2x_stub_force_headless(true);
        gp2x_frontend_reset();
        gp2x_ui_start();
        // A poll writes just the current port, so a value left in the other port by an earlier
        // test would otherwise survive into this one.
        std::memset(joystick_value, 0, sizeof joystick_value);
        kbdbuf_init(0x277, 0xc6, 10, 1);
    }
    void TearDown() override {
        kbdbuf_shutdown();
        gp2x_frontend_reset();
        gp2x_stub_reset();
    }

    // A frame buffer with every byte numbered by its position, so a screen byte tells
    // where it came from.
    static std::vector<BYTE> numbered_buffer(unsigned int width, unsigned int height) {
        std::vector<BYTE> b(static_cast<size_t>(width) * height);
        for (size_t i = 0; i < b.size(); i++) {
            // Neighbouring bytes differ by 7 or 8, and the i / 251 term breaks the 256-byte period
            // that i * 7 alone would have. Index 16264 (row 32, column 136 at width 504) gives
            // 113848 + 64, which is 248 modulo 256, and the next byte is 255, so a window shifted
            // by one column shows up.
            b[i] = static_cast<BYTE>(i * 7 + i / 251);
        }
        return b;
    }

    // The buffer must hold width * height bytes. Pitch equals width, so pixel (x, y) lies at y *
    // width + x. The canvas and its draw buffer live on this stack frame, so they are valid just
    // for the duration of the refresh.
    static void refresh_with(std::vector<BYTE> &buffer, unsigned int width, unsigned int height) {
        draw_buffer_s db = {};
        db.draw_buffer = buffer.data();
        db.draw_buffer_width = width;
        db.draw_buffer_height = height;
        db.draw_buffer_pitch = width;
        video_canvas_t canvas = {};
        canvas.draw_buffer = &db;
        video_canvas_refresh(&canvas, 0, 0, 0, 0, 320, 240);
    }
};

TEST_F(Gp2xFrontEnd, StartPassesTheKitItsValues) {
    // SetUp has already started the front end, so the kit is reset again and the single init
    // counted below belongs to ui_init.
    gp2x_stub_reset();
    int argc = 1;
    char arg0[] = "zelm";
    char *argv[] = {arg0, nullptr};
    testing::internal::CaptureStderr();
    EXPECT_GE(ui_init(&argc, argv), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "calling ui_init\n");
    const gp2x_stub_state_t *s = gp2x_stub_state();
    EXPECT_EQ(s->init_calls, 1);
    const int expected[6] = {1000, 8, 11025, 16, 1, 60};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(s->init_args[i], expected[i]) << "argument " << i;
    }
}

TEST_F(Gp2xFrontEnd, PalWindowIsTheDisplayArea) {
    auto buffer = numbered_buffer(504, 313);
    refresh_with(buffer, 504, 313);
    const uint8_t *shown = gp2x_stub_shown_page();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(gp2x_stub_state()->flips, 1u) << "exactly one flip per refresh";
    EXPECT_EQ(shown[0], buffer[32 * 504 + 136]);
    // The window is 320 columns wide from column 136, so its last column is 136 + 319 = 455;
    // likewise its last row is 32 + 239 = 271.
    EXPECT_EQ(shown[319], buffer[32 * 504 + 455]);
    EXPECT_EQ(shown[239 * 320 + 319], buffer[271 * 504 + 455]);
    // Rows are compared one at a time because the page is packed at 320 bytes a row while the
    // source steps by 504: page offset 320 matches buffer offset 33 * 504 + 136 = 16768.
    for (unsigned int y = 0; y < 240; y++) {
        ASSERT_EQ(std::memcmp(shown + y * 320, &buffer[(y + 32) * 504 + 136], 320), 0)
            << "row " << y;
    }
}

TEST_F(Gp2xFrontEnd, NtscRowsWithoutSourceAreBlank) {
    // NTSC: 263 rows; screen rows 231 to 239 would come from rows 263 to 271.
    auto buffer = numbered_buffer(520, 263);
    // A constant other than 0 replaces the numbering, so a blank pixel cannot be mistaken for a
    // copied one.
    std::fill(buffer.begin(), buffer.end(), BYTE{5});
    refresh_with(buffer, 520, 263);
    const uint8_t *shown = gp2x_stub_shown_page();
    ASSERT_NE(shown, nullptr);
    // Screen row 230 comes from row 262, the last one the buffer has.
    EXPECT_EQ(shown[230 * 320], 5);
    for (unsigned int y = 231; y < 240; y++) {
        for (unsigned int x = 0; x < 320; x++) {
            ASSERT_EQ(shown[y * 320 + x], 0) << "row " << y;
        }
    }
}

TEST_F(Gp2xFrontEnd, PaletteWordsAndFullUpload) {
    palette_t *p = palette_create(16, nullptr);
    // Each entry becomes two words: the second and third colour values share the even word, the
    // first goes alone into the odd one. Entry 3 has 48, 4 and 252, so word 6 is 4 * 256 + 252 =
    // 0x04FC and word 7 is 48.
    for (unsigned int i = 0; i < 16; i++) {
        palette_set_entry(p, i, static_cast<unsigned char>(i * 16),
                          static_cast<unsigned char>(i + 1), static_cast<unsigned char>(255 - i),
                          0);
    }
    // Entry 20 lies past the 16 colours set here, so its two marked words show whether the
    // conversion touches more than the palette it was given.
    gp2x_palette[2 * 20] = 0x1234;
    gp2x_palette[2 * 20 + 1] = 0x0056;
    video_canvas_t canvas = {};
    ASSERT_GE(video_canvas_set_palette(&canvas, p), 0);
    for (unsigned int i = 0; i < 16; i++) {
        EXPECT_EQ(gp2x_palette[2 * i], ((i + 1) << 8) | (255 - i)) << "entry " << i;
        EXPECT_EQ(gp2x_palette[2 * i + 1], i * 16) << "entry " << i;
    }
    EXPECT_EQ(gp2x_palette[40], 0x1234) << "indices past the palette keep their words";
    EXPECT_EQ(gp2x_palette[41], 0x0056);
    // The display received all 512 words.
    EXPECT_EQ(std::memcmp(gp2x_stub_state()->shown_palette, gp2x_palette, sizeof gp2x_palette), 0);
    EXPECT_EQ(gp2x_stub_state()->palette_uploads, 1u);
    palette_free(p);
}

TEST_F(Gp2xFrontEnd, PadDrivesTheCurrentPort) {
    struct {
        unsigned long pad;
        BYTE expected;
    } cases[] = {
        {bit(GP2X_UP) | bit(GP2X_BUTTON_13), 0x11},
        {bit(GP2X_DOWN), JOYSTICK_DOWN},
        {bit(GP2X_LEFT) | bit(GP2X_RIGHT), JOYSTICK_LEFT | JOYSTICK_RIGHT}, // not filtered
        {bit(GP2X_UP) | bit(GP2X_DOWN), JOYSTICK_UP | JOYSTICK_DOWN},
        {bit(GP2X_UP) | bit(GP2X_LEFT) | bit(GP2X_UP_LEFT), JOYSTICK_UP | JOYSTICK_LEFT},
        {0, 0},
    };
    // The cases share one front end without a reset, so each poll must replace the port's value,
    // not add to it; the final empty pad has to clear what the case before it set.
    for (const auto &c : cases) {
        gp2x_stub_set_pad(c.pad);
        gp2x_poll_joystick();
        EXPECT_EQ(joystick_value[2], c.expected) << "pad " << std::hex << c.pad;
        EXPECT_EQ(joystick_value[1], 0);
    }
}

TEST_F(Gp2xFrontEnd, Button11SwitchesPortsOncePerPress) {
    gp2x_stub_set_pad(bit(GP2X_RIGHT));
    // Leaves a direction in port 2, so the later check can tell a kept value from a cleared one.
    gp2x_poll_joystick();
    EXPECT_EQ(joystick_value[2], JOYSTICK_RIGHT);

    gp2x_stub_set_pad(bit(GP2X_BUTTON_11) | bit(GP2X_UP));
    // If each poll with the button down switched, two polls would go from port 2 to 1 and back to
    // 2.
    gp2x_poll_joystick();
    gp2x_poll_joystick(); // still held: no second switch
    EXPECT_EQ(gp2x_current_port(), 1);
    EXPECT_EQ(joystick_value[1], JOYSTICK_UP);
    EXPECT_EQ(joystick_value[2], JOYSTICK_RIGHT) << "the port left keeps its last value";

    gp2x_stub_set_pad(0);
    // The release has to be seen by a poll before the next press counts as new; it does not switch
    // ports itself.
    gp2x_poll_joystick();
    EXPECT_EQ(gp2x_current_port(), 1);
    gp2x_stub_set_pad(bit(GP2X_BUTTON_11));
    gp2x_poll_joystick();
    EXPECT_EQ(gp2x_current_port(), 2);
}

// A held text button types its text once; the next press types it again.
TEST_F(Gp2xFrontEnd, ButtonsTypeTheirTextOncePerPress) {
    struct {
        int button;
        int queued;
    } cases[] = {{GP2X_BUTTON_14, 1}, {GP2X_BUTTON_12, 4}, {GP2X_BUTTON_15, 15}};
    for (const auto &c : cases) {
        // Nothing empties the queue between cases, so counts are taken relative to this value. For
        // button 12 the difference is 4 after fifty held polls and 8 after the second press.
        const int before = kbdbuf_num_queued();
        gp2x_stub_set_pad(bit(c.button));
        for (int frame = 0; frame < 50; frame++) {
            gp2x_poll_joystick();
        }
        EXPECT_EQ(kbdbuf_num_queued() - before, c.queued) << "button " << c.button;
        gp2x_stub_set_pad(0);
        gp2x_poll_joystick();
        gp2x_stub_set_pad(bit(c.button));
        gp2x_poll_joystick();
        EXPECT_EQ(kbdbuf_num_queued() - before, 2 * c.queued) << "button " << c.button;
    }
}

// The pad script of the headless kit counts emulated frames, shown or not.
TEST_F(Gp2xFrontEnd, PadScriptCountsEmulatedFrames) {
    gp2x_stub_reset();
    // The script must be in the environment before the start, which is why the kit is reset and
    // started a second time. It is removed right afterwards so that later tests do not start with
    // it.
    setenv("ZELM_GP2X_PAD", "3:0x4000,5:0", 1);
    gp2x_ui_start();
    unsetenv("ZELM_GP2X_PAD");
    const int before = kbdbuf_num_queued();
    gp2x_frame_pump();
    gp2x_frame_pump();
    EXPECT_EQ(kbdbuf_num_queued(), before) << "button 14 is not down before frame 3";
    gp2x_frame_pump();
    EXPECT_EQ(gp2x_stub_state()->frames, 3u);
    EXPECT_EQ(gp2x_stub_state()->flips, 0u);
    EXPECT_EQ(kbdbuf_num_queued(), before + 1);
    // Frames 4 to 6: the button is still held in frame 4 and up from frame 5, and neither may type
    // another character.
    gp2x_frame_pump();
    gp2x_frame_pump();
    gp2x_frame_pump();
    EXPECT_EQ(kbdbuf_num_queued(), before + 1);
    EXPECT_EQ(gp2x_stub_state()->pad, 0u);
}

TEST_F(Gp2xFrontEnd, PadIsReadOncePerFrame) {
    auto buffer = numbered_buffer(504, 313);
    // A shown frame reads the pad; the frame's pump then leaves it alone.
    gp2x_stub_set_pad(bit(GP2X_UP));
    refresh_with(buffer, 504, 313);
    // Changed between the refresh and the pump of the same frame: a second read would turn the
    // port to down.
    gp2x_stub_set_pad(bit(GP2X_DOWN));
    gp2x_frame_pump();
    EXPECT_EQ(joystick_value[2], JOYSTICK_UP);
    // A frame with nothing new to show (video cache on) still reads it once.
    gp2x_frame_pump();
    EXPECT_EQ(joystick_value[2], JOYSTICK_DOWN);
}

TEST_F(Gp2xFrontEnd, ExitChordEndsTheProgram) {
    // In this style the child process runs the test again from its beginning, so the fixture and
    // the lines before EXPECT_EXIT take effect there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    gp2x_stub_set_pad(bit(GP2X_BUTTON_10));
    gp2x_poll_joystick(); // one of the two alone does nothing
    gp2x_stub_set_pad(bit(GP2X_BUTTON_10) | bit(GP2X_BUTTON_11));
    EXPECT_EXIT(gp2x_poll_joystick(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Gp2xFrontEnd, ExitChordWorksOnFramesWithNothingNew) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    gp2x_stub_set_pad(bit(GP2X_BUTTON_10) | bit(GP2X_BUTTON_11));
    EXPECT_EXIT(gp2x_frame_pump(), ::testing::ExitedWithCode(0), "");
}

} // namespace
