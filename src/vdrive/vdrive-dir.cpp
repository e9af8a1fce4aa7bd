// The directory: searching the chain of directory blocks with wildcard
// patterns, free entries (growing the chain), removing files and freeing
// their blocks, and the "$" listing as a BASIC program.
#include <cstring>

#include "cbmdos.h"
#include "lib.h"
#include "log.h"
#include "vdrive/vdrive.h"

namespace {

// LOG_DEFAULT doubles as the mark for "not opened yet": vdrive_dir_init opens the log only while
// it still holds that value, so calling it again does nothing.
log_t vdrive_dir_log = LOG_DEFAULT;

// The entry a search returned; valid until the next search step.
BYTE found_slot[32];

// A 256-byte directory block holds 256 / 32 = 8 entries, so valid slot numbers run from 0 to 7,
// and 8 means the block is used up.
constexpr unsigned int slot_end = 8;

// Free-entry candidates for a new directory block: track and sector range.
struct dir_candidates_s {
    // `first` and `last` are both inclusive: {18, 1, 18} offers the 18 sectors 1 to 18 of track
    // 18.
    unsigned int track;
    unsigned int first;
    unsigned int last;
};

// Fills `out` with the ranges to try, in order of preference, and returns how many there are. The
// caller's array needs room for two, which the 1571 uses. An unknown format returns 0, so
// dir_extend tries nothing and reports that no block is free.
unsigned int dir_candidates(unsigned int format, dir_candidates_s *out) {
    switch (format) {
    case VDRIVE_IMAGE_FORMAT_1541:
    case VDRIVE_IMAGE_FORMAT_2040:
        out[0] = {18, 1, 18};
        return 1;
    case VDRIVE_IMAGE_FORMAT_1571:
        out[0] = {18, 1, 18};
        out[1] = {53, 0, 18};
        return 2;
    case VDRIVE_IMAGE_FORMAT_1581:
        out[0] = {40, 3, 39};
        return 1;
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_8250:
        out[0] = {39, 1, 28};
        return 1;
    default:
        log_error(vdrive_dir_log, "Unknown disk type %u.  Cannot find directory slot.", format);
        return 0;
    }
}

// Marks a directory block as read by the current search; false when it was already.
bool dir_visit(vdrive_t *vdrive, unsigned int track, unsigned int sector) {
    // The index numbers the blocks of the whole image and is negative for an address outside it.
    // Without an image it is forced to -1, which takes the same way out below.
    const int index =
        vdrive->image != nullptr ? disk_image_check_sector(vdrive->image, track, sector) : -1;
    if (index < 0 || index >= 8 * static_cast<int>(sizeof(vdrive->dir_visited))) {
        return true; // the read refuses it
    }
    // One bit per block, eight to a byte: index 19 lands in byte 19 / 8 = 2, bit 19 % 8 = 3. The
    // map is cleared at the start of each search, so the marks hold for one walk only.
    BYTE &bits = vdrive->dir_visited[index / 8];
    const BYTE bit = static_cast<BYTE>(1 << (index % 8));
    if ((bits & bit) != 0) {
        return false;
    }
    bits |= bit;
    return true;
}

// Reads the next directory block of the chain. False at its end: `end_of_chain`
// tells a proper last block (link track 0) from a broken chain.
bool dir_next_block(vdrive_t *vdrive, bool *end_of_chain) {
    // The first two bytes of a directory block are the track and sector of the next one. They are
    // also the first two bytes of entry 0, which is why entry data proper starts at byte 2.
    const unsigned int track = vdrive->Dir_buffer[0];
    const unsigned int sector = vdrive->Dir_buffer[1];
    *end_of_chain = track == 0;
    if (track == 0) {
        return false;
    }
    // A block met again means the chain loops: it ends there.
    if (!dir_visit(vdrive, track, sector)) {
        log_error(vdrive_dir_log, "Directory chain loops; ends at %u/%u.", track, sector);
        return false;
    }
    // The block is read into a local buffer first. If the read fails, Dir_buffer still holds the
    // block that Curr_track and Curr_sector name, so the three stay in step.
    BYTE block[256];
    if (vdrive_read_sector(vdrive, block, track, sector) != 0) {
        log_error(vdrive_dir_log, "Cannot read directory block %u/%u.", track, sector);
        return false;
    }
    std::memcpy(vdrive->Dir_buffer, block, 256);
    vdrive->Curr_track = track;
    vdrive->Curr_sector = sector;
    // The search goes on with the first entry of the new block. Callers that advance SlotNumber
    // themselves must do so before this call, not after it.
    vdrive->SlotNumber = 0;
    return true;
}

// Allocates and links a new, empty directory block; false when none is free.
bool dir_extend(vdrive_t *vdrive) {
    dir_candidates_s candidates[2];
    const unsigned int count = dir_candidates(vdrive->image_format, candidates);
    for (unsigned int c = 0; c < count; c++) {
        const dir_candidates_s &cand = candidates[c];
        // A range can lie beyond the end of a smaller image: with 35 tracks, the 1571's second
        // range on track 53 is skipped.
        if (cand.track > vdrive->num_tracks) {
            continue;
        }
        for (unsigned int s = cand.first; s <= cand.last; s++) {
            // An allocation result of 0 means the sector was not available, so the loop moves on.
            // Any other result means the sector is now taken in the BAM and must be given back if
            // a later step fails.
            if (!vdrive_block_valid(vdrive, cand.track, s) ||
                vdrive_bam_allocate_sector(vdrive->image_format, vdrive->bam, cand.track, s) == 0) {
                continue;
            }
            // Dir_buffer still holds the last block of the chain here, because the search stopped
            // there. Its link is changed in memory first and written to Curr_track/Curr_sector
            // after the new block.
            vdrive->Dir_buffer[0] = static_cast<BYTE>(cand.track);
            vdrive->Dir_buffer[1] = static_cast<BYTE>(s);
            BYTE fresh[256] = {0, 255};
            // The new block is on the disk before anything links to it.
            if (vdrive_write_sector(vdrive, fresh, cand.track, s) < 0 ||
                vdrive_write_sector(vdrive, vdrive->Dir_buffer, vdrive->Curr_track,
                                    vdrive->Curr_sector) < 0) {
                // Undoes both changes made in memory: the sector is released and the link becomes
                // 0/255 again, the form of a last block.
                vdrive_bam_free_sector(vdrive->image_format, vdrive->bam, cand.track, s);
                vdrive->Dir_buffer[0] = 0;
                vdrive->Dir_buffer[1] = 255;
                log_error(vdrive_dir_log, "Cannot write directory block %u/%u.", cand.track, s);
                return false;
            }
            // The search now stands on entry 0 of the new block, so the caller can treat it like
            // any free entry it found. The BAM has changed only in memory; writing it to the disk
            // is left to a later step.
            std::memcpy(vdrive->Dir_buffer, fresh, 256);
            vdrive->Curr_track = cand.track;
            vdrive->Curr_sector = s;
            vdrive->SlotNumber = 0;
            return true;
        }
    }
    return false;
}

} // namespace

