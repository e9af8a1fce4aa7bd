// Relative files: side sectors (and the super side sector of the 1581 and
// 8250) held in memory, records mapped to their blocks, record reads and
// writes byte by byte, and growing a file to a record beyond its end.
#include <cstring>

#include "cbmdos.h"
#include "lib.h"
#include "log.h"
#include "vdrive/vdrive.h"

namespace {

// Stays LOG_DEFAULT until vdrive_rel_init opens a log of its own; that function tests for this
// value, so a second call opens nothing.
log_t vdrive_rel_log = LOG_DEFAULT;

// Bytes 4 to 15 of a side sector hold the addresses of the six side sectors in its group, two
// bytes each. The 120 data block addresses fill the 240 bytes from 16 to 255.
constexpr unsigned int ss_per_group = 6;
constexpr unsigned int pairs_per_ss = 120;
// Group addresses start at byte 3 of the super side sector, so the last group, number 125, takes
// bytes 253 and 254 and still fits in the 256 byte buffer.
constexpr unsigned int max_groups = 126;
// Found in byte 2, where an ordinary side sector has its number from 0 to 5, so read_side_sectors
// can tell the two kinds apart by that byte.
constexpr BYTE super_marker = 254;

// needsupdate bits
constexpr BYTE dirty_block = 1;
// Set while the last byte written lies short of the record's end; fill_record then zeroes the
// rest.
constexpr BYTE record_partial = 2;
// Set by each stored byte and cleared by fill_record, so vdrive_rel_listen can tell whether data
// arrived since the last record was finished.
constexpr BYTE record_written = 4;

// The length lives in the directory slot, so p->slot must be set, and the length non-zero, before
// code that divides by it runs.
unsigned int record_length(const bufferinfo_t *p) {
    return p->slot[SLOT_RECORD_LENGTH];
}

// For the other formats grow_one_block still fills the super_side_sector buffer, as an in-memory
// list of groups, but leaves its track at 0 so that rel_grow does not write it.
bool has_super(unsigned int format) {
    return format == VDRIVE_IMAGE_FORMAT_1581 || format == VDRIVE_IMAGE_FORMAT_8250;
}

// The limits cover side sectors and the super side sector as well as data, because grow_one_block
// compares them with that sum. With 706, for example, 700 data blocks fit beside the 6 side
// sectors they need.
unsigned int max_file_blocks(unsigned int format) {
    switch (format) {
    case VDRIVE_IMAGE_FORMAT_1581:
        return 3026;
    case VDRIVE_IMAGE_FORMAT_8050:
        return 726;
    case VDRIVE_IMAGE_FORMAT_8250:
        return 4126;
    default:
        return 706;
    }
}

// The pointer leads into an array that add_group reallocates, so it must be fetched again after a
// group is added.
BYTE *side_sector(bufferinfo_t *p, unsigned int i) {
    return p->side_sector + 256 * i;
}

// This is the number of array entries, not of side sectors in use; an unused entry has track 0.
unsigned int side_sector_count(const bufferinfo_t *p) {
    return p->side_sector_groups * ss_per_group;
}

// Data-block pairs a side sector holds.
unsigned int side_sector_pairs(bufferinfo_t *p, unsigned int i) {
    // In the last side sector, byte 1 is the index of the last used byte: 17 gives 1 pair, 19
    // gives 2 and 255 gives 120. In earlier side sectors the same byte is the sector of the link,
    // so the result has meaning for the last one alone.
    const unsigned int used = side_sector(p, i)[1];
    const unsigned int pairs = used >= 17 ? (used - 15) / 2 : 0;
    return pairs < pairs_per_ss ? pairs : pairs_per_ss;
}

// The last side sector on the disk, or -1 when the file has none.
int last_side_sector(const bufferinfo_t *p) {
    int last = -1;
    for (unsigned int i = 0; i < side_sector_count(p); i++) {
        if (p->side_sector_track[i] != 0) {
            last = static_cast<int>(i);
        }
    }
    return last;
}

// Side sectors before the last count as full. When the last has index 1 and holds 5 pairs, the
// file has 1 * 120 + 5 = 125 data blocks.
unsigned int data_blocks(bufferinfo_t *p) {
    const int last = last_side_sector(p);
    return last < 0 ? 0
                    : static_cast<unsigned int>(last) * pairs_per_ss +
                          side_sector_pairs(p, static_cast<unsigned int>(last));
}

// The address of data block b of the file.
bool block_address(bufferinfo_t *p, unsigned int b, unsigned int *track, unsigned int *sector) {
    // Block 130, for example, is pair 10 of side sector 1, with its track in byte 36 and its
    // sector in byte 37.
    const unsigned int i = b / pairs_per_ss;
    const unsigned int pair = b % pairs_per_ss;
    if (i >= side_sector_count(p) || p->side_sector_track[i] == 0) {
        return false;
    }
    const BYTE *ss = side_sector(p, i);
    *track = ss[16 + 2 * pair];
    *sector = ss[17 + 2 * pair];
    // A pair with track 0 has not been filled in. The outputs have been overwritten even when the
    // result is false.
    return *track != 0;
}

void commit(vdrive_t *vdrive, bufferinfo_t *p) {
    if ((p->needsupdate & dirty_block) == 0) {
        return;
    }
    // The bit is cleared before the write, so a failed write is reported once and not repeated at
    // the next change of block.
    p->needsupdate = static_cast<BYTE>(p->needsupdate & ~dirty_block);
    // Track 0 means that the buffer holds no block, so there is no place to write it to.
    if (p->track != 0 && vdrive_write_sector(vdrive, p->buffer, p->track, p->sector) < 0) {
        log_error(vdrive_rel_log, "Cannot write track %u sector %u.", p->track, p->sector);
        vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_ERROR, p->track, p->sector);
    }
}

