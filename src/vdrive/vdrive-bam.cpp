// The block-availability map of every DOS format: where a track's entry
// lives, allocating and freeing blocks, the allocation strategy for files,
// empty BAMs, and reading and writing the BAM blocks.
#include <cstring>

#include "attach.h"
#include "cbmdos.h"
#include "log.h"
#include "vdrive/vdrive.h"

namespace {

log_t vdrive_bam_log = LOG_DEFAULT;

// Opens the log at the first message, so no routine here depends on an init call having been made.
log_t bam_log() {
    if (vdrive_bam_log == LOG_DEFAULT) {
        vdrive_bam_log = log_open("VDrive");
    }
    return vdrive_bam_log;
}

// The BAM blocks of a format, in the order of their 256-byte pieces of `bam`.
struct bam_block_s {
    unsigned int track;
    unsigned int sector;
};

// Returns how many blocks it set, 0 for an unknown format; callers need room for five, the 8250's
// number. Piece i belongs at bam + 256 * i, so another order would load entries where
// vdrive_bam_calculate_track does not look for them.
unsigned int bam_blocks(unsigned int format, bam_block_s *blocks) {
    switch (format) {
    case VDRIVE_IMAGE_FORMAT_1541:
    case VDRIVE_IMAGE_FORMAT_2040:
        blocks[0] = {18, 0};
        return 1;
    case VDRIVE_IMAGE_FORMAT_1571:
        blocks[0] = {18, 0};
        blocks[1] = {53, 0};
        return 2;
    case VDRIVE_IMAGE_FORMAT_1581:
        blocks[0] = {40, 0};
        blocks[1] = {40, 1};
        blocks[2] = {40, 2};
        return 3;
    case VDRIVE_IMAGE_FORMAT_8050:
        blocks[0] = {39, 0};
        blocks[1] = {38, 0};
        blocks[2] = {38, 3};
        return 3;
    case VDRIVE_IMAGE_FORMAT_8250:
        blocks[0] = {39, 0};
        blocks[1] = {38, 0};
        blocks[2] = {38, 3};
        blocks[3] = {38, 6};
        blocks[4] = {38, 9};
        return 5;
    default:
        return 0;
    }
}

// Bitmap bytes that follow a track's count byte.
unsigned int bitmap_bytes(unsigned int format) {
    // The width also bounds sector numbers: 3 bytes hold sectors 0 to 23, 4 hold 0 to 31 and 5
    // hold 0 to 39.
    switch (format) {
    case VDRIVE_IMAGE_FORMAT_1581:
        return 5;
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_8250:
        return 4;
    default:
        return 3;
    }
}

// Copies up to `length` characters, stopping at a terminating zero; no terminator.
void mystrncpy(BYTE *d, const BYTE *s, unsigned int length) {
    // Stopping at the zero leaves the rest of the target as it was, so a two-letter name in a
    // 16-byte field keeps 14 bytes of the 0xa0 padding written before.
    for (unsigned int i = 0; i < length && s[i] != 0; i++) {
        d[i] = s[i];
    }
}

// The lowest free sector of a track, allocated; -1 when it has none.
int alloc_on_track(vdrive_t *vdrive, BYTE *bam, unsigned int track) {
    // Sector 0 is a good result, so callers have to test for >= 0, not for non-zero.
    const int sectors = vdrive_get_max_sectors(vdrive->image_format, track);
    for (int s = 0; s < sectors; s++) {
        if (vdrive_bam_allocate_sector(vdrive->image_format, bam, track,
                                       static_cast<unsigned int>(s)) != 0) {
            return s;
        }
    }
    return -1;
}

} // namespace

