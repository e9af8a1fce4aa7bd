// The directory of a disk image, a tape image or a drive on the bus, read into
// one record and rendered as text or screen-code lines.
#pragma once

#include "types.h"

constexpr unsigned int IMAGE_CONTENTS_NAME_LEN = 16;
constexpr unsigned int IMAGE_CONTENTS_ID_LEN = 5;
constexpr unsigned int IMAGE_CONTENTS_TYPE_LEN = 5;

constexpr int IMAGE_CONTENTS_AUTO = 0;
constexpr int IMAGE_CONTENTS_DISK = 1;
constexpr int IMAGE_CONTENTS_TAPE = 2;

typedef struct image_contents_file_list_s {
    BYTE name[IMAGE_CONTENTS_NAME_LEN + 1];
    BYTE type[IMAGE_CONTENTS_TYPE_LEN + 1];
    unsigned int size;
    struct image_contents_file_list_s *prev;
    struct image_contents_file_list_s *next;
} image_contents_file_list_t;

typedef struct image_contents_s {
    BYTE name[IMAGE_CONTENTS_NAME_LEN + 1];
    BYTE id[IMAGE_CONTENTS_ID_LEN + 1];
    int blocks_free; // -1: no count
    image_contents_file_list_t *file_list;
} image_contents_t;

typedef struct image_contents_screencode_s {
    BYTE *line;
    unsigned int length;
    struct image_contents_screencode_s *next;
} image_contents_screencode_t;

image_contents_t *image_contents_new(void);
void image_contents_destroy(image_contents_t *contents);
// Appends an entry at the end of the list.
image_contents_file_list_t *image_contents_file_list_append(image_contents_t *contents);

image_contents_t *image_contents_read(unsigned int type, const char *filename, unsigned int unit);
// The n-th file's 16-byte name (from 1), newly allocated, or NULL.
char *image_contents_filename_by_number(unsigned int type, const char *filename, unsigned int unit,
                                        unsigned int file_index);
char *image_contents_read_string(unsigned int type, const char *filename, unsigned int unit,
                                 unsigned int conversion_rule);
char *image_contents_to_string(image_contents_t *contents, unsigned int conversion_rule);
image_contents_screencode_t *image_contents_to_screencode(image_contents_t *contents);
void image_contents_screencode_destroy(image_contents_screencode_t *c);
