// The handheld's own front end: the console hardware started once, the shown window of
// the frame buffer, and the pad read into the joystick ports and the keyboard buffer.
#pragma once

#include <cstdint>

#include "types.h"

// The window the screen shows: 240 rows from raster line 32, 320 pixels from byte 136
// (PAL: the 40-column display area with 19 border lines above it and 21 below).
constexpr unsigned int gp2x_window_first_row = 32;
constexpr unsigned int gp2x_window_first_byte = 136;

// Starts the console hardware (called by ui_init).
void gp2x_ui_start(void);
// Copies the shown window (rows 32 to 271, 320 bytes from byte 136 of each row) of a
// frame buffer to a 320x240 screen page; rows or columns with no source are blanked.
void gp2x_copy_window(const BYTE *src, unsigned int src_width, unsigned int src_height,
                      uint8_t *screen);
// Reads the pad into the current port's joystick value and the keyboard buffer, and ends
// the program on the exit chord (buttons 10 and 11).
void gp2x_poll_joystick(void);
// Once per emulated frame: reads the pad unless a shown frame already did.
void gp2x_frame_pump(void);
// The port the pad drives, 1 or 2.
int gp2x_current_port(void);
// Back to the state at start (tests).
void gp2x_frontend_reset(void);