// Makes the block the current one; false when it cannot be read.
bool load_block(vdrive_t *vdrive, bufferinfo_t *p, unsigned int track, unsigned int sector) {
    if (p->track == track && p->sector == sector) {
        return true;
    }
    // Pending changes must reach the disk before the buffer is swapped away or read over, or they
    // would be lost.
    commit(vdrive, p);
    // The wanted block is already in buffer_next, so swapping the pointers replaces a read. The
    // old block, just written back, stays cached as the next one.
    if (p->track_next == track && p->sector_next == sector) {
        BYTE *t = p->buffer;
        p->buffer = p->buffer_next;
        p->buffer_next = t;
        p->track_next = p->track;
        p->sector_next = p->sector;
        p->track = track;
        p->sector = sector;
        return true;
    }
    if (vdrive_read_sector(vdrive, p->buffer, track, sector) != 0) {
        log_error(vdrive_rel_log, "Cannot read track %u sector %u.", track, sector);
        // The buffer no longer matches a known block. Track 0 keeps later calls from taking it for
        // one and keeps commit from writing it out.
        p->track = 0;
        p->sector = 0;
        return false;
    }
    p->track = track;
    p->sector = sector;
    return true;
}

// Reads the block after the current one into buffer_next.
bool load_next(vdrive_t *vdrive, bufferinfo_t *p) {
    const unsigned int track = p->buffer[0];
    const unsigned int sector = p->buffer[1];
    // A link track of 0 marks the last block of the file, whose byte 1 is then the index of its
    // last used byte and not a sector.
    if (track == 0) {
        return false;
    }
    if (p->track_next == track && p->sector_next == sector) {
        return true;
    }
    if (vdrive_read_sector(vdrive, p->buffer_next, track, sector) != 0) {
        log_error(vdrive_rel_log, "Cannot read track %u sector %u.", track, sector);
        // Forgets the cached address, since the failed read may have left other bytes in
        // buffer_next.
        p->track_next = 0;
        return false;
    }
    p->track_next = track;
    p->sector_next = sector;
    return true;
}

// Moves on into the next block once bufptr has passed the current one.
bool shift_block(vdrive_t *vdrive, bufferinfo_t *p) {
    // load_next brings the block into buffer_next first, so that load_block can then swap it in.
    // If either fails, the three indexes below keep their old values.
    if (p->buffer[0] == 0 || !load_next(vdrive, p) ||
        !load_block(vdrive, p, p->track_next, p->sector_next)) {
        return false;
    }
    // Indexes count from the start of the current block, and the data of a block starts at byte 2
    // behind the link. Index 256 therefore becomes 2, a shift of 254 and not 256.
    p->bufptr -= 254;
    p->record_next -= 254;
    // The trimmed end may already lie before the new block; stopping at 0 keeps the unsigned value
    // from wrapping round to a huge one.
    p->length = p->length >= 254 ? p->length - 254 : 0;
    return true;
}

// The index counts from the current block and may run over into the next: 300 means byte 46 of
// buffer_next. That buffer is used only if it holds the block the link names; otherwise the byte
// counts as 0, which trim_record takes for padding.
BYTE record_byte(const bufferinfo_t *p, unsigned int index) {
    if (index < 256) {
        return p->buffer[index];
    }
    if (p->buffer[0] != 0 && p->track_next == p->buffer[0] && p->sector_next == p->buffer[1] &&
        index - 254 < 256) {
        return p->buffer_next[index - 254];
    }
    return 0;
}

// The current record's data end at its last non-zero byte, never before bufptr.
void trim_record(vdrive_t *vdrive, bufferinfo_t *p) {
    // length is the index of the last data byte itself, while record_next is one past the record's
    // end.
    p->length = p->record_next - 1;
    // The record runs into the next block, whose bytes are needed to find the end. A failed load
    // is not checked here, as record_byte then returns 0.
    if (p->record_next > 256) {
        load_next(vdrive, p);
    }
    // Because the loop stops at bufptr, a record of zeros still yields one byte to the reader.
    while (p->length > p->bufptr && record_byte(p, p->length) == 0) {
        p->length--;
    }
}

// Steps from record_next and not from bufptr, since a read stops at the trimmed end and leaves the
// padding behind it unread. With 100 byte records, the record at 202 has record_next 302; the step
// sets bufptr to 302, and shift_block turns that into 48 in the next block.
void next_record(vdrive_t *vdrive, bufferinfo_t *p) {
    p->bufptr = p->record_next;
    p->record_next += record_length(p);
    p->length = p->record_next - 1;
    p->record++;
    // Past the last record there is nothing to load. vdrive_rel_read reports the missing record,
    // and vdrive_rel_write grows the file and positions anew.
    if (p->record >= p->record_max) {
        return;
    }
    if (p->bufptr >= 256 && !shift_block(vdrive, p)) {
        return;
    }
    trim_record(vdrive, p);
}

