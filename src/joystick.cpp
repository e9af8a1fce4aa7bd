// Joystick port values with their random latch delay, the keyset joysticks driven by
// host keys, and the "JOYSTICK" snapshot module.

#include "joystick.h"

#include <cstdlib>
#include <cstring>

#include "alarm.h"
#include "arch/unix/joy.h"
#include "event.h"
#include "keyboard.h"
#include "maincpu.h"
#include "netplay.h"
#include "snapshot.h"
#include "ui.h"

// Input changes collect in latch_joystick_value and reach joystick_value, the visible state, only
// when joystick_latch_matrix copies them. Without a network, joystick_process_latch sets an alarm
// at a random distance and joystick_latch_handler does the copy. With one, the change is recorded
// as network events instead, and joystick_event_delayed_playback fills network_joystick_value and
// sets the alarm with the registered delay. Clearing and event playback copy at once. The keyset
// functions turn host keys into the same latch changes.
BYTE joystick_value[JOYSTICK_NUM_VALUES];
BYTE latch_joystick_value[JOYSTICK_NUM_VALUES];
BYTE network_joystick_value[JOYSTICK_NUM_VALUES];
// Held flags of the keyset keys, indexed by joynum - 1 and keypad direction; joystick_check_clr
// needs them to release a diagonal correctly.
int joypad_status[2][10];

namespace {

constexpr unsigned int JOYSTICK_EVENT_VALUE = 3;
constexpr unsigned int JOYSTICK_EVENT_LATCH_DELAY = 13;
constexpr int JOYSTICK_SNAP_MAJOR = 1;
constexpr int JOYSTICK_SNAP_MINOR = 0;

// Null until joystick_init has run, which is why the code that sets it tests it first.
alarm_t *joystick_alarm = nullptr;
// Cycles from the arrival of network values to their latching.
unsigned int joystick_delay = 0;

// The ten keyset directions, numbered like a numeric keypad (0 is fire, 5 centre).
constexpr BYTE joypad_bits[KBD_JOY_KEYS] = {0x10, 0x06, 0x02, 0x0a, 0x04,
                                            0x00, 0x08, 0x05, 0x01, 0x09};

// Setting a direction clears its opposite: up clears down, left clears right.
constexpr BYTE joystick_opposite_direction[16] = {0, 2, 1, 3, 8,  10, 9,  11,
                                                  4, 6, 5, 7, 12, 14, 13, 15};

bool port_ok(unsigned int joyport) {
    return joyport < JOYSTICK_NUM_VALUES;
}

// The delay is 0 to 16383 cycles. The handler copies the latch as it stands when the alarm fires,
// so later changes made before then go along with it.
void joystick_process_latch(void) {
    unsigned int delay = static_cast<unsigned int>(rand()) & 0x3fff;
    if (network_connected()) {
        network_event_record(JOYSTICK_EVENT_LATCH_DELAY, &delay, sizeof(delay));
        network_event_record(JOYSTICK_EVENT_VALUE, latch_joystick_value,
                             sizeof(latch_joystick_value));
    } else if (joystick_alarm != nullptr) {
        alarm_set(joystick_alarm, maincpu_clk + delay);
    }
}

// The port that keyset joystick n (1 or 2) drives, or 0 for none.
unsigned int keyset_port(int joynum) {
    // Port 1 wins if both ports are mapped to the same keyset.
    if (joystick_port_map[0] == joynum) {
        return 1;
    }
    if (joystick_port_map[1] == joynum) {
        return 2;
    }
    return 0;
}

// If one key is assigned to several directions, the lowest number wins.
int keyset_direction(SDWORD key, int joynum) {
    for (int d = 0; d < KBD_JOY_KEYS; d++) {
        if (joykeys[joynum - 1][d].sym == key) {
            return d;
        }
    }
    return -1;
}

// The direction key is of keyset joystick joynum (1 or 2), with the port it drives;
// -1 when the keyset is on no port or key is not one of its keys.
int keyset_key(SDWORD key, int joynum, unsigned int *port) {
    // This range check must come first, since joynum - 1 later indexes joykeys.
    if (joynum < 1 || joynum > 2) {
        return -1;
    }
    *port = keyset_port(joynum);
    if (*port == 0) {
        return -1;
    }
    return keyset_direction(key, joynum);
}

} // namespace

int joystick_init(void) {
    if (joystick_alarm == nullptr) {
        joystick_alarm =
            alarm_new(maincpu_alarm_context, "Joystick", joystick_latch_handler, nullptr);
    }
    return joy_arch_init();
}

// With down (0x02) latched, setting up (0x01) gives 0x03, then the table entry 2 removes down and
// leaves 0x01. Fire is outside the low four bits and clears nothing.
void joystick_set_value_or(unsigned int joyport, BYTE value) {
    // During playback live input is dropped, so that only the recorded events move the joystick.
    if (event_playback_active() || !port_ok(joyport)) {
        return;
    }
    latch_joystick_value[joyport] |= value;
    latch_joystick_value[joyport] &= static_cast<BYTE>(~joystick_opposite_direction[value & 0x0f]);
    joystick_process_latch();
}

// The value is a mask of the lines to keep: 0xfb releases only 0x04.
void joystick_set_value_and(unsigned int joyport, BYTE value) {
    if (event_playback_active() || !port_ok(joyport)) {
        return;
    }
    latch_joystick_value[joyport] &= value;
    joystick_process_latch();
}

void joystick_set_value_absolute(unsigned int joyport, BYTE value) {
    if (event_playback_active() || !port_ok(joyport)) {
        return;
    }
    latch_joystick_value[joyport] = value;
    joystick_process_latch();
}

