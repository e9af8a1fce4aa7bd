// Compressed-file access: zfopen unpacks gzip, bzip2, archives, Zipcode, Lynx
// and TZX content into a temporary file and hands out a stream on it; zfclose
// packs a written file back and removes the temporary file.
#pragma once

#include <cstdio>

#include "types.h"

enum compression_type {
    COMPR_NONE = 0,
    COMPR_GZIP = 1,
    COMPR_BZIP = 2,
    COMPR_ARCHIVE = 3,
    COMPR_ZIPCODE = 4,
    COMPR_LYNX = 5,
    COMPR_TZX = 6
};

enum zfile_action_t {
    ZFILE_KEEP = 0,    // leave the named file
    ZFILE_REQUEST = 1, // delete the named file on close
    ZFILE_DEL = 2      // delete the named file on close
};

FILE *zfopen(const char *name, const char *mode);
int zfclose(FILE *stream);
int zfile_close_action(const char *filename, zfile_action_t action, const char *request_str);
void zfile_shutdown(void);

// One sector record of a Zipcode part; see zfile.cpp for the result codes.
int zipcode_read_sector(FILE *zip_fd, int track, int *sector, BYTE *buf);
