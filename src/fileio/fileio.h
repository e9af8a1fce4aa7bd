// C64 files stored as host files: plain files named like the C64 file, or P00
// containers holding the C64 name in a header. fileio_* chooses the form.
#pragma once

#include <cstddef>

#include "rawfile.h"
#include "types.h"

constexpr unsigned int FILEIO_FORMAT_RAW = 1;
constexpr unsigned int FILEIO_FORMAT_P00 = 2;

constexpr unsigned int FILEIO_TYPE_DEL = 0;
constexpr unsigned int FILEIO_TYPE_SEQ = 1;
constexpr unsigned int FILEIO_TYPE_PRG = 2;
constexpr unsigned int FILEIO_TYPE_USR = 3;
constexpr unsigned int FILEIO_TYPE_REL = 4;

typedef struct fileio_info_s {
    BYTE *name; // the C64 name, zero-terminated, owned
    unsigned int length;
    unsigned int type;
    unsigned int format;
    rawfile_info_t *rawfile;
} fileio_info_t;

fileio_info_t *fileio_open(const char *file_name, const char *path, unsigned int format,
                           unsigned int command, unsigned int type);
void fileio_close(fileio_info_t *info);
size_t fileio_read(fileio_info_t *info, BYTE *buf, size_t len);
size_t fileio_write(fileio_info_t *info, const BYTE *buf, size_t len);
int fileio_ferror(fileio_info_t *info);
unsigned int fileio_rename(const char *src_name, const char *dest_name, const char *path,
                           unsigned int format);
unsigned int fileio_scratch(const char *file_name, const char *path, unsigned int format);

// Whether a host name is usable as one entry of a directory: not empty, not
// "." or "..", and without "/".
bool fileio_host_name_safe(const char *name);