void vdrive_dir_init(void) {
    if (vdrive_dir_log == LOG_DEFAULT) {
        vdrive_dir_log = log_open("VDriveDIR");
    }
}

// Starts a search, which vdrive_dir_find_next_slot then carries out. A positive length sets a new
// pattern, a negative one looks for free entries, and 0 keeps both the pattern and the length of
// the previous search. A `type` of 0 accepts any file type.
void vdrive_dir_find_first_slot(vdrive_t *vdrive, const char *name, int length, unsigned int type) {
    if (length > 0) {
        BYTE *nslot = cbmdos_dir_slot_create(name, static_cast<unsigned int>(length));
        std::memcpy(vdrive->find_nslot, nslot, 16);
        lib_free(nslot);
    }
    if (length != 0) {
        vdrive->find_length = length;
    }
    vdrive->find_type = type;
    vdrive->dir_search_done = 0;
    std::memset(vdrive->dir_visited, 0, sizeof(vdrive->dir_visited));
    // The first block is marked too, so a chain that links back to its start is recognised as a
    // loop.
    dir_visit(vdrive, vdrive->Dir_Track, vdrive->Dir_Sector);
    vdrive->Curr_track = vdrive->Dir_Track;
    vdrive->Curr_sector = vdrive->Dir_Sector;
    // The next step increments the slot number before looking, and unsigned -1 plus 1 wraps to 0.
    // The first entry examined is therefore slot 0.
    vdrive->SlotNumber = static_cast<unsigned int>(-1);
    if (vdrive_read_sector(vdrive, vdrive->Dir_buffer, vdrive->Dir_Track, vdrive->Dir_Sector) !=
        0) {
        log_error(vdrive_dir_log, "Cannot read directory block %u/%u.", vdrive->Dir_Track,
                  vdrive->Dir_Sector);
        // After a failed read no stale entries remain in Dir_buffer, and the done flag makes the
        // next step return null at once.
        std::memset(vdrive->Dir_buffer, 0, 256);
        vdrive->dir_search_done = 1;
    }
}

