// Host block devices positioned and moved in 256-byte blocks; each open
// device is a descriptor its owner keeps.
#pragma once

#include "types.h"

// The descriptor, or -1. Without `*read_only` the device is opened for
// reading and writing, falling back to reading only (and setting the flag).
int blockdev_open(const char *name, unsigned int *read_only);
int blockdev_close(int fd);
// Block (track, sector) at ((track - 1) * 40 + sector) * 256; 0 or -1.
int blockdev_read_sector(int fd, BYTE *buf, unsigned int track, unsigned int sector);
int blockdev_write_sector(int fd, const BYTE *buf, unsigned int track, unsigned int sector);
