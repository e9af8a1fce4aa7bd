// Host files opened together with the directory they live in.
#pragma once

#include <cstddef>
#include <cstdio>

#include "types.h"

// Open commands: the low four bits select the host mode, bit 4 says the name
// is a host name (used unchanged).
constexpr unsigned int FILEIO_COMMAND_READ = 0;
constexpr unsigned int FILEIO_COMMAND_WRITE = 1; // a new file; an existing one is refused
constexpr unsigned int FILEIO_COMMAND_READ_WRITE = 2;
constexpr unsigned int FILEIO_COMMAND_APPEND_READ = 3;
constexpr unsigned int FILEIO_COMMAND_MASK = 0x0f;
constexpr unsigned int FILEIO_COMMAND_FSNAME = 0x10;

// Results of rename and scratch.
constexpr unsigned int FILEIO_FILE_OK = 0;
constexpr unsigned int FILEIO_FILE_NOT_FOUND = 1;
constexpr unsigned int FILEIO_FILE_EXISTS = 2;
constexpr unsigned int FILEIO_FILE_PERMISSION = 3;
constexpr unsigned int FILEIO_FILE_SCRATCHED = 4;

typedef struct rawfile_info_s {
    FILE *fd;
    char *name; // host file name, owned
    char *path; // directory, owned, NULL when there is none
    unsigned int readonly;
} rawfile_info_t;

// The file path + "/" + name (name alone without a path), or NULL.
rawfile_info_t *rawfile_open(const char *file_name, const char *path, unsigned int command);
void rawfile_destroy(rawfile_info_t *info);
size_t rawfile_read(rawfile_info_t *info, void *buf, size_t len);
size_t rawfile_write(rawfile_info_t *info, const void *buf, size_t len);
int rawfile_seek_set(rawfile_info_t *info, long offset);
int rawfile_ferror(rawfile_info_t *info);
// 0, FILEIO_FILE_PERMISSION, or FILEIO_FILE_NOT_FOUND for any other failure.
unsigned int rawfile_rename(const char *src_name, const char *dst_name, const char *path);
// FILEIO_FILE_SCRATCHED, or FILEIO_FILE_NOT_FOUND.
unsigned int rawfile_remove(const char *src_name, const char *path);
// path + "/" + name, or name alone without a path (lib_malloc'd).
char *rawfile_join(const char *path, const char *name);
