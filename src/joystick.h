// The two joystick ports as CIA 1 sees them, their latch through the "Joystick" alarm,
// and the keyset joysticks driven by host keys.
#pragma once

#include "types.h"

struct snapshot_s;

// Joystick lines, active-high in the emulator's own values.
constexpr BYTE JOYSTICK_UP = 0x01;
constexpr BYTE JOYSTICK_DOWN = 0x02;
constexpr BYTE JOYSTICK_LEFT = 0x04;
constexpr BYTE JOYSTICK_RIGHT = 0x08;
constexpr BYTE JOYSTICK_FIRE = 0x10;

constexpr int JOYSTICK_NUM_VALUES = 3; // index 1 is port 1, index 2 is port 2

// Latched values that CIA 1 reads (the handheld pad writes them directly too).
extern BYTE joystick_value[JOYSTICK_NUM_VALUES];
extern BYTE latch_joystick_value[JOYSTICK_NUM_VALUES];
extern BYTE network_joystick_value[JOYSTICK_NUM_VALUES];
// 1 while the key of direction d of keyset joystick k is held.
extern int joypad_status[2][10];

// lifecycle
int joystick_init(void);

// values
void joystick_set_value_or(unsigned int joyport, BYTE value);
void joystick_set_value_and(unsigned int joyport, BYTE value);
void joystick_set_value_absolute(unsigned int joyport, BYTE value);
BYTE joystick_get_value_absolute(unsigned int joyport);
void joystick_clear(unsigned int joyport);
void joystick_clear_all(void);

// keyset joysticks
void joystick_joypad_clear(void);
int joystick_check_set(SDWORD key, int joynum);
int joystick_check_clr(SDWORD key, int joynum);

// latch, event history and netplay
void joystick_latch_matrix(CLOCK offset);
void joystick_latch_handler(CLOCK offset, void *data);
void joystick_event_playback(CLOCK offset, void *data);
void joystick_event_delayed_playback(void *data);
void joystick_register_delay(unsigned int delay);

// snapshot
int joystick_snapshot_write_module(struct snapshot_s *s);
int joystick_snapshot_read_module(struct snapshot_s *s);
