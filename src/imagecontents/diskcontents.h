// Directory listings of disk images and of drives on the bus.
#pragma once

#include <cstddef>

#include "types.h"

struct image_contents_s;

struct image_contents_s *diskcontents_read(const char *file_name, unsigned int unit);
struct image_contents_s *diskcontents_block_read(const char *file_name, unsigned int unit);
// A drive's directory read over the bus, or NULL.
struct image_contents_s *diskcontents_iec_read(unsigned int unit);
// Parses a "$" listing as a drive sends it (load address first), or NULL.
struct image_contents_s *diskcontents_iec_parse(const BYTE *buf, size_t length);
char *diskcontents_filename_by_number(const char *filename, unsigned int unit,
                                      unsigned int file_index);
// The byte at *pos, advancing it: 0, or -1 past the end.
int getbuf(const BYTE *buf, size_t length, size_t *pos, BYTE *out);
