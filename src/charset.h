// Conversions between host ASCII, PETSCII and C64 screen codes.
#pragma once

#include "types.h"

// Values for the dir argument of charset_petconvstring, which rewrites its string in place; any
// other value logs an error and leaves the string unchanged.
#define CONVERT_TO_PETSCII 0
#define CONVERT_TO_ASCII 1
#define CONVERT_TO_ASCII_WITH_CTRLCODES 2

BYTE charset_p_topetcii(BYTE c);
BYTE charset_p_toascii(BYTE c, int cs);
BYTE *charset_petconvstring(BYTE *c, int dir);
BYTE charset_screencode_to_petcii(BYTE code);
BYTE charset_petcii_to_screencode(BYTE code, unsigned int reverse_mode);
void charset_petcii_to_screencode_line(const BYTE *line, BYTE **buf, unsigned int *len);
