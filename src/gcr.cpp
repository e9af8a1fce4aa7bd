// The GCR codec: nibble codes, 4-to-5 byte groups, whole sectors, and the
// header and data-block search inside a raw track that wraps at its end.
#include "gcr.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "lib.h"

namespace {

// The Commodore code of each nibble: no code has more than two zero bits in
// a row, so the drive's bit clock stays locked.
constexpr std::array<BYTE, 16> gcr_code = {0x0a, 0x0b, 0x12, 0x13, 0x0e, 0x0f, 0x16, 0x17,
                                           0x09, 0x19, 0x1a, 0x1b, 0x0d, 0x1d, 0x1e, 0x15};

// The inverse; the 16 five-bit values that are no code decode to 0.
constexpr std::array<BYTE, 32> gcr_decode = [] {
    // Inverts the table by walking the 16 codes, so t[0x0a] becomes 0 and t[0x15] becomes 15. A
    // stray code also reads as 0, so a caller can't tell it from a real 0x0a.
    std::array<BYTE, 32> t{};
    for (unsigned int n = 0; n < 16; n++) {
        t[gcr_code[n]] = static_cast<BYTE>(n);
    }
    return t;
}();

constexpr BYTE header_block_id = 0x08;
constexpr BYTE data_block_id = 0x07;
// The number of non-sync bytes find_data looks at after a header before it gives up; the encoder
// below leaves a gap of only 9.
constexpr unsigned int data_sync_search = 500;

// Decodes `groups` 5-byte groups starting at `pos`, wrapping at the track's end.
void decode_wrapped(BYTE *out, const BYTE *track, size_t size, size_t pos, unsigned int groups) {
    // Holds 65 groups at most, which is what both callers ask for (260 / 4).
    BYTE raw[GCR_DATA_BLOCK_GCR_SIZE];
    const size_t n = static_cast<size_t>(groups) * 5;
    if (pos + n <= size) {
        std::memcpy(raw, track + pos, n);
    } else {
        // The block crosses the end of the track: with size 6250 and pos 6000, 250 bytes come from
        // the end and 75 from the start. The copy makes them contiguous, as the group decoder
        // reads five bytes straight on.
        for (size_t i = 0; i < n; i++) {
            raw[i] = track[pos];
            pos = pos + 1 == size ? 0 : pos + 1;
        }
    }
    for (unsigned int g = 0; g < groups; g++) {
        gcr_convert_GCR_to_4bytes(raw + g * 5, out + g * 4);
    }
}

// The headers of a track in a single forward scan: `visit` gets the position just after
// each one's 5 GCR bytes and its first 4 bytes decoded, and returns true to end the scan.
// The scan stops once it has wrapped past the end, and an endless sync (a track of 0xFF
// bytes) ends it too.
template <typename Visit>
void scan_headers(const BYTE *t, size_t size, Visit visit) {
    if (size == 0) {
        return;
    }
    size_t pos = 0;
    // Counts the 0xff bytes of the whole scan, not of one run, so the scan ends even if no other
    // byte ever turns up.
    size_t sync_total = 0;
    bool wrapped = false;
    while (!wrapped) {
        // A single 0xff byte counts as sync. The search stops at the end of the track, since
        // whatever lies before `pos` has been scanned already.
        const void *sync = std::memchr(t + pos, 0xff, size - pos);
        if (sync == nullptr) {
            return;
        }
        pos = static_cast<size_t>(static_cast<const BYTE *>(sync) - t);
        // A sync run may cross the end. The block after it is still visited before the loop ends,
        // which is how a header at offset 0 whose sync closes the track gets found.
        while (t[pos] == 0xff) {
            if (++pos == size) {
                pos = 0;
                wrapped = true;
            }
            if (++sync_total >= size) {
                return;
            }
        }
        BYTE raw[5];
        // These five bytes may wrap too, and `pos` wraps before the visit, so the position handed
        // over is below `size`.
        for (BYTE &b : raw) {
            b = t[pos];
            if (++pos == size) {
                pos = 0;
                wrapped = true;
            }
        }
        BYTE header[4];
        gcr_convert_GCR_to_4bytes(raw, header);
        // Data blocks follow a sync as well and arrive here with 0x07 in their first byte, so a
        // visitor has to test the block ID itself.
        if (visit(pos, header)) {
            return;
        }
    }
}

// The position just after the 5 GCR bytes of the header of (track, sector), or -1.
long find_header(const BYTE *t, size_t size, unsigned int track, unsigned int sector) {
    long found = -1;
    scan_headers(t, size, [&](size_t pos, const BYTE *header) {
        // Decoded order is block ID, checksum, sector, track. The checksum in header[1] is not
        // compared, so a sector encoded with error code 27 is still found.
        if (header[0] == header_block_id && header[2] == sector && header[3] == track) {
            found = static_cast<long>(pos);
            return true;
        }
        return false;
    });
    return found;
}

// From just after a header: the first byte after the data block's sync, or -1.
long find_data(const BYTE *t, size_t size, size_t pos) {
    if (size == 0 || pos >= size) {
        return -1;
    }
    unsigned int looked = 0;
    while (t[pos] != 0xff) {
        if (++looked == data_sync_search) {
            return -1;
        }
        pos = pos + 1 == size ? 0 : pos + 1;
    }
    // The run is bounded by the track size, so a track of nothing but 0xff returns -1 instead of
    // looping.
    size_t run = 0;
    while (t[pos] == 0xff) {
        if (++run >= size) {
            return -1;
        }
        pos = pos + 1 == size ? 0 : pos + 1;
    }
    return static_cast<long>(pos);
}

// The offset of `ptr` in the track, or -1 when it lies outside.
long track_offset(const BYTE *ptr, const BYTE *start, size_t size) {
    // Compared as integers because ordering pointers into different arrays is unspecified. `p < s`
    // is tested before the subtraction, which would otherwise wrap to a huge value.
    const uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    const uintptr_t s = reinterpret_cast<uintptr_t>(start);
    if (ptr == nullptr || start == nullptr || p < s || p - s >= size) {
        return -1;
    }
    return static_cast<long>(p - s);
}

long find_sector_data(const BYTE *t, size_t size, unsigned int track, unsigned int sector) {
    const long header = find_header(t, size, track, sector);
    // The sign is tested before the cast, as -1 would become a huge size_t.
    return header < 0 ? -1 : find_data(t, size, static_cast<size_t>(header));
}

} // namespace

