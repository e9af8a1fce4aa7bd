// What every drive VIA's glue sets up the same way.
#pragma once

#include "core/viacore.h"
#include "drive/drive.h"

// Ties via to its drive: the glue's own record, the chip's names (taken over), the drive's
// clock, its CPU's read-modify-write flag and its IRQ line with the interrupt hooks. The
// glue then sets its own port hooks and any fallback module names.
void drivevia_setup_context(via_context_t *via, drive_context_t *drv, void *prv, char *myname,
                            char *module_name);
