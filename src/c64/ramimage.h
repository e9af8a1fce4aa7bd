// Image files of the RAM expansions: loading one into a unit's RAM, creating a missing
// one, and writing the RAM back, never at the cost of a file the unit could not load.
#pragma once

#include <cstddef>

#include "log.h"
#include "types.h"

// The outcome of binding a unit's RAM to its image file.
enum ramimage_result_e {
    RAMIMAGE_FAILED = -1, // no such file, and none could be created
    RAMIMAGE_CREATED = 0, // no such file: one was written from the RAM, which it now holds
    RAMIMAGE_LOADED = 1,  // the file filled the RAM
    RAMIMAGE_KEPT = 2,    // the file exists but cannot be loaded: left alone, the RAM cleared
};

// Binds `ram` (size bytes) to `filename`; `unit` names the unit in the messages
// ("Reading REU image %s." and so on). Only RAMIMAGE_LOADED and RAMIMAGE_CREATED bind:
// the unit then writes its RAM back with ramimage_save.
int ramimage_load(log_t log, const char *unit, const char *filename, BYTE *ram, size_t size);

// Writes the RAM to the file through a temporary file beside it, so that a failed write
// leaves the old contents whole; 0 or -1, with "Writing ... image %s[ failed]." logged.
int ramimage_save(log_t log, const char *unit, const char *filename, const BYTE *ram, size_t size);

// Whether a file name is set (not null, not empty).
inline bool ramimage_has_name(const char *filename) {
    return filename != nullptr && filename[0] != '\0';
}