void gcr_convert_4bytes_to_GCR(const BYTE *source, BYTE *dest) {
    // Eight 5-bit codes fill exactly 40 bits. A first byte of 0x08 gives codes 01010 and 01001, so
    // the first output byte is 0x52.
    uint64_t bits = 0;
    for (int i = 0; i < 4; i++) {
        bits = (bits << 5) | gcr_code[source[i] >> 4];
        bits = (bits << 5) | gcr_code[source[i] & 0x0f];
    }
    // Stored from the last byte back, because the low eight bits of `bits` belong to dest[4].
    for (int i = 4; i >= 0; i--) {
        dest[i] = static_cast<BYTE>(bits);
        bits >>= 8;
    }
}

void gcr_convert_GCR_to_4bytes(const BYTE *source, BYTE *dest) {
    uint64_t bits = 0;
    for (int i = 0; i < 5; i++) {
        bits = (bits << 8) | source[i];
    }
    for (int i = 0; i < 4; i++) {
        // The high nibbles sit at shifts 35, 25, 15 and 5, each low nibble five bits below. The
        // source is read in full before the first write, so both buffers may overlap.
        const unsigned int shift = 35 - 10 * i;
        dest[i] = static_cast<BYTE>((gcr_decode[(bits >> shift) & 0x1f] << 4) |
                                    gcr_decode[(bits >> (shift - 5)) & 0x1f]);
    }
}

