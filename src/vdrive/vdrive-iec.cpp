// The virtual drive's channels as the serial bus reaches them: open with a
// file name, byte reads and writes, close, flush and listen, sequential
// files written block by block, and the error channel's message.
#include <cstdio>
#include <cstring>

#include "cbmdos.h"
#include "lib.h"
#include "log.h"
#include "serial.h"
#include "vdrive/vdrive.h"

namespace {

// Opened on first use by iec_log, so the rest of the code asks iec_log for it and never reads this
// directly.
log_t vdrive_iec_log = LOG_DEFAULT;

log_t iec_log() {
    if (vdrive_iec_log == LOG_DEFAULT) {
        vdrive_iec_log = log_open("VDriveIEC");
    }
    return vdrive_iec_log;
}

// Ends a channel: the buffer and the entry copy are released and the pointers cleared, and the
// mode becomes free for the next open. Pointers taken from the channel before the call must not be
// used after it.
void free_channel(bufferinfo_t *p) {
    lib_free(p->buffer);
    p->buffer = nullptr;
    lib_free(p->slot);
    p->slot = nullptr;
    p->mode = BUFFER_NOT_IN_USE;
}

// Writes the channel's block: `length` 512 when the buffer is full and more
// follows (a next block is linked), else the used length of the last block.
int iec_write_sequential(vdrive_t *vdrive, bufferinfo_t *bi, unsigned int length) {
    BYTE *slot = bi->slot;
    // Track 0 means the file has no block yet. The first block is allocated only when there is
    // something to write, so opening a file takes no data block.
    if (bi->track == 0) {
        unsigned int t;
        unsigned int s;
        if (vdrive_bam_alloc_first_free_sector(vdrive, vdrive->bam, &t, &s) < 0) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_DISK_FULL, 0, 0);
            return -1;
        }
        bi->track = t;
        bi->sector = s;
        // A replacement notes its first block in the spare replace fields, so the entry keeps
        // pointing at the old file until close_write swaps the two. Any other file uses the normal
        // first-block fields.
        const unsigned int at = bi->needsupdate != 0 ? SLOT_REPLACE_TRACK : SLOT_FIRST_TRACK;
        slot[at] = static_cast<BYTE>(t);
        slot[at + 1] = static_cast<BYTE>(s);
        slot[SLOT_NR_BLOCKS] = 0;
        slot[SLOT_NR_BLOCKS + 1] = 0;
    }
    // 512 is only a signal for "full, and more follows", since the buffer holds 256 bytes. A last
    // block that happens to be full arrives here with 256 instead.
    if (length == 512) {
        unsigned int t = bi->track;
        unsigned int s = bi->sector;
        // The search for the next sector starts from the current one, and t and s are overwritten
        // with the result. It has to come before the write, because the block carries the link to
        // its successor.
        if (vdrive_bam_alloc_next_free_sector(vdrive, vdrive->bam, &t, &s) < 0) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_DISK_FULL, 0, 0);
            return -1;
        }
        bi->buffer[0] = static_cast<BYTE>(t);
        bi->buffer[1] = static_cast<BYTE>(s);
        if (vdrive_write_sector(vdrive, bi->buffer, bi->track, bi->sector) < 0) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_ERROR, bi->track, bi->sector);
            return -1;
        }
        // The channel moves on to the linked sector, which is still unwritten. The next call fills
        // it, either as another full block or as the last one.
        bi->track = t;
        bi->sector = s;
    } else {
        bi->buffer[0] = 0;
        // In a last block the track is 0 and the second byte is the index of the last byte in use.
        // With three data bytes in positions 2 to 4 the length is 5 and 4 is stored; an empty file
        // has length 2 and stores 1.
        bi->buffer[1] = static_cast<BYTE>(length - 1);
        if (vdrive_write_sector(vdrive, bi->buffer, bi->track, bi->sector) < 0) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_ERROR, bi->track, bi->sector);
            return -1;
        }
    }
    // Counts the block just written in the entry copy, low byte first. The count reaches the disk
    // when the entry is written.
    const unsigned int blocks = (slot[SLOT_NR_BLOCKS] | (slot[SLOT_NR_BLOCKS + 1] << 8)) + 1;
    slot[SLOT_NR_BLOCKS] = static_cast<BYTE>(blocks & 0xff);
    slot[SLOT_NR_BLOCKS + 1] = static_cast<BYTE>((blocks >> 8) & 0xff);
    return 0;
}