// Returns the address of a track's entry: a count byte, then the bitmap from entry[1] on.
// Second-side tracks of a 1571 are the exception, as their counts are kept apart from the bitmaps.
// nullptr means that no entry exists for the track, and callers have to test for it.
BYTE *vdrive_bam_calculate_track(unsigned int format, BYTE *bam, unsigned int track) {
    if (track == 0) {
        return nullptr;
    }
    switch (format) {
    case VDRIVE_IMAGE_FORMAT_1541:
    case VDRIVE_IMAGE_FORMAT_2040:
        if (track <= 35) {
            return bam + 4 * track;
        }
        // Tracks 36 to 42 sit in a second area: track 36 gives 144 + 48 = 192.
        return track <= 42 ? bam + 4 * track + 48 : nullptr;
    case VDRIVE_IMAGE_FORMAT_1571:
        if (track <= 35) {
            return bam + 4 * track;
        }
        // Points one byte before the bitmap so that entry[1] still is its first byte: track 36
        // gives 108 + 147 = 255, and the bitmap starts at 256. entry[0] is not this track's count.
        return track <= 70 ? bam + 3 * track + 147 : nullptr;
    case VDRIVE_IMAGE_FORMAT_1581:
        if (track <= 40) {
            // Entries start 16 bytes into their block: track 1 gives 6 + 266 = 272, and track 41
            // below gives 246 + 282 = 528.
            return bam + 6 * track + 266;
        }
        return track <= 80 ? bam + 6 * track + 282 : nullptr;
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_8250: {
        const unsigned int count = format == VDRIVE_IMAGE_FORMAT_8050 ? 2 : 4;
        for (unsigned int b = 1; b <= count; b++) {
            // Bytes 4 and 5 of a block give its first track and the one after its last. With 51
            // and 78 there, track 60 lies at 512 + 6 + 5 * 9 = 563. Zeroed headers match no track,
            // so they have to be filled in before blocks are allocated or freed.
            const unsigned int first = bam[256 * b + 4];
            const unsigned int end = bam[256 * b + 5];
            // A block's entries must stay inside it, whatever its range bytes say.
            if (first <= track && track < end && 6 + 5 * (track - first) + 5 <= 256) {
                return bam + 256 * b + 6 + 5 * (track - first);
            }
        }
        return nullptr;
    }
    default:
        log_error(bam_log(), "Unknown disk type %u.  Cannot calculate BAM track.", format);
        return nullptr;
    }
}

// A set bit means a free sector. Sector 10 is bit 2 of entry[2], so the result is 4, not 1. The
// sector is not checked here; callers have to keep it within the bitmap.
int vdrive_bam_isset(const BYTE *entry, unsigned int sector) {
    return entry[1 + sector / 8] & (1 << (sector % 8));
}

// Changes only the count of free blocks; the bitmap is the caller's part.
void vdrive_bam_sector_free(unsigned int format, BYTE *entry, BYTE *bam, unsigned int track,
                            int delta) {
    switch (format) {
    case VDRIVE_IMAGE_FORMAT_1571:
        if (track > 35) {
            // Second-side counts fill bam[221] to bam[255] for tracks 36 to 70. Using entry[0]
            // would hit other data: for track 36 that is bam[255], the count of track 70.
            bam[185 + track] = static_cast<BYTE>(bam[185 + track] + delta);
        } else {
            entry[0] = static_cast<BYTE>(entry[0] + delta);
        }
        break;
    case VDRIVE_IMAGE_FORMAT_1541:
    case VDRIVE_IMAGE_FORMAT_2040:
    case VDRIVE_IMAGE_FORMAT_1581:
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_8250:
        entry[0] = static_cast<BYTE>(entry[0] + delta);
        break;
    default:
        log_error(bam_log(), "Unknown disk type %u.  Cannot find free sector.", format);
        break;
    }
}

// Returns 1 only if this call took the block. 0 covers a block already in use, a track without an
// entry and a sector beyond the bitmap, and changes nothing.
int vdrive_bam_allocate_sector(unsigned int format, BYTE *bam, unsigned int track,
                               unsigned int sector) {
    BYTE *entry = vdrive_bam_calculate_track(format, bam, track);
    if (entry == nullptr || sector >= 8 * bitmap_bytes(format)) {
        return 0;
    }
    if (vdrive_bam_isset(entry, sector) == 0) {
        return 0;
    }
    // For sector 10 the mask is 4, so a bitmap byte of 0xff becomes 0xfb. The count has to follow,
    // or the two disagree.
    entry[1 + sector / 8] = static_cast<BYTE>(entry[1 + sector / 8] & ~(1 << (sector % 8)));
    vdrive_bam_sector_free(format, entry, bam, track, -1);
    return 1;
}