void gcr_convert_sector_to_GCR(const BYTE *buffer, BYTE *ptr, unsigned int track,
                               unsigned int sector, BYTE diskID1, BYTE diskID2, BYTE error_code) {
    // ID1 is inverted before the checksum is computed, so with error code 29 the header checksum
    // still agrees and only the ID differs.
    const BYTE id1 = error_code == 29 ? static_cast<BYTE>(diskID1 ^ 0xff) : diskID1;
    BYTE checksum = static_cast<BYTE>(track ^ sector ^ diskID2 ^ id1);
    // Track 18, sector 0 with IDs 0x41 and 0x42 has checksum 0x11; error code 27 stores 0xee.
    if (error_code == 27) {
        checksum ^= 0xff;
    }
    // The sector comes before the track and ID2 before ID1. The two 0x0f bytes pad the header to
    // eight, two whole groups. With error code 20 the first byte is 0xff, so find_header passes
    // over it.
    const BYTE header[8] = {static_cast<BYTE>(error_code == 20 ? 0xff : header_block_id),
                            checksum,
                            static_cast<BYTE>(sector),
                            static_cast<BYTE>(track),
                            diskID2,
                            id1,
                            0x0f,
                            0x0f};

    // Sync and gap bytes are written raw, not through the encoder. The parts add up to 5 + 10 + 9
    // + 5 + 325 + 6 = 360 bytes.
    std::memset(ptr, 0xff, 5);
    ptr += 5;
    gcr_convert_4bytes_to_GCR(header, ptr);
    gcr_convert_4bytes_to_GCR(header + 4, ptr + 5);
    ptr += 10;
    std::memset(ptr, 0x55, 9);
    ptr += 9;
    std::memset(ptr, 0xff, 5);
    ptr += 5;
    for (unsigned int i = 0; i < GCR_DATA_BLOCK_SIZE; i += 4) {
        gcr_convert_4bytes_to_GCR(buffer + i, ptr);
        ptr += 5;
    }
    std::memset(ptr, 0x55, 6);
}

void gcr_convert_GCR_to_sector(BYTE *buffer, const BYTE *ptr, const BYTE *GCR_track_start_ptr,
                               unsigned int GCR_current_track_size) {
    const long pos = track_offset(ptr, GCR_track_start_ptr, GCR_current_track_size);
    // A null pointer or one outside the track gives 260 zero bytes, so the buffer is filled either
    // way.
    if (pos < 0) {
        std::memset(buffer, 0, GCR_DATA_BLOCK_SIZE);
        return;
    }
    decode_wrapped(buffer, GCR_track_start_ptr, GCR_current_track_size, static_cast<size_t>(pos),
                   GCR_DATA_BLOCK_SIZE / 4);
}

BYTE *gcr_find_sector_header(unsigned int track, unsigned int sector, BYTE *gcr_track_start_ptr,
                             unsigned int gcr_current_track_size) {
    if (gcr_track_start_ptr == nullptr) {
        return nullptr;
    }
    const long pos = find_header(gcr_track_start_ptr, gcr_current_track_size, track, sector);
    return pos < 0 ? nullptr : gcr_track_start_ptr + pos;
}

void gcr_find_sector_headers(unsigned int track, unsigned int sectors, BYTE *gcr_track_start_ptr,
                             unsigned int gcr_current_track_size, BYTE **found) {
    // Cleared first, so sectors that never turn up, or a null track, leave null entries.
    std::fill(found, found + sectors, nullptr);
    if (gcr_track_start_ptr == nullptr) {
        return;
    }
    unsigned int left = sectors;
    scan_headers(gcr_track_start_ptr, gcr_current_track_size,
                 [&](size_t pos, const BYTE *header) {
                     // The sector number comes from the disk, so it is checked against `sectors`
                     // before it indexes `found`. Only the first header of a sector counts: this
                     // matches gcr_find_sector_header and keeps `left` from dropping twice for one
                     // sector.
                     const unsigned int sector = header[2];
                     if (header[0] == header_block_id && header[3] == track && sector < sectors &&
                         found[sector] == nullptr) {
                         found[sector] = gcr_track_start_ptr + pos;
                         left--;
                     }
                     return left == 0;
                 });
}

