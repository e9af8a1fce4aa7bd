// A VIC-II on its own for tests: the main CPU's alarm context, interrupt status and
// clock guard, the settings it reads, and the chip started headless. Tests drive the
// main clock by hand and make register and RAM accesses at chosen cycles.
#pragma once

#include <vector>

#include "types.h"
#include "vicii/viciitypes.h"

// Video standards as "MachineVideoStandard" holds them.
constexpr int VICII_TEST_PAL = -1;
constexpr int VICII_TEST_NTSC = -2;
constexpr int VICII_TEST_NTSC_OLD = -3;

// Starts the chip once per program (later calls only switch the standard), then
// powers it up at clock 0 with RAM, colour RAM and the character ROM cleared.
void vicii_testbed_start(int video_standard);

// Clock of a cycle of a line in the current frame (frame 0 after start).
CLOCK vicii_testbed_clk(unsigned int line, unsigned int cycle);

// Runs to the start of the next frame and makes it the current one. The first frame
// after power-up starts in display state; from the second on the top border is idle.
void vicii_testbed_next_frame(void);

// Runs every alarm due up to target and leaves the main clock at target (or later,
// when a steal pushed it past).
void vicii_testbed_run_until(CLOCK target);

// A CPU store or read at a clock: alarms due before are run first.
void vicii_testbed_store(CLOCK clk, WORD addr, BYTE value);
BYTE vicii_testbed_read(CLOCK clk, WORD addr);

// Main clock at each call of the speed control's per-frame hook since the last start.
const std::vector<CLOCK> &vicii_testbed_frame_ends(void);

// Pixel x (0 = left edge of the 384-pixel screen line) of raster line y in the frame buffer.
BYTE vicii_testbed_pixel(unsigned int y, int x);

// A text screen at $0400 with the character generator at $2000 in RAM (bank 0),
// display on, 25 rows, 40 columns, y-scroll 3: $D011 = $1B, $D016 = $08, $D018 = $18.
void vicii_testbed_text_screen(void);
