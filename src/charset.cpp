// Conversions between host ASCII, PETSCII and C64 screen codes.
#include "charset.h"

#include <cctype>
#include <cstring>

#include "lib.h"
#include "log.h"

// Converts single bytes by range tests and whole strings by looping over those byte functions.
// ASCII capitals go to 0xC1-0xDA and small letters to 0x41-0x5A, so 'A' becomes 0xC1, 'a' becomes
// 0x41, and charset_p_toascii turns both back. The string converter works in place, while the
// screen code line converter allocates its result.
BYTE charset_p_topetcii(BYTE c) {
    if (c >= 0x41 && c <= 0x5a) {
        return static_cast<BYTE>(c | 0x80);
    }
    if (c >= 0x5b && c <= 0x7e) {
        return static_cast<BYTE>(c ^ 0x20);
    }
    return c;
}

BYTE charset_p_toascii(BYTE c, int cs) {
    // Must precede the cs range test below, since without cs both line ends become 0x0A; with cs,
    // 0x0D gives 0x4D.
    if (c == 0x0a || c == 0x0d) {
        return cs ? static_cast<BYTE>(c | 0x40) : 0x0a;
    }
    if (c == 0x40 || c == 0x60) {
        return c;
    }
    if (c == 0xa0 || c == 0xe0) {
        return 0x20;
    }
    if ((c >= 0x41 && c <= 0x5f) || (c >= 0x61 && c <= 0x7f)) {
        return static_cast<BYTE>(c ^ 0x20);
    }
    if (c >= 0xc0 && c <= 0xdf) {
        return static_cast<BYTE>(c ^ 0x80);
    }
    if (cs && c >= 0x01 && c <= 0x1f) {
        return static_cast<BYTE>(c | 0x40);
    }
    return isprint(c) ? c : '.';
}

// Neither conversion turns a nonzero byte into 0, so the string keeps its length and terminator.
BYTE *charset_petconvstring(BYTE *c, int dir) {
    BYTE *s = c;
    switch (dir) {
    case CONVERT_TO_PETSCII:
        for (; *s != 0; s++) {
            *s = charset_p_topetcii(*s);
        }
        break;
    case CONVERT_TO_ASCII:
    case CONVERT_TO_ASCII_WITH_CTRLCODES:
        for (; *s != 0; s++) {
            *s = charset_p_toascii(*s, dir == CONVERT_TO_ASCII_WITH_CTRLCODES);
        }
        break;
    default:
        log_error(LOG_DEFAULT, "Unkown conversion rule.");
        break;
    }
    return c;
}

BYTE charset_screencode_to_petcii(BYTE code) {
    if (code <= 0x1f) {
        return static_cast<BYTE>(code + 0x40);
    }
    if (code >= 0x40 && code <= 0x5f) {
        return static_cast<BYTE>(code + 0x20);
    }
    return code;
}

BYTE charset_petcii_to_screencode(BYTE code, unsigned int reverse_mode) {
    (void)reverse_mode;
    if (code >= 0x40 && code <= 0x5f) {
        return static_cast<BYTE>(code - 0x40);
    }
    if (code >= 0x60 && code <= 0x7f) {
        return static_cast<BYTE>(code - 0x20);
    }
    if (code >= 0xa0 && code <= 0xbf) {
        return static_cast<BYTE>(code - 0x40);
    }
    // Shares results with 0x60-0x7F: 0xC1 and 0x61 both give 0x41, so the mapping can't be undone
    // exactly.
    if (code >= 0xc0 && code <= 0xfe) {
        return static_cast<BYTE>(code - 0x80);
    }
    // Subtracting 0x80 would give 0x7F; 0xFF instead shares the code of 0x7E.
    if (code == 0xff) {
        return 0x5e;
    }
    return code;
}

// The caller owns *buf. It has no terminator, and '@' (0x40) converts to 0, so only *len tells
// where it ends.
void charset_petcii_to_screencode_line(const BYTE *line, BYTE **buf, unsigned int *len) {
    size_t n = strlen(reinterpret_cast<const char *>(line));
    *buf = static_cast<BYTE *>(lib_malloc(n > 0 ? n : 1));
    for (size_t i = 0; i < n; i++) {
        (*buf)[i] = charset_petcii_to_screencode(line[i], 0);
    }
    *len = static_cast<unsigned int>(n);
}
