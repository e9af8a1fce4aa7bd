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
// start as the 1571's: the shift register is the fast-serial port, the port lines are
// unconnected (they read as the CIA outputs them, high elsewhere) and nothing else is
// wired; the caller replaces what its drive connects.
cia_context_t *drivecia_context_new(drive_context_t *drv, const char *name_format,
                                    size_t prv_size = sizeof(drivecia_context_s));
void drivecia_init(cia_context_t *cia, drive_context_t *drv);
void drivecia_shutdown(cia_context_t **cia);
// A core reset where the drive type has this CIA (`present`), else the CIA disabled.
void drivecia_reset(cia_context_t *cia, bool present);

inline drive_context_t *drivecia_drive_context(cia_context_t *cia) {
    return static_cast<drive_context_t *>(cia->context);
}
inline drivecia_context_s *drivecia_private(cia_context_t *cia) {
    return static_cast<drivecia_context_s *>(cia->prv);
}
