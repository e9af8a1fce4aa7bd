// TAP recordings: open, create and close, and the decoder that finds and reads the files
// recorded in the Kernal's own pulse format and in the turbotape format.
#pragma once

#include <cstddef>
#include <cstdio>

#include "tape/tape.h"
#include "types.h"

constexpr long TAP_HDR_SIZE = 20;
constexpr long TAP_HDR_VERSION = 12;
constexpr long TAP_HDR_SYSTEM = 13;
constexpr long TAP_HDR_LEN = 16;
constexpr int TAP_VERSION_MAX = 2;
constexpr int TAP_SYSTEM_C16 = 2;

// Pilot kinds the search looks for and reports.
constexpr int TAP_PILOT_ANY = -1;
constexpr int TAP_PILOT_CBM = 0;
constexpr int TAP_PILOT_TURBOTAPE = 1;

typedef struct tap_s {
    char *file_name;
    FILE *fd;
    long size; // bytes of pulse data
    int version;
    int system;
    BYTE name[12];

    // the decoder's current file
    int current_file_number;         // -1 before the first
    long current_file_seek_position; // decoder: file position of the file's pilot;
                                     // datasette: index of the next pulse byte
    long current_file_data_pos;
    long current_file_size;
    BYTE *current_file_data; // the decoded file, owned
    int current_file_failed; // the decode failed; kept until the tape is repositioned
    long offset;             // start of the pulse data
    tape_file_record_t *tap_file_record;

    // the datasette's
    long cycle_counter;
    long cycle_counter_total;
    int counter;
    int mode;
    int read_only;
    int has_changed;
} tap_t;

// Pulse windows in units of 8 cycles, from the machine's tape parameters in cycles.
void tap_init(const tape_init_t *init);

// file (tap.cpp)
tap_t *tap_open(const char *name, unsigned int *read_only);
int tap_close(tap_t *tap);
int tap_create(const char *name);
void tap_get_header(tap_t *tap, BYTE *name);

// decoder (tap.cpp)
int tap_seek_start(tap_t *tap);
int tap_seek_to_file(tap_t *tap, unsigned int file_number);
int tap_seek_to_next_file(tap_t *tap, unsigned int allow_rewind);
tape_file_record_t *tap_get_current_file_record(tap_t *tap);
int tap_read(tap_t *tap, BYTE *buf, size_t size);
int tap_find_pilot(tap_t *tap, int type);
int tap_cbm_read_byte(tap_t *tap);
int tap_cbm_skip_pilot(tap_t *tap);
int tap_cbm_read_block(tap_t *tap, BYTE *buf, size_t size);
int tap_cbm_read_header(tap_t *tap);
int tap_tt_read_byte(tap_t *tap);
int tap_tt_skip_pilot(tap_t *tap);
int tap_tt_read_block(tap_t *tap, int type, BYTE *buf, size_t size);
int tap_tt_read_header(tap_t *tap);
int tap_determine_pilot_type(tap_t *tap);
int tap_find_header(tap_t *tap);
