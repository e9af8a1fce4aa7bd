// Our own small stand-in for the handheld's hardware kit: two display pages of 8-bit
// 320x240 pixels, a 256-colour palette of 512 words, and the pad as a bit mask.
// Back ends: an SDL2 window when a display is available (with the host keyboard), else a
// headless page ring whose pages, flips and pad word tests can reach directly.
#pragma once

#include <cstdint>

constexpr int GP2X_SCREEN_WIDTH = 320;
constexpr int GP2X_SCREEN_HEIGHT = 240;
constexpr int GP2X_PAGES = 2;

// Pad bits, active high.
enum gp2x_pad_bit {
    GP2X_UP = 0,
    GP2X_UP_LEFT = 1,
    GP2X_LEFT = 2,
    GP2X_DOWN_LEFT = 3,
    GP2X_DOWN = 4,
    GP2X_DOWN_RIGHT = 5,
    GP2X_RIGHT = 6,
    GP2X_UP_RIGHT = 7,
    GP2X_BUTTON_10 = 10,
    GP2X_BUTTON_11 = 11,
    GP2X_BUTTON_12 = 12,
    GP2X_BUTTON_13 = 13,
    GP2X_BUTTON_14 = 14,
    GP2X_BUTTON_15 = 15,
    // The stand-in's own: the monitor key (F12 in the window).
    GP2X_MONITOR = 16,
};

// The page being drawn, 320 bytes per row.
extern uint8_t *gp2x_screen8;
// Two words per colour: (green << 8) | blue, then red.
extern uint16_t gp2x_palette[512];

void gp2x_init(int ticks_per_second, int bpp, int rate, int bits, int stereo, int hz);
// Shows the page just drawn and moves gp2x_screen8 to the next page of the ring.
void gp2x_video_flip(void);
// Sends all 256 colours of gp2x_palette to the display.
void gp2x_video_setpalette(void);
// The pad as an active-high bit mask.
unsigned long gp2x_joystick_read(void);

// What tests and the headless back end can see of the kit.
struct gp2x_stub_state_s {
    int init_calls;
    int init_args[6];
    unsigned long flips;
    unsigned long palette_uploads;
    int shown_page;              // index of the page last shown, -1 before the first flip
    uint16_t shown_palette[512]; // the palette as the display last received it
    unsigned long pad;           // the pad word the headless back end returns
    bool windowed;               // true when the SDL2 window back end is active
    unsigned long frames;        // emulated frames ended (gp2x_stub_frame)
};
typedef struct gp2x_stub_state_s gp2x_stub_state_t;

gp2x_stub_state_t *gp2x_stub_state(void);
// Page i of the ring (0 or 1).
uint8_t *gp2x_stub_page(int i);
// The page last shown (the ring's page before gp2x_screen8), or nullptr before the first flip.
const uint8_t *gp2x_stub_shown_page(void);
// Sets the pad word of the headless back end.
void gp2x_stub_set_pad(unsigned long pad);
// Forces the headless back end even when a display is available (call before gp2x_init).
void gp2x_stub_force_headless(bool headless);
// An emulated frame ended. The headless pad script counts these, so it runs on in
// frames that show nothing new; the window takes its events.
void gp2x_stub_frame(void);
// Serves the window's events (keys, focus, closing the window, which ends the program)
// without a frame: for waits such as the monitor's for its input.
void gp2x_stub_pump_events(void);
// The window's host keys: every press and release with the key's two names (what it
// types, unshifted, and the US PC key at its place), and the loss of the focus, after
// which no key counts as held. The pad's own keys are not handed on.
typedef void gp2x_stub_key_func_t(const char *symbol, const char *position, int pressed);
typedef void gp2x_stub_release_func_t(void);
void gp2x_stub_set_key_handlers(gp2x_stub_key_func_t *key, gp2x_stub_release_func_t *release_all);
// Resets the kit to its state before gp2x_init (tests only).
void gp2x_stub_reset(void);
