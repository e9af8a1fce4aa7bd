// The event history: input and resets recorded for playback. A stand-in for now:
// nothing is recorded and no playback ever runs, so live input is never locked out.
#pragma once

// Appends an event of the given type with size bytes of data to the history.
void event_record(unsigned int type, void *data, unsigned int size);
// Records an attach of the named image (unit 1 tape, 8-11 disk) with the image's bytes.
void event_record_attach_image(unsigned int unit, const char *filename, unsigned int read_only);
// 1 while a playback drives the input units (they then ignore live input), else 0.
int event_playback_active(void);
// Frees what the history holds.
void event_shutdown(void);
