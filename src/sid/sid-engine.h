// The SID engine interface: the eleven operations an engine provides to the
// engine switch, the opaque chip record and the engine-independent chip state
// of the "SIDEXTENDED" snapshot module.
#pragma once

#include "types.h"

// One emulated chip inside an engine. It is never defined: each engine keeps a
// record of its own and hands it out as a `sound_t *` (reinterpret_cast both
// ways), so no two engines ever define the same type.
struct sound_s;
typedef struct sound_s sound_t;

// The chip's internal state as the snapshot stores it; index i is voice i.
typedef struct sid_snapshot_state_s {
    BYTE sid_register[32];
    BYTE bus_value;
    DWORD bus_value_ttl;
    DWORD accumulator[3];
    DWORD shift_register[3];
    WORD rate_counter[3];
    WORD rate_counter_period[3];
    WORD exponential_counter[3];
    WORD exponential_counter_period[3];
    BYTE envelope_counter[3];
    BYTE envelope_state[3];
    BYTE hold_zero[3];
    // The analogue stages (from version 1.1 of the module): the filter's
    // high-, band- and low-pass outputs and bypassed sum, the output stage's
    // low- and high-pass states and output, as signed 32-bit values. Valid
    // when analog_state is 1; a module without them leaves it 0.
    BYTE analog_state;
    DWORD filter_hp;
    DWORD filter_bp;
    DWORD filter_lp;
    DWORD filter_nf;
    DWORD extfilt_lp;
    DWORD extfilt_hp;
    DWORD extfilt_o;
} sid_snapshot_state_t;

// What an engine provides. Every slot must be filled (no null pointers).
//   open       creates a chip and loads it from the 32-byte register shadow;
//              null when the chip cannot be made.
//   init       sets the engine's output rate (samples per second, at least 1)
//              and the CPU clock rate; reads "SidModel", "SidFilters" and the
//              engine's own settings as it needs. 1 = success, 0 = failure.
//   close      destroys the chip (a null chip: nothing).
//   read       a register read (register 0-31) at the CPU clock maincpu_clk.
//   store      a register write (register 0-31) at maincpu_clk.
//   reset      the chip's reset at the given CPU clock.
//   calculate_samples
//              renders samples into buf[0], buf[interleave], buf[2*interleave]
//              ... for at most `count` samples and returns how many it wrote.
//              A cycle-based engine (the one "SidEngine" 1 selects) consumes the
//              CPU cycles in *delta: it writes every sample due in them and sets
//              *delta to the cycles left over, which must be 0 unless `count`
//              samples were written first (the core then reports an overflow).
//              A sample-based engine ("SidEngine" 0) renders exactly `count`
//              samples; *delta holds the cycles since the previous call and is
//              informational only.
//   prevent_clk_overflow
//              every stored absolute clock is lowered by `sub`.
//   dump_state a fresh text (lib_malloc family; the caller frees it with
//              lib_free) describing the chip, written to the register dump.
//   state_read fills the extended snapshot state (it arrives zeroed).
//   state_write applies the extended snapshot state; zero periods mean the
//              engine's defaults, and the analogue stages are applied only
//              where analog_state is 1.
typedef struct sid_engine_s {
    sound_t *(*open)(BYTE *sidstate);
    int (*init)(sound_t *psid, int speed, int cycles_per_sec);
    void (*close)(sound_t *psid);
    BYTE (*read)(sound_t *psid, WORD addr);
    void (*store)(sound_t *psid, WORD addr, BYTE val);
    void (*reset)(sound_t *psid, CLOCK cpu_clk);
    int (*calculate_samples)(sound_t *psid, SWORD *pbuf, int nr, int interleave, int *delta_t);
    void (*prevent_clk_overflow)(sound_t *psid, CLOCK sub);
    char *(*dump_state)(sound_t *psid);
    void (*state_read)(sound_t *psid, sid_snapshot_state_t *sid_state);
    void (*state_write)(sound_t *psid, sid_snapshot_state_t *sid_state);
} sid_engine_t;

// The two engines: "SidEngine" 0 is the sample-based Kemlo (src/sid/kemlo.*),
// 1 the cycle-based Quarn (src/quarn/).
extern const sid_engine_t kemlo_hooks;
extern const sid_engine_t quarn_hooks;

// Test seam: the table the engine switch copies for engine 0 or 1 instead of
// kemlo_hooks or quarn_hooks (null restores the engine's own).
void sid_engine_override(int engine, const sid_engine_t *hooks);
