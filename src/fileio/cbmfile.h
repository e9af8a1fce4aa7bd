// C64 files kept as plain host files named like the C64 file.
#pragma once

#include "fileio/fileio.h"

fileio_info_t *cbmfile_open(const char *file_name, const char *path, unsigned int command,
                            unsigned int type);
void cbmfile_close(fileio_info_t *info);
size_t cbmfile_read(fileio_info_t *info, BYTE *buf, size_t len);
size_t cbmfile_write(fileio_info_t *info, const BYTE *buf, size_t len);
int cbmfile_ferror(fileio_info_t *info);
unsigned int cbmfile_rename(const char *src_name, const char *dst_name, const char *path);
unsigned int cbmfile_scratch(const char *file_name, const char *path);
// The ASCII host name of a PETSCII C64 name (lib_malloc'd).
char *cbmfile_host_name(const char *file_name);