// Reads the first block of a sequential read; false (with the code set) when
// it cannot be read.
bool read_block(vdrive_t *vdrive, bufferinfo_t *p, unsigned int track, unsigned int sector) {
    // On success the channel's position follows the block it holds. On failure the position stays
    // the old one, but the buffer may no longer match it, so callers end the channel or mark the
    // chain as finished.
    const int rc = vdrive_read_sector(vdrive, p->buffer, track, sector);
    if (rc != 0) {
        vdrive_command_set_error(vdrive, rc, track, sector);
        return false;
    }
    p->track = track;
    p->sector = sector;
    vdrive_set_last_read(track, sector, p->buffer);
    return true;
}

// Sets up a channel for reading from the given block and loads that block at once, so a bad
// address fails the open and not the first read. Data starts at byte 2, behind the link.
int open_sequential_read(vdrive_t *vdrive, bufferinfo_t *p, unsigned int track,
                         unsigned int sector) {
    p->mode = BUFFER_SEQUENTIAL;
    p->readmode = CBMDOS_FAM_READ;
    p->bufptr = 2;
    p->record = 0; // blocks followed, to end a looping chain
    p->buffer = static_cast<BYTE *>(lib_calloc(1, 256));
    if (!read_block(vdrive, p, track, sector)) {
        free_channel(p);
        return SERIAL_ERROR;
    }
    return SERIAL_OK;
}

// Opens an existing file for writing at its end. It follows the chain to the last block and leaves
// that block in the buffer, so new bytes go in behind the old ones and the block is rewritten
// later.
int open_append(vdrive_t *vdrive, bufferinfo_t *p, const BYTE *entry) {
    p->mode = BUFFER_SEQUENTIAL;
    p->buffer = static_cast<BYTE *>(lib_calloc(1, 256));
    p->slot = static_cast<BYTE *>(lib_malloc(32));
    std::memcpy(p->slot, entry, 32);
    // The file counts as open while it is extended. The flag returns when close_write has written
    // the last block.
    p->slot[SLOT_TYPE_OFFSET] = static_cast<BYTE>(p->slot[SLOT_TYPE_OFFSET] & ~CBMDOS_FT_CLOSED);
    unsigned int track = entry[SLOT_FIRST_TRACK];
    unsigned int sector = entry[SLOT_FIRST_SECTOR];
    // Starting one below zero leaves the last block out of the count, because writing that block
    // again adds it back. A file of three blocks goes 0xffff, 0, 1, 2, and the final write makes
    // it 3.
    unsigned int blocks = 0xffff;
    const unsigned int limit = vdrive_disk_blocks(vdrive);
    unsigned int followed = 0;
    p->track = 0;
    p->sector = 0;
    p->bufptr = 2;
    if (track == 0) {
        blocks = 0;
    }
    while (track != 0) {
        const int rc = vdrive_read_sector(vdrive, p->buffer, track, sector);
        // A chain cannot have more blocks than the disk, so going past that number proves a loop.
        // Without the limit such a file would keep the walk going for good.
        if (rc != 0 || ++followed > limit) {
            if (rc == 0) {
                log_error(iec_log(), "File chain longer than the disk; ends at %u/%u.", track,
                          sector);
            }
            // The error report below uses track and sector, which are local copies, so releasing
            // the channel first does no harm to it.
            free_channel(p);
            vdrive_command_set_error(vdrive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, track, sector);
            return SERIAL_ERROR;
        }
        // The mask makes the first step wrap from 0xffff to 0.
        blocks = (blocks + 1) & 0xffff;
        p->track = track;
        p->sector = sector;
        track = p->buffer[0];
        sector = p->buffer[1];
    }
    if (p->track != 0) {
        // Bytes 0 and 1 are the link: appending never starts before byte 2.
        const unsigned int last = p->buffer[1];
        // A stored last index of 4 gives 5 as the next free position. With 255 the result is 256,
        // so the first appended byte writes out the full block and links a new one.
        p->bufptr = last + 1 < 2 ? 2 : last + 1;
    }
    p->slot[SLOT_NR_BLOCKS] = static_cast<BYTE>(blocks & 0xff);
    p->slot[SLOT_NR_BLOCKS + 1] = static_cast<BYTE>(blocks >> 8);
    return SERIAL_OK;
}