// Ends a write to the current record: if it stopped early, zeros replace what is left of the old
// contents up to record_next, across a block border if need be. Without the partial bit no data
// changes, so moving away from a record that was just read does not erase its tail.
void fill_record(vdrive_t *vdrive, bufferinfo_t *p) {
    if ((p->needsupdate & record_partial) != 0) {
        while (p->bufptr < p->record_next) {
            // shift_block writes the dirty block back, through load_block, before the padding goes
            // on in the next one.
            if (p->bufptr >= 256 && !shift_block(vdrive, p)) {
                break;
            }
            p->buffer[p->bufptr++] = 0;
            p->needsupdate |= dirty_block;
        }
        p->needsupdate = static_cast<BYTE>(p->needsupdate & ~(record_partial | record_written));
    } else {
        p->needsupdate = static_cast<BYTE>(p->needsupdate & ~record_written);
    }
}

// Adds one group of side sectors to the arrays.
bool add_group(bufferinfo_t *p) {
    if (p->side_sector_groups >= max_groups) {
        return false;
    }
    const unsigned int old_count = side_sector_count(p);
    const unsigned int count = old_count + ss_per_group;
    // The arrays may move here, so pointers taken from side_sector earlier are stale afterwards.
    p->side_sector = static_cast<BYTE *>(lib_realloc(p->side_sector, 256 * count));
    p->side_sector_track = static_cast<BYTE *>(lib_realloc(p->side_sector_track, count));
    p->side_sector_sector = static_cast<BYTE *>(lib_realloc(p->side_sector_sector, count));
    p->side_sector_needsupdate =
        static_cast<BYTE *>(lib_realloc(p->side_sector_needsupdate, count));
    std::memset(p->side_sector + 256 * old_count, 0, 256 * ss_per_group);
    // Track 0 is what last_side_sector and block_address take as an unused entry, so the new
    // entries must start out as zeros.
    std::memset(p->side_sector_track + old_count, 0, ss_per_group);
    std::memset(p->side_sector_sector + old_count, 0, ss_per_group);
    std::memset(p->side_sector_needsupdate + old_count, 0, ss_per_group);
    p->side_sector_groups++;
    return true;
}

// Fills buffer bytes from `first` to 255 of data block `block` with empty
// records: 0xFF at each record start, 0 elsewhere. Returns the records that
// start there and, when `complete_only`, end inside the block too; `last_start`
// gets the file offset of the last record start (or stays as it was).
unsigned int fill_empty_records(BYTE *buf, unsigned int first, unsigned int block, unsigned int rl,
                                bool complete_only, unsigned int *last_start) {
    unsigned int counted = 0;
    const unsigned int base = block * 254;
    for (unsigned int idx = first; idx < 256; idx++) {
        // The link bytes do not count towards the file offset, hence the 2. In block 0 with 100
        // byte records, starts fall at offsets 0, 100 and 200, which are indexes 2, 102 and 202.
        const unsigned int off = base + idx - 2;
        if (off % rl == 0) {
            buf[idx] = 0xff;
            *last_start = off;
            // In that example the record at 200 would end at 300, past the block's 254 bytes. With
            // complete_only it is not counted, so the result is 2, though last_start still becomes
            // 200.
            if (!complete_only || off + rl <= base + 254) {
                counted++;
            }
        } else {
            buf[idx] = 0;
        }
    }
    return counted;
}

// The pointers must be cleared as well as freed: vdrive_rel_open takes a null slot as a request to
// create a file, and add_group passes the side sector arrays to lib_realloc without open having
// reset them. The slot is freed here too, even when opening fails.
void free_rel(bufferinfo_t *p) {
    lib_free(p->buffer);
    p->buffer = nullptr;
    lib_free(p->buffer_next);
    p->buffer_next = nullptr;
    lib_free(p->slot);
    p->slot = nullptr;
    lib_free(p->side_sector);
    p->side_sector = nullptr;
    lib_free(p->side_sector_track);
    p->side_sector_track = nullptr;
    lib_free(p->side_sector_sector);
    p->side_sector_sector = nullptr;
    lib_free(p->side_sector_needsupdate);
    p->side_sector_needsupdate = nullptr;
    lib_free(p->super_side_sector);
    p->super_side_sector = nullptr;
    p->side_sector_groups = 0;
    p->mode = BUFFER_NOT_IN_USE;
}

