// The drive CIAs of the IEC family: the 1570/1571/1571CR's CIA at $4000 (its shift
// register is the fast-serial port) and the 1581's CIA at $4000 (IEC bus on port B;
// side, LED, device-number jumpers and disk change on port A); the 1571 side select.
#pragma once

#include "drive/drive.h"
#include "types.h"

struct snapshot_s;

// 1570, 1571, 1571CR (cia1571d.cpp)
void cia1571_setup_context(drive_context_t *drv);
void cia1571_init(drive_context_t *drv);
// Core reset on a 1570/1571/1571CR, disabled on any other type.
void cia1571_reset(drive_context_t *drv);
void cia1571_shutdown(drive_context_t *drv);
void cia1571_store(drive_context_t *drv, WORD addr, BYTE byte);
BYTE cia1571_read(drive_context_t *drv, WORD addr);
BYTE cia1571_peek(drive_context_t *drv, WORD addr);
int cia1571_snapshot_write_module(drive_context_t *drv, struct snapshot_s *s);
int cia1571_snapshot_read_module(drive_context_t *drv, struct snapshot_s *s);

// 1581 (cia1581d.cpp)
void cia1581_setup_context(drive_context_t *drv);
void cia1581_init(drive_context_t *drv);
// Core reset on a 1581, disabled on any other type.
void cia1581_reset(drive_context_t *drv);
void cia1581_shutdown(drive_context_t *drv);
void cia1581_store(drive_context_t *drv, WORD addr, BYTE byte);
BYTE cia1581_read(drive_context_t *drv, WORD addr);
BYTE cia1581_peek(drive_context_t *drv, WORD addr);
int cia1581_snapshot_write_module(drive_context_t *drv, struct snapshot_s *s);
int cia1581_snapshot_read_module(drive_context_t *drv, struct snapshot_s *s);

// The disk side of a 1570/1571/1571CR, 0 or 1 (glue1571.cpp): the head moves to the
// same track on the other side (half-tracks 71-140 are side 1).
void glue1571_side_set(int side, drive_t *drive);