// Finishes a file that was written: last block, then directory entry, then BAM. The steps after a
// failure still run where they can, and the status tells the caller that something went wrong.
int close_write(vdrive_t *vdrive, unsigned int secondary) {
    bufferinfo_t *p = &vdrive->buffers[secondary];
    // With no image there is nowhere to write, so the buffered data is dropped with the channel.
    // On a write-protected image the channel stays as it is.
    if (vdrive->image == nullptr || vdrive->image->read_only != 0) {
        vdrive_command_set_error(
            vdrive, vdrive->image == nullptr ? CBMDOS_IPE_NOT_READY : CBMDOS_IPE_WRITE_PROTECT_ON,
            0, 0);
        if (vdrive->image == nullptr) {
            free_channel(p);
        }
        return SERIAL_ERROR;
    }
    int status = SERIAL_OK;
    const bool replacing = p->needsupdate != 0;
    // bufptr is the used length, from 2 for no data to 256 for a full block, so it cannot be
    // mistaken for the 512 signal.
    const bool written = iec_write_sequential(vdrive, p, p->bufptr) == 0;
    if (!written) {
        // If iec_write_sequential has already reported something such as a full disk, that message
        // stays, because the first error wins in vdrive_command_set_error.
        vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_ERROR, 0, 0);
        status = SERIAL_ERROR;
    }
    // A replacement whose data did not reach the disk keeps the old file.
    if (written || !replacing) {
        unsigned int old_track = 0;
        unsigned int old_sector = 0;
        if (written) {
            // A new or appended file whose last write failed keeps this flag off and so is listed
            // with "*".
            p->slot[SLOT_TYPE_OFFSET] =
                static_cast<BYTE>(p->slot[SLOT_TYPE_OFFSET] | CBMDOS_FT_CLOSED);
        }
        // The swap: the old chain's start is kept aside, the new chain's start becomes the file's
        // first block, and the replace fields are emptied.
        if (replacing && written) {
            old_track = p->slot[SLOT_FIRST_TRACK];
            old_sector = p->slot[SLOT_FIRST_SECTOR];
            p->slot[SLOT_FIRST_TRACK] = p->slot[SLOT_REPLACE_TRACK];
            p->slot[SLOT_FIRST_SECTOR] = p->slot[SLOT_REPLACE_SECTOR];
            p->slot[SLOT_REPLACE_TRACK] = 0;
            p->slot[SLOT_REPLACE_SECTOR] = 0;
        }
        // The old blocks are released only after the entry pointing at the new ones is on the
        // disk. If the entry cannot be written, the disk still refers to the old chain, so it must
        // stay allocated.
        if (vdrive_iec_write_slot(vdrive, p) < 0) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_ERROR, p->dir_track, p->dir_sector);
            status = SERIAL_ERROR;
        } else if (replacing && written) {
            vdrive_dir_free_chain(vdrive, old_track, old_sector);
        }
    }
    // Comes last so that it includes the blocks allocated while writing as well as those released
    // just above.
    if (vdrive_bam_write_bam(vdrive) < 0) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_ERROR, vdrive->Bam_Track,
                                 vdrive->Bam_Sector);
        status = SERIAL_ERROR;
    }
    free_channel(p);
    return status;
}

// Device operations as the bus table calls them.
int iec_getf(struct vdrive_s *vdrive, BYTE *data, unsigned int secondary) {
    // This and the five functions below only pass the call on. They exist because the bus table
    // takes plain functions with its own parameter types.
    return vdrive_iec_read(vdrive, data, secondary);
}
int iec_putf(struct vdrive_s *vdrive, BYTE data, unsigned int secondary) {
    return vdrive_iec_write(vdrive, data, secondary);
}
int iec_openf(struct vdrive_s *vdrive, const BYTE *name, unsigned int length,
              unsigned int secondary) {
    return vdrive_iec_open(vdrive, name, length, secondary);
}
int iec_closef(struct vdrive_s *vdrive, unsigned int secondary) {
    return vdrive_iec_close(vdrive, secondary);
}
void iec_flushf(struct vdrive_s *vdrive, unsigned int secondary) {
    vdrive_iec_flush(vdrive, secondary);
}
void iec_listenf(struct vdrive_s *vdrive, unsigned int secondary) {
    vdrive_iec_listen(vdrive, secondary);
}

} // namespace

// Registers the drive under a unit number and reduces the result of the bus to 0 for success and
// -1 for failure.
int vdrive_iec_attach(unsigned int unit, const char *name) {
    return machine_bus_device_attach(unit, name, iec_getf, iec_putf, iec_openf, iec_closef,
                                     iec_flushf, iec_listenf) == 0
               ? 0
               : -1;
}

// Writes the channel's entry copy back to the place noted in dir_track, dir_sector and dir_slot,
// and returns 0 or -1. The block is read afresh, so changes made to its other entries since the
// file was opened are kept.
int vdrive_iec_write_slot(vdrive_t *vdrive, bufferinfo_t *p) {
    BYTE block[256];
    if (p->dir_slot >= 8 || vdrive_read_sector(vdrive, block, p->dir_track, p->dir_sector) != 0) {
        return -1;
    }
    // The first two bytes are left alone: in slot 0 they are the link to the next directory block,
    // and overwriting them would cut the chain.
    std::memcpy(block + 32 * p->dir_slot + 2, p->slot + 2, 30);
    if (vdrive_write_sector(vdrive, block, p->dir_track, p->dir_sector) < 0) {
        return -1;
    }
    // A search standing on that block sees the change too.
    if (vdrive->Curr_track == p->dir_track && vdrive->Curr_sector == p->dir_sector) {
        std::memcpy(vdrive->Dir_buffer, block, 256);
    }
    return 0;
}

