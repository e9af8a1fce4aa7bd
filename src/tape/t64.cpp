// T64 containers: header and directory checks, seeking from entry to entry and reading
// the current entry's bytes.
#include "tape/t64.h"

#include <cstring>
#include <string_view>

#include "lib.h"
#include "log.h"
#include "zfile.h"

namespace {

// Opens T64 containers and gives access to one entry at a time. t64_open reads the header and then
// the directory straight after it, in one forward pass, and keeps both in memory. The seek
// functions only choose an entry and reset its read position. t64_get_current_file_record and
// t64_read then work on that choice, so an entry must be selected before either is called.
constexpr std::string_view t64_magics[] = {"C64 tape image file", "C64S tape file",
                                           "C64S tape image file"};

// Low byte first: the bytes $01 $08 give $0801.
WORD le_word(const BYTE *p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

// Each byte is widened before it is shifted, since shifting a byte of $80 or more by 24 as an int
// would overflow.
DWORD le_dword(const BYTE *p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
           (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

// Compares only as many bytes as each signature has, so what follows it in the 32-byte field does
// not matter.
bool t64_magic_ok(const BYTE *magic) {
    for (std::string_view m : t64_magics) {
        if (std::memcmp(magic, m.data(), m.size()) == 0) {
            return true;
        }
    }
    return false;
}

// 0 when the header is read and sound, -1 when the file is not a T64 at all, -2 when it
// is one but cannot be used.
int t64_header_read(t64_t *t64) {
    BYTE buf[T64_HDR_SIZE];
    if (std::fread(buf, 1, T64_HDR_SIZE, t64->fd) != T64_HDR_SIZE) {
        return -1;
    }
    if (!t64_magic_ok(buf)) {
        return -1;
    }
    t64_header_t *h = &t64->header;
    std::memcpy(h->magic, buf, 32);
    h->version = le_word(buf + 32);
    h->num_entries = le_word(buf + 34);
    h->num_used = le_word(buf + 36);
    std::memcpy(h->description, buf + 40, 24);
    // Done before the check below, so a header with 0 entries and 1 used is accepted.
    if (h->num_entries == 0) {
        h->num_entries = 1;
    }
    if (h->num_used > h->num_entries) {
        log_error(LOG_DEFAULT, "T64 image `%s': %u entries used of %u.", t64->file_name,
                  h->num_used, h->num_entries);
        return -2;
    }
    return 0;
}

// Expects the stream just behind the header. On a short directory the array stays allocated, and
// t64_close frees it.
int t64_file_records_read(t64_t *t64) {
    const unsigned int n = t64->header.num_entries;
    t64->file_records = static_cast<t64_file_record_t *>(lib_calloc(n, sizeof(t64_file_record_t)));
    for (unsigned int i = 0; i < n; i++) {
        BYTE buf[T64_REC_SIZE];
        if (std::fread(buf, 1, T64_REC_SIZE, t64->fd) != T64_REC_SIZE) {
            log_error(LOG_DEFAULT, "T64 image `%s': directory cut short at entry %u of %u.",
                      t64->file_name, i, n);
            return -1;
        }
        t64_file_record_t *rec = &t64->file_records[i];
        rec->entry_type = buf[0];
        rec->cbm_type = buf[1];
        rec->start_addr = le_word(buf + 2);
        rec->end_addr = le_word(buf + 4);
        rec->contents = le_dword(buf + 8);
        std::memcpy(rec->cbm_name, buf + 16, 16);
    }
    return 0;
}

} // namespace

// The subtraction wraps at 16 bits, so an entry from $C000 to $0000 has $4000 bytes.
WORD t64_file_length(const t64_file_record_t *rec) {
    return static_cast<WORD>(rec->end_addr - rec->start_addr);
}

t64_t *t64_open(const char *name, unsigned int *read_only) {
    FILE *fd = zfopen(name, "rb");
    if (fd == nullptr) {
        return nullptr;
    }
    t64_t *t64 = static_cast<t64_t *>(lib_calloc(1, sizeof(t64_t)));
    t64->file_name = lib_stralloc(name);
    t64->fd = fd;
    // No entry is selected yet; the first t64_seek_to_next_file therefore starts its search at
    // entry 0.
    t64->current_file_number = -1;
    // The records are read only once the header has supplied their count. t64_close copes with a
    // half-filled object because calloc left the other pointers null.
    if (t64_header_read(t64) < 0 || t64_file_records_read(t64) < 0) {
        t64_close(t64);
        return nullptr;
    }
    *read_only = 1;
    return t64;
}

int t64_close(t64_t *t64) {
    int result = 0;
    if (t64->fd != nullptr) {
        result = zfclose(t64->fd);
    }
    lib_free(t64->file_name);
    lib_free(t64->file_records);
    lib_free(t64);
    return result;
}

// Accepts an entry of any type, free ones included, unlike t64_seek_to_next_file. A number out of
// range leaves the selection as it was.
int t64_seek_to_file(t64_t *t64, int file_number) {
    if (file_number < 0 || file_number >= t64->header.num_entries) {
        return -1;
    }
    t64->current_file_number = file_number;
    t64->current_file_seek_position = 0;
    return 0;
}

int t64_seek_start(t64_t *t64) {
    return t64_seek_to_file(t64, 0);
}

// Returns the entry's number, or -1 with the selection unchanged. The second pass starts at 0 and
// covers the whole directory, so with rewind allowed a lone normal entry finds itself again.
int t64_seek_to_next_file(t64_t *t64, unsigned int allow_rewind) {
    const int n = t64->header.num_entries;
    int first = t64->current_file_number < -1 ? 0 : t64->current_file_number + 1;
    for (int pass = 0; pass < 2; pass++) {
        for (int i = first; i < n; i++) {
            if (t64->file_records[i].entry_type == T64_FILE_RECORD_NORMAL) {
                t64->current_file_number = i;
                t64->current_file_seek_position = 0;
                return i;
            }
        }
        if (!allow_rewind) {
            break;
        }
        first = 0;
    }
    return -1;
}

// The result points into the t64 object: the next call overwrites it, t64_close ends its life, and
// the caller must not free it.
tape_file_record_t *t64_get_current_file_record(t64_t *t64) {
    if (t64->current_file_number < 0) {
        log_error(LOG_ERR, "T64: Negative file number.");
        return nullptr;
    }
    const t64_file_record_t *rec = &t64->file_records[t64->current_file_number];
    tape_file_record_t *out = &t64->tape_file_record;
    std::memset(out, 0, sizeof *out);
    std::memcpy(out->name, rec->cbm_name, 16);
    out->type = rec->entry_type == T64_FILE_RECORD_FREE ? 0 : 1;
    out->encoding = TAPE_ENCODING_NONE;
    out->start_addr = rec->start_addr;
    out->end_addr = rec->end_addr;
    return out;
}

// Returns the bytes read, or -1 with no entry selected or once the entry is used up. A size of 0
// gives 0 even at the end.
int t64_read(t64_t *t64, BYTE *buf, size_t size) {
    if (t64->fd == nullptr || t64->current_file_number < 0) {
        return -1;
    }
    if (size == 0) {
        return 0;
    }
    const t64_file_record_t *rec = &t64->file_records[t64->current_file_number];
    const long length = t64_file_length(rec);
    const long pos = t64->current_file_seek_position;
    if (pos >= length) {
        return -1;
    }
    // With a length of 100, a position of 90 and a size of 50, only 10 bytes are read, so a read
    // never runs into the next entry's data.
    size_t want = static_cast<size_t>(length - pos);
    if (want > size) {
        want = size;
    }
    if (std::fseek(t64->fd, static_cast<long>(rec->contents) + pos, SEEK_SET) != 0) {
        return 0;
    }
    const size_t got = std::fread(buf, 1, want, t64->fd);
    // Advances by what arrived and not by what was asked for, so a following call resumes at the
    // right byte.
    t64->current_file_seek_position += static_cast<int>(got);
    return static_cast<int>(got);
}

// Copies the first 16 of the description's 24 bytes and adds no terminator.
void t64_get_header(t64_t *t64, BYTE *name) {
    std::memcpy(name, t64->header.description, 16);
}