// Adds one data block (and a side sector when needed); 0 or -1 with the error set.
int grow_one_block(vdrive_t *vdrive, bufferinfo_t *p) {
    const unsigned int format = vdrive->image_format;
    const unsigned int rl = record_length(p);
    const unsigned int blocks = data_blocks(p);
    const int last = last_side_sector(p);
    const unsigned int ss_used = static_cast<unsigned int>(last + 1);
    // Counts all blocks of the file as it stands, before the new one, in the same way as the block
    // count that rel_grow enters in the slot.
    const unsigned int total = blocks + ss_used + (p->super_side_sector_track != 0 ? 1 : 0);
    if (total >= max_file_blocks(format)) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_TOOLARGE, 0, 0);
        return -1;
    }

    unsigned int last_t = 0;
    unsigned int last_s = 0;
    if (blocks > 0 && !block_address(p, blocks - 1, &last_t, &last_s)) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, 0, 0);
        return -1;
    }
    // The allocator gets the last block's address in these variables and leaves the new one in
    // them.
    unsigned int data_t = last_t;
    unsigned int data_s = last_s;
    const int rc = blocks == 0
                       ? vdrive_bam_alloc_first_free_sector(vdrive, vdrive->bam, &data_t, &data_s)
                       : vdrive_bam_alloc_next_free_sector(vdrive, vdrive->bam, &data_t, &data_s);
    if (rc < 0) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_DISK_FULL, 0, 0);
        return -1;
    }
    // A new side sector is due for the first data block and again whenever the last one has its
    // 120 pairs, so for data blocks 0, 120, 240 and so on.
    const bool need_ss =
        last < 0 || side_sector_pairs(p, static_cast<unsigned int>(last)) >= pairs_per_ss;
    unsigned int ss_t = data_t;
    unsigned int ss_s = data_s;
    if (need_ss) {
        if (ss_used >= side_sector_count(p) && !add_group(p)) {
            // The data block was allocated first, so it has to be given back when no side sector
            // can be had for it.
            vdrive_bam_free_sector(format, vdrive->bam, data_t, data_s);
            vdrive_command_set_error(vdrive, CBMDOS_IPE_TOOLARGE, 0, 0);
            return -1;
        }
        if (vdrive_bam_alloc_next_free_sector(vdrive, vdrive->bam, &ss_t, &ss_s) < 0) {
            vdrive_bam_free_sector(format, vdrive->bam, data_t, data_s);
            vdrive_command_set_error(vdrive, CBMDOS_IPE_DISK_FULL, 0, 0);
            return -1;
        }
    }

    if (blocks == 0) {
        // The file's first block: entry, super side sector and first side sector.
        BYTE *super = p->super_side_sector;
        // Builds the super side sector in memory for all formats: bytes 0 and 1 link to the first
        // side sector, and bytes 3 and 4 hold the address of group 0.
        super[0] = static_cast<BYTE>(ss_t);
        super[1] = static_cast<BYTE>(ss_s);
        super[2] = super_marker;
        super[3] = static_cast<BYTE>(ss_t);
        super[4] = static_cast<BYTE>(ss_s);
        p->super_side_sector_needsupdate = 1;
        unsigned int side_t = ss_t;
        unsigned int side_s = ss_s;
        if (has_super(format)) {
            unsigned int sup_t = ss_t;
            unsigned int sup_s = ss_s;
            if (vdrive_bam_alloc_next_free_sector(vdrive, vdrive->bam, &sup_t, &sup_s) < 0) {
                vdrive_bam_free_sector(format, vdrive->bam, data_t, data_s);
                vdrive_bam_free_sector(format, vdrive->bam, ss_t, ss_s);
                vdrive_command_set_error(vdrive, CBMDOS_IPE_DISK_FULL, 0, 0);
                return -1;
            }
            p->super_side_sector_track = static_cast<BYTE>(sup_t);
            p->super_side_sector_sector = static_cast<BYTE>(sup_s);
            // With a super side sector on the disk, the directory entry points to it instead of to
            // the first side sector.
            side_t = sup_t;
            side_s = sup_s;
        }
        p->slot[SLOT_FIRST_TRACK] = static_cast<BYTE>(data_t);
        p->slot[SLOT_FIRST_SECTOR] = static_cast<BYTE>(data_s);
        p->slot[SLOT_SIDE_TRACK] = static_cast<BYTE>(side_t);
        p->slot[SLOT_SIDE_SECTOR] = static_cast<BYTE>(side_s);
        vdrive_iec_write_slot(vdrive, p);
    } else {
        // Link the last block to the new one and fill its rest with empty records.
        if (!load_block(vdrive, p, last_t, last_s)) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, last_t, last_s);
            return -1;
        }
        // A last block ends at the index in its byte 1; a block that already has a link is full,
        // so 255 leaves nothing to fill. The start passed on below is at least 2, to keep the link
        // bytes from being overwritten.
        const unsigned int used = p->buffer[0] == 0 ? p->buffer[1] : 255;
        p->buffer[0] = static_cast<BYTE>(data_t);
        p->buffer[1] = static_cast<BYTE>(data_s);
        unsigned int start = 0;
        // Counts the record that was left out as incomplete when this block was added, as it can
        // now run on into the new block. With 100 byte records, block 0 gave records 0 and 1, and
        // linking it adds record 2.
        p->record_max += fill_empty_records(p->buffer, used + 1 < 2 ? 2 : used + 1, blocks - 1, rl,
                                            false, &start);
        p->needsupdate |= dirty_block;
        commit(vdrive, p);
        // The new block is written from a local array and not through the buffers, so the cached
        // block is dropped and load_next has to read afresh.
        p->track_next = 0;
    }

    // The new data block, its used part ending with its last complete record.
    BYTE block[256];
    unsigned int last_start = blocks * 254;
    bool any_start = false;
    {
        unsigned int probe = 0xffffffffu;
        // The probe value cannot be a file offset here, so a changed value shows that a record
        // starts in the block.
        p->record_max += fill_empty_records(block, 2, blocks, rl, true, &probe);
        any_start = probe != 0xffffffffu;
        if (any_start) {
            last_start = probe;
        }
    }
    const unsigned int block_end = (blocks + 1) * 254;
    // Bytes of a record that starts in this block but does not end in it. With 100 byte records in
    // block 0 that is 254 - 200 = 54, so byte 1 becomes 201 and the used part ends with record 1.
    const unsigned int unfinished =
        any_start && last_start + rl > block_end ? block_end - last_start : 0;
    block[0] = 0;
    block[1] = static_cast<BYTE>(255 - unfinished);
    if (vdrive_write_sector(vdrive, block, data_t, data_s) < 0) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_ERROR, data_t, data_s);
        return -1;
    }

    // Enter the block into the side sectors.
    if (!need_ss) {
        BYTE *ss = side_sector(p, static_cast<unsigned int>(last));
        const unsigned int pairs = side_sector_pairs(p, static_cast<unsigned int>(last));
        ss[16 + 2 * pairs] = static_cast<BYTE>(data_t);
        ss[17 + 2 * pairs] = static_cast<BYTE>(data_s);
        // The reverse of side_sector_pairs: with the second pair entered, byte 1 is 2 * 2 + 15 =
        // 19, the index of that pair's sector byte.
        ss[1] = static_cast<BYTE>(2 * (pairs + 1) + 15);
        p->side_sector_needsupdate[last] = 1;
    } else {
        const unsigned int i = ss_used;
        const unsigned int g = i / ss_per_group;
        const unsigned int n = i % ss_per_group;
        BYTE *ss = side_sector(p, i);
        std::memset(ss, 0, 256);
        if (n > 0) {
            // Copies the addresses of the group's earlier side sectors from its first member; the
            // new one's own address is added below.
            std::memcpy(ss + 4, side_sector(p, g * ss_per_group) + 4, 12);
        } else if (i > 0) {
            // The first side sector of a later group is entered in the super side sector. Group 0
            // needs no entry here, because the branch for the first block has made it.
            p->super_side_sector[3 + 2 * g] = static_cast<BYTE>(ss_t);
            p->super_side_sector[4 + 2 * g] = static_cast<BYTE>(ss_s);
            p->super_side_sector_needsupdate = 1;
        }
        ss[4 + 2 * n] = static_cast<BYTE>(ss_t);
        ss[5 + 2 * n] = static_cast<BYTE>(ss_s);
        ss[0] = 0;
        ss[1] = 17;
        ss[2] = static_cast<BYTE>(n);
        ss[3] = static_cast<BYTE>(rl);
        ss[16] = static_cast<BYTE>(data_t);
        ss[17] = static_cast<BYTE>(data_s);
        p->side_sector_track[i] = static_cast<BYTE>(ss_t);
        p->side_sector_sector[i] = static_cast<BYTE>(ss_s);
        p->side_sector_needsupdate[i] = 1;
        // Each side sector lists its whole group, so the earlier members get the new address too.
        // Side sector 8, for example, is number 2 of group 1, and its address goes into bytes 8
        // and 9 of side sectors 6 and 7.
        for (unsigned int k = g * ss_per_group; k < i; k++) {
            BYTE *other = side_sector(p, k);
            other[4 + 2 * n] = static_cast<BYTE>(ss_t);
            other[5 + 2 * n] = static_cast<BYTE>(ss_s);
            p->side_sector_needsupdate[k] = 1;
        }
        // The link chain runs on from one group to the next, so the previous side sector may
        // belong to another group. Its byte 1 changes here from a last used index to a link
        // sector.
        if (i > 0) {
            BYTE *prev = side_sector(p, i - 1);
            prev[0] = static_cast<BYTE>(ss_t);
            prev[1] = static_cast<BYTE>(ss_s);
            p->side_sector_needsupdate[i - 1] = 1;
        }
    }
    return 0;
}

