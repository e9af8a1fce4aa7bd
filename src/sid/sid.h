// The SID as the machine sees it: register shadows of up to two chips, the
// $D400-$D7FF window and the second chip's window, the engine switch the
// sound core drives, the chip settings and the "SID"/"SIDEXTENDED" modules.
#pragma once

#include "sid/sid-engine.h"
#include "types.h"

struct snapshot_s;

extern int sid_stereo;
extern unsigned int sid_stereo_address_start;
extern unsigned int sid_stereo_address_end;
extern int checking_sid_stereo;

// bus interface (sid.cpp)
BYTE sid_read(WORD addr);
BYTE sid_peek(WORD addr);
void sid_store(WORD addr, BYTE value);
BYTE sid2_read(WORD addr);
BYTE sid2_peek(WORD addr);
void sid2_store(WORD addr, BYTE value);
void sid_reset(void);
BYTE *sid_get_siddata(unsigned int channel);
void sid_set_machine_parameter(long cycles_per_sec);
int sid_set_sid_stereo_address(int address);

// engine switch (sid.cpp)
sound_t *sound_machine_open(int chipno);
int sound_machine_init(sound_t *psid, int speed, int cycles_per_sec);
void sound_machine_close(sound_t *psid);
BYTE sound_machine_read(sound_t *psid, WORD addr);
void sound_machine_store(sound_t *psid, WORD addr, BYTE byte);
void sound_machine_reset(sound_t *psid, CLOCK cpu_clk);
int sound_machine_calculate_samples(sound_t *psid, SWORD *pbuf, int nr, int interleave,
                                    int *delta_t);
void sound_machine_prevent_clk_overflow(sound_t *psid, CLOCK sub);
char *sound_machine_dump_state(sound_t *psid);
int sound_machine_cycle_based(void);
int sound_machine_channels(void);
void sound_machine_enable(int enable);
int sid_engine_set(int engine);
void sid_state_read(unsigned int channel, sid_snapshot_state_t *sid_state);
void sid_state_write(unsigned int channel, sid_snapshot_state_t *sid_state);

// settings (sid-resources.cpp)
int sid_resources_init(void);
int sid_cmdline_options_init(void);

// snapshot (sid-snapshot.cpp)
int sid_snapshot_write_module(struct snapshot_s *s);
int sid_snapshot_read_module(struct snapshot_s *s);
