// The handheld's pad and screen window: the pad drives one joystick port (button 11
// switches between them), three buttons type a text per press, buttons 10 and 11
// together end the program, and the stand-in's monitor bit starts the monitor.
#include "console.h"
#include "arch/gp2x/gp2x.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arch/gp2x/kbd.h"
#include "arch/gp2x/minimal/minimal.h"
#include "joystick.h"
#include "kbdbuf.h"
#include "ui.h"

namespace {

int cur_port = 2;
int swap = 0;

// The text buttons type their text once per press: each keeps its press latch, as the
// port switch does.
struct text_button_s {
    int bit;
    const char *text;
    bool decode_escapes;
    bool held;
};
text_button_s text_buttons[] = {
    {GP2X_BUTTON_14, " ", false, false},
    {GP2X_BUTTON_12, "test", true, false},
    // RETURN is byte 13 on the C64.
    {GP2X_BUTTON_15, "UPPERCASE TEST\r", false, false},
};
bool started = false;
bool monitor_held = false;
// Set when the pad was read since the last frame pump, so that it is read once a frame.
bool pad_polled = false;

bool pad(int bit) {
    return (gp2x_joystick_read() >> bit) & 1;
}

} // namespace

void gp2x_ui_start(void) {
    gp2x_init(1000, 8, 11025, 16, 1, 60);
    // The desktop stand-in's window has a host keyboard: its keys go to the C64's.
    gp2x_stub_set_key_handlers(gp2x_kbd_key, gp2x_kbd_release_all);
    // While the monitor waits for its input the window stays served: closing it ends the
    // program in order.
    console_set_idle_func(gp2x_stub_pump_events);
    started = true;
}

void gp2x_copy_window(const BYTE *src, unsigned int src_width, unsigned int src_height,
                      uint8_t *screen) {
    if (screen == nullptr) {
        return;
    }
    // Whole 32-bit words of each row, as the display copy moves them.
    unsigned int row_bytes = 0;
    if (src != nullptr && src_width > gp2x_window_first_byte) {
        row_bytes = (src_width - gp2x_window_first_byte) & ~3u;
        if (row_bytes > GP2X_SCREEN_WIDTH) {
            row_bytes = GP2X_SCREEN_WIDTH;
        }
    }
    for (unsigned int y = 0; y < GP2X_SCREEN_HEIGHT; y++) {
        uint8_t *dst = screen + y * GP2X_SCREEN_WIDTH;
        const unsigned int row = y + gp2x_window_first_row;
        // NTSC frames have fewer rows than the window: those rows are blanked.
        const unsigned int n = (row < src_height) ? row_bytes : 0;
        if (n > 0) {
            std::memcpy(dst, src + static_cast<size_t>(row) * src_width + gp2x_window_first_byte,
                        n);
        }
        std::memset(dst + n, 0, GP2X_SCREEN_WIDTH - n);
    }
}

void gp2x_poll_joystick(void) {
    pad_polled = true;
    if (pad(GP2X_BUTTON_11)) {
        if (swap == 0) {
            cur_port = (cur_port == 2) ? 1 : 2;
            swap = 1;
        }
    } else {
        swap = 0;
    }
    for (auto &b : text_buttons) {
        const bool down = pad(b.bit);
        if (down && !b.held) {
            if (b.decode_escapes) {
                kbdbuf_feed_string(b.text);
            } else {
                kbdbuf_feed(b.text);
            }
        }
        b.held = down;
    }
    BYTE value = 0;
    if (pad(GP2X_UP)) value |= JOYSTICK_UP;
    if (pad(GP2X_DOWN)) value |= JOYSTICK_DOWN;
    if (pad(GP2X_LEFT)) value |= JOYSTICK_LEFT;
    if (pad(GP2X_RIGHT)) value |= JOYSTICK_RIGHT;
    if (pad(GP2X_BUTTON_13)) value |= JOYSTICK_FIRE;
    // Straight into the port: the pad bypasses the delayed latch.
    joystick_value[cur_port] = value;

    if (pad(GP2X_BUTTON_10) && pad(GP2X_BUTTON_11)) {
        std::exit(0);
    }

    // Once per press: the monitor comes at the next instruction boundary.
    const bool monitor_down = pad(GP2X_MONITOR);
    if (monitor_down && !monitor_held) {
        activate_monitor();
    }
    monitor_held = monitor_down;
}

void gp2x_frame_pump(void) {
    // Frames that showed nothing new (video cache on, skipped frames, the tune player)
    // still read the pad once, so fire and the exit chord are always seen.
    if (started) {
        gp2x_stub_frame();
        if (!pad_polled) {
            gp2x_poll_joystick();
        }
    }
    pad_polled = false;
}

int gp2x_current_port(void) {
    return cur_port;
}

void gp2x_frontend_reset(void) {
    cur_port = 2;
    swap = 0;
    for (auto &b : text_buttons) {
        b.held = false;
    }
    started = false;
    pad_polled = false;
    monitor_held = false;
}
