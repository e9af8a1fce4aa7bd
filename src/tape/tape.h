// The tape unit (unit 1): T64 and TAP images, the two Kernal tape traps, and the image
// access that the host-directory drive and the listings use on their own images.
#pragma once

#include <cstddef>

#include "types.h"

struct snapshot_s;
struct trap_s;

constexpr int TAPE_TYPE_T64 = 0;
constexpr int TAPE_TYPE_TAP = 1;

constexpr BYTE TAPE_ENCODING_NONE = 0; // a T64 entry
constexpr BYTE TAPE_ENCODING_CBM = 1;  // the Kernal's own pulse format
constexpr BYTE TAPE_ENCODING_TURBOTAPE = 2;

// What a tape layer reports about its current file.
typedef struct tape_file_record_s {
    BYTE name[17]; // 16 bytes used, the last one stays 0
    BYTE type; // T64: 1 for a used entry; TAP: the Kernal header type (1, 3, 4), 1 for turbotape
    BYTE encoding; // TAPE_ENCODING_*
    WORD start_addr;
    WORD end_addr;
} tape_file_record_t;

// An open tape image.
typedef struct tape_image_s {
    char *name; // owned; NULL while nothing is attached
    unsigned int read_only;
    int type;   // TAPE_TYPE_*
    void *data; // the t64_t or tap_t
} tape_image_t;

// The machine's Kernal locations, trap table and Kernal pulse windows (in cycles).
typedef struct tape_init_s {
    WORD buffer_pointer_addr;
    WORD st_addr;
    WORD verify_flag_addr;
    WORD irqtmp;
    int irqval;
    WORD stal_addr;
    WORD eal_addr;
    WORD kbd_buf_addr;
    WORD kbd_buf_pending_addr;
    const struct trap_s *trap_list;
    int pulse_short_min;
    int pulse_short_max;
    int pulse_middle_min;
    int pulse_middle_max;
    int pulse_long_min;
    int pulse_long_max;
} tape_init_t;

extern tape_image_t *tape_image_dev1;

// unit 1: start-up, attach, detach, traps (tape.cpp)
int tape_init(const tape_init_t *init);
void tape_shutdown(void);
int tape_deinstall(void);
int tape_image_attach(unsigned int unit, const char *name);
int tape_image_detach(unsigned int unit);
int tape_image_attach_internal(unsigned int unit, const char *name);
int tape_image_detach_internal(unsigned int unit);
void tape_image_event_playback(unsigned int unit, const char *filename);
int tape_tap_attched(void);
const char *tape_get_file_name(void);
int tape_find_header_trap(void);
int tape_receive_trap(void);
int tape_find_header_trap_plus4(void);
int tape_receive_trap_plus4(void);

// image access for unit 1, the host-directory drive and the listings (tape.cpp)
int tape_image_open(tape_image_t *tape_image);
int tape_image_close(tape_image_t *tape_image);
int tape_image_create(const char *name);
void tape_get_header(tape_image_t *tape_image, BYTE *name);
tape_file_record_t *tape_get_current_file_record(tape_image_t *tape_image);
int tape_seek_start(tape_image_t *tape_image);
int tape_seek_to_file(tape_image_t *tape_image, unsigned int file_number);
int tape_seek_to_next_file(tape_image_t *tape_image, unsigned int allow_rewind);
int tape_read(tape_image_t *tape_image, BYTE *buf, size_t size);
tape_image_t *tape_internal_open_tape_image(const char *name, unsigned int read_only);
int tape_internal_close_tape_image(tape_image_t *tape_image);

// snapshot: "TAPE" and "TAPIMAGE", then the datasette's module (tape-snapshot.cpp)
int tape_snapshot_write_module(struct snapshot_s *s, int save_image);
int tape_snapshot_read_module(struct snapshot_s *s);
