// Allocation helpers and the program's own printf-style formatter.
#include "lib.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Allocation goes through thin wrappers over the C heap that end the program here when a block
// can't be had, so callers need no failure path of their own. The formatter builds on them:
// lib_msprintf hands its arguments to lib_mvsprintf, which walks the format once and appends each
// piece to a growing buffer through fmt_putc. The finished text is an ordinary heap block that the
// caller owns and releases with lib_free.
[[noreturn]] void lib_out_of_memory() {
    // Through exit, so the registered exit handler still shuts down.
    exit(-1);
}

} // namespace

// A zero size may give NULL, depending on the C library, and that NULL is passed on instead of
// ending the program.
void *lib_malloc(size_t size) {
    void *p = malloc(size);
    if (p == NULL && size > 0) {
        lib_out_of_memory();
    }
    return p;
}

void *lib_calloc(size_t nmemb, size_t size) {
    void *p = calloc(nmemb, size);
    if (p == NULL && nmemb * size > 0) {
        lib_out_of_memory();
    }
    return p;
}

void *lib_realloc(void *p, size_t size) {
    // A zero size still needs a usable block for the caller.
    void *q = realloc(p, size > 0 ? size : 1);
    if (q == NULL) {
        lib_out_of_memory();
    }
    return q;
}

// Takes a pointer to const so that read-only strings can be released without a cast at the call.
// NULL is accepted, as free ignores it.
void lib_free(const void *p) {
    free(const_cast<void *>(p));
}

char *lib_stralloc(const char *str) {
    if (str == NULL) {
        lib_out_of_memory();
    }
    // The extra byte lets the memcpy carry the terminator along with the text.
    size_t n = strlen(str) + 1;
    char *p = static_cast<char *>(lib_malloc(n));
    memcpy(p, str, n);
    return p;
}

void lib_debug_check(void) {}

// ---------------------------------------------------------------------------
// formatter

namespace {

// Output under construction: len bytes of buf are used out of size allocated. There is no
// terminator until lib_mvsprintf appends one at the end.
struct fmt_buf_t {
    char *buf;
    size_t len;
    size_t size;
};

// Doubling keeps appends cheap on long texts: 10, 20, 40 bytes and so on. It relies on size
// starting above zero, and buf may move, so no pointer into it may be held across a call.
void fmt_putc(fmt_buf_t *b, char c) {
    if (b->len >= b->size) {
        b->size *= 2;
        b->buf = static_cast<char *>(lib_realloc(b->buf, b->size));
    }
    b->buf[b->len++] = c;
}

// A zero or negative count writes nothing.
void fmt_pad(fmt_buf_t *b, char c, int n) {
    while (n-- > 0) {
        fmt_putc(b, c);
    }
}

enum : unsigned {
    FL_LEFT = 1,
    FL_PLUS = 2,
    FL_SPACE = 4,
    FL_ALT = 8,
    FL_ZERO = 16,
};

// Writes blanks, sign, prefix, zeros and digits in that order. For 42 with width 6 and precision 4
// there are 2 digits, 2 zeros and 2 blanks of fill, giving "  0042".
void fmt_number(fmt_buf_t *b, uint64_t mag, bool negative, unsigned base, bool upper,
                unsigned flags, int width, int precision, const char *prefix) {
    // Enough for any 64-bit magnitude in the bases used here; octal is the longest at 22 digits.
    char digits[32];
    int nd = 0;
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Digits come out lowest first and are written backwards further down. Zero yields no digits
    // at all.
    while (mag != 0) {
        digits[nd++] = set[mag % base];
        mag /= base;
    }
    // The default minimum of one digit is what makes a zero value print as "0"; an explicit
    // precision of 0 prints no digit for it.
    if (precision < 0) {
        precision = 1;
    }
    int zeros = precision > nd ? precision - nd : 0;
    char sign = 0;
    if (negative) {
        sign = '-';
    } else if (flags & FL_PLUS) {
        sign = '+';
    } else if (flags & FL_SPACE) {
        sign = ' ';
    }
    int plen = static_cast<int>(strlen(prefix));
    int total = nd + zeros + plen + (sign ? 1 : 0);
    int fill = width > total ? width - total : 0;
    if (!(flags & FL_LEFT) && !(flags & FL_ZERO)) {
        fmt_pad(b, ' ', fill);
    }
    if (sign) {
        fmt_putc(b, sign);
    }
    for (int i = 0; i < plen; i++) {
        fmt_putc(b, prefix[i]);
    }
    // Zero fill has to follow the sign and prefix: -5 in a zero-filled width of 4 becomes "-005",
    // not "00-5".
    if (!(flags & FL_LEFT) && (flags & FL_ZERO)) {
        fmt_pad(b, '0', fill);
    }
    fmt_pad(b, '0', zeros);
    while (nd > 0) {
        fmt_putc(b, digits[--nd]);
    }
    if (flags & FL_LEFT) {
        fmt_pad(b, ' ', fill);
    }
}

} // namespace