// Returns the next matching entry, or null when the search is over. The result points to the
// shared found_slot, so a caller that needs it beyond the next step copies it. On a hit,
// Curr_track, Curr_sector and SlotNumber name the place of the entry on the disk, and callers rely
// on that to write it back.
BYTE *vdrive_dir_find_next_slot(vdrive_t *vdrive) {
    if (vdrive->dir_search_done) {
        return nullptr;
    }
    bool end_of_chain = false;
    // Steps past the entry returned last time. When that was slot 7 the next block has to be
    // loaded before the loop can look at anything.
    vdrive->SlotNumber++;
    if (vdrive->SlotNumber >= slot_end && !dir_next_block(vdrive, &end_of_chain)) {
        vdrive->dir_search_done = 1;
        return nullptr;
    }
    for (;;) {
        for (; vdrive->SlotNumber < slot_end; vdrive->SlotNumber++) {
            const BYTE *entry = vdrive->Dir_buffer + 32 * vdrive->SlotNumber;
            const BYTE type = entry[SLOT_TYPE_OFFSET];
            bool match;
            if (vdrive->find_length < 0) {
                // In a search for free entries the whole type byte must be 0. A deleted entry
                // whose byte still has a flag set, such as 0x80, does not count as free.
                match = type == 0;
            } else {
                // Only the low three bits are compared with the wanted type, so the closed and
                // locked flags do not affect the match.
                match = type != 0 && (vdrive->find_type == 0 || (type & 7) == vdrive->find_type) &&
                        cbmdos_parse_wildcard_compare(vdrive->find_nslot,
                                                      entry + SLOT_NAME_OFFSET) != 0;
            }
            if (match) {
                std::memcpy(found_slot, entry, 32);
                return found_slot;
            }
        }
        if (!dir_next_block(vdrive, &end_of_chain)) {
            break;
        }
    }
    // Only a properly ended chain grows: a broken one is left as it is.
    if (vdrive->find_length < 0 && end_of_chain && dir_extend(vdrive)) {
        std::memcpy(found_slot, vdrive->Dir_buffer, 32);
        return found_slot;
    }
    vdrive->dir_search_done = 1;
    return nullptr;
}

// Builds a directory entry in memory and hands it to the channel, which owns it from then on.
// Nothing reaches the disk until vdrive_iec_write_slot is called.
void vdrive_dir_create_slot(bufferinfo_t *p, const char *name, int length, unsigned int type) {
    p->slot = static_cast<BYTE *>(lib_calloc(1, 32));
    // Names are padded with 0xa0: "ABC" becomes three letters and thirteen pad bytes. A name
    // longer than 16 characters is cut.
    std::memset(p->slot + SLOT_NAME_OFFSET, 0xa0, 16);
    std::memcpy(p->slot + SLOT_NAME_OFFSET, name, length < 16 ? static_cast<size_t>(length) : 16);
    // The closed flag stays off while the file is being written. close_write sets it once the last
    // block is on the disk.
    p->slot[SLOT_TYPE_OFFSET] = static_cast<BYTE>(type & ~CBMDOS_FT_CLOSED);
}

// Frees the blocks in the BAM in memory only, so the caller writes the BAM afterwards. A start
// track of 0 means there is no chain and does nothing.
void vdrive_dir_free_chain(vdrive_t *vdrive, unsigned int track, unsigned int sector) {
    BYTE buf[256];
    while (track != 0) {
        // Stops at a block outside the disk or one already free (which also ends loops).
        if (!vdrive_block_valid(vdrive, track, sector)) {
            break;
        }
        // The block is released before its link is read. If the chain returns to it, the second
        // release yields 0 and the walk ends.
        if (vdrive_bam_free_sector(vdrive->image_format, vdrive->bam, track, sector) == 0) {
            break;
        }
        if (vdrive_read_sector(vdrive, buf, track, sector) != 0) {
            break;
        }
        track = buf[0];
        sector = buf[1];
    }
}