BYTE *gcr_find_sector_data(BYTE *offset, BYTE *gcr_track_start_ptr,
                           unsigned int gcr_current_track_size) {
    // A result of gcr_find_sector_header fits here even when the header ends on the last byte,
    // since that position has already wrapped to 0.
    const long start = track_offset(offset, gcr_track_start_ptr, gcr_current_track_size);
    if (start < 0) {
        return nullptr;
    }
    const long pos =
        find_data(gcr_track_start_ptr, gcr_current_track_size, static_cast<size_t>(start));
    return pos < 0 ? nullptr : gcr_track_start_ptr + pos;
}

int gcr_read_sector(const BYTE *gcr_track_start_ptr, unsigned int gcr_current_track_size,
                    BYTE *readdata, unsigned int track, unsigned int sector) {
    if (gcr_track_start_ptr == nullptr) {
        return -1;
    }
    const long pos = find_sector_data(gcr_track_start_ptr, gcr_current_track_size, track, sector);
    if (pos < 0) {
        return -1;
    }
    // Decoded into a local block, so `readdata` stays untouched when the block ID is wrong.
    BYTE block[GCR_DATA_BLOCK_SIZE];
    decode_wrapped(block, gcr_track_start_ptr, gcr_current_track_size, static_cast<size_t>(pos),
                   GCR_DATA_BLOCK_SIZE / 4);
    if (block[0] != data_block_id) {
        return -1;
    }
    std::memcpy(readdata, block + 1, 256);
    return 0;
}

int gcr_write_sector(BYTE *gcr_track_start_ptr, unsigned int gcr_current_track_size,
                     const BYTE *writedata, unsigned int track, unsigned int sector) {
    if (gcr_track_start_ptr == nullptr) {
        return -1;
    }
    // Only the data block is replaced: the header, syncs and gaps stay, so the sector must already
    // exist on the track.
    const long found = find_sector_data(gcr_track_start_ptr, gcr_current_track_size, track, sector);
    if (found < 0) {
        return -1;
    }
    BYTE block[GCR_DATA_BLOCK_SIZE];
    block[0] = data_block_id;
    std::memcpy(block + 1, writedata, 256);
    // The XOR of the 256 data bytes, without the block ID; a sector filled with one value gives 0.
    BYTE checksum = 0;
    for (unsigned int i = 0; i < 256; i++) {
        checksum ^= writedata[i];
    }
    block[257] = checksum;
    block[258] = 0;
    block[259] = 0;

    BYTE raw[GCR_DATA_BLOCK_GCR_SIZE];
    for (unsigned int i = 0; i < GCR_DATA_BLOCK_SIZE / 4; i++) {
        gcr_convert_4bytes_to_GCR(block + i * 4, raw + i * 5);
    }
    // Written byte by byte because the block may run over the end of the track and go on at its
    // start.
    size_t pos = static_cast<size_t>(found);
    for (BYTE b : raw) {
        gcr_track_start_ptr[pos] = b;
        pos = pos + 1 == gcr_current_track_size ? 0 : pos + 1;
    }
    return 0;
}

gcr_t *gcr_create_image(void) {
    // Zeroed memory leaves each track_size at 0, and a search of such a track finds nothing until
    // the caller sets a size.
    return static_cast<gcr_t *>(lib_calloc(1, sizeof(gcr_t)));
}

void gcr_destroy_image(gcr_t *gcr) {
    lib_free(gcr);
}
