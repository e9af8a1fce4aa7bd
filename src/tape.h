// Tape images and the Kernal tape traps.
#pragma once

#include "types.h"

// Declares the tape unit's interface and the machine-specific settings passed to it at start.
struct snapshot_s;
struct trap_s;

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
    // The six pulse bounds are lengths in cycles; tap_init divides them by 8 to get the units its
    // decoder compares with.
    int pulse_short_min;
    int pulse_short_max;
    int pulse_middle_min;
    int pulse_middle_max;
    int pulse_long_min;
    int pulse_long_max;
} tape_init_t;

int tape_init(const tape_init_t *init);
void tape_shutdown(void);
int tape_image_attach(unsigned int unit, const char *name);
int tape_image_detach_internal(unsigned int unit);
void tape_image_event_playback(unsigned int unit, const char *filename);
int tape_find_header_trap(void);
int tape_receive_trap(void);
int tape_snapshot_write_module(struct snapshot_s *s, int save_image);
int tape_snapshot_read_module(struct snapshot_s *s);