// Deletes the file an entry describes and returns 0 or a DOS error code. The entry is looked up
// again on the disk, because clearing it needs the block and slot number the search leaves behind.
int vdrive_dir_remove_slot(vdrive_t *vdrive, const BYTE *slot) {
    char name[17];
    unsigned int length = 0;
    // The name ends at the first 0xa0 or after 16 characters, so `name` with its 17 bytes has room
    // for the terminator.
    while (length < 16 && slot[SLOT_NAME_OFFSET + length] != 0xa0) {
        name[length] = static_cast<char>(slot[SLOT_NAME_OFFSET + length]);
        length++;
    }
    name[length] = '\0';
    const unsigned int type = slot[SLOT_TYPE_OFFSET] & 7;
    const BYTE first_track = slot[SLOT_FIRST_TRACK];
    const BYTE first_sector = slot[SLOT_FIRST_SECTOR];
    const BYTE side_track = slot[SLOT_SIDE_TRACK];
    const BYTE side_sector = slot[SLOT_SIDE_SECTOR];

    // An empty name would reuse the previous pattern: match the padded name exactly.
    if (length == 0) {
        std::memset(vdrive->find_nslot, 0xa0, 16);
        vdrive->find_length = 16;
        vdrive->find_type = type;
        vdrive->dir_search_done = 0;
        std::memset(vdrive->dir_visited, 0, sizeof(vdrive->dir_visited));
        dir_visit(vdrive, vdrive->Dir_Track, vdrive->Dir_Sector);
        vdrive->Curr_track = vdrive->Dir_Track;
        vdrive->Curr_sector = vdrive->Dir_Sector;
        vdrive->SlotNumber = static_cast<unsigned int>(-1);
        if (vdrive_read_sector(vdrive, vdrive->Dir_buffer, vdrive->Dir_Track, vdrive->Dir_Sector) !=
            0) {
            return CBMDOS_IPE_NOT_FOUND;
        }
    } else {
        vdrive_dir_find_first_slot(vdrive, name, static_cast<int>(length), type);
    }
    // Wildcards in a stored name would match others: the entry must be the very one.
    BYTE *found;
    while ((found = vdrive_dir_find_next_slot(vdrive)) != nullptr) {
        if (std::memcmp(found + SLOT_NAME_OFFSET, slot + SLOT_NAME_OFFSET, 16) == 0 &&
            found[SLOT_FIRST_TRACK] == first_track && found[SLOT_FIRST_SECTOR] == first_sector) {
            break;
        }
    }
    if (found == nullptr) {
        return CBMDOS_IPE_NOT_FOUND;
    }
    vdrive_dir_free_chain(vdrive, first_track, first_sector);
    vdrive_dir_free_chain(vdrive, side_track, side_sector);
    int result = 0;
    // A failed BAM write is remembered but does not stop the removal; the entry is still cleared
    // below.
    if (vdrive_bam_write_bam(vdrive) < 0) {
        result = CBMDOS_IPE_WRITE_ERROR;
    }
    // Dir_buffer and SlotNumber still point at the entry the loop stopped on. A type byte of 0
    // makes it a free entry for later searches.
    vdrive->Dir_buffer[32 * vdrive->SlotNumber + SLOT_TYPE_OFFSET] = 0;
    if (vdrive_write_sector(vdrive, vdrive->Dir_buffer, vdrive->Curr_track, vdrive->Curr_sector) <
        0) {
        result = CBMDOS_IPE_WRITE_ERROR;
    }
    return result;
}

void vdrive_dir_no_a0_pads(BYTE *ptr, int l) {
    for (int i = 0; i < l; i++) {
        if (ptr[i] == 0xa0) {
            ptr[i] = ' ';
        }
    }
}

