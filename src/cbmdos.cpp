// CBM DOS error texts, file types, OPEN name parsing and wildcard matching.
#include "cbmdos.h"

#include <cstring>

#include "lib.h"

namespace {

struct cbmdos_error_s {
    // 255 marks the end of the table, so it cannot be used as a real code.
    unsigned int nr;
    const char *text;
};

// Rows of (code, text), ended by the code 255.
constexpr cbmdos_error_s cbmdos_error_messages[] = {
    {0, " OK"},
    {1, "FILES SCRATCHED"},
    {2, "SELECTED PARTITION"},
    {3, "UNIMPLEMENTED"},
    {20, "READ ERROR"},
    {21, "READ ERROR"},
    {22, "READ ERROR"},
    {23, "READ ERROR"},
    {24, "READ ERROR"},
    {25, "WRITE ERROR"},
    {26, "WRITE PROTECT ON"},
    {27, "READ ERROR"},
    {28, "WRITE ERROR"},
    {29, "DISK ID MISMATCH"},
    {30, "SYNTAX ERROR"},
    {31, "SYNTAX ERROR"},
    {32, "SYNTAX ERROR"},
    {33, "SYNTAX ERROR"},
    {34, "SYNTAX ERROR"},
    {39, "SYNTAX ERROR"},
    {50, "RECORD NOT RESENT"},
    {51, "OVERFLOW IN RECORD"},
    {52, "FILE TOO LARGE"},
    {60, "WRITE FILE OPEN"},
    {61, "FILE NOT OPEN"},
    {62, "FILE NOT FOUND"},
    {63, "FILE EXISTS"},
    {64, "FILE TYPE MISMATCH"},
    {65, "NO BLOCK"},
    {66, "ILLEGAL TRACK OR SECTOR"},
    {67, "ILLEGAL SYSTEM T OR S"},
    {70, "NO CHANNEL"},
    {72, "DISK FULL"},
    {73, "VIRTUAL DRIVE EMULATION V2.2"},
    {74, "DRIVE NOT READY"},
    {77, "SELECTED PARTITION ILLEGAL"},
    {80, "DIRECTORY NOT EMPTY"},
    {81, "PERMISSION DENIED"},
    {255, nullptr},
};

// Indexed by file type. The bound of 6 in cbmdos_filetype_get must follow any change in length.
constexpr const char *cbmdos_ft[] = {"DEL", "SEQ", "PRG", "USR", "REL", "CBM"};

} // namespace

// Returns a constant string that the caller must not free. Codes without a row, 255 included, get
// the fallback text instead of null.
const char *cbmdos_errortext(unsigned int code) {
    for (const cbmdos_error_s *e = cbmdos_error_messages; e->nr != 255; e++) {
        if (e->nr == code) {
            return e->text;
        }
    }
    return "UNKNOWN ERROR NUMBER";
}

const char *cbmdos_filetype_get(unsigned int type) {
    return type < 6 ? cbmdos_ft[type] : nullptr;
}

// Looks at exactly len characters, so the name needs no terminating zero.
unsigned int cbmdos_parse_wildcard_check(const char *name, unsigned int len) {
    for (unsigned int i = 0; i < len; i++) {
        if (name[i] == '*' || name[i] == '?') {
            return 1;
        }
    }
    return 0;
}

// Both arguments must be 16-byte slots padded with 0xa0, as cbmdos_dir_slot_create builds them.
// Wildcards count only in the pattern.
unsigned int cbmdos_parse_wildcard_compare(const BYTE *pattern, const BYTE *name) {
    for (unsigned int i = 0; i < 16; i++) {
        if (pattern[i] == '*') {
            return 1;
        }
        // '?' also matches the padding, so the pattern "A?" fits a file called "A": the second
        // position passes and the third finds 0xa0 on both sides.
        if (pattern[i] != '?' && pattern[i] != name[i]) {
            return 0;
        }
        // Here the name has 0xa0 at the same position, so both have ended and match.
        if (pattern[i] == 0xa0) {
            return 1;
        }
    }
    return 1;
}

BYTE *cbmdos_dir_slot_create(const char *name, unsigned int len) {
    // The caller owns the slot. It has no terminating zero, shorter names are filled up with 0xa0,
    // and longer ones are cut at 16 characters.
    BYTE *slot = static_cast<BYTE *>(lib_malloc(16));
    std::memset(slot, 0xa0, 16);
    std::memcpy(slot, name, len < 16 ? len : 16);
    return slot;
}