// The reverse of the allocation. The limit is the bitmap's width, not the track's length, so
// callers have to pass a sector that exists: 23 would be marked free and counted on a 1541 track
// of 17 sectors.
int vdrive_bam_free_sector(unsigned int format, BYTE *bam, unsigned int track,
                           unsigned int sector) {
    BYTE *entry = vdrive_bam_calculate_track(format, bam, track);
    if (entry == nullptr || sector >= 8 * bitmap_bytes(format)) {
        return 0;
    }
    // A free block is left alone, or its track's count would rise twice for one block.
    if (vdrive_bam_isset(entry, sector) != 0) {
        return 0;
    }
    entry[1 + sector / 8] = static_cast<BYTE>(entry[1 + sector / 8] | (1 << (sector % 8)));
    vdrive_bam_sector_free(format, entry, bam, track, 1);
    return 1;
}

// Marks the blocks of a linked chain as used. The first two bytes of a block name the next track
// and sector, and track 0 ends the chain, so starting at track 0 succeeds with nothing done. On
// failure the blocks taken so far stay taken; vdrive_command_validate then puts back its saved
// BAM.
int vdrive_bam_allocate_chain(vdrive_t *vdrive, unsigned int track, unsigned int sector) {
    BYTE buf[256];
    while (track != 0) {
        if (!vdrive_block_valid(vdrive, track, sector)) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, track, sector);
            return CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR;
        }
        // A block met twice (a loop, or two files sharing it) is allocated already.
        if (vdrive_bam_allocate_sector(vdrive->image_format, vdrive->bam, track, sector) == 0) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_NO_BLOCK, track, sector);
            return CBMDOS_IPE_NO_BLOCK;
        }
        const int rc = vdrive_read_sector(vdrive, buf, track, sector);
        if (rc != 0) {
            return rc;
        }
        track = buf[0];
        sector = buf[1];
    }
    return 0;
}

// Searches outward from the BAM track, lower side first: from 18 it tries 17, 19, 16, 20 and so
// on. The outputs are set only on success, and their old values are not read.
int vdrive_bam_alloc_first_free_sector(vdrive_t *vdrive, BYTE *bam, unsigned int *track,
                                       unsigned int *sector) {
    const int half = vdrive_calculate_disk_half(vdrive->image_format);
    for (int d = 1; d <= half; d++) {
        // Signed, because the distance can exceed the track number: 18 - 20 has to be -2 and fail
        // the test, not wrap to a huge track.
        const int below = static_cast<int>(vdrive->Bam_Track) - d;
        if (below > 0) {
            const int s = alloc_on_track(vdrive, bam, static_cast<unsigned int>(below));
            if (s >= 0) {
                *track = static_cast<unsigned int>(below);
                *sector = static_cast<unsigned int>(s);
                return 0;
            }
        }
        const unsigned int above = vdrive->Bam_Track + static_cast<unsigned int>(d);
        if (above <= vdrive->num_tracks) {
            const int s = alloc_on_track(vdrive, bam, above);
            if (s >= 0) {
                *track = above;
                *sector = static_cast<unsigned int>(s);
                return 0;
            }
        }
    }
    // Tracks the outward search never reaches (41 and 42 of a D64, the second
    // side of an 8250) still hold free blocks.
    for (unsigned int t = 1; t <= vdrive->num_tracks; t++) {
        if (t == vdrive->Bam_Track || t == vdrive->Dir_Track) {
            continue;
        }
        const int s = alloc_on_track(vdrive, bam, t);
        if (s >= 0) {
            *track = t;
            *sector = static_cast<unsigned int>(s);
            return 0;
        }
    }
    return -1;
}

