// The event history: everything that enters the machine from outside, recorded against the
// main CPU's clock, stored in an end snapshot and played back through an alarm.
#pragma once

#include "types.h"

struct snapshot_s;

// Event types: the record's type field.
constexpr unsigned int EVENT_LIST_END = 0;
constexpr unsigned int EVENT_KEYBOARD_MATRIX = 1;
constexpr unsigned int EVENT_KEYBOARD_RESTORE = 2;
constexpr unsigned int EVENT_JOYSTICK_VALUE = 3;
constexpr unsigned int EVENT_DATASETTE = 4;
constexpr unsigned int EVENT_INITIAL = 5;
constexpr unsigned int EVENT_ATTACHDISK = 6;
constexpr unsigned int EVENT_ATTACHTAPE = 7;
constexpr unsigned int EVENT_RESETCPU = 8;
constexpr unsigned int EVENT_TIMESTAMP = 9;
constexpr unsigned int EVENT_ATTACHIMAGE = 10;
constexpr unsigned int EVENT_OVERFLOW = 11;
constexpr unsigned int EVENT_KEYBOARD_DELAY = 12;
constexpr unsigned int EVENT_JOYSTICK_DELAY = 13;
constexpr unsigned int EVENT_SYNC_TEST = 14;

// Start modes ("EventStartMode").
constexpr int EVENT_START_MODE_FILE_SAVE = 0;
constexpr int EVENT_START_MODE_FILE_LOAD = 1;
constexpr int EVENT_START_MODE_RESET = 2;
constexpr int EVENT_START_MODE_PLAYBACK = 3;

// One record; a list always ends with an empty record (all fields 0) that the next
// recorded event fills.
typedef struct event_list_s {
    unsigned int type;
    CLOCK clk;
    unsigned int size;
    void *data;
    struct event_list_s *next;
} event_list_t;

typedef struct event_list_state_s {
    event_list_t *base;
    event_list_t *current; // recording: the empty record to fill; playing: the next to play
} event_list_state_t;

// The data size an event of a type always has, or -1 when it varies (or the type has none).
long event_data_size(unsigned int type);

// start and settings
void event_init(void);
int event_resources_init(void);
int event_cmdline_options_init(void);
void event_shutdown(void);

// recording
void event_record(unsigned int type, void *data, unsigned int size);
void event_record_in_list(event_list_state_t *list, unsigned int type, void *data,
                          unsigned int size);
void event_record_attach_image(unsigned int unit, const char *filename, unsigned int read_only);
int event_record_start(void);
int event_record_stop(void);
int event_record_set_milestone(void);
int event_record_reset_milestone(void);
int event_record_active(void);

// playback
int event_playback_start(void);
int event_playback_stop(void);
// 1 while a playback drives the input units (they then ignore live input), else 0.
int event_playback_active(void);
void event_reset_ack(void);
// The history held now (being recorded, or read for playback) and the whole seconds a read
// history spans.
const event_list_state_t *event_get_list(void);
unsigned int event_get_playback_time(void);

// snapshot: the "EVENT" module, written and read only with event mode 1
int event_snapshot_write_module(struct snapshot_s *s, int event_mode);
int event_snapshot_read_module(struct snapshot_s *s, int event_mode);

// lists of the netplay layer
void event_register_event_list(event_list_state_t *list);
void event_clear_list(event_list_state_t *list);
void event_playback_event_list(event_list_state_t *list);
int event_network_start(void);
int event_network_stop(void);