// Opens a channel by file name. The order of the checks matters: command channel, then a busy
// channel, then the special names "#" and "$", and only then a directory search. The parser's name
// buffer belongs to this method and is released on each way out.
int vdrive_iec_open(vdrive_t *vdrive, const BYTE *name, unsigned int length,
                    unsigned int secondary) {
    if (vdrive == nullptr) {
        return SERIAL_DEVICE_NOT_PRESENT;
    }
    secondary &= 0x0f;
    bufferinfo_t *p = &vdrive->buffers[secondary];

    // Only the command channel may be opened without a name. The tests further down read name[0]
    // and depend on this.
    if ((name == nullptr || length == 0) && p->mode != BUFFER_COMMAND_CHANNEL) {
        return SERIAL_DEVICE_NOT_PRESENT;
    }
    // A "#" buffer lives in memory and needs no disk, so it may be opened on an empty drive.
    if (vdrive->image == nullptr && p->mode != BUFFER_COMMAND_CHANNEL && secondary != 15 &&
        name[0] != '#') {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_NOT_READY, 18, 0);
        log_message(iec_log(), "Drive not ready.");
        return SERIAL_ERROR;
    }
    if (p->mode == BUFFER_COMMAND_CHANNEL) {
        if (name == nullptr || length == 0) {
            // An open without a name sends no command. Clearing the mode also makes the next byte
            // written start a new command.
            p->readmode = 0;
            return SERIAL_OK;
        }
        int status = SERIAL_OK;
        for (unsigned int i = 0; i < length; i++) {
            // The name is fed in as if it had been written to the channel. It only gathers here;
            // vdrive_iec_flush executes it.
            status = vdrive_iec_write(vdrive, name[i], 15);
        }
        p->readmode = 1;
        return status;
    }

    // Code 0 always applies, so this clears an older error and lets a problem in this open show
    // up.
    vdrive_command_set_error(vdrive, CBMDOS_IPE_OK, 0, 0);
    // A channel has to be closed before it can be opened again. Reusing it here would lose its
    // buffers and any data not yet written.
    if (p->mode != BUFFER_NOT_IN_USE) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_NO_CHANNEL, 0, 0);
        return SERIAL_ERROR;
    }

    cbmdos_cmd_parse_t cmd_parse{};
    cmd_parse.cmd = name;
    cmd_parse.cmdlength = length;
    cmd_parse.secondary = secondary;
    if (cbmdos_command_parse(&cmd_parse) != CBMDOS_IPE_OK) {
        lib_free(cmd_parse.parsecmd);
        return SERIAL_ERROR;
    }
    // A directory entry holds 16 characters of name, so a longer one is cut to what could be
    // stored or found.
    if (cmd_parse.parselength > 16) {
        cmd_parse.parselength = 16;
        cmd_parse.parsecmd[16] = '\0';
    }
    int status = SERIAL_OK;

    if (name[0] == '#') {
        p->mode = BUFFER_MEMORY_BUFFER;
        p->buffer = static_cast<BYTE *>(lib_calloc(1, 256));
        p->length = 256;
        // Access starts at byte 1, not at byte 0.
        p->bufptr = 1;
        lib_free(cmd_parse.parsecmd);
        return SERIAL_OK;
    }

    p->needsupdate = 0;
    if (name[0] == '$') {
        if (secondary > 0) {
            // On a secondary address other than 0 the directory is not turned into a listing: the
            // raw blocks are read like a file, starting at sector 0 of the directory track.
            status = open_sequential_read(vdrive, p, vdrive->Dir_Track, 0);
        } else {
            p->mode = BUFFER_DIRECTORY_READ;
            p->buffer = static_cast<BYTE *>(lib_malloc(VDRIVE_DIR_BUFFER_SIZE));
            const int size = vdrive_dir_create_directory(vdrive, cmd_parse.parsecmd,
                                                         static_cast<int>(cmd_parse.parselength),
                                                         0, p->buffer);
            // A listing that grew too long leaves nothing usable, so the channel is given up and
            // the open fails.
            if (size < 0) {
                free_channel(p);
                vdrive_command_set_error(vdrive, CBMDOS_IPE_NOT_FOUND, 0, 0);
                status = SERIAL_ERROR;
            } else {
                p->length = static_cast<unsigned int>(size);
                p->bufptr = 0;
            }
        }
        lib_free(cmd_parse.parsecmd);
        return status;
    }

    // No name at all would search with the previous pattern.
    if (cmd_parse.parselength == 0) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_NO_NAME, 0, 0);
        lib_free(cmd_parse.parsecmd);
        return SERIAL_ERROR;
    }

    // Search the file, passing over deleted entries.
    const unsigned int search_type =
        cmd_parse.readmode == CBMDOS_FAM_WRITE ? 0 : cmd_parse.filetype;
    vdrive_dir_find_first_slot(vdrive, cmd_parse.parsecmd, static_cast<int>(cmd_parse.parselength),
                               search_type);
    // Points into the buffer shared by all searches. It has to be copied before another search
    // starts, as the branches below do.
    BYTE *slot;
    do {
        slot = vdrive_dir_find_next_slot(vdrive);
    } while (slot != nullptr && (slot[SLOT_TYPE_OFFSET] & 7) == CBMDOS_FT_DEL);
    p->readmode = cmd_parse.readmode;

    if (slot != nullptr) {
        // The place of the entry is taken from the search now, since later searches move these
        // fields. vdrive_iec_write_slot needs it when the file is closed.
        p->dir_track = static_cast<BYTE>(vdrive->Curr_track);
        p->dir_sector = static_cast<BYTE>(vdrive->Curr_sector);
        p->dir_slot = static_cast<BYTE>(vdrive->SlotNumber);
    }

    // Relative files.
    if (cmd_parse.filetype == CBMDOS_FT_REL && slot == nullptr) {
        // Another file of that name would be a second entry with the same name.
        vdrive_dir_find_first_slot(vdrive, cmd_parse.parsecmd,
                                   static_cast<int>(cmd_parse.parselength), 0);
        BYTE *other;
        do {
            other = vdrive_dir_find_next_slot(vdrive);
        } while (other != nullptr && (other[SLOT_TYPE_OFFSET] & 7) == CBMDOS_FT_DEL);
        if (other != nullptr) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_BAD_TYPE, 0, 0);
            status = SERIAL_ERROR;
        } else {
            // For a new relative file the channel has no entry copy; for an existing one it gets a
            // copy below. The slot pointer thus tells the two cases apart.
            p->slot = nullptr;
            status = vdrive_rel_open(vdrive, secondary, &cmd_parse, cmd_parse.parsecmd);
        }
        lib_free(cmd_parse.parsecmd);
        return status;
    }
    if (slot != nullptr && (slot[SLOT_TYPE_OFFSET] & 7) == CBMDOS_FT_REL) {
        // A record length in the name must agree with the stored one. Length 0 means none was
        // given and accepts whatever the file has.
        if (cmd_parse.recordlength != 0 && cmd_parse.recordlength != slot[SLOT_RECORD_LENGTH]) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_NO_RECORD, 0, 0);
            status = SERIAL_ERROR;
        } else {
            p->slot = static_cast<BYTE *>(lib_malloc(32));
            std::memcpy(p->slot, slot, 32);
            status = vdrive_rel_open(vdrive, secondary, &cmd_parse, cmd_parse.parsecmd);
        }
        lib_free(cmd_parse.parsecmd);
        return status;
    }

    if (cmd_parse.readmode == CBMDOS_FAM_WRITE || cmd_parse.readmode == CBMDOS_FAM_APPEND) {
        if (vdrive->image->read_only != 0) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_PROTECT_ON, 0, 0);
            lib_free(cmd_parse.parsecmd);
            return SERIAL_ERROR;
        }
        // Stays true for new and appended files, whose entries change at once, and is turned off
        // for a replacement.
        bool write_entry = true;
        if (slot == nullptr) {
            if (cmd_parse.readmode == CBMDOS_FAM_APPEND) {
                vdrive_command_set_error(vdrive, CBMDOS_IPE_NOT_FOUND, 0, 0);
                lib_free(cmd_parse.parsecmd);
                return SERIAL_ERROR;
            }
            // The entry is built before the search for a free place, because that search reuses
            // the shared result buffer.
            vdrive_dir_create_slot(p, cmd_parse.parsecmd, static_cast<int>(cmd_parse.parselength),
                                   cmd_parse.filetype);
            // Length -1 asks for a free entry. The directory may gain a block here, so a null
            // result means that none could be added either.
            vdrive_dir_find_first_slot(vdrive, nullptr, -1, 0);
            if (vdrive_dir_find_next_slot(vdrive) == nullptr) {
                free_channel(p);
                vdrive_command_set_error(vdrive, CBMDOS_IPE_DISK_FULL, 0, 0);
                lib_free(cmd_parse.parsecmd);
                return SERIAL_ERROR;
            }
            p->mode = BUFFER_SEQUENTIAL;
            p->buffer = static_cast<BYTE *>(lib_calloc(1, 256));
            p->bufptr = 2;
            // Track 0 tells iec_write_sequential that the first block still has to be allocated.
            p->track = 0;
            p->sector = 0;
            // These replace the earlier values: the place is now that of the free entry.
            p->dir_track = static_cast<BYTE>(vdrive->Curr_track);
            p->dir_sector = static_cast<BYTE>(vdrive->Curr_sector);
            p->dir_slot = static_cast<BYTE>(vdrive->SlotNumber);
        } else if (name[0] == '@') {
            p->mode = BUFFER_SEQUENTIAL;
            p->buffer = static_cast<BYTE *>(lib_calloc(1, 256));
            p->bufptr = 2;
            p->slot = static_cast<BYTE *>(lib_malloc(32));
            std::memcpy(p->slot, slot, 32);
            // Makes the new data go to a chain of its own, noted in the replace fields, while the
            // old file stays intact.
            p->needsupdate = 1;
            p->track = 0;
            p->sector = 0;
            // The entry on the disk is not touched until close_write, so an interrupted
            // replacement leaves the old file readable.
            write_entry = false;
        } else if (cmd_parse.readmode == CBMDOS_FAM_WRITE) {
            // Without "@" an existing file is not overwritten.
            vdrive_command_set_error(vdrive, CBMDOS_IPE_FILE_EXISTS, 0, 0);
            lib_free(cmd_parse.parsecmd);
            return SERIAL_ERROR;
        } else if (open_append(vdrive, p, slot) != SERIAL_OK) {
            lib_free(cmd_parse.parsecmd);
            return SERIAL_ERROR;
        }
        // The entry goes to the disk at once: a file being written lists as "*".
        if (write_entry && vdrive_iec_write_slot(vdrive, p) < 0) {
            free_channel(p);
            vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_ERROR, 0, 0);
            lib_free(cmd_parse.parsecmd);
            return SERIAL_ERROR;
        }
        lib_free(cmd_parse.parsecmd);
        return SERIAL_OK;
    }

    lib_free(cmd_parse.parsecmd);
    if (slot == nullptr) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_NOT_FOUND, 0, 0);
        return SERIAL_ERROR;
    }
    // `slot` is still valid after the parser's buffer is released, because it points to the search
    // result and no search has run since.
    return open_sequential_read(vdrive, p, slot[SLOT_FIRST_TRACK], slot[SLOT_FIRST_SECTOR]);
}

