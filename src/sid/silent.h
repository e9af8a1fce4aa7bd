// The silent engine: a chip that keeps its registers and produces silence at
// the engine rate. It stands in for an engine that is not built yet.
#pragma once

#include "sid/sid-engine.h"

sound_t *silent_open(BYTE *sidstate);
int silent_init(sound_t *psid, int speed, int cycles_per_sec);
void silent_close(sound_t *psid);
BYTE silent_read(sound_t *psid, WORD addr);
void silent_store(sound_t *psid, WORD addr, BYTE val);
void silent_reset(sound_t *psid, CLOCK cpu_clk);
// Cycle-based: writes a zero for every sample due in *delta cycles.
int silent_calculate_cycles(sound_t *psid, SWORD *pbuf, int nr, int interleave, int *delta_t);
// Sample-based: writes `nr` zeros.
int silent_calculate_count(sound_t *psid, SWORD *pbuf, int nr, int interleave, int *delta_t);
void silent_prevent_clk_overflow(sound_t *psid, CLOCK sub);
char *silent_dump_state(sound_t *psid);
void silent_state_read(sound_t *psid, sid_snapshot_state_t *sid_state);
void silent_state_write(sound_t *psid, sid_snapshot_state_t *sid_state);

// The table of a cycle-based and of a sample-based silent engine.
inline constexpr sid_engine_t silent_cycle_hooks = {silent_open,
                                                    silent_init,
                                                    silent_close,
                                                    silent_read,
                                                    silent_store,
                                                    silent_reset,
                                                    silent_calculate_cycles,
                                                    silent_prevent_clk_overflow,
                                                    silent_dump_state,
                                                    silent_state_read,
                                                    silent_state_write};
inline constexpr sid_engine_t silent_sample_hooks = {
    silent_open,       silent_init,       silent_close,           silent_read,
    silent_store,      silent_reset,      silent_calculate_count, silent_prevent_clk_overflow,
    silent_dump_state, silent_state_read, silent_state_write};
