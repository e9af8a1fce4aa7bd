// Image files of the RAM expansions: loading one into a unit's RAM, creating a missing
// one, and writing the RAM back, never at the cost of a file the unit could not load.
#pragma once

#include <cstddef>

#include "c64/c64export.h"
#include "log.h"
#include "resources.h"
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

// What the settings of a RAM expansion switch: its "enabled" setting, its claim on the
// expansion port, its RAM and the unit's own set-up, write-back and release of that RAM.
// `lines` (may be null) follows the unit's being switched on (1) or off (0).
struct ramimage_unit_s {
    int *enabled;
    const c64export_resource_t *export_res;
    BYTE *const *ram;
    int (*activate)(void);
    int (*deactivate)(void);
    void (*release_ram)(void);
    void (*lines)(int on);
};

// Switches the unit off without writing anything: its RAM could not be set up.
void ramimage_switch_off(const ramimage_unit_s &unit);

// The "enabled" setting's handler: claims the port and sets up the RAM, or writes it
// back and gives the port up; 0 or -1, with the unit as it was.
int ramimage_set_enabled(const ramimage_unit_s &unit, resource_value_t v);

// Makes `change` (to the size or the image's name) with an enabled unit's RAM written
// back before and set up again after; a unit whose RAM cannot be set up again is
// switched off. 0 or -1.
template <typename Change> int ramimage_change(const ramimage_unit_s &unit, Change change) {
    if (*unit.enabled && unit.deactivate() < 0) {
        return -1;
    }
    change();
    if (*unit.enabled && unit.activate() < 0) {
        ramimage_switch_off(unit);
        return -1;
    }
    return 0;
}

// The size setting's handler: `v` in KB, one of those `known` accepts ("Unknown <unit>
// size" logged otherwise), stored in `size_kb` and in bytes in `size`.
int ramimage_set_size(const ramimage_unit_s &unit, resource_value_t v, int *size_kb,
                      unsigned int *size, bool (*known)(long kb), log_t log, const char *name);

// The image name setting's handler: a null name counts as empty; the same name again
// changes nothing.
int ramimage_set_filename(const ramimage_unit_s &unit, char **filename, resource_value_t v);
