// String building, number parsing and whole-file loading and saving.
#include "util.h"

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <strings.h>

#include "lib.h"
#include "log.h"

namespace {

// Builds strings on the lib_ heap, parses numbers and moves whole files and DWORD arrays between
// disk and memory. New strings belong to the caller, who frees them with lib_free, while the
// functions that edit through a char ** may move the string and so leave older copies of the
// pointer stale. No state is kept between calls, and loading, saving and parsing report failure as
// -1.
constexpr int util_concat_max = 128;

bool is_white(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

// Measures first and copies second, so one allocation is enough. The list must end with NULL.
char *util_concat(const char *s, ...) {
    const char *arg[util_concat_max];
    size_t len[util_concat_max];
    int n = 0;
    size_t total = 0;
    va_list ap;
    va_start(ap, s);
    // The count is tested before va_arg, so nothing is fetched once the arrays are full.
    for (const char *p = s; p != NULL && n < util_concat_max;
         p = n < util_concat_max ? va_arg(ap, const char *) : NULL) {
        arg[n] = p;
        len[n] = strlen(p);
        total += len[n];
        n++;
    }
    va_end(ap);
    char *out = static_cast<char *>(lib_malloc(total + 1));
    char *q = out;
    for (int i = 0; i < n; i++) {
        memcpy(q, arg[i], len[i]);
        q += len[i];
    }
    *q = '\0';
    return out;
}

// *list must already be a string, if only an empty one: a NULL there would end the concatenation
// before line is read.
void util_addline(char **list, const char *line) {
    char *joined = util_concat(*list, line, NULL);
    lib_free(*list);
    *list = joined;
}

void util_addline_free(char **list, char *line) {
    util_addline(list, line);
    lib_free(line);
}

// Returns the buffer, which may have moved, so the caller has to store the result.
BYTE *util_bufcat(BYTE *buf, int *buf_size, size_t *max_buf_size, const BYTE *src, int src_size) {
    size_t need = static_cast<size_t>(*buf_size) + static_cast<size_t>(src_size);
    if (need > *max_buf_size) {
        // Rounds up past need to a 4096 step: 5000 gives 8192, and so does exactly 4096.
        size_t cap = (need / 4096 + 1) * 4096;
        buf = static_cast<BYTE *>(lib_realloc(buf, cap));
        *max_buf_size = cap;
    }
    memcpy(buf + *buf_size, src, static_cast<size_t>(src_size));
    *buf_size += src_size;
    return buf;
}

// Trimming the end first empties a string of nothing but spaces, so the leading scan stops at
// once.
void util_remove_spaces(char *s) {
    size_t len = strlen(s);
    while (len > 0 && s[len - 1] == ' ') {
        s[--len] = '\0';
    }
    size_t start = 0;
    while (s[start] == ' ') {
        start++;
    }
    memmove(s, s + start, len - start + 1);
}

// Returns -1 only when the text is already equal. new_value must not point into *str, since the
// realloc may move it.
int util_string_set(char **str, const char *new_value) {
    if (*str == NULL) {
        if (new_value != NULL) {
            *str = lib_stralloc(new_value);
        }
        return 0;
    }
    if (new_value == NULL) {
        lib_free(*str);
        *str = NULL;
        return 0;
    }
    if (strcmp(*str, new_value) == 0) {
        return -1;
    }
    size_t n = strlen(new_value) + 1;
    *str = static_cast<char *>(lib_realloc(*str, n));
    memcpy(*str, new_value, n);
    return 0;
}

int util_check_null_string(const char *string) {
    return string == NULL || *string == '\0' ? -1 : 0;
}

char *util_subst(const char *s, const char *string, const char *replacement) {
    size_t plen = strlen(string);
    size_t rlen = strlen(replacement);
    // strstr finds an empty pattern at every position, so the loops below would never advance.
    if (plen == 0) {
        return lib_stralloc(s);
    }
    size_t count = 0;
    for (const char *p = strstr(s, string); p != NULL; p = strstr(p + plen, string)) {
        count++;
    }
    // Adding before subtracting keeps the unsigned sum from dipping below zero: "aXXb" with "XX"
    // turned into "-" needs 4 + 1 - 2 + 1 = 4 bytes.
    char *out = static_cast<char *>(lib_malloc(strlen(s) + count * rlen - count * plen + 1));
    char *q = out;
    const char *p = s;
    for (const char *hit = strstr(p, string); hit != NULL; hit = strstr(p, string)) {
        memcpy(q, p, static_cast<size_t>(hit - p));
        q += hit - p;
        memcpy(q, replacement, rlen);
        q += rlen;
        p = hit + plen;
    }
    strcpy(q, p);
    return out;
}

// Splits at the last slash: "/a/b" gives "/a" and "b", "/b" an empty directory, and "b" a NULL
// one. Either output pointer may be NULL.
void util_fname_split(const char *path, char **directory_return, char **name_return) {
    if (path == NULL) {
        if (directory_return != NULL) {
            *directory_return = NULL;
        }
        if (name_return != NULL) {
            *name_return = NULL;
        }
        return;
    }
    const char *slash = strrchr(path, '/');
    if (slash == NULL) {
        if (directory_return != NULL) {
            *directory_return = NULL;
        }
        if (name_return != NULL) {
            *name_return = lib_stralloc(path);
        }
        return;
    }
    if (directory_return != NULL) {
        size_t n = static_cast<size_t>(slash - path);
        *directory_return = static_cast<char *>(lib_malloc(n + 1));
        memcpy(*directory_return, path, n);
        (*directory_return)[n] = '\0';
    }
    if (name_return != NULL) {
        *name_return = lib_stralloc(slash + 1);
    }
}

// *name must come from the lib_ heap, as it may be reallocated; extension comes without its dot.
void util_add_extension(char **name, const char *extension) {
    if (extension == NULL || *extension == '\0' || *name == NULL) {
        return;
    }
    size_t name_len = strlen(*name);
    size_t ext_len = strlen(extension);
    // Case is ignored. A bare ".d64" is 4 long, not more than 3 + 1, so it is still extended.
    if (name_len > ext_len + 1 && strcasecmp(*name + name_len - ext_len, extension) == 0) {
        return;
    }
    *name = static_cast<char *>(lib_realloc(*name, name_len + ext_len + 2));
    (*name)[name_len] = '.';
    memcpy(*name + name_len + 1, extension, ext_len + 1);
}

char *util_add_extension_const(const char *filename, const char *extension) {
    char *ext_filename = lib_stralloc(filename);
    util_add_extension(&ext_filename, extension);
    return ext_filename;
}

// The result points into filename and must not be freed; a trailing dot gives an empty string.
char *util_get_extension(const char *filename) {
    if (filename == NULL) {
        return NULL;
    }
    const char *dot = strrchr(filename, '.');
    return dot == NULL ? NULL : const_cast<char *>(dot + 1);
}

const char *util_find_next_line(const char *pos) {
    const char *p = strchr(pos, '\n');
    return p == NULL ? pos : p + 1;
}

const char *util_find_prev_line(const char *text, const char *pos) {
    if (pos - text <= 2) {
        return text;
    }
    // With pos at a line start, pos - 1 is the previous line's newline, so the scan begins before
    // it. In "ab\ncd\nef" from 6 it starts at 4, meets the newline at 2 and returns 3.
    for (const char *p = pos - 2; p != text; p--) {
        if (*p == '\n') {
            return p + 1;
        }
    }
    return *text == '\n' ? text + 1 : text;
}

int util_string_to_long(const char *str, const char **endptr, int base, long *result) {
    if (str == NULL || base < 2 || base > 36) {
        return -1;
    }
    const char *sp = str;
    int c = toupper(static_cast<unsigned char>(*sp));
    char last_letter = static_cast<char>('A' + base - 11);
    auto is_digit = [&](int ch) {
        ch = toupper(static_cast<unsigned char>(ch));
        return (ch >= '0' && ch <= '9') || (base > 10 && ch >= 'A' && ch <= last_letter);
    };
    if (!(is_white(c) || is_digit(c) || c == '+' || c == '-')) {
        return -1;
    }
    int sign = 1;
    // A sign counts only as the very first character, though white space may follow it: "- 5" is
    // -5, " -5" fails.
    if (c == '+' || c == '-') {
        sign = c == '-' ? -1 : 1;
        sp++;
    }
    while (is_white(static_cast<unsigned char>(*sp))) {
        sp++;
    }
    const char *ep = sp;
    while (is_digit(static_cast<unsigned char>(*ep))) {
        ep++;
    }
    if (ep == sp) {
        return -1;
    }
    if (endptr != NULL) {
        *endptr = ep;
    }
    // 32-bit arithmetic without overflow detection, kept defined by
    // computing in unsigned.
    uint32_t value = 0;
    uint32_t weight = 1;
    // Adds from the last digit back: "1F" in base 16 is 15 * 1 + 1 * 16 = 31.
    for (const char *p = ep - 1; p >= sp; p--) {
        int ch = toupper(static_cast<unsigned char>(*p));
        uint32_t digit =
            ch <= '9' ? static_cast<uint32_t>(ch - '0') : static_cast<uint32_t>(ch - 55);
        value += digit * weight;
        weight *= static_cast<uint32_t>(base);
        // Stepping p below the start of the string would be undefined.
        if (p == sp) {
            break;
        }
    }
    *result = static_cast<int32_t>(sign < 0 ? 0u - value : value);
    return 0;
}

// ---------------------------------------------------------------------------
// files

size_t util_file_length(FILE *fd) {
    // The position is put back at the end, so a caller can go on reading.
    long off = ftell(fd);
    fseek(fd, 0, SEEK_END);
    long len = ftell(fd);
    fseek(fd, off, SEEK_SET);
    return len < 0 ? 0 : static_cast<size_t>(len);
}

int util_file_load(const char *name, BYTE *dest, size_t size, unsigned int load_flag) {
    if (util_check_null_string(name)) {
        log_error(LOG_ERR, "No file name given for load_file().");
        return -1;
    }
    if (size == 0) {
        return -1;
    }
    FILE *fd = fopen(name, "rb");
    if (fd == NULL) {
        return -1;
    }
    size_t length = util_file_length(fd);
    long start = 0;
    // Tests bit 1 of the length: 8194 loses its two leading bytes, 8192 stays whole.
    if ((load_flag & UTIL_FILE_LOAD_SKIP_ADDRESS) && (length & 2)) {
        start = 2;
        length -= 2;
    }
    bool fill = (load_flag & UTIL_FILE_LOAD_FILL) != 0;
    // Without the fill flag the size must match exactly. A length of 0 would keep the fill loop
    // from advancing.
    if (length > size || (length != size && !fill) || length == 0) {
        fclose(fd);
        return -1;
    }
    int rc = 0;
    // Fill writes whole copies only: 4096 bytes go four times into 16384, and a shorter remainder
    // stays unwritten.
    for (size_t off = 0; off + length <= size; off += length) {
        if (fseek(fd, start, SEEK_SET) != 0 || fread(dest + off, 1, length, fd) != length) {
            rc = -1;
            break;
        }
        if (!fill) {
            break;
        }
    }
    fclose(fd);
    return rc;
}

int util_file_save(const char *name, const BYTE *src, size_t size) {
    if (util_check_null_string(name)) {
        log_error(LOG_ERR, "No file name given for save_file().");
        return -1;
    }
    FILE *fd = fopen(name, "wb");
    if (fd == NULL) {
        return -1;
    }
    // Written as one item, so it is all or nothing; a size of 0 counts as failure.
    bool ok = fwrite(src, size, 1, fd) == 1;
    // Buffered data may reach the disk only at the close, so its failure is a failed save.
    if (fclose(fd) != 0) {
        ok = false;
    }
    return ok ? 0 : -1;
}

// Returns the trimmed length, so 0 is a blank line and -1 the end. An overlong line comes in
// pieces over several calls.
int util_get_line(char *buf, int bufsize, FILE *f) {
    if (bufsize < 1 || fgets(buf, bufsize, f) == NULL) {
        return -1;
    }
    // fgets stops at a NUL byte only in the sense that the rest of the
    // line is unseen by strlen; binary garbage thus yields a short line.
    size_t len = strlen(buf);
    // Line ends go first, or they would hide trailing spaces from util_remove_spaces.
    while (len > 0 && (buf[len - 1] == '\n' || buf[len - 1] == '\r')) {
        buf[--len] = '\0';
    }
    util_remove_spaces(buf);
    return static_cast<int>(strlen(buf));
}

int util_file_exists(const char *name) {
    if (name == NULL) {
        return 0;
    }
    FILE *f = fopen(name, "r");
    if (f == NULL) {
        return 0;
    }
    fclose(f);
    return 1;
}

// num counts bytes, not DWORDs. A short read leaves buf untouched.
int util_dword_read(FILE *fd, DWORD *buf, size_t num) {
    if (num == 0) {
        return 0;
    }
    BYTE *tmp = static_cast<BYTE *>(lib_malloc(num));
    int rc = 0;
    if (fread(tmp, num, 1, fd) < 1) {
        rc = -1;
    } else {
        for (size_t i = 0; i < num / 4; i++) {
            buf[i] = static_cast<DWORD>(tmp[i * 4]) | (static_cast<DWORD>(tmp[i * 4 + 1]) << 8) |
                     (static_cast<DWORD>(tmp[i * 4 + 2]) << 16) |
                     (static_cast<DWORD>(tmp[i * 4 + 3]) << 24);
        }
    }
    lib_free(tmp);
    return rc;
}

int util_dword_write(FILE *fd, const DWORD *buf, size_t num) {
    if (num == 0) {
        return 0;
    }
    BYTE *tmp = static_cast<BYTE *>(lib_malloc(num));
    // Bytes past the last full DWORD go out as zeros: a num of 6 writes one DWORD and two zeros.
    memset(tmp, 0, num);
    for (size_t i = 0; i < num / 4; i++) {
        util_dword_to_le_buf(tmp + i * 4, buf[i]);
    }
    int rc = fwrite(tmp, num, 1, fd) < 1 ? -1 : 0;
    lib_free(tmp);
    return rc;
}

void util_dword_to_le_buf(BYTE *buf, DWORD data) {
    // Lowest byte first whatever the host's order: 0x12345678 becomes 78 56 34 12.
    buf[0] = static_cast<BYTE>(data & 0xff);
    buf[1] = static_cast<BYTE>((data >> 8) & 0xff);
    buf[2] = static_cast<BYTE>((data >> 16) & 0xff);
    buf[3] = static_cast<BYTE>((data >> 24) & 0xff);
}
