// The datasette deck: plays a TAP image's pulses into the C64's read line while the motor
// runs, winds, counts, records what the C64 writes, and keeps its state in snapshots.
#pragma once

#include "types.h"

struct snapshot_s;
struct tap_s;

// Deck commands (datasette_control).
constexpr int DATASETTE_CONTROL_STOP = 0;
constexpr int DATASETTE_CONTROL_START = 1;
constexpr int DATASETTE_CONTROL_FORWARD = 2;
constexpr int DATASETTE_CONTROL_REWIND = 3;
constexpr int DATASETTE_CONTROL_RECORD = 4;
constexpr int DATASETTE_CONTROL_RESET = 5;
constexpr int DATASETTE_CONTROL_RESET_COUNTER = 6;

// Deck modes (the TAP record's mode).
constexpr int DATASETTE_MODE_STOP = 0;
constexpr int DATASETTE_MODE_PLAY = 1;
constexpr int DATASETTE_MODE_FORWARD = 2;
constexpr int DATASETTE_MODE_REWIND = 3;
constexpr int DATASETTE_MODE_RECORD = 4;

// settings and start-up
int datasette_resources_init(void);
int datasette_cmdline_options_init(void);
void datasette_init(void);
void datasette_reset(void);

// the tape, the keys and the C64's lines
void datasette_set_tape_image(struct tap_s *image);
void datasette_control(int command);
void datasette_event_playback(CLOCK offset, void *data);
void datasette_set_motor(int flag);
void datasette_toggle_write_bit(int write_bit);

// snapshot: the "DATASETTE" module
int datasette_write_snapshot(struct snapshot_s *s);
int datasette_read_snapshot(struct snapshot_s *s);