// Fetches one byte. SERIAL_EOF comes together with the last byte, as the serial bus signals the
// end along with it. Reading on after that gives a filler byte and SERIAL_EOF again.
int vdrive_iec_read(vdrive_t *vdrive, BYTE *data, unsigned int secondary) {
    if (vdrive == nullptr) {
        *data = 0;
        return SERIAL_DEVICE_NOT_PRESENT;
    }
    secondary &= 0x0f;
    bufferinfo_t *p = &vdrive->buffers[secondary];
    int status = SERIAL_OK;
    switch (p->mode) {
    case BUFFER_NOT_IN_USE:
        vdrive_command_set_error(vdrive, CBMDOS_IPE_NOT_OPEN, 0, 0);
        *data = 0;
        return SERIAL_ERROR;
    case BUFFER_DIRECTORY_READ:
        if (p->bufptr >= p->length) {
            *data = 0xc7;
            return SERIAL_EOF;
        }
        *data = p->buffer[p->bufptr++];
        return p->bufptr >= p->length ? SERIAL_EOF : SERIAL_OK;
    case BUFFER_SEQUENTIAL:
        if (p->readmode != CBMDOS_FAM_READ) {
            *data = 0;
            return SERIAL_ERROR;
        }
        // The pointer has passed the end of the block, so the next one is loaded now, when a byte
        // from it is wanted. A track of 0 in the link means there is none.
        if (p->bufptr > 255) {
            if (p->buffer[0] == 0) {
                *data = 0xc7;
                return SERIAL_EOF;
            }
            const unsigned int track = p->buffer[0];
            const unsigned int sector = p->buffer[1];
            // A chain longer than the disk loops; it ends here.
            if (++p->record > vdrive_disk_blocks(vdrive)) {
                log_error(iec_log(), "File chain longer than the disk; ends at %u/%u.", track,
                          sector);
                vdrive_command_set_error(vdrive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, track, sector);
                // Turns the block in the buffer into a finished last block. Later reads stop at
                // the test above and do not try the bad link again.
                p->buffer[0] = 0;
                p->buffer[1] = 1;
                *data = 0xc7;
                return SERIAL_EOF;
            }
            if (!read_block(vdrive, p, track, sector)) {
                p->buffer[0] = 0;
                p->buffer[1] = 1;
                *data = 0xc7;
                return SERIAL_EOF;
            }
            p->bufptr = 2;
        }
        // In a last block the second byte is the index of the last valid byte. With 4, positions
        // 2, 3 and 4 are delivered, the third with SERIAL_EOF, and anything after that ends here.
        if (p->buffer[0] == 0 && p->bufptr > p->buffer[1]) {
            *data = 0xc7;
            return SERIAL_EOF;
        }
        *data = p->buffer[p->bufptr];
        if (p->buffer[0] == 0 && p->bufptr == p->buffer[1]) {
            status = SERIAL_EOF;
        }
        p->bufptr++;
        return status;
    case BUFFER_MEMORY_BUFFER:
        *data = p->buffer[p->bufptr & 0xff];
        p->bufptr++;
        // Reading starts over at byte 1 and reports the end with byte 255, so a full pass can be
        // told from the next one.
        if (p->bufptr >= p->length || p->bufptr > 255) {
            p->bufptr = 1;
            return SERIAL_EOF;
        }
        return SERIAL_OK;
    case BUFFER_RELATIVE:
        return vdrive_rel_read(vdrive, data, secondary);
    case BUFFER_COMMAND_CHANNEL:
        // `length` is the index of the last character, not a count. A pointer beyond it means the
        // message was read completely, so a fresh OK message is made and the pointer returns to 0.
        if (p->bufptr > p->length) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_OK, 0, 0);
        }
        *data = p->buffer[p->bufptr & 0xff];
        status = p->bufptr >= p->length ? SERIAL_EOF : SERIAL_OK;
        p->bufptr++;
        // Read to its end, the message no longer holds back newer ones; it
        // turns into "00, OK" at the next read.
        if (status == SERIAL_EOF) {
            vdrive->last_code = 0;
        }
        return status;
    default:
        log_error(iec_log(), "Fatal: unknown buffermode on floppy-read.");
        *data = 0;
        return SERIAL_OK;
    }
}