// Grows the file block by block until the record exists, then writes the changed side sectors, the
// BAM and the block count once for all new blocks. This also happens when growth stops early, so
// that the blocks gained so far are recorded on disk.
int rel_grow(vdrive_t *vdrive, bufferinfo_t *p, unsigned int record) {
    int result = 0;
    while (record >= p->record_max) {
        if (grow_one_block(vdrive, p) < 0) {
            result = -1;
            break;
        }
    }
    // A super side sector with track 0 exists in memory alone and is not written.
    if (p->super_side_sector_needsupdate != 0 && p->super_side_sector_track != 0) {
        if (vdrive_write_sector(vdrive, p->super_side_sector, p->super_side_sector_track,
                                p->super_side_sector_sector) < 0) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_ERROR, p->super_side_sector_track,
                                     p->super_side_sector_sector);
        }
    }
    p->super_side_sector_needsupdate = 0;
    for (unsigned int i = 0; i < side_sector_count(p); i++) {
        if (p->side_sector_needsupdate[i] != 0 && p->side_sector_track[i] != 0) {
            if (vdrive_write_sector(vdrive, side_sector(p, i), p->side_sector_track[i],
                                    p->side_sector_sector[i]) < 0) {
                vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_ERROR, p->side_sector_track[i],
                                         p->side_sector_sector[i]);
            }
        }
        p->side_sector_needsupdate[i] = 0;
    }
    if (vdrive_bam_write_bam(vdrive) < 0) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_ERROR, vdrive->Bam_Track,
                                 vdrive->Bam_Sector);
    }
    // The count includes side sectors and the super side sector, and is stored low byte first.
    const unsigned int blocks = data_blocks(p) +
                                static_cast<unsigned int>(last_side_sector(p) + 1) +
                                (p->super_side_sector_track != 0 ? 1 : 0);
    const unsigned int old = p->slot[SLOT_NR_BLOCKS] | (p->slot[SLOT_NR_BLOCKS + 1] << 8);
    if (blocks != old) {
        p->slot[SLOT_NR_BLOCKS] = static_cast<BYTE>(blocks & 0xff);
        p->slot[SLOT_NR_BLOCKS + 1] = static_cast<BYTE>(blocks >> 8);
        vdrive_iec_write_slot(vdrive, p);
    }
    if (result == 0) {
        const unsigned int n = record + 1;
        // Growing has moved the current block and left bufptr behind, so the channel is set to the
        // first byte of the wanted record. Record numbers count from 1 here, hence record + 1.
        vdrive_rel_position(vdrive, static_cast<unsigned int>(p - vdrive->buffers), n & 0xff,
                            n >> 8, 1);
    }
    return result;
}

