// Sound-chip register interface at $D400-$D7FF and the second chip's window.
#pragma once

#include "types.h"

struct snapshot_s;

extern int sid_stereo;
extern unsigned int sid_stereo_address_start;
extern unsigned int sid_stereo_address_end;
extern int checking_sid_stereo;

BYTE sid_read(WORD addr);
void sid_store(WORD addr, BYTE value);
BYTE sid2_read(WORD addr);
void sid2_store(WORD addr, BYTE value);
void sid_reset(void);
int sid_resources_init(void);
int sid_cmdline_options_init(void);
void sid_set_machine_parameter(long cycles_per_sec);
int sid_set_sid_stereo_address(int address);
int sid_snapshot_write_module(struct snapshot_s *s);
int sid_snapshot_read_module(struct snapshot_s *s);