// Splits an OPEN name into file name, type and access mode. With secondary address 2, "0:DATA,S,W"
// gives the name DATA, type SEQ and write mode. On success parsecmd is a heap string for the
// caller to free; on an error it is null.
unsigned int cbmdos_command_parse(cbmdos_cmd_parse_t *cmd_parse) {
    cmd_parse->parsecmd = nullptr;
    cmd_parse->readmode = cmd_parse->secondary == 1 ? CBMDOS_FAM_WRITE : CBMDOS_FAM_READ;
    cmd_parse->filetype = 0;
    cmd_parse->recordlength = 0;
    cmd_parse->parselength = 0;
    if (cmd_parse->cmd == nullptr || cmd_parse->cmdlength == 0) {
        return CBMDOS_IPE_NO_NAME;
    }
    const BYTE *cmd = cmd_parse->cmd;
    const BYTE *end = cmd + cmd_parse->cmdlength;
    const BYTE *colon = static_cast<const BYTE *>(std::memchr(cmd, ':', cmd_parse->cmdlength));

    // The file name: after the first colon, empty for "$" without one, else all of it,
    // up to the first comma.
    const BYTE *name = colon != nullptr ? colon + 1 : cmd;
    // The search begins after the colon, so a comma in the part before it does not start the
    // options.
    const BYTE *comma =
        static_cast<const BYTE *>(std::memchr(name, ',', static_cast<size_t>(end - name)));
    const BYTE *name_end = comma != nullptr ? comma : end;
    // A bare "$" has no file name. Its options, if there are any, are still read below.
    if (colon == nullptr && cmd[0] == '$') {
        name_end = name;
    }
    const size_t length = static_cast<size_t>(name_end - name);
    cmd_parse->parsecmd = static_cast<char *>(lib_malloc(length + 1));
    std::memcpy(cmd_parse->parsecmd, name, length);
    cmd_parse->parsecmd[length] = '\0';
    cmd_parse->parselength = static_cast<unsigned int>(length);

    // Options after commas, each read by its first letter.
    const BYTE *p = comma;
    while (p != nullptr && p < end) {
        p++; // the comma
        // A comma with nothing after it is an error. The name copied above has to be freed on this
        // path and on the other error exits.
        if (p >= end) {
            lib_free(cmd_parse->parsecmd);
            cmd_parse->parsecmd = nullptr;
            return CBMDOS_IPE_INVAL;
        }
        switch (*p) {
        case 'A':
            cmd_parse->readmode = CBMDOS_FAM_APPEND;
            break;
        case 'R':
            cmd_parse->readmode = CBMDOS_FAM_READ;
            break;
        case 'W':
            cmd_parse->readmode = CBMDOS_FAM_WRITE;
            break;
        case 'P':
            cmd_parse->filetype = CBMDOS_FT_PRG;
            break;
        case 'S':
            cmd_parse->filetype = CBMDOS_FT_SEQ;
            break;
        case 'U':
            cmd_parse->filetype = CBMDOS_FT_USR;
            break;
        // The record length is one raw byte after a second comma, not digits. An L without that
        // comma is accepted and leaves the length at 0.
        case 'L':
            cmd_parse->filetype = CBMDOS_FT_REL;
            if (p + 1 < end && p[1] == ',') {
                if (p + 2 >= end) {
                    lib_free(cmd_parse->parsecmd);
                    cmd_parse->parsecmd = nullptr;
                    return CBMDOS_IPE_INVAL;
                }
                cmd_parse->recordlength = p[2];
                // Lengths from 2 to 254 are accepted. The rejected value remains in recordlength.
                if (p[2] < 2 || p[2] > 254) {
                    lib_free(cmd_parse->parsecmd);
                    cmd_parse->parsecmd = nullptr;
                    return CBMDOS_IPE_OVERFLOW;
                }
                // p now stands on the length byte and the search below starts after it, so a
                // length of 44, the code of a comma, is not taken for a separator.
                p += 2; // the record length may itself be a comma
            }
            break;
        default:
            // Unknown letters are passed over, except once an A option has been read.
            if (cmd_parse->readmode == CBMDOS_FAM_APPEND) {
                lib_free(cmd_parse->parsecmd);
                cmd_parse->parsecmd = nullptr;
                return CBMDOS_IPE_INVAL;
            }
            break;
        }
        // Skips the rest of the option word, so ",SEQ" reads the same as ",S". When no comma is
        // left, p becomes null and the loop ends.
        p = static_cast<const BYTE *>(std::memchr(p + 1, ',', static_cast<size_t>(end - p - 1)));
    }

    // Secondary addresses 0 and 1 fix the mode to read and write, whatever the options said.
    if (cmd_parse->secondary == 0) {
        cmd_parse->readmode = CBMDOS_FAM_READ;
    } else if (cmd_parse->secondary == 1) {
        cmd_parse->readmode = CBMDOS_FAM_WRITE;
    }
    // Only a write needs a type to create the file with: PRG for secondary address 1, SEQ for
    // higher ones. In the other modes a missing type stays 0.
    if (cmd_parse->readmode == CBMDOS_FAM_WRITE && cmd_parse->filetype == 0) {
        cmd_parse->filetype = cmd_parse->secondary <= 1 ? CBMDOS_FT_PRG : CBMDOS_FT_SEQ;
    }
    return CBMDOS_IPE_OK;
}