// Starts on *track itself and does not skip the directory track, so the caller has to pick a start
// beyond it. A start of 0 fails at once.
int vdrive_bam_alloc_up(vdrive_t *vdrive, BYTE *bam, unsigned int *track, unsigned int *sector) {
    for (unsigned int t = *track; t >= 1 && t <= vdrive->num_tracks; t++) {
        const int s = alloc_on_track(vdrive, bam, t);
        if (s >= 0) {
            *track = t;
            *sector = static_cast<unsigned int>(s);
            return 0;
        }
    }
    return -1;
}

int vdrive_bam_alloc_down(vdrive_t *vdrive, BYTE *bam, unsigned int *track, unsigned int *sector) {
    // t is unsigned, so the loop has to stop at 1; a start beyond the disk is counted down until a
    // real track is reached.
    for (unsigned int t = *track; t >= 1; t--) {
        if (t > vdrive->num_tracks) {
            continue;
        }
        const int s = alloc_on_track(vdrive, bam, t);
        if (s >= 0) {
            *track = t;
            *sector = static_cast<unsigned int>(s);
            return 0;
        }
    }
    return -1;
}

// Picks a file's next block, staying on its side of the directory while it can. For directory
// track 18 and *track 10 it tries 10 down to 1, then 17 down, then 19 up. On -1 *track is
// unchanged.
int vdrive_bam_alloc_next_free_sector(vdrive_t *vdrive, BYTE *bam, unsigned int *track,
                                      unsigned int *sector) {
    const unsigned int dir = vdrive->Dir_Track;
    unsigned int t = *track;
    if (t == dir) {
        return -1;
    }
    // Each row holds a start track and a direction, 1 for up and 0 for down.
    unsigned int tries[3][2];
    if (t < dir) {
        tries[0][0] = t, tries[0][1] = 0;
        tries[1][0] = dir - 1, tries[1][1] = 0;
        tries[2][0] = dir + 1, tries[2][1] = 1;
    } else {
        tries[0][0] = t, tries[0][1] = 1;
        tries[1][0] = dir + 1, tries[1][1] = 1;
        tries[2][0] = dir - 1, tries[2][1] = 0;
    }
    for (auto &attempt : tries) {
        unsigned int at = attempt[0];
        const int rc = attempt[1] != 0 ? vdrive_bam_alloc_up(vdrive, bam, &at, sector)
                                       : vdrive_bam_alloc_down(vdrive, bam, &at, sector);
        if (rc == 0) {
            *track = at;
            return 0;
        }
    }
    return -1;
}

// Zeroes counts and bitmaps, so the blocks covered read as used. Names, links and range bytes are
// kept. vdrive_command_validate counts up from this state by freeing sectors one at a time.
void vdrive_bam_clear_all(unsigned int format, BYTE *bam) {
    switch (format) {
    case VDRIVE_IMAGE_FORMAT_1541:
        std::memset(bam + 4, 0, 140);
        std::memset(bam + 192, 0, 20);
        break;
    case VDRIVE_IMAGE_FORMAT_2040:
        std::memset(bam + 4, 0, 140);
        break;
    case VDRIVE_IMAGE_FORMAT_1571:
        std::memset(bam + 4, 0, 140);
        std::memset(bam + 221, 0, 35);
        std::memset(bam + 256, 0, 105);
        break;
    case VDRIVE_IMAGE_FORMAT_1581:
        std::memset(bam + 272, 0, 240);
        std::memset(bam + 528, 0, 240);
        break;
    case VDRIVE_IMAGE_FORMAT_8050:
        // 50 entries of five bytes follow each six-byte header; the range bytes in that header
        // must survive, as the entry lookup reads them.
        std::memset(bam + 262, 0, 250);
        std::memset(bam + 518, 0, 250);
        break;
    case VDRIVE_IMAGE_FORMAT_8250:
        std::memset(bam + 262, 0, 250);
        std::memset(bam + 518, 0, 250);
        std::memset(bam + 774, 0, 250);
        std::memset(bam + 1030, 0, 250);
        break;
    default:
        log_error(bam_log(), "Unknown disk type %u.  Cannot clear BAM.", format);
        break;
    }
}