// Takes one byte for the channel. What becomes of it depends on the mode: it is buffered for a
// file, stored in memory, passed to the relative file code or added to a command.
int vdrive_iec_write(vdrive_t *vdrive, BYTE data, unsigned int secondary) {
    if (vdrive == nullptr) {
        return SERIAL_DEVICE_NOT_PRESENT;
    }
    secondary &= 0x0f;
    bufferinfo_t *p = &vdrive->buffers[secondary];
    // Commands are still accepted on a write-protected disk, since many of them do not write.
    if (vdrive->image != nullptr && vdrive->image->read_only != 0 &&
        p->mode != BUFFER_COMMAND_CHANNEL) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_PROTECT_ON, 0, 0);
        return SERIAL_ERROR;
    }
    switch (p->mode) {
    case BUFFER_NOT_IN_USE:
        vdrive_command_set_error(vdrive, CBMDOS_IPE_NOT_OPEN, 0, 0);
        return SERIAL_ERROR;
    case BUFFER_DIRECTORY_READ:
        vdrive_command_set_error(vdrive, CBMDOS_IPE_NOT_WRITE, 0, 0);
        return SERIAL_ERROR;
    case BUFFER_SEQUENTIAL:
        if (p->readmode == CBMDOS_FAM_READ) {
            return SERIAL_ERROR;
        }
        // A full block is written only when another byte arrives, since only then is a successor
        // known to be needed. 254 bytes fill positions 2 to 255 and stay in the buffer until
        // close; byte 255 writes them out and links a new block.
        if (p->bufptr > 255) {
            if (iec_write_sequential(vdrive, p, 512) < 0) {
                return SERIAL_ERROR;
            }
            p->bufptr = 2;
        }
        p->buffer[p->bufptr++] = data;
        return SERIAL_OK;
    case BUFFER_MEMORY_BUFFER:
        p->buffer[p->bufptr & 0xff] = data;
        p->bufptr++;
        // After byte 255 writing goes on at byte 0, while reading goes on at byte 1.
        if (p->bufptr == p->length || p->bufptr > 255) {
            p->bufptr = 0;
        }
        return SERIAL_OK;
    case BUFFER_RELATIVE:
        return vdrive_rel_write(vdrive, data, secondary);
    case BUFFER_COMMAND_CHANNEL:
        // The command gathers apart from the message, which stays readable.
        if (p->readmode == 0) {
            p->record = 0;
            p->readmode = 1;
        }
        // buffer_next holds 256 bytes. Further ones are refused, and the command keeps those it
        // has.
        if (p->record >= 256) {
            return SERIAL_ERROR;
        }
        p->buffer_next[p->record++] = data;
        return SERIAL_OK;
    default:
        // An unknown mode is a fault of this drive, not of the C64 program.
        log_error(iec_log(), "Fatal: Unknown write mode.");
        return SERIAL_ERROR;
    }
}

