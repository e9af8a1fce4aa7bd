// Quarn's integer types and enumerations, shared by the chip and its parts.
#pragma once

namespace quarn {

// Registers and counters hold 4 to 24 significant bits in a plain unsigned int.
typedef unsigned int reg4;
typedef unsigned int reg8;
typedef unsigned int reg12;
typedef unsigned int reg16;
typedef unsigned int reg24;

typedef int cycle_count;          // CPU cycles
typedef int sound_sample;         // internal signal values
typedef sound_sample fc_point[2]; // cutoff register value, frequency in Hz

enum chip_model { MOS6581 = 0, MOS8580 = 1 };

enum sampling_method {
    SAMPLE_FAST = 0,
    SAMPLE_INTERPOLATE = 1,
    SAMPLE_RESAMPLE_INTERPOLATE = 2,
    SAMPLE_RESAMPLE_FAST = 3
};

} // namespace quarn
