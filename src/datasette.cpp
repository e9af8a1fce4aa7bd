// Stand-in datasette: no tape turns, so motor and write line change nothing.
#include "datasette.h"

void datasette_init(void) {}

void datasette_reset(void) {}

int datasette_resources_init(void) {
    return 0;
}

int datasette_cmdline_options_init(void) {
    return 0;
}

void datasette_set_motor(int flag) {
    (void)flag;
}

void datasette_toggle_write_bit(int write_bit) {
    (void)write_bit;
}

void datasette_event_playback(CLOCK offset, void *data) {
    (void)offset;
    (void)data;
}
