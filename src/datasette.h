// The datasette deck.
#pragma once

#include "types.h"

void datasette_init(void);
void datasette_reset(void);
int datasette_resources_init(void);
int datasette_cmdline_options_init(void);
void datasette_set_motor(int flag);
void datasette_toggle_write_bit(int write_bit);
void datasette_event_playback(CLOCK offset, void *data);
