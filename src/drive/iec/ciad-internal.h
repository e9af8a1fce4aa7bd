// What the two drive CIA glues share: the instance set-up and the interrupt slots.
#pragma once

#include <cstddef>

#include "core/ciacore.h"
#include "drive/drive.h"

// The private record of a drive CIA.
struct drivecia_context_s {
    unsigned int number; // unit index 0-3
    drive_t *drive;
};

// A zero-filled instance named after the unit ("CIA1571D%d"), wired to the drive CPU's
// IRQ line, clock and read-modify-write flag, with the interrupt slots filled. Its
// private record is prv_size bytes that start with a drivecia_context_s. The port slots
// are the caller's.
cia_context_t *drivecia_context_new(drive_context_t *drv, const char *name_format,
                                    size_t prv_size = sizeof(drivecia_context_s));
void drivecia_init(cia_context_t *cia, drive_context_t *drv);
void drivecia_shutdown(cia_context_t **cia);

inline drive_context_t *drivecia_drive_context(cia_context_t *cia) {
    return static_cast<drive_context_t *>(cia->context);
}
inline drivecia_context_s *drivecia_private(cia_context_t *cia) {
    return static_cast<drivecia_context_s *>(cia->prv);
}
