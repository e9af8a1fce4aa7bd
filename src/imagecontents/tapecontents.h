// The directory of a tape image.
#pragma once

struct image_contents_s;

struct image_contents_s *tapecontents_read(const char *file_name);
char *tapecontents_filename_by_number(const char *filename, unsigned int file_index);
