// TAP recordings: the file itself, and the decoder that walks its pulses to find pilots,
// headers and blocks of Kernal and turbotape files. All positions are file positions;
// every step that meets the end of the file gives -1.
#include "tape/tap.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "lib.h"
#include "log.h"
#include "zfile.h"

namespace {

// Turns recorded pulse lengths into bytes, blocks and files. tap_get_pulse feeds the byte readers,
// those feed the block readers, and the header readers fill the one shared file record.
// tap_find_header locates a file and stores where its pilot lies; tap_read later returns to that
// place and decodes the whole file into memory on first use. All layers share the stream's
// position, so a function that only probes must seek back afterwards. tap_init should run before
// decoding when the machine's pulse bounds differ from the defaults.
constexpr std::string_view tap_magics[] = {"C64-TAPE-RAW", "C16-TAPE-RAW"};

// Pulse classes in units of 8 cycles. The Kernal's come from the machine; these are the
// C64 Kernal's, for images opened before the tape unit starts.
struct tap_windows_s {
    long short_min = 36, short_max = 54;
    long middle_min = 55, middle_max = 73;
    long long_min = 74, long_max = 100;
};
// Shared by all open images: tap_init changes how each of them is decoded.
tap_windows_s tap_windows;

// These bounds overlap the Kernal's: with the default windows a pulse of 40 units is a Kernal
// short and a turbotape long one. The pulse pattern, not a single length, must tell the formats
// apart.
constexpr long TT_SHORT_MIN = 10, TT_SHORT_MAX = 34;
constexpr long TT_LONG_MIN = 35, TT_LONG_MAX = 54;

// A search for either format asks for a much longer run of short pulses than one that already
// expects a Kernal pilot, such as the pilot between two copies.
constexpr int CBM_PILOT_ANY_PULSES = 1000;
constexpr int CBM_PILOT_PULSES = 32;
constexpr int TT_PILOT_PULSES = 1600;
constexpr long CBM_PILOT_SKIP_MAX = 100000;
constexpr int CBM_PILOT_SKIP_ERRORS = 50;
constexpr int CBM_BLOCK_ERRORS_MAX = 30;
constexpr size_t CBM_HEADER_SIZE = 193;
constexpr size_t TT_HEADER_SIZE = 193;
constexpr BYTE CBM_DATA_BLOCK = 2;

bool is_short(long p) {
    return p >= tap_windows.short_min && p <= tap_windows.short_max;
}
bool is_middle(long p) {
    return p >= tap_windows.middle_min && p <= tap_windows.middle_max;
}
bool is_long(long p) {
    return p >= tap_windows.long_min && p <= tap_windows.long_max;
}
bool is_tt_short(long p) {
    return p >= TT_SHORT_MIN && p <= TT_SHORT_MAX;
}
bool is_tt_long(long p) {
    return p >= TT_LONG_MIN && p <= TT_LONG_MAX;
}

long tap_tell(tap_t *t) {
    return std::ftell(t->fd);
}

void tap_seek(tap_t *t, long pos) {
    std::fseek(t->fd, pos, SEEK_SET);
}

// One recorded half wave: a byte, or (versions 1 and 2) a zero and 24 bits of cycles.
int tap_read_wave(tap_t *t, long *units) {
    const int b = std::fgetc(t->fd);
    if (b == EOF) {
        return -1;
    }
    if (b != 0) {
        *units = b;
        return 0;
    }
    if (t->version == 0) {
        *units = 256;
        return 0;
    }
    BYTE len[3];
    if (std::fread(len, 1, 3, t->fd) != 3) {
        return -1;
    }
    *units = static_cast<long>(len[0] | (len[1] << 8) | (len[2] << 16)) / 8;
    return 0;
}

// One pulse in units of 8 cycles; version 2 records each as two half waves.
int tap_get_pulse(tap_t *t, long *units) {
    if (tap_read_wave(t, units) < 0) {
        return -1;
    }
    if (t->version == 2) {
        long second;
        if (tap_read_wave(t, &second) < 0) {
            return -1;
        }
        *units += second;
    }
    return 0;
}

// Drops the decoded bytes and also the failure mark, so the next file, or the same one after a new
// seek, gets a fresh attempt in tap_read.
void tap_free_current_file(tap_t *t) {
    lib_free(t->current_file_data);
    t->current_file_data = nullptr;
    t->current_file_size = 0;
    t->current_file_data_pos = 0;
    t->current_file_failed = 0;
}

// Copies exactly 16 name bytes without a terminator. The record is overwritten in place, so
// pointers to it stay valid but show the new file.
void tap_record_set(tap_t *t, const BYTE *name, BYTE type, BYTE encoding, WORD start, WORD end) {
    tape_file_record_t *rec = t->tap_file_record;
    std::memset(rec, 0, sizeof *rec);
    std::memcpy(rec->name, name, 16);
    rec->type = type;
    rec->encoding = encoding;
    rec->start_addr = start;
    rec->end_addr = end;
}

// After a Kernal header that did not decode: past the pilot's pairs of short pulses.
int tap_cbm_skip_pilot_pairs(tap_t *t) {
    bool moved = false;
    for (;;) {
        const long pos = tap_tell(t);
        long a, b;
        if (tap_get_pulse(t, &a) < 0 || tap_get_pulse(t, &b) < 0) {
            return -1;
        }
        if (!(a >= tap_windows.short_min && b <= tap_windows.short_max)) {
            // Always move on by at least one pulse, so the search cannot meet the same
            // pilot again.
            if (moved) {
                tap_seek(t, pos);
            } else {
                tap_seek(t, pos);
                tap_get_pulse(t, &a);
            }
            return 0;
        }
        moved = true;
    }
}

// The Kernal writes a program's header and data each as two copies.
int tap_cbm_skip_copy(tap_t *t) {
    if (tap_find_pilot(t, TAP_PILOT_CBM) < 0) {
        return -1;
    }
    return tap_cbm_skip_pilot(t);
}

int tap_decode_turbotape(tap_t *t, std::vector<BYTE> &data) {
    if (tap_tt_read_header(t) < 0) {
        return -1;
    }
    const tape_file_record_t *rec = t->tap_file_record;
    // Turbotape's end address is counted in: $0801 to $0900 makes $0100 bytes. The header reader
    // has refused an end below the start, so the difference cannot be negative.
    data.resize(static_cast<size_t>(rec->end_addr - rec->start_addr) + 1);
    if (tap_tt_read_block(t, 0, data.data(), data.size()) != static_cast<int>(data.size())) {
        return -1;
    }
    return 0;
}

int tap_decode_cbm(tap_t *t, std::vector<BYTE> &data) {
    if (tap_cbm_read_header(t) < 0) {
        return -1;
    }
    const tape_file_record_t *rec = t->tap_file_record;
    if (rec->type == 4) {
        // A data file: bytes 1 to 191 of every following block marked as data.
        for (;;) {
            BYTE block[CBM_HEADER_SIZE];
            if (tap_find_pilot(t, TAP_PILOT_CBM) < 0 ||
                tap_cbm_read_block(t, block, sizeof block) < 0 || block[0] != CBM_DATA_BLOCK) {
                // The first block that is not data, cannot be read or is cut off ends the file.
                // What was gathered so far is returned as a success, even if it is empty.
                break;
            }
            data.insert(data.end(), block + 1, block + 192);
        }
        return 0;
    }
    // A program: one block of end - start bytes and its checksum.
    const size_t length = static_cast<size_t>(rec->end_addr - rec->start_addr);
    // The extra byte takes the checksum, which tap_cbm_read_block treats as part of the block; it
    // is cut off again below.
    data.resize(length + 1);
    if (tap_find_pilot(t, TAP_PILOT_CBM) < 0 ||
        tap_cbm_read_block(t, data.data(), length + 1) < 0) {
        return -1;
    }
    data.resize(length);
    return 0;
}

// Needs current_file_seek_position from tap_find_header and puts the stream back there whether or
// not decoding works.
int tap_decode_current_file(tap_t *t) {
    tap_seek(t, t->current_file_seek_position);
    std::vector<BYTE> data;
    // The probe is not undone. For turbotape it uses up one whole pilot byte, so the reader stays
    // on a byte boundary; for the Kernal format it takes at most 8 pulses of the pilot, which
    // tap_cbm_skip_pilot does not miss.
    const int pilot = tap_determine_pilot_type(t);
    int result = -1;
    if (pilot == TAP_PILOT_TURBOTAPE) {
        result = tap_decode_turbotape(t, data);
    } else if (pilot == TAP_PILOT_CBM) {
        result = tap_decode_cbm(t, data);
    }
    tap_seek(t, t->current_file_seek_position);
    if (result < 0) {
        return -1;
    }
    t->current_file_size = static_cast<long>(data.size());
    // The extra byte keeps the request above zero for an empty file, because tap_read takes a null
    // pointer to mean not yet decoded.
    t->current_file_data = static_cast<BYTE *>(lib_malloc(data.size() + 1));
    if (!data.empty()) {
        std::memcpy(t->current_file_data, data.data(), data.size());
    }
    t->current_file_data_pos = 0;
    return 0;
}

} // namespace