// Writes the listing into `outputptr` and returns its size in bytes, or -1 when it grows too long.
// The caller supplies a buffer large enough for the limit checked below plus the closing line.
int vdrive_dir_create_directory(vdrive_t *vdrive, const char *name, int length, unsigned int type,
                                BYTE *outputptr) {
    // Strips a leading "$" and then a leading ":", so "$:A*" searches for "A*". If nothing is left
    // the pattern becomes "*"; an empty one would repeat the previous search.
    if (length > 0 && name[0] == '$') {
        name++;
        length--;
    }
    if (length > 0 && name[0] == ':') {
        name++;
        length--;
    }
    if (length <= 0) {
        name = "*";
        length = 1;
    }
    // The two bytes that follow are the load address of a Commodore program file, low byte first:
    // 0x01, 0x04 is 0x0401.
    BYTE *l = outputptr;
    *l++ = 0x01;
    *l++ = 0x04;

    // Header line: the disk name and the five bytes of ID, pad and DOS type.
    std::memset(l, ' ', 32);
    // Each line takes 32 bytes: a two-byte link, a two-byte line number, the text and a closing 0.
    // The link only has to be non-zero, since BASIC works out the real links after loading.
    l[0] = 1;
    l[1] = 1;
    l[2] = 0;
    l[3] = 0;
    BYTE *text = l + 4;
    text[0] = 0x12;
    text[1] = '"';
    std::memcpy(text + 2, vdrive->bam + vdrive->bam_name, 16);
    vdrive_dir_no_a0_pads(text + 2, 16);
    text[18] = '"';
    text[19] = ' ';
    std::memcpy(text + 20, vdrive->bam + vdrive->bam_id, 5);
    vdrive_dir_no_a0_pads(text + 20, 5);
    l[31] = 0;
    l += 32;

    vdrive_dir_find_first_slot(vdrive, name, length, type);
    const BYTE *entry;
    while ((entry = vdrive_dir_find_next_slot(vdrive)) != nullptr) {
        // The offset before an entry is 34 plus 32 for each one already listed. After 317 entries
        // it is 34 + 10144 = 10178, so a 318th gives up. A full listing with its last line takes
        // 10210 bytes.
        if (l - outputptr >= 10176) {
            log_error(vdrive_dir_log, "Directory too long: giving up.");
            return -1;
        }
        const unsigned int blocks = entry[SLOT_NR_BLOCKS] | (entry[SLOT_NR_BLOCKS + 1] << 8);
        std::memset(l, ' ', 32);
        l[0] = 1;
        l[1] = 1;
        l[2] = static_cast<BYTE>(blocks & 0xff);
        l[3] = static_cast<BYTE>(blocks >> 8);
        // The block count is the line number, and BASIC prints it without leading spaces. The text
        // shifts right to make up for it: 5 is followed by three spaces, 42 by two and 123 by one,
        // which puts the quotes in one column.
        text = l + 4 + (blocks <= 9 ? 2 : blocks <= 99 ? 1 : 0);
        text[1] = '"';
        std::memcpy(text + 2, entry + SLOT_NAME_OFFSET, 16);
        // The closing quote goes where the padding starts, not after 16 characters. The end must
        // be found before the pads are turned into spaces, or it could no longer be told from a
        // space in the name.
        unsigned int end = 0;
        while (end < 16 && text[2 + end] != 0xa0) {
            end++;
        }
        vdrive_dir_no_a0_pads(text + 2, 16);
        text[2 + end] = '"';
        const BYTE filetype = entry[SLOT_TYPE_OFFSET];
        // A file that was never closed properly shows "*" before its type, and a locked one shows
        // "<" after it.
        text[19] = (filetype & CBMDOS_FT_CLOSED) != 0 ? ' ' : '*';
        const char *type_name = cbmdos_filetype_get(filetype & 7);
        std::memcpy(text + 20, type_name != nullptr ? type_name : "???", 3);
        text[23] = (filetype & CBMDOS_FT_LOCKED) != 0 ? '<' : ' ';
        l[31] = 0;
        l += 32;
    }

    const int free_blocks = vdrive_bam_free_block_count(vdrive);
    std::memset(l, ' ', 32);
    // The last line carries the number of free blocks as its line number, low byte first.
    l[0] = 1;
    l[1] = 1;
    l[2] = static_cast<BYTE>(free_blocks & 0xff);
    l[3] = static_cast<BYTE>((free_blocks >> 8) & 0xff);
    std::memcpy(l + 4, "BLOCKS FREE.", 12);
    // The first 0 ends the line, and the two after it are the empty link that ends the program.
    l[29] = 0;
    l[30] = 0;
    l[31] = 0;
    l += 32;
    return static_cast<int>(l - outputptr);
}
