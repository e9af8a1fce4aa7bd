// String building, number parsing and whole-file loading and saving.
#pragma once

#include <cstdio>
#include <cstddef>

#include "types.h"

// strings
char *util_concat(const char *s, ...) __attribute__((sentinel));
void util_addline(char **list, const char *line);
void util_addline_free(char **list, char *line);
// Both sizes go in by address, so a caller has to keep them in variables of exactly these types,
// an int for one and a size_t for the other.
BYTE *util_bufcat(BYTE *buf, int *buf_size, size_t *max_buf_size, const BYTE *src, int src_size);
void util_remove_spaces(char *s);
// The address of the caller's pointer is passed, so the call is able to put another pointer there;
// don't rely on a copy taken before it.
int util_string_set(char **str, const char *new_value);
int util_check_null_string(const char *string);
char *util_subst(const char *s, const char *string, const char *replacement);
void util_fname_split(const char *path, char **directory_return, char **name_return);
void util_add_extension(char **name, const char *extension);
char *util_add_extension_const(const char *filename, const char *extension);
char *util_get_extension(const char *filename);
const char *util_find_next_line(const char *pos);
const char *util_find_prev_line(const char *text, const char *pos);
int util_string_to_long(const char *str, const char **endptr, int base, long *result);

// files
size_t util_file_length(FILE *fd);
// flags: bit 0 skips a two-byte load address, bit 1 repeats the data to fill.
enum { UTIL_FILE_LOAD_SKIP_ADDRESS = 1, UTIL_FILE_LOAD_FILL = 2 };
// The flag values are separate bits, so a caller can ask for both at once: 1 | 2 gives 3, and 0
// asks for neither.
int util_file_load(const char *name, BYTE *dest, size_t size, unsigned int load_flag);
int util_file_save(const char *name, const BYTE *src, size_t size);
int util_get_line(char *buf, int bufsize, FILE *f);
int util_file_exists(const char *name);
int util_dword_read(FILE *fd, DWORD *buf, size_t num);
int util_dword_write(FILE *fd, const DWORD *buf, size_t num);
void util_dword_to_le_buf(BYTE *buf, DWORD data);