// Builds only the headers, name and id in memory. The track entries are left zero, so no block is
// free yet; vdrive_command_format writes this out and has vdrive_command_validate free the blocks.
void vdrive_bam_create_empty_bam(vdrive_t *vdrive, const char *name, const BYTE *id) {
    BYTE *bam = vdrive->bam;
    const BYTE *n = reinterpret_cast<const BYTE *>(name != nullptr ? name : "");
    static const BYTE no_id[2] = {' ', ' '};
    if (id == nullptr) {
        id = no_id;
    }
    std::memset(bam, 0, VDRIVE_BAM_SIZE);
    switch (vdrive->image_format) {
    case VDRIVE_IMAGE_FORMAT_1541:
    case VDRIVE_IMAGE_FORMAT_1571:
    case VDRIVE_IMAGE_FORMAT_2040:
        bam[0] = static_cast<BYTE>(vdrive->Dir_Track);
        bam[1] = static_cast<BYTE>(vdrive->Dir_Sector);
        bam[2] = 0x41;
        std::memset(bam + vdrive->bam_name, 0xa0, 27);
        mystrncpy(bam + vdrive->bam_name, n, 16);
        mystrncpy(bam + vdrive->bam_id, id, 2);
        bam[165] = '2';
        bam[166] = 'A';
        if (vdrive->image_format == VDRIVE_IMAGE_FORMAT_1571) {
            bam[3] = 0x80;
        }
        if (vdrive->image_format == VDRIVE_IMAGE_FORMAT_2040) {
            bam[2] = 1;
            bam[164] = ' ';
            bam[165] = ' ';
        }
        break;
    case VDRIVE_IMAGE_FORMAT_1581:
        // These two bytes link 40/0 to 40/3, past the BAM blocks 40/1 and 40/2, which
        // vdrive_command_validate therefore has to reserve itself.
        bam[0] = 40;
        bam[1] = 3;
        bam[2] = 0x44;
        std::memset(bam + vdrive->bam_name, 0xa0, 25);
        mystrncpy(bam + vdrive->bam_name, n, 16);
        mystrncpy(bam + vdrive->bam_id, id, 2);
        bam[25] = '3';
        bam[26] = 'D';
        bam[256] = 40;
        bam[257] = 2;
        bam[512] = 0;
        bam[513] = 255;
        for (unsigned int b = 256; b <= 512; b += 256) {
            bam[b + 2] = 0x44;
            bam[b + 3] = 0xbb;
            bam[b + 4] = id[0];
            bam[b + 5] = id[1];
            bam[b + 6] = 0xc0;
        }
        break;
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_8250: {
        bam[0] = 38;
        bam[1] = 0;
        bam[2] = 0x43;
        std::memset(bam + vdrive->bam_name, 0xa0, 27);
        mystrncpy(bam + vdrive->bam_name, n, 16);
        mystrncpy(bam + vdrive->bam_id, id, 2);
        bam[27] = '2';
        bam[28] = 'C';
        // Each row is a link to the next block, two fixed bytes, then the first track and the one
        // after the last: 51, 78 covers tracks 51 to 77.
        static const BYTE headers_8050[2][6] = {{38, 3, 0x43, 0, 1, 51}, {39, 1, 0x43, 0, 51, 78}};
        static const BYTE headers_8250[4][6] = {{38, 3, 0x43, 0, 1, 51},
                                                {38, 6, 0x43, 0, 51, 101},
                                                {38, 9, 0x43, 0, 101, 151},
                                                {39, 1, 0x43, 0, 151, 155}};
        if (vdrive->image_format == VDRIVE_IMAGE_FORMAT_8050) {
            for (unsigned int b = 0; b < 2; b++) {
                std::memcpy(bam + 256 * (b + 1), headers_8050[b], 6);
            }
        } else {
            for (unsigned int b = 0; b < 4; b++) {
                std::memcpy(bam + 256 * (b + 1), headers_8250[b], 6);
            }
        }
        break;
    }
    default:
        break;
    }
}

