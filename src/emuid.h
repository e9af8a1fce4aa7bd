// The 96-byte identification area at $DFA0-$DFFF that lets C64 programs detect the emulator.
#pragma once

#include "types.h"

constexpr unsigned int EMUID_SIZE = 96;

BYTE emuid_read(WORD addr);
BYTE emuid_peek(WORD addr);