char *lib_mvsprintf(const char *fmt, va_list args) {
    fmt_buf_t b;
    b.size = 10;
    b.len = 0;
    b.buf = static_cast<char *>(lib_malloc(b.size));

    va_list ap;
    // Reading from a copy leaves the caller's list unconsumed; the caller still ends its own.
    va_copy(ap, args);
    const char *p = fmt;
    while (*p != '\0') {
        if (*p != '%') {
            fmt_putc(&b, *p++);
            continue;
        }
        p++;
        if (*p == '\0') {
            fmt_putc(&b, '%');
            break;
        }
        unsigned flags = 0;
        // Flags may come in any order and repeat. A leading 0 is taken here, so "%08x" gives zero
        // fill and then width 8.
        for (;; p++) {
            if (*p == '-') {
                flags |= FL_LEFT;
            } else if (*p == '+') {
                flags |= FL_PLUS;
            } else if (*p == ' ') {
                flags |= FL_SPACE;
            } else if (*p == '#') {
                flags |= FL_ALT;
            } else if (*p == '0') {
                flags |= FL_ZERO;
            } else {
                break;
            }
        }
        // -1 records that no width was written, which the pointer conversion tests for.
        int width = -1;
        if (*p == '*') {
            width = va_arg(ap, int);
            // A negative width argument means left alignment in its absolute value. INT32_MIN has
            // no positive counterpart in an int, so it becomes 0.
            if (width < 0) {
                flags |= FL_LEFT;
                width = width == INT32_MIN ? 0 : -width;
            }
            // No field is wider than any text the program writes.
            if (width > 100000) {
                width = 100000;
            }
            p++;
        } else if (*p >= '0' && *p <= '9') {
            width = 0;
            while (*p >= '0' && *p <= '9') {
                // Further digits are skipped once the limit is reached, which keeps the
                // multiplication within int; the largest result is 999999.
                if (width < 100000) {
                    width = width * 10 + (*p - '0');
                }
                p++;
            }
        }
        int precision = -1;
        if (*p == '.') {
            p++;
            if (*p == '*') {
                precision = va_arg(ap, int);
                if (precision < 0) {
                    precision = 0;
                } else if (precision > 100000) {
                    precision = 100000;
                }
                p++;
            } else {
                precision = 0;
                while (*p >= '0' && *p <= '9') {
                    if (precision < 100000) {
                        precision = precision * 10 + (*p - '0');
                    }
                    p++;
                }
            }
        }
        if (flags & FL_LEFT) {
            flags &= ~FL_ZERO;
        }
        char qualifier = 0;
        if (*p == 'h' || *p == 'l' || *p == 'L') {
            qualifier = *p++;
        }
        char conv = *p;
        // The format ended inside a conversion: "%-5" leaves just "%" in the output.
        if (conv == '\0') {
            fmt_putc(&b, '%');
            break;
        }
        p++;
        switch (conv) {
        case 'd':
        case 'i': {
            // Values are 32-bit; a long argument is taken whole and narrowed.
            int32_t v = qualifier == 'l' || qualifier == 'L'
                            ? static_cast<int32_t>(va_arg(ap, long))
                            : static_cast<int32_t>(va_arg(ap, int));
            // Short arguments arrive promoted to int, so the value is cut back here: 65535 prints
            // as -1 with "%hd".
            if (qualifier == 'h') {
                v = static_cast<int16_t>(v);
            }
            bool neg = v < 0;
            // Negating in 64 bits lets the lowest 32-bit value through, with magnitude 2147483648.
            uint64_t mag =
                neg ? static_cast<uint64_t>(-static_cast<int64_t>(v)) : static_cast<uint64_t>(v);
            fmt_number(&b, mag, neg, 10, false, flags, width, precision, "");
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            uint32_t v = qualifier == 'l' || qualifier == 'L'
                             ? static_cast<uint32_t>(va_arg(ap, unsigned long))
                             : static_cast<uint32_t>(va_arg(ap, unsigned int));
            if (qualifier == 'h') {
                v = static_cast<uint16_t>(v);
            }
            unsigned base = conv == 'u' ? 10 : conv == 'o' ? 8 : 16;
            const char *prefix = "";
            if (flags & FL_ALT) {
                prefix = conv == 'o' ? "0" : conv == 'x' ? "0x" : conv == 'X' ? "0X" : "";
            }
            // Unsigned conversions never show a sign, so the plus and space flags are dropped.
            fmt_number(&b, v, false, base, conv == 'X', flags & ~(FL_PLUS | FL_SPACE), width,
                       precision, prefix);
            break;
        }
        case 'p': {
            uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(ap, void *));
            // Without a width, pointers are zero-filled to eight digits: 0x1234 prints as
            // "00001234". Longer values are printed whole.
            if (width < 0) {
                width = 8;
                flags |= FL_ZERO;
                flags &= ~FL_LEFT;
            }
            fmt_number(&b, v, false, 16, false, flags & ~(FL_PLUS | FL_SPACE), width, precision,
                       "");
            break;
        }
        case 'c': {
            char c = static_cast<char>(va_arg(ap, int));
            int fill = width > 1 ? width - 1 : 0;
            if (!(flags & FL_LEFT)) {
                fmt_pad(&b, ' ', fill);
            }
            fmt_putc(&b, c);
            if (flags & FL_LEFT) {
                fmt_pad(&b, ' ', fill);
            }
            break;
        }
        case 's': {
            const char *s = va_arg(ap, const char *);
            // The replacement text obeys width and precision like any other string.
            if (s == NULL) {
                s = "<NULL>";
            }
            int n = 0;
            while (s[n] != '\0' && (precision < 0 || n < precision)) {
                n++;
            }
            int fill = width > n ? width - n : 0;
            if (!(flags & FL_LEFT)) {
                fmt_pad(&b, ' ', fill);
            }
            for (int i = 0; i < n; i++) {
                fmt_putc(&b, s[i]);
            }
            if (flags & FL_LEFT) {
                fmt_pad(&b, ' ', fill);
            }
            break;
        }
        case '%':
            fmt_putc(&b, '%');
            break;
        default:
            // Unknown conversions (floating point among them) are copied
            // as '%' and the letter; no argument is taken.
            fmt_putc(&b, '%');
            fmt_putc(&b, conv);
            break;
        }
    }
    va_end(ap);
    fmt_putc(&b, '\0');
    // Trims the block to the text and its terminator, so "abc" ends up in 4 bytes.
    return static_cast<char *>(lib_realloc(b.buf, b.len));
}

char *lib_msprintf(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    char *s = lib_mvsprintf(fmt, args);
    va_end(args);
    return s;
}
