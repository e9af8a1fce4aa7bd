// The event history stand-in (see event.h): it keeps nothing.
#include "event.h"

void event_record(unsigned int type, void *data, unsigned int size) {
    (void)type;
    (void)data;
    (void)size;
}

void event_record_attach_image(unsigned int unit, const char *filename, unsigned int read_only) {
    (void)unit;
    (void)filename;
    (void)read_only;
}

int event_playback_active(void) {
    return 0;
}

void event_shutdown(void) {}