// Ends a channel according to its mode. Closing an unused one is no error, and only a file opened
// for writing has data left to bring to the disk.
int vdrive_iec_close(vdrive_t *vdrive, unsigned int secondary) {
    if (vdrive == nullptr) {
        return SERIAL_DEVICE_NOT_PRESENT;
    }
    secondary &= 0x0f;
    bufferinfo_t *p = &vdrive->buffers[secondary];
    switch (p->mode) {
    case BUFFER_NOT_IN_USE:
        return SERIAL_OK;
    case BUFFER_DIRECTORY_READ:
    case BUFFER_MEMORY_BUFFER:
        free_channel(p);
        return SERIAL_OK;
    case BUFFER_SEQUENTIAL:
        if (p->readmode == CBMDOS_FAM_READ) {
            free_channel(p);
            return SERIAL_OK;
        }
        return close_write(vdrive, secondary);
    case BUFFER_RELATIVE:
        return vdrive_rel_close(vdrive, secondary);
    case BUFFER_COMMAND_CHANNEL:
        // The command channel is not released: its buffers stay, and only the message goes back to
        // OK.
        vdrive_command_set_error(vdrive, CBMDOS_IPE_OK, 0, 0);
        return SERIAL_OK;
    default:
        log_error(iec_log(), "Fatal: unknown floppy-close-mode: %u.", p->mode);
        return SERIAL_OK;
    }
}

