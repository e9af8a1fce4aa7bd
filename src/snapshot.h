// Snapshot container: a file header naming the machine, then named, versioned
// modules written and read by their owners with typed little-endian accessors.
#pragma once

#include <cstdio>

#include "types.h"

constexpr int SNAPSHOT_MAGIC_LEN = 19; // "ZELM Snapshot File" + 0x1A
constexpr int SNAPSHOT_MACHINE_NAME_LEN = 16;
constexpr int SNAPSHOT_MODULE_NAME_LEN = 16;
constexpr int SNAPSHOT_MODULE_HEADER_SIZE = 22; // name, major, minor, size
constexpr long SNAPSHOT_FIRST_MODULE_OFFSET = 37;

extern const char snapshot_magic_string[SNAPSHOT_MAGIC_LEN + 1];

typedef struct snapshot_s {
    FILE *file;
    long first_module_offset;
    int write_mode; // 1 while writing, 0 while reading
} snapshot_t;

typedef struct snapshot_module_s {
    FILE *file;
    int write_mode;
    DWORD size;       // bytes written so far including the header, or the size read
    long offset;      // file position of the module's first header byte
    long size_offset; // file position of the size field
} snapshot_module_t;

// file level
snapshot_t *snapshot_create(const char *filename, BYTE major_version, BYTE minor_version,
                            const char *snapshot_machine_name);
snapshot_t *snapshot_open(const char *filename, BYTE *major_version_return,
                          BYTE *minor_version_return, const char *snapshot_machine_name);
int snapshot_close(snapshot_t *s);

// module level
snapshot_module_t *snapshot_module_create(snapshot_t *s, const char *name, BYTE major_version,
                                          BYTE minor_version);
snapshot_module_t *snapshot_module_open(snapshot_t *s, const char *name, BYTE *major_version_return,
                                        BYTE *minor_version_return);
int snapshot_module_close(snapshot_module_t *m);

// writers: 0, or -1 when the write fails
int snapshot_module_write_byte(snapshot_module_t *m, BYTE data);
int snapshot_module_write_word(snapshot_module_t *m, WORD data);
int snapshot_module_write_dword(snapshot_module_t *m, DWORD data);
int snapshot_module_write_padded_string(snapshot_module_t *m, const char *s, BYTE pad_char,
                                        int len);
int snapshot_module_write_byte_array(snapshot_module_t *m, const BYTE *data, unsigned int num);
int snapshot_module_write_word_array(snapshot_module_t *m, const WORD *data, unsigned int num);
int snapshot_module_write_dword_array(snapshot_module_t *m, const DWORD *data, unsigned int num);
int snapshot_module_write_string(snapshot_module_t *m, const char *s);

// The bytes a reader can still take: to the module's end, or to the file's if that comes first.
unsigned long snapshot_module_bytes_left(snapshot_module_t *m);

// readers: 0, or -1 when the module or the file ends first (nothing is read then)
int snapshot_module_read_byte(snapshot_module_t *m, BYTE *b_return);
int snapshot_module_read_word(snapshot_module_t *m, WORD *w_return);
int snapshot_module_read_dword(snapshot_module_t *m, DWORD *dw_return);
int snapshot_module_read_byte_array(snapshot_module_t *m, BYTE *b_return, unsigned int num);
int snapshot_module_read_word_array(snapshot_module_t *m, WORD *w_return, unsigned int num);
int snapshot_module_read_dword_array(snapshot_module_t *m, DWORD *dw_return, unsigned int num);
int snapshot_module_read_string(snapshot_module_t *m, char **s);
int snapshot_module_read_byte_into_int(snapshot_module_t *m, int *value_return);
int snapshot_module_read_word_into_int(snapshot_module_t *m, int *value_return);
int snapshot_module_read_dword_into_ulong(snapshot_module_t *m, unsigned long *value_return);
int snapshot_module_read_dword_into_int(snapshot_module_t *m, int *value_return);