// An early return leaves the pieces read before it already replaced in vdrive->bam.
int vdrive_bam_read_bam(vdrive_t *vdrive) {
    bam_block_s blocks[5];
    const unsigned int count = bam_blocks(vdrive->image_format, blocks);
    if (count == 0) {
        log_error(bam_log(), "Unknown disk type %u.  Cannot read BAM.", vdrive->image_format);
        return CBMDOS_IPE_NOT_READY;
    }
    for (unsigned int i = 0; i < count; i++) {
        const int rc =
            vdrive_read_sector(vdrive, vdrive->bam + 256 * i, blocks[i].track, blocks[i].sector);
        if (rc != 0) {
            return rc;
        }
    }
    return 0;
}

// Keeps going after a failed block so that the others are still written; one failure is enough for
// -1.
int vdrive_bam_write_bam(vdrive_t *vdrive) {
    bam_block_s blocks[5];
    const unsigned int count = bam_blocks(vdrive->image_format, blocks);
    if (count == 0) {
        log_error(bam_log(), "Unknown disk type %u.  Cannot read BAM.", vdrive->image_format);
        return -1;
    }
    int result = 0;
    for (unsigned int i = 0; i < count; i++) {
        if (vdrive_write_sector(vdrive, vdrive->bam + 256 * i, blocks[i].track, blocks[i].sector) <
            0) {
            result = -1;
        }
    }
    return result;
}

// Changes to the BAM in memory that were not written are lost here.
int vdrive_bam_reread_bam(unsigned int unit) {
    vdrive_t *vdrive = file_system_get_vdrive(unit);
    if (vdrive == nullptr || vdrive->image == nullptr) {
        return CBMDOS_IPE_NOT_READY;
    }
    return vdrive_bam_read_bam(vdrive);
}

// Adds up the count bytes, not the bitmaps, and leaves out the system tracks. A freshly formatted
// 35-track 1541 disk gives 683 - 19 = 664.
int vdrive_bam_free_block_count(vdrive_t *vdrive) {
    int blocks = 0;
    const unsigned int format = vdrive->image_format;
    for (unsigned int t = 1; t <= vdrive->num_tracks; t++) {
        if (format == VDRIVE_IMAGE_FORMAT_1571 ? (t == 18 || t == 53) : t == vdrive->Dir_Track) {
            continue;
        }
        switch (format) {
        case VDRIVE_IMAGE_FORMAT_1571:
            blocks += t > 35 ? vdrive->bam[185 + t] : vdrive->bam[4 * t];
            break;
        case VDRIVE_IMAGE_FORMAT_1541:
        case VDRIVE_IMAGE_FORMAT_2040:
        case VDRIVE_IMAGE_FORMAT_1581:
        case VDRIVE_IMAGE_FORMAT_8050:
        case VDRIVE_IMAGE_FORMAT_8250: {
            const BYTE *entry = vdrive_bam_calculate_track(format, vdrive->bam, t);
            blocks += entry != nullptr ? entry[0] : 0;
            break;
        }
        default:
            log_error(bam_log(), "Unknown disk type %u.  Cannot calulate free sectors.", format);
            break;
        }
    }
    return blocks;
}

// Hands over two raw bytes without a terminator. The bound is on bam_id + 1, so that the second
// byte lies inside the BAM too.
int vdrive_bam_get_disk_id(unsigned int unit, BYTE *id) {
    vdrive_t *vdrive = file_system_get_vdrive(unit);
    if (vdrive == nullptr || id == nullptr || vdrive->bam_id + 1 >= VDRIVE_BAM_SIZE) {
        return -1;
    }
    std::memcpy(id, vdrive->bam + vdrive->bam_id, 2);
    return 0;
}

// Changes the BAM in memory only; vdrive_bam_write_bam has to follow for the id to reach the disk.
int vdrive_bam_set_disk_id(unsigned int unit, const BYTE *id) {
    vdrive_t *vdrive = file_system_get_vdrive(unit);
    if (vdrive == nullptr || id == nullptr || vdrive->bam_id + 1 >= VDRIVE_BAM_SIZE) {
        return -1;
    }
    std::memcpy(vdrive->bam + vdrive->bam_id, id, 2);
    return 0;
}