// Reads the side sectors of an existing file; 0 or a DOS code.
int read_side_sectors(vdrive_t *vdrive, bufferinfo_t *p) {
    const unsigned int first_t = p->slot[SLOT_SIDE_TRACK];
    const unsigned int first_s = p->slot[SLOT_SIDE_SECTOR];
    BYTE block[256];
    if (!vdrive_block_valid(vdrive, first_t, first_s) ||
        vdrive_read_sector(vdrive, block, first_t, first_s) != 0) {
        log_error(vdrive_rel_log, "Cannot read side sector.");
        vdrive_command_set_error(vdrive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, first_t, first_s);
        return CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR;
    }
    BYTE *super = p->super_side_sector;
    // The directory entry may lead to a super side sector or straight to the first side sector. In
    // the second case an equivalent list with group 0 alone is built, so the loop below works the
    // same for both.
    if (block[2] == super_marker) {
        std::memcpy(super, block, 256);
        p->super_side_sector_track = static_cast<BYTE>(first_t);
        p->super_side_sector_sector = static_cast<BYTE>(first_s);
    } else {
        std::memset(super, 0, 256);
        super[0] = static_cast<BYTE>(first_t);
        super[1] = static_cast<BYTE>(first_s);
        super[2] = super_marker;
        super[3] = static_cast<BYTE>(first_t);
        super[4] = static_cast<BYTE>(first_s);
        p->super_side_sector_track = 0;
        p->super_side_sector_sector = 0;
    }
    unsigned int groups = 1;
    // The first group entry with track 0 ends the list.
    while (groups < max_groups && super[3 + 2 * groups] != 0) {
        groups++;
    }
    while (p->side_sector_groups < groups) {
        add_group(p);
    }
    for (unsigned int g = 0; g < groups; g++) {
        unsigned int t = super[3 + 2 * g];
        unsigned int s = super[4 + 2 * g];
        // A group ends after six side sectors or at a link track of 0; the next one starts from
        // its own entry in the super side sector, not from the link.
        for (unsigned int n = 0; n < ss_per_group && t != 0; n++) {
            const unsigned int i = g * ss_per_group + n;
            BYTE *ss = side_sector(p, i);
            if (!vdrive_block_valid(vdrive, t, s) || vdrive_read_sector(vdrive, ss, t, s) != 0) {
                log_error(vdrive_rel_log, "Cannot read side sector.");
                vdrive_command_set_error(vdrive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, t, s);
                return CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR;
            }
            if (ss[2] != n) {
                log_error(vdrive_rel_log, "Side sector number do not match.");
                std::memset(ss, 0, 256);
                return 0;
            }
            // The last side sector names at least one data block.
            if (ss[0] == 0 && ss[1] < 17) {
                log_error(vdrive_rel_log, "Side sector %u/%u names no data block.", t, s);
                vdrive_command_set_error(vdrive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, t, s);
                return CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR;
            }
            // Entered only after the checks, so a side sector that was turned down keeps track 0
            // and counts as unused.
            p->side_sector_track[i] = static_cast<BYTE>(t);
            p->side_sector_sector[i] = static_cast<BYTE>(s);
            t = ss[0];
            s = ss[1];
        }
    }
    return 0;
}

} // namespace

void vdrive_rel_init(void) {
    if (vdrive_rel_log == LOG_DEFAULT) {
        vdrive_rel_log = log_open("VDriveREL");
    }
}