// Runs the command gathered on the command channel. Other channels, and a command channel with
// nothing gathered, are left alone.
void vdrive_iec_flush(vdrive_t *vdrive, unsigned int secondary) {
    if (vdrive == nullptr) {
        return;
    }
    bufferinfo_t *p = &vdrive->buffers[secondary & 0x0f];
    const unsigned int written = p->record;
    if (p->mode != BUFFER_COMMAND_CHANNEL || p->readmode == 0 || written == 0) {
        return;
    }
    // The command is copied first: executing it may write to this channel.
    BYTE command[256];
    std::memcpy(command, p->buffer_next, written);
    // Cleared before the command runs, so the next byte written starts a new command whatever the
    // execution does to the channel.
    p->record = 0;
    p->readmode = 0;
    vdrive_command_execute(vdrive, command, written);
}

void vdrive_iec_listen(vdrive_t *vdrive, unsigned int secondary) {
    if (vdrive != nullptr && vdrive->buffers[secondary & 0x0f].mode == BUFFER_RELATIVE) {
        vdrive_rel_listen(vdrive, secondary & 0x0f);
    }
}

// Places a message in the command channel's buffer, ready to be read from its start. Codes other
// than 0 also go to the log, except the DOS version and memory replies.
void vdrive_command_set_error(vdrive_t *vdrive, int code, unsigned int track, unsigned int sector) {
    // Of two errors before the channel is read, the first shows; 0 always applies.
    // A memory read's reply is data the program asked for, never held back.
    if (code != CBMDOS_IPE_OK && code != CBMDOS_IPE_MEMORY_READ && vdrive->last_code != 0) {
        return;
    }
    vdrive->last_code = code;
    bufferinfo_t *p = &vdrive->buffers[15];
    // The buffers are made on first use, so the first message also prepares the channel for
    // gathering commands.
    if (p->buffer == nullptr) {
        p->buffer = static_cast<BYTE *>(lib_calloc(1, 256));
    }
    if (p->buffer_next == nullptr) {
        p->buffer_next = static_cast<BYTE *>(lib_calloc(1, 256));
    }
    if (code == CBMDOS_IPE_MEMORY_READ) {
        // mem_length is the index of the last byte, hence the n + 1 in the copy: 0 copies one
        // byte. The limit of 255 keeps the copy within the 256-byte buffer.
        const unsigned int n = vdrive->mem_length < 256 ? vdrive->mem_length : 255;
        std::memcpy(p->buffer, vdrive->mem_buf, n + 1);
        p->length = n;
    } else {
        const char *text = cbmdos_errortext(static_cast<unsigned int>(code));
        const int n = std::snprintf(reinterpret_cast<char *>(p->buffer), 256, "%02d,%s,%02u,%02u\r",
                                    code, text, track, sector);
        // Stores the index of the last character, the carriage return: a message of 13 characters
        // gives 12. vdrive_iec_read reports the end when its pointer gets there. The length is
        // limited because snprintf returns the uncut size.
        p->length = n > 0 ? static_cast<unsigned int>(n < 256 ? n : 255) - 1 : 0;
        if (code != CBMDOS_IPE_OK && code != CBMDOS_IPE_DOS_VERSION) {
            log_message(iec_log(), "ERR = %02d, %s, %02u, %02u", code, text, track, sector);
        }
    }
    // Reading starts at the first character again, and a partly gathered command is dropped.
    p->bufptr = 0;
    p->readmode = 0;
    p->record = 0;
}
