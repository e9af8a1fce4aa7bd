// The event history stand-in (see event.h): it keeps nothing.
#include "event.h"

void event_record(unsigned int type, void *data, unsigned int size) {
    (void)type;
    (void)data;
    (void)size;
}

int event_playback_active(void) {
    return 0;
}

void event_shutdown(void) {}