// Whole-number division drops the remainder, so a bound of 295 cycles becomes 36 units.
void tap_init(const tape_init_t *init) {
    tap_windows.short_min = init->pulse_short_min / 8;
    tap_windows.short_max = init->pulse_short_max / 8;
    tap_windows.middle_min = init->pulse_middle_min / 8;
    tap_windows.middle_max = init->pulse_middle_max / 8;
    tap_windows.long_min = init->pulse_long_min / 8;
    tap_windows.long_max = init->pulse_long_max / 8;
}

// --- the file ---

namespace {

bool tap_magic_ok(const BYTE *hdr) {
    for (std::string_view m : tap_magics) {
        if (std::memcmp(hdr, m.data(), m.size()) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

// Only a plain TAP file is opened for writing; a packed one is read from an unpacked copy,
// so that reading it never packs and rewrites the original.
tap_t *tap_open(const char *name, unsigned int *read_only) {
    FILE *fd = nullptr;
    if (*read_only == 0) {
        BYTE magic[12];
        FILE *raw = std::fopen(name, "rb");
        const bool plain = raw != nullptr &&
                           std::fread(magic, 1, sizeof magic, raw) == sizeof magic &&
                           tap_magic_ok(magic);
        if (raw != nullptr) {
            std::fclose(raw);
        }
        if (plain) {
            fd = zfopen(name, "r+b");
        }
    }
    if (fd == nullptr) {
        // Also reached when opening for writing failed, so a write-protected image can still be
        // read.
        fd = zfopen(name, "rb");
        if (fd == nullptr) {
            return nullptr;
        }
        *read_only = 1;
    }

    BYTE hdr[TAP_HDR_SIZE];
    if (std::fread(hdr, 1, TAP_HDR_SIZE, fd) != TAP_HDR_SIZE || !tap_magic_ok(hdr)) {
        zfclose(fd);
        return nullptr;
    }
    if (hdr[TAP_HDR_VERSION] > TAP_VERSION_MAX) {
        log_error(LOG_DEFAULT, "TAP image `%s': version %d is not supported.", name,
                  hdr[TAP_HDR_VERSION]);
        zfclose(fd);
        return nullptr;
    }
    long length = -1;
    if (std::fseek(fd, 0, SEEK_END) == 0) {
        length = std::ftell(fd);
    }
    if (length - TAP_HDR_SIZE <= 2) {
        log_error(LOG_DEFAULT, "TAP image `%s' holds no pulses.", name);
        zfclose(fd);
        return nullptr;
    }

    tap_t *t = static_cast<tap_t *>(lib_calloc(1, sizeof(tap_t)));
    t->file_name = lib_stralloc(name);
    t->fd = fd;
    // The size is taken from the real length of the file; the length field in the header is not
    // consulted.
    t->size = length - TAP_HDR_SIZE;
    t->version = hdr[TAP_HDR_VERSION];
    t->system = hdr[TAP_HDR_SYSTEM];
    std::memcpy(t->name, hdr, 12);
    t->current_file_number = -1;
    t->offset = TAP_HDR_SIZE;
    t->read_only = static_cast<int>(*read_only);
    t->tap_file_record =
        static_cast<tape_file_record_t *>(lib_calloc(1, sizeof(tape_file_record_t)));
    tap_seek(t, t->offset);
    return t;
}

// Rewrites the header's data size only when has_changed is set. A failed write is reported through
// the result, but the file is still closed and all memory freed, so t must not be used again
// either way.
int tap_close(tap_t *t) {
    int result = 0;
    if (t->fd != nullptr) {
        if (t->has_changed) {
            BYTE len[4];
            const DWORD size = static_cast<DWORD>(t->size);
            for (int i = 0; i < 4; i++) {
                // Lowest byte first: a size of $00012345 is stored as $45 $23 $01 $00.
                len[i] = static_cast<BYTE>(size >> (8 * i));
            }
            if (std::fseek(t->fd, TAP_HDR_LEN, SEEK_SET) != 0 ||
                std::fwrite(len, 1, 4, t->fd) != 4 || std::fflush(t->fd) != 0) {
                log_error(LOG_DEFAULT, "TAP image `%s': cannot write the data size.", t->file_name);
                result = -1;
            }
        }
        if (zfclose(t->fd) != 0) {
            result = -1;
        }
    }
    lib_free(t->current_file_data);
    lib_free(t->file_name);
    lib_free(t->tap_file_record);
    lib_free(t);
    return result;
}

int tap_create(const char *name) {
    static const BYTE blank[24] = {'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R', 'A', 'W',
                                   1,   0,   0,   0,   4,   0,   0,   0,   0,   0,   0,   0};
    FILE *fd = std::fopen(name, "wb");
    if (fd == nullptr) {
        log_error(LOG_DEFAULT, "Cannot create TAP image `%s'.", name);
        return -1;
    }
    const bool written = std::fwrite(blank, 1, sizeof blank, fd) == sizeof blank;
    // The close comes first in the condition so that it happens even after a failed write.
    // Buffered bytes may reach the disk only here, so its result counts as well.
    if (std::fclose(fd) != 0 || !written) {
        log_error(LOG_DEFAULT, "Cannot write TAP image `%s'.", name);
        return -1;
    }
    return 0;
}

void tap_get_header(tap_t *t, BYTE *name) {
    std::memcpy(name, t->name, 12);
}

// --- pilots ---

int tap_find_pilot(tap_t *t, int type) {
    const int wanted = type == TAP_PILOT_ANY ? CBM_PILOT_ANY_PULSES : CBM_PILOT_PULSES;
    const bool cbm = type == TAP_PILOT_ANY || type == TAP_PILOT_CBM;
    const bool tt = type == TAP_PILOT_ANY || type == TAP_PILOT_TURBOTAPE;
    int cbm_count = 0, tt_count = 0;
    long cbm_start = tap_tell(t), tt_start = cbm_start;

    for (;;) {
        const long pos = tap_tell(t);
        long p;
        if (tap_get_pulse(t, &p) < 0) {
            return -1;
        }
        const long next = tap_tell(t);
        if (cbm) {
            if (is_short(p)) {
                cbm_count++;
            } else {
                cbm_count = 0;
                cbm_start = next;
            }
        }
        if (tt) {
            // Pilot bytes $02, most significant bit first: a long pulse every 8th.
            if (tt_count % 8 == 0) {
                if (is_tt_long(p)) {
                    tt_count++;
                } else {
                    tt_count = 0;
                    tt_start = next;
                }
            } else if (is_tt_short(p)) {
                tt_count++;
            } else if (is_tt_long(p)) {
                // A long pulse in the wrong place may be the true start of the pattern, so it
                // counts as pulse 1 of a new run and is not thrown away.
                tt_count = 1;
                tt_start = pos;
            } else {
                tt_count = 0;
                tt_start = next;
            }
        }
        if (tt_count >= TT_PILOT_PULSES) {
            // The count starts at bit 1 of a pilot byte: two pulses on, a byte begins.
            tap_seek(t, tt_start);
            tap_get_pulse(t, &p);
            tap_get_pulse(t, &p);
            return TAP_PILOT_TURBOTAPE;
        }
        if (cbm_count >= wanted) {
            tap_seek(t, cbm_start);
            return TAP_PILOT_CBM;
        }
    }
}

// Must be called at a position left by tap_find_header, since the turbotape test needs a byte
// boundary. Any byte other than 2, an unreadable one included, is taken as Kernal format. Moves
// the file on.
int tap_determine_pilot_type(tap_t *t) {
    if (t->system == TAP_SYSTEM_C16) {
        return TAP_PILOT_CBM;
    }
    const int b = tap_tt_read_byte(t);
    if (b == -1) {
        return -1;
    }
    return b == 2 ? TAP_PILOT_TURBOTAPE : TAP_PILOT_CBM;
}

// --- Kernal format ---

int tap_cbm_read_byte(tap_t *t) {
    long p;
    do {
        if (tap_get_pulse(t, &p) < 0) {
            return -1;
        }
    } while (!is_long(p));
    if (tap_get_pulse(t, &p) < 0) {
        return -1;
    }
    if (is_short(p)) {
        return -3; // end-of-data marker
    }
    if (is_long(p)) {
        return -2;
    }
    int data = 0;
    // Starting at 1 makes the parity odd. The value $41 has two bits set, so the check bit must be
    // 1; $01 has one, so it must be 0.
    int parity = 1;
    for (int bit = 0; bit < 9; bit++) {
        long a, b;
        if (tap_get_pulse(t, &a) < 0 || tap_get_pulse(t, &b) < 0) {
            return -1;
        }
        int value;
        // The second half of a pair may be middle or long, so a stretched middle pulse still gives
        // the right bit.
        if (is_short(a) && (is_middle(b) || is_long(b))) {
            value = 0;
        } else if ((is_middle(a) || is_long(a)) && is_short(b)) {
            value = 1;
        } else {
            return -2;
        }
        if (bit < 8) {
            data |= value << bit;
            parity ^= value;
        } else if (value != parity) {
            return -2;
        }
    }
    return data;
}

// Stops in front of the first byte that decodes in full. A long pulse alone proves nothing, as it
// may be noise within the pilot, so the byte behind it is tried and the file set back.
int tap_cbm_skip_pilot(tap_t *t) {
    long pilot = 0;
    int errors = 0;
    for (;;) {
        const long pos = tap_tell(t);
        long p;
        if (tap_get_pulse(t, &p) < 0) {
            return -1;
        }
        if (!is_long(p)) {
            if (++pilot > CBM_PILOT_SKIP_MAX) {
                return 0;
            }
            continue;
        }
        const long next = tap_tell(t);
        tap_seek(t, pos);
        const int b = tap_cbm_read_byte(t);
        if (b == -1) {
            return -1;
        }
        if (b >= 0) {
            tap_seek(t, pos);
            return 0;
        }
        if (++errors > CBM_PILOT_SKIP_ERRORS) {
            return 0;
        }
        // Resumes just behind the long pulse that failed, not behind the trial read, which could
        // have run past the real start of the block.
        tap_seek(t, next);
    }
}

// Reads size bytes, checksum included, from up to two copies. Returns 0, or -1 at the end of the
// file, -2 for a bad count-down, -3 for an early end marker, -4 for too many bytes, -5 for too
// many errors in copy 1, -6 for a byte lost in both copies and -7 for a bad checksum. After a
// failure buf may be partly filled.
int tap_cbm_read_block(tap_t *t, BYTE *buf, size_t size) {
    // Positions of bytes copy 1 could not read; empty until copy 1 is read, and dropped
    // when copy 1 did not complete, since its bytes past the break are missing then.
    int errors[CBM_BLOCK_ERRORS_MAX];
    int num_errors = -1;
    int result = -1;

    for (int pass = 0; pass < 2; pass++) {
        // The first pass starts at or in the pilot the caller found; the second has to look for
        // the next one itself.
        if (pass > 0 && tap_find_pilot(t, TAP_PILOT_CBM) < 0) {
            return -1;
        }
        if (tap_cbm_skip_pilot(t) < 0) {
            return -1;
        }

        // Count-down: $89 ... $81 before copy 1, $09 ... $01 before copy 2.
        int copy = 0;
        result = 0;
        for (int k = 9; k >= 1; k--) {
            const int b = tap_cbm_read_byte(t);
            if (b == -1) {
                return -1;
            }
            // Bit 7 tells the copies apart, so $89 means copy 1 and $09 copy 2. The first byte
            // decides, and a later one from the other copy makes the count-down invalid.
            const int this_copy = b >= 0 && (b & 0x80) ? 1 : 2;
            if (b < 0 || (b & 0x7f) != k || (copy != 0 && this_copy != copy)) {
                result = -2;
                break;
            }
            copy = this_copy;
        }
        if (result < 0) {
            // A bad count-down in the first pass is not final: the other copy may still supply the
            // whole block.
            continue;
        }
        if (copy == 1) {
            num_errors = 0;
        }

        size_t j = 0;
        bool complete = false;
        while (result == 0 && !complete) {
            const int b = tap_cbm_read_byte(t);
            if (b == -1) {
                return -1;
            }
            if (b >= 0) {
                if (j >= size) {
                    result = -4;
                    break;
                }
                buf[j++] = static_cast<BYTE>(b);
                // On a C16 image the block ends with its last byte, without waiting for an end
                // marker.
                complete = t->system == TAP_SYSTEM_C16 && j == size;
            } else if (b == -2) {
                if (copy == 1) {
                    if (num_errors == CBM_BLOCK_ERRORS_MAX) {
                        result = -5;
                        break;
                    }
                    // Only the position is noted and the buffer byte is left unset. If copy 1
                    // fails at byte 5, errors holds 5 and copy 2 has to supply buf[5].
                    errors[num_errors++] = static_cast<int>(j);
                } else {
                    // Without a usable copy 1 each unreadable byte here is lost. Otherwise it
                    // matters only if copy 1 failed at the same position; if not, the byte from
                    // copy 1 is still in buf.
                    bool failed_in_copy1 = num_errors < 0;
                    for (int e = 0; e < num_errors && !failed_in_copy1; e++) {
                        failed_in_copy1 = errors[e] == static_cast<int>(j);
                    }
                    if (failed_in_copy1) {
                        return -6;
                    }
                }
                // An unreadable byte still takes up its place, so the bytes after it land at the
                // right index and both copies stay in step.
                j++;
            } else if (j >= size) { // the end-of-data marker
                complete = true;
            } else {
                result = -3;
            }
        }

        if (!complete) {
            if (copy == 1) {
                // Copy 1 broke off, so the second pass must not lean on it: -1 makes copy 2 stand
                // alone.
                num_errors = -1;
            }
            continue;
        }
        if (copy == 2) {
            return 0;
        }
        if (num_errors == 0) {
            // Moves on to copy 2, so that the caller's next pilot search finds the following block
            // and not this one again.
            if (tap_cbm_skip_copy(t) < 0) {
                return -1;
            }
            BYTE sum = 0;
            for (size_t i = 0; i < size; i++) {
                // The checksum is the last byte of buf and equals the exclusive-or of the others,
                // so the sum over all of them is 0: $12, $34 and the checksum $26 give 0.
                sum ^= buf[i];
            }
            return sum == 0 ? 0 : -7;
        }
        // Copy 1 had errors: copy 2 repairs them in the second pass.
        result = -6;
    }
    return result;
}

// Sets the file record only when the whole header is good, so a failed attempt leaves the former
// record intact. Codes below zero from the block reader are passed on.
int tap_cbm_read_header(tap_t *t) {
    BYTE buf[CBM_HEADER_SIZE];
    const int r = tap_cbm_read_block(t, buf, sizeof buf);
    if (r < 0) {
        return r;
    }
    if (buf[0] != 1 && buf[0] != 3 && buf[0] != 4) {
        return -2;
    }
    const WORD start = static_cast<WORD>(buf[1] | (buf[2] << 8));
    const WORD end = static_cast<WORD>(buf[3] | (buf[4] << 8));
    // Callers subtract start from end to get a length and rely on this check to keep it from going
    // below zero. Equal addresses pass and mean a length of 0.
    if (end < start) {
        log_warning(LOG_DEFAULT, "TAP image `%s': header ends at $%04X before its start $%04X.",
                    t->file_name, end, start);
        return -2;
    }
    tap_record_set(t, buf + 5, buf[0], TAPE_ENCODING_CBM, start, end);
    return 0;
}

// --- turbotape format ---

int tap_tt_read_byte(tap_t *t) {
    int data = 0;
    for (int bit = 7; bit >= 0; bit--) {
        long p;
        if (tap_get_pulse(t, &p) < 0) {
            return -1;
        }
        // Long is tested first and means 1: six short pulses, one long and one short give $02, the
        // pilot byte.
        if (is_tt_long(p)) {
            data |= 1 << bit;
        } else if (!is_tt_short(p)) {
            return -2;
        }
    }
    return data;
}

// Reads whole bytes to keep the boundary and sets the file back in front of the first that is not
// 2. An unreadable byte ends the pilot too; the block reader then meets it and reports the error.
int tap_tt_skip_pilot(tap_t *t) {
    for (;;) {
        const long pos = tap_tell(t);
        const int b = tap_tt_read_byte(t);
        if (b == -1) {
            return -1;
        }
        if (b != 2) {
            tap_seek(t, pos);
            return 0;
        }
    }
}

// Type 0 is a data block and type 1 a header. Returns size, or -1 at the end of the file, -2 for a
// bad count-down, -3 for the wrong kind of block, -4 for an unreadable byte and -5 for a bad
// checksum. With a null buf the bytes are read and checked but not kept.
int tap_tt_read_block(tap_t *t, int type, BYTE *buf, size_t size) {
    if (tap_tt_skip_pilot(t) < 0) {
        return -1;
    }
    for (int k = 9; k >= 1; k--) {
        const int b = tap_tt_read_byte(t);
        if (b == -1) {
            return -1;
        }
        if (b != k) {
            return -2;
        }
    }
    const int marker = tap_tt_read_byte(t);
    if (marker == -1) {
        return -1;
    }
    if ((type == 0 && marker != 0) || (type == 1 && marker != 1 && marker != 2)) {
        return -3;
    }
    BYTE sum = 0;
    for (size_t i = 0; i < size; i++) {
        const int b = tap_tt_read_byte(t);
        if (b == -1) {
            return -1;
        }
        if (b < 0) {
            return -4;
        }
        if (buf != nullptr) {
            buf[i] = static_cast<BYTE>(b);
        }
        sum ^= static_cast<BYTE>(b);
    }
    // A header returns before the checksum step, so only data blocks have one read and compared.
    if (type == 1) {
        return static_cast<int>(size);
    }
    const int check = tap_tt_read_byte(t);
    if (check == -1) {
        return -1;
    }
    if (check < 0 || (check ^ sum) != 0) {
        return -5;
    }
    return static_cast<int>(size);
}

// Fills the same record as the Kernal header reader but always with type 1; the encoding field is
// what later tells the two apart.
int tap_tt_read_header(tap_t *t) {
    BYTE buf[TT_HEADER_SIZE];
    const int r = tap_tt_read_block(t, 1, buf, sizeof buf);
    if (r < 0) {
        return r;
    }
    const WORD start = static_cast<WORD>(buf[0] | (buf[1] << 8));
    const WORD end = static_cast<WORD>(buf[2] | (buf[3] << 8));
    if (end < start) {
        log_warning(LOG_DEFAULT, "TAP image `%s': header ends at $%04X before its start $%04X.",
                    t->file_name, end, start);
        return -2;
    }
    tap_record_set(t, buf + 5, 1, TAPE_ENCODING_TURBOTAPE, start, end);
    return 0;
}

// --- files ---

int tap_find_header(tap_t *t) {
    for (;;) {
        const int type = tap_find_pilot(t, TAP_PILOT_ANY);
        if (type < 0) {
            return -1;
        }
        const long pos = tap_tell(t);
        if (type == TAP_PILOT_TURBOTAPE) {
            if (tap_tt_read_header(t) == 0) {
                tap_seek(t, pos);
                t->current_file_seek_position = pos;
                return TAP_PILOT_TURBOTAPE;
            }
            // A header that fails, even one cut off by the end of the file, does not end the
            // search. The file goes back to the pilot and then past it, so the same pilot is not
            // found again.
            tap_seek(t, pos);
            if (tap_tt_skip_pilot(t) < 0) {
                return -1;
            }
        } else {
            if (tap_cbm_read_header(t) == 0) {
                tap_seek(t, pos);
                t->current_file_seek_position = pos;
                return TAP_PILOT_CBM;
            }
            tap_seek(t, pos);
            if (tap_cbm_skip_pilot_pairs(t) < 0) {
                return -1;
            }
        }
    }
}

int tap_seek_start(tap_t *t) {
    tap_free_current_file(t);
    t->current_file_number = -1;
    tap_seek(t, t->offset);
    return 0;
}

// Starts over from the beginning each time, because a file's place is known only by walking the
// pulses. File 0 takes one step, from -1 to 0. On failure the last file that was found stays
// current.
int tap_seek_to_file(tap_t *t, unsigned int file_number) {
    tap_seek_start(t);
    while (t->current_file_number < static_cast<int>(file_number)) {
        if (tap_seek_to_next_file(t, 0) < 0) {
            return -1;
        }
    }
    return 0;
}

// Returns 0 with the next file's record filled in, or -1 with the number unchanged. After a rewind
// the count starts again, so the file found is number 0.
int tap_seek_to_next_file(tap_t *t, unsigned int allow_rewind) {
    tap_free_current_file(t);

    if (t->current_file_number >= 0) {
        // Past the rest of the current file.
        tap_seek(t, t->current_file_seek_position);
        const tape_file_record_t *rec = t->tap_file_record;
        if (rec->encoding == TAPE_ENCODING_TURBOTAPE) {
            if (tap_tt_read_header(t) == 0) {
                const size_t length = static_cast<size_t>(rec->end_addr - rec->start_addr) + 1;
                // The result is ignored: even a damaged block moves the file forward, and the
                // header search below goes on from wherever it stopped.
                tap_tt_read_block(t, 0, nullptr, length);
            }
        } else if (tap_cbm_skip_pilot(t) == 0 && tap_cbm_skip_copy(t) == 0) {
            if (rec->type == 4) {
                for (;;) {
                    const long pos = tap_tell(t);
                    BYTE block[CBM_HEADER_SIZE];
                    if (tap_find_pilot(t, TAP_PILOT_CBM) < 0 ||
                        tap_cbm_read_block(t, block, sizeof block) < 0 ||
                        block[0] != CBM_DATA_BLOCK) {
                        // The block just tried may be the next file's header, so the file returns
                        // to the point before its pilot.
                        tap_seek(t, pos);
                        break;
                    }
                }
            } else if (tap_cbm_skip_copy(t) == 0) {
                tap_cbm_skip_copy(t);
            }
        }
    }

    int found = tap_find_header(t);
    if (found < 0 && allow_rewind) {
        tap_seek_start(t);
        found = tap_find_header(t);
    }
    if (found < 0) {
        return -1;
    }
    t->current_file_number++;
    return 0;
}

// The record belongs to the image and is rewritten by later seeks, so a caller that needs it
// longer must copy it. Before a file has been found it is all zeros.
tape_file_record_t *tap_get_current_file_record(tap_t *t) {
    return t->tap_file_record;
}

// Selects the first file by itself if none is current. Returns the number of bytes copied, 0 once
// the file is used up and -1 if it cannot be found or decoded.
int tap_read(tap_t *t, BYTE *buf, size_t size) {
    if (t->current_file_number < 0 && tap_seek_to_next_file(t, 0) < 0) {
        return -1;
    }
    if (t->current_file_failed) {
        return -1;
    }
    if (t->current_file_data == nullptr && tap_decode_current_file(t) < 0) {
        // Remembers the failure so that further reads do not decode the same damaged pulses again;
        // a seek clears the mark.
        t->current_file_failed = 1;
        return -1;
    }
    long n = t->current_file_size - t->current_file_data_pos;
    // With 100 bytes decoded, 90 already read and a size of 50, the remaining 10 are copied.
    if (n > static_cast<long>(size)) {
        n = static_cast<long>(size);
    }
    if (n > 0) {
        std::memcpy(buf, t->current_file_data + t->current_file_data_pos, static_cast<size_t>(n));
        t->current_file_data_pos += n;
    }
    return static_cast<int>(n);
}
