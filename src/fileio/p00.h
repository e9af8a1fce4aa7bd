// P00 containers: a 26-byte header with the C64 name, then the file's bytes.
#pragma once

#include "fileio/fileio.h"

constexpr unsigned int P00_HDR_LEN = 26;
constexpr unsigned int P00_HDR_MAGIC_LEN = 8;
constexpr unsigned int P00_HDR_NAME_LEN = 17;

fileio_info_t *p00_open(const char *file_name, const char *path, unsigned int command,
                        unsigned int open_type);
void p00_close(fileio_info_t *info);
size_t p00_read(fileio_info_t *info, BYTE *buf, size_t len);
size_t p00_write(fileio_info_t *info, const BYTE *buf, size_t len);
int p00_ferror(fileio_info_t *info);
unsigned int p00_rename(const char *src_name, const char *dst_name, const char *path);
unsigned int p00_scratch(const char *file_name, const char *path);
// The type 0-4 of a P00 host name ("X.P00", "NAME.S12"), or -1.
int p00_check_name(const char *name);
// The host name (lib_malloc'd) of the first P00 file whose stored name matches.
char *p00_file_find(const char *file_name, const char *path);
// A P00 host name no file in the directory bears yet, or NULL.
char *p00_file_create(const char *file_name, const char *path, unsigned int type);
// 0 and the stored name (17 bytes, zero-terminated), or -1.
int p00_read_header(rawfile_info_t *fd, BYTE *cbmname_return, unsigned int *recsize_return);
int p00_write_header(rawfile_info_t *fd, const BYTE *cbmname, BYTE recsize);
// Removes the character at `pos`; the new length.
int p00_eliminate_char_p00(char *cbmname, int pos);
