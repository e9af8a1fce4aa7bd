// CBM DOS pieces shared by the virtual drive and the host-directory drive:
// error texts, file-type names, the OPEN name parser and wildcard matching.
#pragma once

#include "types.h"

// File types (bits 0-2 of a directory entry's type byte).
constexpr unsigned int CBMDOS_FT_DEL = 0;
constexpr unsigned int CBMDOS_FT_SEQ = 1;
constexpr unsigned int CBMDOS_FT_PRG = 2;
constexpr unsigned int CBMDOS_FT_USR = 3;
constexpr unsigned int CBMDOS_FT_REL = 4;
constexpr unsigned int CBMDOS_FT_CBM = 5;
constexpr BYTE CBMDOS_FT_LOCKED = 0x40;
constexpr BYTE CBMDOS_FT_CLOSED = 0x80;

// Access modes.
constexpr unsigned int CBMDOS_FAM_READ = 0;
constexpr unsigned int CBMDOS_FAM_WRITE = 1;
constexpr unsigned int CBMDOS_FAM_APPEND = 2;

// DOS error codes.
constexpr int CBMDOS_IPE_OK = 0;
constexpr int CBMDOS_IPE_DELETED = 1;
constexpr int CBMDOS_IPE_MEMORY_READ = 4;
constexpr int CBMDOS_IPE_READ_ERROR = 20;
constexpr int CBMDOS_IPE_WRITE_ERROR = 25;
constexpr int CBMDOS_IPE_WRITE_PROTECT_ON = 26;
constexpr int CBMDOS_IPE_SYNTAX = 30;
constexpr int CBMDOS_IPE_INVAL = 31;
constexpr int CBMDOS_IPE_LONG_LINE = 32;
constexpr int CBMDOS_IPE_NO_NAME = 34;
constexpr int CBMDOS_IPE_NO_RECORD = 50;
constexpr int CBMDOS_IPE_OVERFLOW = 51;
constexpr int CBMDOS_IPE_TOOLARGE = 52;
constexpr int CBMDOS_IPE_NOT_WRITE = 60;
constexpr int CBMDOS_IPE_NOT_OPEN = 61;
constexpr int CBMDOS_IPE_NOT_FOUND = 62;
constexpr int CBMDOS_IPE_FILE_EXISTS = 63;
constexpr int CBMDOS_IPE_BAD_TYPE = 64;
constexpr int CBMDOS_IPE_NO_BLOCK = 65;
constexpr int CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR = 66;
constexpr int CBMDOS_IPE_NO_CHANNEL = 70;
constexpr int CBMDOS_IPE_DISK_FULL = 72;
constexpr int CBMDOS_IPE_DOS_VERSION = 73;
constexpr int CBMDOS_IPE_NOT_READY = 74;

// The parse of an OPEN name.
struct cbmdos_cmd_parse_s {
    const BYTE *cmd; // the raw name, not owned
    unsigned int cmdlength;
    char *parsecmd;         // the file name, allocated, owned by the caller
    unsigned int secondary; // channel
    unsigned int parselength;
    unsigned int readmode; // CBMDOS_FAM_*
    unsigned int filetype; // 0 any, else CBMDOS_FT_*
    unsigned int recordlength;
};
typedef struct cbmdos_cmd_parse_s cbmdos_cmd_parse_t;

const char *cbmdos_errortext(unsigned int code);
// The type's name, or NULL for 6 and above.
const char *cbmdos_filetype_get(unsigned int type);

// 0 or a DOS error code; parsecmd is set (and must be freed) on success.
unsigned int cbmdos_command_parse(cbmdos_cmd_parse_t *cmd_parse);

unsigned int cbmdos_parse_wildcard_check(const char *name, unsigned int len);
// Both are 16 bytes padded with 0xA0; 1 on a match.
unsigned int cbmdos_parse_wildcard_compare(const BYTE *pattern, const BYTE *name);
// A new 16-byte pattern (lib_malloc'd): the name's first bytes padded with 0xA0.
BYTE *cbmdos_dir_slot_create(const char *name, unsigned int len);
