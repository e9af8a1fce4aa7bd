// Checks on a booted C64 for the VIC-II's boot tests: "READY." in screen RAM, and the
// same text's glyphs, in its colours, in the frame buffer the VIC-II drew.
#pragma once

#include <string>
#include <vector>

#include "types.h"

// Offset of "READY." in the screen RAM at base (screen codes), or -1.
int vicii_bootcheck_find_ready(WORD screen_base);

// Compares the 8 x 8 pixels of each character of "READY." at screen offset pos with
// the character generator's glyphs; empty when all match, else the first mismatch.
std::string vicii_bootcheck_glyphs(int pos);

// Boots with the given options and system-file directory and runs three seconds of
// emulated time in warp mode; negative when the start-up failed.
int vicii_bootcheck_boot(const std::string &dir, const std::vector<std::string> &args);

// The machine's shutdown at the end of a boot test, as the program's exit runs it.
void vicii_bootcheck_shutdown(void);
