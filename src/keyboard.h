// The emulated keyboard matrix with its latch, and the keymap files that map host keys
// onto matrix positions, keyset joysticks and the RESTORE key.
#pragma once

#include "resources.h"
#include "types.h"

struct snapshot_s;

// A matrix position per host key; a negative row selects a special function (keyset
// joystick -1/-2, RESTORE -3, 40/80 and CAPS -4).
typedef struct keyboard_conv_s {
    SDWORD sym;
    int row;
    int column;
    int shift;
    char *comment;
} keyboard_conv_t;

// Shift handling flags of a key line.
enum shift_type {
    NO_SHIFT = 0,
    VIRTUAL_SHIFT = (1 << 0),
    LEFT_SHIFT = (1 << 1),
    RIGHT_SHIFT = (1 << 2),
    ALLOW_SHIFT = (1 << 3),
    DESHIFT_SHIFT = (1 << 4),
    ALLOW_OTHER = (1 << 5)
};

constexpr int KBD_ROWS = 16;
constexpr int KBD_COLUMNS = 8;
constexpr int KBD_JOY_KEYS = 10;

// Latched matrix (what CIA 1 sees) and its transpose.
extern int keyarr[KBD_ROWS];
extern int rev_keyarr[KBD_COLUMNS];
// Pending matrix, copied into the latched one by the "Keyboard" alarm.
extern int latch_keyarr[KBD_ROWS];
extern int latch_rev_keyarr[KBD_COLUMNS];
// Matrix received from the netplay peer.
extern int network_keyarr[KBD_ROWS];
extern int network_rev_keyarr[KBD_COLUMNS];

// Host keys of the keyset joysticks 1 and 2, directions 0-9 (only sym used; -1 unmapped).
extern keyboard_conv_t joykeys[2][KBD_JOY_KEYS];

typedef void (*keyboard_machine_func_t)(int *keyarr);
typedef void (*key_ctrl_column4080_func_t)(void);
typedef void (*key_ctrl_caps_func_t)(void);

// matrix
int keyboard_set_latch_keyarr(int row, int col, int value);
int keyboard_set_keyarr(int row, int col, int value);
void keyboard_latch_matrix(CLOCK offset);
void keyboard_latch_handler(CLOCK offset, void *data);
void keyboard_clear_keymatrix(void);
void keyboard_key_clear(void);

// host keys
void keyboard_key_pressed(SDWORD key);
void keyboard_key_released(SDWORD key);

// event history and netplay
void keyboard_event_playback(CLOCK offset, void *data);
void keyboard_restore_event_playback(CLOCK offset, void *data);
void keyboard_event_delayed_playback(void *data);
void keyboard_register_delay(unsigned int delay);

// registration
void keyboard_register_machine(keyboard_machine_func_t func);
void keyboard_register_column4080_key(key_ctrl_column4080_func_t func);
void keyboard_register_caps_key(key_ctrl_caps_func_t func);

// keymaps
// The keymap currently selected ("KeymapIndex" keeps its value here).
extern int machine_keymap_index;
// Set functions of "KeymapIndex" and of the three keymap file settings (param 0-2).
int keyboard_set_keymap_index(resource_value_t v, void *param);
int keyboard_set_keymap_file(resource_value_t v, void *param);
int keyboard_parse_keymap(const char *filename);
int keyboard_keymap_dump(const char *filename);
void keyboard_keyconvmap_free(void);
// Read access to the key table for the front end and tests: entry count and entries.
int keyboard_keyconvmap_count(void);
const keyboard_conv_t *keyboard_keyconvmap_entry(int index);
// Shift positions and virtual shift as set by the keymap.
void keyboard_get_shift_keys(int *lrow, int *lcol, int *rrow, int *rcol, int *vshift_key);
// RESTORE, 40/80 and CAPS host keys (-1 when unmapped).
void keyboard_get_ctrl_keys(SDWORD *restore1, SDWORD *restore2, SDWORD *column4080, SDWORD *caps);

// Host key names and numbers as keymap files use them; the host layer's
// (kbd_arch_keyname_to_keynum, kbd_arch_keynum_to_keyname) unless replaced here.
// Null pointers restore the host layer's.
typedef signed long keyboard_keyname_to_keynum_t(const char *keyname);
typedef const char *keyboard_keynum_to_keyname_t(signed long keynum);
void keyboard_set_keyname_functions(keyboard_keyname_to_keynum_t *to_keynum,
                                    keyboard_keynum_to_keyname_t *to_keyname);

// lifecycle
void keyboard_init(void);
void keyboard_shutdown(void);

// snapshot
int keyboard_snapshot_write_module(struct snapshot_s *s);
int keyboard_snapshot_read_module(struct snapshot_s *s);