// This is the latched value, which can be ahead of joystick_value while an alarm is pending.
BYTE joystick_get_value_absolute(unsigned int joyport) {
    return port_ok(joyport) ? latch_joystick_value[joyport] : 0;
}

// Takes effect without the random delay. The copy covers the whole array, so waiting changes of
// other ports can become visible with it.
void joystick_clear(unsigned int joyport) {
    if (!port_ok(joyport)) {
        return;
    }
    latch_joystick_value[joyport] = 0;
    joystick_latch_matrix(0);
}

void joystick_clear_all(void) {
    memset(latch_joystick_value, 0, sizeof(latch_joystick_value));
    joystick_latch_matrix(0);
}

void joystick_joypad_clear(void) {
    memset(joypad_status, 0, sizeof(joypad_status));
}

// Returns 1 when the key belongs to a keyset that drives a port, otherwise 0 with nothing changed.
int joystick_check_set(SDWORD key, int joynum) {
    unsigned int port = 0;
    const int d = keyset_key(key, joynum, &port);
    if (d < 0) {
        return 0;
    }
    if (joypad_bits[d] != 0) {
        joystick_set_value_or(port, joypad_bits[d]);
        joypad_status[joynum - 1][d] = 1;
    }
    // Centre has no bits of its own: it releases every line, fire included, and forgets the held
    // keys to match.
    if (d == 5) {
        joystick_set_value_absolute(port, 0);
        memset(joypad_status[joynum - 1], 0, sizeof(joypad_status[joynum - 1]));
    }
    return 1;
}

int joystick_check_clr(SDWORD key, int joynum) {
    unsigned int port = 0;
    const int d = keyset_key(key, joynum, &port);
    if (d < 0) {
        return 0;
    }
    const int *held = joypad_status[joynum - 1];
    BYTE clear = joypad_bits[d];
    // A diagonal keeps the lines that a held straight key still drives.
    switch (d) {
    // Releasing 7 while 4 is held clears only up, so left stays active; with neither 4 nor 8 held
    // both lines drop.
    case 1:
        clear = static_cast<BYTE>((held[4] ? 0 : JOYSTICK_LEFT) | (held[2] ? 0 : JOYSTICK_DOWN));
        break;
    case 3:
        clear = static_cast<BYTE>((held[6] ? 0 : JOYSTICK_RIGHT) | (held[2] ? 0 : JOYSTICK_DOWN));
        break;
    case 7:
        clear = static_cast<BYTE>((held[4] ? 0 : JOYSTICK_LEFT) | (held[8] ? 0 : JOYSTICK_UP));
        break;
    case 9:
        clear = static_cast<BYTE>((held[6] ? 0 : JOYSTICK_RIGHT) | (held[8] ? 0 : JOYSTICK_UP));
        break;
    default:
        break;
    }
    joystick_set_value_and(port, static_cast<BYTE>(~clear));
    joypad_status[joynum - 1][d] = 0;
    return 1;
}

void joystick_latch_matrix(CLOCK offset) {
    (void)offset;
    // While connected, local input does not reach the ports directly; only values delivered as
    // network events count.
    if (network_connected()) {
        memcpy(joystick_value, network_joystick_value, sizeof(joystick_value));
    } else {
        memcpy(joystick_value, latch_joystick_value, sizeof(joystick_value));
    }
    ui_display_joyport(joystick_value);
}

void joystick_latch_handler(CLOCK offset, void *data) {
    (void)data;
    // Unset first, so one alarm_set gives one latching.
    alarm_unset(joystick_alarm);
    joystick_latch_matrix(offset);
    // Recorded after the copy, so the event holds the values at the moment they took effect and
    // joystick_event_playback can apply them without a new delay.
    if (!network_connected()) {
        event_record(JOYSTICK_EVENT_VALUE, joystick_value, sizeof(joystick_value));
    }
}

// data must hold JOYSTICK_NUM_VALUES bytes, one per port value.
void joystick_event_playback(CLOCK offset, void *data) {
    memcpy(latch_joystick_value, data, sizeof(latch_joystick_value));
    joystick_latch_matrix(offset);
}

void joystick_event_delayed_playback(void *data) {
    memcpy(network_joystick_value, data, sizeof(network_joystick_value));
    if (joystick_alarm != nullptr) {
        alarm_set(joystick_alarm, maincpu_clk + joystick_delay);
    }
}

// Applies from the next delayed playback on, so the delay has to be registered before its values
// arrive; joystick_process_latch records them in that order.
void joystick_register_delay(unsigned int delay) {
    joystick_delay = delay;
}

// Only the visible values are saved, not the latch or a pending alarm.
int joystick_snapshot_write_module(struct snapshot_s *s) {
    snapshot_module_t *m =
        snapshot_module_create(s, "JOYSTICK", JOYSTICK_SNAP_MAJOR, JOYSTICK_SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_write_byte_array(m, joystick_value, JOYSTICK_NUM_VALUES) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m) < 0 ? -1 : 0;
}

int joystick_snapshot_read_module(struct snapshot_s *s) {
    BYTE major, minor;
    snapshot_module_t *m = snapshot_module_open(s, "JOYSTICK", &major, &minor);
    // A snapshot without this module is accepted and leaves the current values alone.
    if (m == nullptr) {
        return 0;
    }
    // Reading into a local array keeps joystick_value whole if the read fails.
    BYTE values[JOYSTICK_NUM_VALUES];
    if (snapshot_module_read_byte_array(m, values, JOYSTICK_NUM_VALUES) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    memcpy(joystick_value, values, sizeof(joystick_value));
    return snapshot_module_close(m) < 0 ? -1 : 0;
}
