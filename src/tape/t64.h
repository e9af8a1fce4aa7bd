// T64 tape containers: a 64-byte header, a directory of 32-byte entries and the files'
// bytes, read through the compressed-file layer.
#pragma once

#include <cstddef>
#include <cstdio>

#include "tape/tape.h"
#include "types.h"

constexpr BYTE T64_FILE_RECORD_FREE = 0;
constexpr BYTE T64_FILE_RECORD_NORMAL = 1;
constexpr BYTE T64_FILE_RECORD_HEADER = 2;
constexpr BYTE T64_FILE_RECORD_SNAPSHOT = 3;
constexpr BYTE T64_FILE_RECORD_BLOCK = 4;
constexpr BYTE T64_FILE_RECORD_STREAM = 5;

constexpr size_t T64_HDR_SIZE = 64;
constexpr size_t T64_REC_SIZE = 32;

typedef struct t64_header_s {
    BYTE magic[32];
    WORD version;
    WORD num_entries; // 0 in the file reads as 1
    WORD num_used;
    BYTE description[24];
} t64_header_t;

typedef struct t64_file_record_s {
    BYTE entry_type;
    BYTE cbm_name[16];
    BYTE cbm_type;
    WORD start_addr;
    WORD end_addr;
    DWORD contents; // file offset of the data
} t64_file_record_t;

typedef struct t64_s {
    char *file_name;
    FILE *fd;
    t64_header_t header;
    t64_file_record_t *file_records; // num_entries of them
    int current_file_number;         // -1 before the first
    int current_file_seek_position;  // read position within the current file
    tape_file_record_t tape_file_record;
} t64_t;

t64_t *t64_open(const char *name, unsigned int *read_only);
int t64_close(t64_t *t64);
int t64_seek_start(t64_t *t64);
int t64_seek_to_file(t64_t *t64, int file_number);
int t64_seek_to_next_file(t64_t *t64, unsigned int allow_rewind);
tape_file_record_t *t64_get_current_file_record(t64_t *t64);
int t64_read(t64_t *t64, BYTE *buf, size_t size);
void t64_get_header(t64_t *t64, BYTE *name);
// The length of an entry's file: end - start, 16 bits.
WORD t64_file_length(const t64_file_record_t *rec);