// Opens an existing file if the caller has set the channel's slot, and creates one if the slot is
// null. From here on the channel owns its buffers and the slot, and the error returns release them
// through free_rel.
int vdrive_rel_open(vdrive_t *vdrive, unsigned int secondary, cbmdos_cmd_parse_t *cmd_parse,
                    const char *name) {
    bufferinfo_t *p = &vdrive->buffers[secondary];
    p->side_sector_groups = 0;
    p->super_side_sector = static_cast<BYTE *>(lib_calloc(1, 256));
    p->super_side_sector_track = 0;
    p->super_side_sector_sector = 0;
    p->super_side_sector_needsupdate = 0;
    p->buffer = static_cast<BYTE *>(lib_calloc(1, 256));
    p->buffer_next = static_cast<BYTE *>(lib_calloc(1, 256));
    p->track = 0;
    p->sector = 0;
    p->track_next = 0;
    p->sector_next = 0;
    // No bits may be left from an earlier use, because vdrive_rel_position below calls
    // fill_record, which would otherwise pad a record that was never written.
    p->needsupdate = 0;
    p->record = 0;
    p->record_max = 0;
    p->bufptr = 0;
    p->mode = BUFFER_RELATIVE;

    const bool created = p->slot == nullptr;
    if (!created) {
        const unsigned int rl = record_length(p);
        if (rl == 0 || rl > 254) {
            log_error(vdrive_rel_log, "Record length %u of `%s' out of range.", rl, name);
            vdrive_command_set_error(vdrive, CBMDOS_IPE_OVERFLOW, 0, 0);
            free_rel(p);
            return SERIAL_ERROR;
        }
        if (read_side_sectors(vdrive, p) != 0) {
            free_rel(p);
            return SERIAL_ERROR;
        }
    } else {
        // Tested before the directory is touched.
        if (vdrive->image->read_only != 0) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_PROTECT_ON, 0, 0);
            free_rel(p);
            return SERIAL_ERROR;
        }
        if (cmd_parse->recordlength == 0) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_OVERFLOW, 0, 0);
            free_rel(p);
            return SERIAL_ERROR;
        }
        vdrive_dir_find_first_slot(vdrive, nullptr, -1, 0);
        // A null result means that the directory has no slot left for the new entry.
        if (vdrive_dir_find_next_slot(vdrive) == nullptr) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_DISK_FULL, 0, 0);
            free_rel(p);
            return SERIAL_ERROR;
        }
        vdrive_dir_create_slot(p, name, static_cast<int>(cmd_parse->parselength), CBMDOS_FT_REL);
        p->slot[SLOT_TYPE_OFFSET] = CBMDOS_FT_REL | CBMDOS_FT_CLOSED;
        // Must be stored before rel_grow runs, since record_length reads it from the slot.
        p->slot[SLOT_RECORD_LENGTH] = static_cast<BYTE>(cmd_parse->recordlength);
        p->dir_track = static_cast<BYTE>(vdrive->Curr_track);
        p->dir_sector = static_cast<BYTE>(vdrive->Curr_sector);
        p->dir_slot = static_cast<BYTE>(vdrive->SlotNumber);
        if (vdrive_iec_write_slot(vdrive, p) < 0) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_ERROR, 0, 0);
            free_rel(p);
            return SERIAL_ERROR;
        }
        p->super_side_sector[2] = super_marker;
        add_group(p);
    }

    // The record count from the last data block.
    const int last = last_side_sector(p);
    if (last >= 0) {
        const unsigned int pairs = side_sector_pairs(p, static_cast<unsigned int>(last));
        unsigned int t = 0;
        unsigned int s = 0;
        const unsigned int blocks = static_cast<unsigned int>(last) * pairs_per_ss + pairs;
        if (pairs == 0 || !block_address(p, blocks - 1, &t, &s) || !load_block(vdrive, p, t, s)) {
            log_error(vdrive_rel_log, "Cannot read relative file data sector.");
            vdrive_command_set_error(vdrive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, t, s);
            p->record_max = 0;
        } else {
            // Byte 1 of the last block is the index of its last used byte, so it holds that value
            // minus 1 bytes of data. With 100 byte records and one block ending at 201, that is
            // 200 bytes and 2 records; the division drops an incomplete record at the end.
            const long bytes =
                static_cast<long>(p->buffer[1]) + static_cast<long>(blocks - 1) * 254 - 1;
            p->record_max = bytes > 0 ? static_cast<unsigned int>(bytes / record_length(p)) : 0;
        }
    } else if (created) {
        // A new file starts out with one block of empty records, enough for record 0 to exist.
        rel_grow(vdrive, p, 0);
    }
    vdrive_rel_position(vdrive, secondary, 1, 0, 1);
    return SERIAL_OK;
}

