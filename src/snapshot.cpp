// Snapshot container: file header, module chain and the typed accessors. Every
// reader checks the module's end before it reads, so a damaged size field or a
// truncated file can only make a read fail, never run past the module.
#include "snapshot.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "lib.h"
#include "log.h"
#include "util.h"
#include "vsync.h"
#include "zfile.h"

// Saves and reloads state as a chain of named modules behind a fixed header, all through one
// shared file position. When writing, snapshot_create is followed by snapshot_module_create, the
// typed writers and snapshot_module_close, which fills in the size and leaves the file where the
// next module must begin. When reading, snapshot_open checks the magic and machine name, and
// snapshot_module_open searches from the first module, so modules can be fetched in another order
// than they were written. Work on one module at a time and close it before opening the next or
// calling snapshot_close.
const char snapshot_magic_string[SNAPSHOT_MAGIC_LEN + 1] = "ZELM Snapshot File\032";

namespace {

// Asks for at least one byte, so a size of 0 is never passed on to lib_calloc.
void *snapshot_alloc(size_t size) {
    return lib_calloc(1, size != 0 ? size : 1);
}

// A NUL-padded name field matches when it begins with the name and, unless the
// name fills the field, has a NUL right after it (so "CIA1" misses "CIA10").
bool snapshot_name_matches(const BYTE *field, size_t field_len, const char *name) {
    const size_t len = std::strlen(name);
    // This has to precede the memcmp, which would otherwise read beyond the field for a longer
    // name.
    if (len > field_len) {
        return false;
    }
    if (std::memcmp(field, name, len) != 0) {
        return false;
    }
    // The length test comes first to keep field[len] in bounds: a 16-byte name fills a 16-byte
    // field and matches without a NUL, since there is no field[16] to look at.
    return len == field_len || field[len] == 0;
}

// Writes exactly len bytes: the text, then pad_char. A longer text is cut with no NUL after it,
// and a null s gives padding alone. "CIA1" with len 6 and pad 0 becomes the four characters and
// two NULs.
int snapshot_write_padded(FILE *f, const char *s, BYTE pad_char, size_t len) {
    const size_t slen = s != nullptr ? std::strlen(s) : 0;
    for (size_t i = 0; i < len; i++) {
        const int c = i < slen ? static_cast<BYTE>(s[i]) : pad_char;
        if (std::fputc(c, f) == EOF) {
            return -1;
        }
    }
    return 0;
}

// Puts the bytes together lowest first, whatever the host's byte order: 16 00 00 00 in hex gives
// 22. Each byte is widened before the shift, because a plain int could overflow when p[3] moves up
// by 24 bits.
DWORD snapshot_get_dword(const BYTE *p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
           (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

// Adds to the module's size only after a complete write, as snapshot_module_close stores that
// total in the header. A len of 0 returns before data is touched, so data may then be null.
int snapshot_module_write_raw(snapshot_module_t *m, const BYTE *data, size_t len) {
    if (len == 0) {
        return 0;
    }
    if (std::fwrite(data, 1, len, m->file) != len) {
        return -1;
    }
    m->size += static_cast<DWORD>(len);
    return 0;
}

// The file position, when len more bytes from it stay inside the module; -1 otherwise.
long snapshot_module_pos_for(const snapshot_module_t *m, unsigned long long len) {
    // The sum is made in unsigned long long, so a large len cannot wrap round and appear to fit.
    // With a module at offset 37 and size 30 the end is 67: from position 59, 8 bytes fit and 9
    // are refused.
    const long pos = std::ftell(m->file);
    if (pos < 0 || static_cast<unsigned long long>(pos) + len >
                       static_cast<unsigned long long>(m->offset) + m->size) {
        return -1;
    }
    return pos;
}

// Reads exactly len bytes of the module or nothing: the position is checked
// against the module's end first, and restored after a short read.
int snapshot_module_read_raw(snapshot_module_t *m, BYTE *data, size_t len) {
    const long pos = snapshot_module_pos_for(m, len);
    if (pos < 0) {
        return -1;
    }
    // An empty read succeeds without touching data, but only once the position has been found to
    // lie within the module.
    if (len == 0) {
        return 0;
    }
    if (std::fread(data, 1, len, m->file) != len) {
        // Running into the end of the file sets the stream's end-of-file flag. Clearing it and
        // seeking back lets the caller go on from the same place.
        std::clearerr(m->file);
        std::fseek(m->file, pos, SEEK_SET);
        return -1;
    }
    return 0;
}

// Splits each element into bytes, lowest first, so the file does not depend on the host's byte
// order: the word 0x1234 goes out as 34 12. The bytes are gathered in buf to keep the number of
// file writes low.
template <typename T>
int snapshot_module_write_array(snapshot_module_t *m, const T *data, unsigned int num) {
    BYTE buf[256];
    size_t fill = 0;
    for (unsigned int i = 0; i < num; i++) {
        T v = data[i];
        for (size_t b = 0; b < sizeof(T); b++) {
            buf[fill++] = static_cast<BYTE>(v & 0xFF);
            v = static_cast<T>(v >> 8);
        }
        // Flushes as soon as another element would not fit, so no store can pass the end of buf;
        // for words that is after 128 of them. The call after the loop writes the remainder and
        // does nothing when fill is 0.
        if (fill + sizeof(T) > sizeof(buf)) {
            if (snapshot_module_write_raw(m, buf, fill) < 0) {
                return -1;
            }
            fill = 0;
        }
    }
    return snapshot_module_write_raw(m, buf, fill);
}

// The counterpart of snapshot_module_write_array: rebuilds each element from its bytes, lowest
// first, so 34 12 becomes 0x1234.
template <typename T>
int snapshot_module_read_array(snapshot_module_t *m, T *data, unsigned int num) {
    // Refuse the whole array up front, so a failure reads nothing.
    const long pos = snapshot_module_pos_for(m, static_cast<unsigned long long>(num) * sizeof(T));
    if (pos < 0) {
        return -1;
    }
    BYTE buf[256];
    unsigned int done = 0;
    while (done < num) {
        // buf holds 128 words or 64 dwords, so 300 words are read in chunks of 128, 128 and 44.
        const unsigned int chunk = std::min<unsigned int>(num - done, sizeof(buf) / sizeof(T));
        if (snapshot_module_read_raw(m, buf, chunk * sizeof(T)) < 0) {
            // The module's size allowed the read, but the file ended early.
            // snapshot_module_read_raw goes back to the start of this chunk; this seek goes back
            // to the start of the whole array.
            std::fseek(m->file, pos, SEEK_SET);
            return -1;
        }
        for (unsigned int i = 0; i < chunk; i++) {
            T v = 0;
            for (size_t b = 0; b < sizeof(T); b++) {
                v = static_cast<T>(v | (static_cast<T>(buf[i * sizeof(T) + b]) << (8 * b)));
            }
            data[done + i] = v;
        }
        done += chunk;
    }
    return 0;
}

} // namespace

// file level

snapshot_t *snapshot_create(const char *filename, BYTE major_version, BYTE minor_version,
                            const char *snapshot_machine_name) {
    if (filename == nullptr) {
        return nullptr;
    }
    FILE *f = std::fopen(filename, "wb");
    if (f == nullptr) {
        return nullptr;
    }
    // The fields go out in the order snapshot_open reads them: 19 magic bytes, two version bytes
    // and 16 name bytes, which puts the first module at offset 37. The chain stops at the first
    // write that fails.
    const bool ok =
        std::fwrite(snapshot_magic_string, 1, SNAPSHOT_MAGIC_LEN, f) == SNAPSHOT_MAGIC_LEN &&
        std::fputc(major_version, f) != EOF && std::fputc(minor_version, f) != EOF &&
        snapshot_write_padded(f, snapshot_machine_name, 0, SNAPSHOT_MACHINE_NAME_LEN) == 0;
    if (!ok) {
        // Closed first and then removed, so no file with an incomplete header stays behind under
        // this name.
        std::fclose(f);
        std::remove(filename);
        return nullptr;
    }
    auto *s = static_cast<snapshot_t *>(snapshot_alloc(sizeof(snapshot_t)));
    s->file = f;
    s->first_module_offset = std::ftell(f);
    s->write_mode = 1;
    return s;
}

// Both version pointers must be valid, as they are written without a check. They are filled before
// the machine name is compared, so they can be set even when the result is null.
snapshot_t *snapshot_open(const char *filename, BYTE *major_version_return,
                          BYTE *minor_version_return, const char *snapshot_machine_name) {
    if (filename == nullptr || snapshot_machine_name == nullptr) {
        return nullptr;
    }
    FILE *f = zfopen(filename, "rb");
    if (f == nullptr) {
        return nullptr;
    }

    BYTE header[SNAPSHOT_MAGIC_LEN + 2 + SNAPSHOT_MACHINE_NAME_LEN];
    // A file without the magic is turned away without a log entry, whereas a wrong or cut-off
    // machine name is logged further down.
    if (std::fread(header, 1, SNAPSHOT_MAGIC_LEN, f) != SNAPSHOT_MAGIC_LEN ||
        std::memcmp(header, snapshot_magic_string, SNAPSHOT_MAGIC_LEN) != 0) {
        zfclose(f);
        return nullptr;
    }
    if (std::fread(header + SNAPSHOT_MAGIC_LEN, 1, 2, f) != 2) {
        zfclose(f);
        return nullptr;
    }
    *major_version_return = header[SNAPSHOT_MAGIC_LEN];
    *minor_version_return = header[SNAPSHOT_MAGIC_LEN + 1];

    const BYTE *machine = header + SNAPSHOT_MAGIC_LEN + 2;
    if (std::fread(header + SNAPSHOT_MAGIC_LEN + 2, 1, SNAPSHOT_MACHINE_NAME_LEN, f) !=
            SNAPSHOT_MACHINE_NAME_LEN ||
        !snapshot_name_matches(machine, SNAPSHOT_MACHINE_NAME_LEN, snapshot_machine_name)) {
        log_error(LOG_DEFAULT, "SNAPSHOT: Wrong machine type.");
        zfclose(f);
        return nullptr;
    }

    auto *s = static_cast<snapshot_t *>(snapshot_alloc(sizeof(snapshot_t)));
    s->file = f;
    s->first_module_offset = std::ftell(f);
    s->write_mode = 0;

    vsync_suspend_speed_eval();
    return s;
}

// Frees s even when closing the file fails, so s must not be used again whatever the result. A
// null s gives -1.
int snapshot_close(snapshot_t *s) {
    if (s == nullptr) {
        return -1;
    }
    int retval;
    // The file came from fopen when writing and from zfopen when reading, so each needs its
    // matching close. fclose also writes out buffered data, so its failure can mean an incomplete
    // snapshot.
    if (s->write_mode) {
        retval = std::fclose(s->file) == EOF ? -1 : 0;
    } else {
        retval = zfclose(s->file) < 0 ? -1 : 0;
    }
    lib_free(s);
    return retval;
}

// module level

snapshot_module_t *snapshot_module_create(snapshot_t *s, const char *name, BYTE major_version,
                                          BYTE minor_version) {
    if (s == nullptr || name == nullptr) {
        return nullptr;
    }
    // The module starts at the current position, so the one before it must have been closed, which
    // moves the file to its end.
    const long offset = std::ftell(s->file);
    if (offset < 0) {
        return nullptr;
    }
    // Layout: name in bytes 0 to 15, major version in 16, minor in 17, size in 18 to 21. The size
    // stays 0 until snapshot_module_close; snapshot_module_open rejects such a header, as 0 is
    // below 22.
    BYTE header[SNAPSHOT_MODULE_HEADER_SIZE] = {};
    // A longer name is cut to 16 bytes. One of exactly 16 has no NUL, which snapshot_name_matches
    // accepts.
    const size_t len = std::min<size_t>(std::strlen(name), SNAPSHOT_MODULE_NAME_LEN);
    std::memcpy(header, name, len);
    header[16] = major_version;
    header[17] = minor_version;
    util_dword_to_le_buf(header + 18, 0);
    if (std::fwrite(header, 1, sizeof(header), s->file) != sizeof(header)) {
        return nullptr;
    }
    auto *m = static_cast<snapshot_module_t *>(snapshot_alloc(sizeof(snapshot_module_t)));
    m->file = s->file;
    m->write_mode = 1;
    m->offset = offset;
    m->size_offset = offset + 18;
    // The size includes the header, so a module without data has size 22.
    m->size = SNAPSHOT_MODULE_HEADER_SIZE;
    return m;
}

// Starts at the first module on each call and takes the first match, so a later module of the same
// name is not reached. On success the file stands just behind the header, ready for the readers.
snapshot_module_t *snapshot_module_open(snapshot_t *s, const char *name, BYTE *major_version_return,
                                        BYTE *minor_version_return) {
    if (s == nullptr || name == nullptr) {
        return nullptr;
    }
    if (std::fseek(s->file, s->first_module_offset, SEEK_SET) != 0) {
        return nullptr;
    }
    long offset = s->first_module_offset;
    for (;;) {
        BYTE header[SNAPSHOT_MODULE_HEADER_SIZE];
        if (std::fread(header, 1, sizeof(header), s->file) != sizeof(header)) {
            break;
        }
        const DWORD size = snapshot_get_dword(header + 18);
        if (size < SNAPSHOT_MODULE_HEADER_SIZE) {
            // A module smaller than its own header would loop or overlap.
            log_error(LOG_DEFAULT, "SNAPSHOT: Corrupt module size %u at offset %ld.",
                      static_cast<unsigned int>(size), offset);
            break;
        }
        if (snapshot_name_matches(header, SNAPSHOT_MODULE_NAME_LEN, name)) {
            *major_version_return = header[16];
            *minor_version_return = header[17];
            auto *m = static_cast<snapshot_module_t *>(snapshot_alloc(sizeof(snapshot_module_t)));
            m->file = s->file;
            m->write_mode = 0;
            m->offset = offset;
            m->size_offset = offset + 18;
            m->size = size;
            return m;
        }
        // The next header lies size bytes after this one: 37 plus 100 gives 137. The sum is made
        // in a wider type because long may have 32 bits. A seek beyond the file's end can succeed;
        // the next header read then falls short and ends the search.
        const unsigned long long next = static_cast<unsigned long long>(offset) + size;
        if (next > static_cast<unsigned long long>(LONG_MAX) ||
            std::fseek(s->file, static_cast<long>(next), SEEK_SET) != 0) {
            break;
        }
        offset = static_cast<long>(next);
    }
    // Not found: clears the end-of-file flag the last read may have set and returns to the first
    // module.
    std::clearerr(s->file);
    std::fseek(s->file, s->first_module_offset, SEEK_SET);
    return nullptr;
}

int snapshot_module_close(snapshot_module_t *m) {
    if (m == nullptr) {
        return -1;
    }
    if (m->write_mode) {
        // The final size is known only now, so it replaces the 0 that snapshot_module_create
        // wrote.
        BYTE size[4];
        util_dword_to_le_buf(size, m->size);
        if (std::fseek(m->file, m->size_offset, SEEK_SET) != 0 ||
            std::fwrite(size, 1, 4, m->file) != 4) {
            return -1;
        }
    }
    // Moves to the module's end in both modes. A writer needs this after the seek back to the size
    // field, and a reader skips whatever it left unread.
    const unsigned long long end = static_cast<unsigned long long>(m->offset) + m->size;
    if (end > static_cast<unsigned long long>(LONG_MAX) ||
        std::fseek(m->file, static_cast<long>(end), SEEK_SET) != 0) {
        return -1;
    }
    lib_free(m);
    return 0;
}

// writers

int snapshot_module_write_byte(snapshot_module_t *m, BYTE data) {
    return snapshot_module_write_raw(m, &data, 1);
}

int snapshot_module_write_word(snapshot_module_t *m, WORD data) {
    // Goes through the array writer with one element, so the byte order is decided in one place.
    return snapshot_module_write_array(m, &data, 1);
}

int snapshot_module_write_dword(snapshot_module_t *m, DWORD data) {
    return snapshot_module_write_array(m, &data, 1);
}

// Writes to the file directly instead of through snapshot_module_write_raw, so it has to add len
// to the size itself. A len of 0 or less writes nothing and counts as success.
int snapshot_module_write_padded_string(snapshot_module_t *m, const char *s, BYTE pad_char,
                                        int len) {
    if (len <= 0) {
        return 0;
    }
    if (snapshot_write_padded(m->file, s, pad_char, static_cast<size_t>(len)) < 0) {
        return -1;
    }
    m->size += static_cast<DWORD>(len);
    return 0;
}

int snapshot_module_write_byte_array(snapshot_module_t *m, const BYTE *data, unsigned int num) {
    return snapshot_module_write_raw(m, data, num);
}

int snapshot_module_write_word_array(snapshot_module_t *m, const WORD *data, unsigned int num) {
    return snapshot_module_write_array(m, data, num);
}

int snapshot_module_write_dword_array(snapshot_module_t *m, const DWORD *data, unsigned int num) {
    return snapshot_module_write_array(m, data, num);
}

// Stores a word with the length including the NUL, then the text with its NUL: "CIA" gives 4 and
// four bytes. Null is stored as length 0 and an empty text as 1, so the reader can tell them
// apart. The longest text is 65534 characters.
int snapshot_module_write_string(snapshot_module_t *m, const char *s) {
    if (s == nullptr) {
        return snapshot_module_write_word(m, 0);
    }
    const size_t len = std::strlen(s) + 1;
    if (len > 0xFFFF) {
        return -1;
    }
    if (snapshot_module_write_word(m, static_cast<WORD>(len)) < 0) {
        return -1;
    }
    return snapshot_module_write_raw(m, reinterpret_cast<const BYTE *>(s), len);
}

// readers

int snapshot_module_read_byte(snapshot_module_t *m, BYTE *b_return) {
    return snapshot_module_read_raw(m, b_return, 1);
}

int snapshot_module_read_word(snapshot_module_t *m, WORD *w_return) {
    return snapshot_module_read_array(m, w_return, 1);
}

int snapshot_module_read_dword(snapshot_module_t *m, DWORD *dw_return) {
    return snapshot_module_read_array(m, dw_return, 1);
}

// Finds the file's end by seeking there and back, so the reader's position is kept. With the
// module ending at 200, the file at 150 and the position at 120, the result is 30; at or beyond
// the end it is 0.
unsigned long snapshot_module_bytes_left(snapshot_module_t *m) {
    const long pos = std::ftell(m->file);
    if (pos < 0 || std::fseek(m->file, 0, SEEK_END) != 0) {
        return 0;
    }
    const long file_end = std::ftell(m->file);
    std::fseek(m->file, pos, SEEK_SET);
    const long long module_end = static_cast<long long>(m->offset) + m->size;
    const long long end = std::min<long long>(module_end, file_end);
    return end > pos ? static_cast<unsigned long>(end - pos) : 0;
}

int snapshot_module_read_byte_array(snapshot_module_t *m, BYTE *b_return, unsigned int num) {
    return snapshot_module_read_raw(m, b_return, num);
}

int snapshot_module_read_word_array(snapshot_module_t *m, WORD *w_return, unsigned int num) {
    return snapshot_module_read_array(m, w_return, num);
}

int snapshot_module_read_dword_array(snapshot_module_t *m, DWORD *dw_return, unsigned int num) {
    return snapshot_module_read_array(m, dw_return, num);
}

// *s must be null or a block lib_free accepts, because it is freed on entry. The caller owns the
// new string. A stored length of 0 gives null with success; a failed read gives an empty string
// with -1.
int snapshot_module_read_string(snapshot_module_t *m, char **s) {
    lib_free(*s);
    *s = nullptr;

    WORD len;
    if (snapshot_module_read_word(m, &len) < 0) {
        *s = static_cast<char *>(snapshot_alloc(1));
        return -1;
    }
    if (len == 0) {
        return 0;
    }
    // The length comes from a word, so a damaged file can ask for 65535 bytes at most.
    auto *text = static_cast<char *>(snapshot_alloc(len));
    if (snapshot_module_read_raw(m, reinterpret_cast<BYTE *>(text), len) < 0) {
        text[0] = '\0';
        *s = text;
        return -1;
    }
    text[len - 1] = '\0'; // the stored NUL, enforced
    *s = text;
    return 0;
}

// Reads into a local first, so *value_return keeps its old value when the read fails. The result
// lies between 0 and 255.
int snapshot_module_read_byte_into_int(snapshot_module_t *m, int *value_return) {
    BYTE b;
    if (snapshot_module_read_byte(m, &b) < 0) {
        return -1;
    }
    *value_return = b;
    return 0;
}

int snapshot_module_read_word_into_int(snapshot_module_t *m, int *value_return) {
    WORD w;
    if (snapshot_module_read_word(m, &w) < 0) {
        return -1;
    }
    *value_return = w;
    return 0;
}

int snapshot_module_read_dword_into_ulong(snapshot_module_t *m, unsigned long *value_return) {
    DWORD dw;
    if (snapshot_module_read_dword(m, &dw) < 0) {
        return -1;
    }
    *value_return = dw;
    return 0;
}

// Values from 0x80000000 up come back negative: 0xFFFFFFFF becomes -1.
int snapshot_module_read_dword_into_int(snapshot_module_t *m, int *value_return) {
    DWORD dw;
    if (snapshot_module_read_dword(m, &dw) < 0) {
        return -1;
    }
    *value_return = static_cast<int>(dw);
    return 0;
}