// Record and position both count from 1, and 0 is taken as 1. With 100 byte records, record 6
// starts at offset 500: block 1, index 500 - 254 + 2 = 248, with record_next at 348 in the
// following block.
int vdrive_rel_position(vdrive_t *vdrive, unsigned int secondary, unsigned int rec_lo,
                        unsigned int rec_hi, unsigned int position) {
    bufferinfo_t *p = &vdrive->buffers[secondary & 0x0f];
    if (p->mode != BUFFER_RELATIVE) {
        return CBMDOS_IPE_NO_CHANNEL;
    }
    const unsigned int rl = record_length(p);
    const unsigned int n = rec_lo + 256 * rec_hi;
    const unsigned int q = position != 0 ? position - 1 : 0;
    if (q >= rl) {
        log_error(vdrive_rel_log, "Position larger than record!?");
        return CBMDOS_IPE_OVERFLOW;
    }
    // A half-written record must be padded while bufptr and record_next still describe it.
    fill_record(vdrive, p);
    // The number is kept even when it lies past the end, so that the next write can grow the file
    // up to that record.
    p->record = n != 0 ? n - 1 : 0;
    if (p->record >= p->record_max) {
        // Record 0 of a file without records is not an error, which lets vdrive_rel_open position
        // to it.
        return p->record == 0 ? CBMDOS_IPE_OK : CBMDOS_IPE_NO_RECORD;
    }
    const unsigned int offset = p->record * rl;
    unsigned int t = 0;
    unsigned int s = 0;
    if (!block_address(p, offset / 254, &t, &s) || !load_block(vdrive, p, t, s)) {
        log_error(vdrive_rel_log, "Cannot read track %u sector %u.", t, s);
        // Puts the channel past the end, so a read reports a missing record instead of returning
        // bytes from the wrong block.
        p->record = p->record_max;
        return CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR;
    }
    const unsigned int start = offset % 254 + 2;
    p->bufptr = start + q;
    p->record_next = start + rl;
    trim_record(vdrive, p);
    return CBMDOS_IPE_OK;
}

// Hands out one byte and returns SERIAL_EOF with the last byte of the record's data, after which
// the channel already stands on the next record. Repeated reads thus walk through the file without
// positioning.
int vdrive_rel_read(vdrive_t *vdrive, BYTE *data, unsigned int secondary) {
    bufferinfo_t *p = &vdrive->buffers[secondary];
    if (p->record >= p->record_max) {
        *data = 0x0d;
        vdrive_command_set_error(vdrive, CBMDOS_IPE_NO_RECORD, 0, 0);
        return SERIAL_EOF;
    }
    if (p->bufptr >= 256 && !shift_block(vdrive, p)) {
        *data = 0xc7;
        return SERIAL_EOF;
    }
    // In the last block, bytes after the index in byte 1 are not part of the file's used data.
    if (p->buffer[0] == 0 && p->bufptr > p->buffer[1] && p->length < p->record_next) {
        *data = 0x0d;
        vdrive_command_set_error(vdrive, CBMDOS_IPE_NO_RECORD, 0, 0);
        return SERIAL_EOF;
    }
    *data = p->buffer[p->bufptr++];
    // length is the last data byte itself, so equality means that one more byte is to come.
    if (p->bufptr <= p->length) {
        return SERIAL_OK;
    }
    next_record(vdrive, p);
    return SERIAL_EOF;
}

// Stores one byte but does not move on at the end of the record; vdrive_rel_listen does that. Data
// goes into the block buffer and reaches the disk when another block is loaded or the file is
// closed.
int vdrive_rel_write(vdrive_t *vdrive, BYTE data, unsigned int secondary) {
    bufferinfo_t *p = &vdrive->buffers[secondary];
    if (vdrive->image == nullptr || vdrive->image->read_only != 0) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_PROTECT_ON, 0, 0);
        return SERIAL_ERROR;
    }
    // rel_grow also positions to the new record, so bufptr and record_next are set for the store
    // below.
    if (p->record >= p->record_max && rel_grow(vdrive, p, p->record) < 0) {
        return SERIAL_OK;
    }
    if (p->bufptr >= 256 && !shift_block(vdrive, p)) {
        log_error(vdrive_rel_log, "Cannot read track %u sector %u.", p->buffer[0], p->buffer[1]);
        return SERIAL_EOF;
    }
    // The record is full. Further bytes are dropped with an overflow error and do not run into the
    // next record.
    if (p->bufptr >= p->record_next || p->bufptr > 255) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_OVERFLOW, 0, 0);
        return SERIAL_OK;
    }
    p->buffer[p->bufptr++] = data;
    p->needsupdate |= dirty_block | record_written;
    if (p->bufptr < p->record_next) {
        p->needsupdate |= record_partial;
    } else {
        p->needsupdate = static_cast<BYTE>(p->needsupdate & ~record_partial);
    }
    return SERIAL_OK;
}

// Ends the record after a transfer: the rest is zeroed and the channel moves to the next record.
// If no byte was stored the record stays current, so a position just set is kept.
void vdrive_rel_listen(vdrive_t *vdrive, unsigned int secondary) {
    bufferinfo_t *p = &vdrive->buffers[secondary];
    if ((p->needsupdate & record_written) == 0) {
        return;
    }
    fill_record(vdrive, p);
    next_record(vdrive, p);
}

// The order matters: padding can make the block dirty, so it comes before commit, and commit needs
// the buffer that free_rel releases. Side sectors and BAM need no write here, as rel_grow has
// written them.
int vdrive_rel_close(vdrive_t *vdrive, unsigned int secondary) {
    bufferinfo_t *p = &vdrive->buffers[secondary];
    fill_record(vdrive, p);
    commit(vdrive, p);
    free_rel(p);
    return SERIAL_OK;
}
