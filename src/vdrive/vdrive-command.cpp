// Channel 15's DOS commands: initialise, validate, new, scratch, rename,
// copy, the block and user commands, memory read and record position.
#include <cctype>
#include <cstring>
#include <string>

#include "cbmdos.h"
#include "drive/drive.h"
#include "lib.h"
#include "log.h"
#include "vdrive/vdrive.h"

namespace {

log_t vdrive_command_log = LOG_DEFAULT;

// A drive without an image counts as writable here, so callers test for the missing image first.
bool read_only(const vdrive_t *vdrive) {
    return vdrive->image != nullptr && vdrive->image->read_only != 0;
}

// Parses a file name for reading; 0 and the parse, or the parser's code.
unsigned int parse_name(const char *text, size_t length, cbmdos_cmd_parse_t *parse) {
    *parse = cbmdos_cmd_parse_t{};
    // The parse points into `text`, which has to outlive it. Whatever the result, the caller frees
    // parse->parsecmd.
    parse->cmd = reinterpret_cast<const BYTE *>(text);
    parse->cmdlength = static_cast<unsigned int>(length);
    parse->secondary = 0;
    const unsigned int rc = cbmdos_command_parse(parse);
    // Names on disk have 16 bytes. command_rename copies parselength bytes into that field and
    // relies on this cut.
    if (rc == 0 && parse->parselength > 16) {
        parse->parselength = 16;
        parse->parsecmd[16] = '\0';
    }
    return rc;
}

// The first entry matching a name (of a type, 0 for any), deleted ones passed over.
BYTE *find_file(vdrive_t *vdrive, const char *name, unsigned int length, unsigned int type) {
    // Besides the entry, the search leaves its position in the drive's SlotNumber, Curr_track and
    // Curr_sector, which command_rename needs. An empty name finds nothing.
    if (length == 0) {
        return nullptr;
    }
    vdrive_dir_find_first_slot(vdrive, name, static_cast<int>(length), type);
    BYTE *slot;
    do {
        slot = vdrive_dir_find_next_slot(vdrive);
    } while (slot != nullptr && (slot[SLOT_TYPE_OFFSET] & 7) == CBMDOS_FT_DEL);
    return slot;
}

// Deletes the matching files one by one, starting the search again from the first slot each time;
// find_file passes over what is deleted already. A text without a colon is refused before anything
// is looked up.
int command_scratch(vdrive_t *vdrive, const char *text, size_t length) {
    cbmdos_cmd_parse_t parse{};
    if (std::memchr(text, ':', length) == nullptr || parse_name(text, length, &parse) != 0) {
        lib_free(parse.parsecmd);
        return CBMDOS_IPE_NO_NAME;
    }
    if (vdrive->image == nullptr) {
        lib_free(parse.parsecmd);
        return CBMDOS_IPE_NOT_READY;
    }
    if (read_only(vdrive)) {
        lib_free(parse.parsecmd);
        return CBMDOS_IPE_WRITE_PROTECT_ON;
    }
    vdrive->deleted_files = 0;
    BYTE *slot;
    while (parse.parselength > 0 &&
           (slot = find_file(vdrive, parse.parsecmd, parse.parselength, 0)) != nullptr) {
        BYTE entry[32];
        std::memcpy(entry, slot, 32);
        // A directory block that cannot be written would be found again and again.
        if (vdrive_dir_remove_slot(vdrive, entry) != 0) {
            break;
        }
        vdrive->deleted_files++;
    }
    lib_free(parse.parsecmd);
    // Files deleted before a failed removal are still reported; if there were none, the answer is
    // that nothing was found.
    if (vdrive->deleted_files > 0) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_DELETED,
                                 static_cast<unsigned int>(vdrive->deleted_files), 0);
        return CBMDOS_IPE_DELETED;
    }
    return CBMDOS_IPE_NOT_FOUND;
}

// Takes "R:NEW=OLD", the new name first. The directory changes only after both names have parsed,
// the new one has proved unused and the old one has been found.
int command_rename(vdrive_t *vdrive, const char *text, size_t length) {
    const char *colon = static_cast<const char *>(std::memchr(text, ':', length));
    const char *equal = static_cast<const char *>(std::memchr(text, '=', length));
    if (colon == nullptr || equal == nullptr || equal < colon) {
        return CBMDOS_IPE_SYNTAX;
    }
    // Each name is parsed on its own: "0:" keeps the drive prefix rule.
    const std::string new_text = std::string(":") + std::string(colon + 1, equal);
    const std::string old_text = std::string(":") + std::string(equal + 1, text + length);
    cbmdos_cmd_parse_t new_parse{};
    cbmdos_cmd_parse_t old_parse{};
    // Both names are parsed before either result is tested, and the single exit below frees both.
    const unsigned int rc_new = parse_name(new_text.data(), new_text.size(), &new_parse);
    const unsigned int rc_old = parse_name(old_text.data(), old_text.size(), &old_parse);
    int result = 0;
    if (rc_new != 0 || rc_old != 0 || new_parse.parselength == 0 || old_parse.parselength == 0) {
        result = CBMDOS_IPE_SYNTAX;
    } else if (vdrive->image == nullptr) {
        result = CBMDOS_IPE_NOT_READY;
    } else if (read_only(vdrive)) {
        result = CBMDOS_IPE_WRITE_PROTECT_ON;
    } else if (find_file(vdrive, new_parse.parsecmd, new_parse.parselength, new_parse.filetype) !=
               nullptr) {
        result = CBMDOS_IPE_FILE_EXISTS;
    } else if (find_file(vdrive, old_parse.parsecmd, old_parse.parselength, old_parse.filetype) ==
               nullptr) {
        result = CBMDOS_IPE_NOT_FOUND;
    } else {
        // The lookup of the old name has to be the last search, since SlotNumber and Dir_buffer
        // still describe the entry it found. With SlotNumber 3 the entry starts at byte 96 of the
        // directory block.
        BYTE *entry = vdrive->Dir_buffer + 32 * vdrive->SlotNumber;
        std::memset(entry + SLOT_NAME_OFFSET, 0xa0, 16);
        std::memcpy(entry + SLOT_NAME_OFFSET, new_parse.parsecmd, new_parse.parselength);
        if (new_parse.filetype != 0) {
            // A new type keeps the closed and locked bits.
            entry[SLOT_TYPE_OFFSET] = static_cast<BYTE>(
                (entry[SLOT_TYPE_OFFSET] & (CBMDOS_FT_CLOSED | CBMDOS_FT_LOCKED)) |
                new_parse.filetype);
        }
        // Curr_track and Curr_sector name the block now in Dir_buffer, so the changed entry goes
        // back where it came from.
        if (vdrive_write_sector(vdrive, vdrive->Dir_buffer, vdrive->Curr_track,
                                vdrive->Curr_sector) < 0) {
            result = CBMDOS_IPE_WRITE_ERROR;
        }
    }
    lib_free(new_parse.parsecmd);
    lib_free(old_parse.parsecmd);
    return result;
}

// Joins one or more files into a new one: "C:ALL=A,B" writes A and then B to ALL. Channel 1 holds
// the destination and channel 0 each source in turn.
int command_copy(vdrive_t *vdrive, const char *text, size_t length) {
    const char *colon = static_cast<const char *>(std::memchr(text, ':', length));
    const char *equal = static_cast<const char *>(std::memchr(text, '=', length));
    if (colon == nullptr || equal == nullptr || equal < colon) {
        return CBMDOS_IPE_SYNTAX;
    }
    if (vdrive->image == nullptr) {
        return CBMDOS_IPE_NOT_READY;
    }
    const std::string dest = std::string(":") + std::string(colon + 1, equal);
    // Any failure to open the destination is answered with the same code, whatever its cause.
    if (vdrive_iec_open(vdrive, reinterpret_cast<const BYTE *>(dest.data()),
                        static_cast<unsigned int>(dest.size()), 1) != SERIAL_OK) {
        return CBMDOS_IPE_FILE_EXISTS;
    }
    const char *src = equal + 1;
    const char *end = text + length;
    while (src < end) {
        const char *comma =
            static_cast<const char *>(std::memchr(src, ',', static_cast<size_t>(end - src)));
        const char *src_end = comma != nullptr ? comma : end;
        std::string name(src, src_end);
        if (name.find(':') == std::string::npos) {
            name = ":" + name;
        }
        if (vdrive_iec_open(vdrive, reinterpret_cast<const BYTE *>(name.data()),
                            static_cast<unsigned int>(name.size()), 0) != SERIAL_OK) {
            vdrive_iec_close(vdrive, 1);
            return CBMDOS_IPE_NOT_FOUND;
        }
        for (;;) {
            // An empty source delivers only the end-of-file byte 199: no data.
            const bufferinfo_t *source = &vdrive->buffers[0];
            // Link track 0 marks the last block, and byte 1 is then the index of its last used
            // byte. With 1 there and bufptr at 2 nothing is left to read.
            if (source->mode == BUFFER_SEQUENTIAL && source->buffer[0] == 0 &&
                source->bufptr > source->buffer[1]) {
                break;
            }
            BYTE data;
            const int status = vdrive_iec_read(vdrive, &data, 0);
            // A read error ends this source without failing the copy; the next one follows.
            if ((status & SERIAL_ERROR) != 0) {
                break;
            }
            // The last byte arrives together with the end-of-file status, so it has to be written
            // before that status is tested.
            if (vdrive_iec_write(vdrive, data, 1) != SERIAL_OK) {
                vdrive_iec_close(vdrive, 0);
                vdrive_iec_close(vdrive, 1);
                return CBMDOS_IPE_DISK_FULL;
            }
            if (status == SERIAL_EOF) {
                break;
            }
        }
        vdrive_iec_close(vdrive, 0);
        src = src_end + 1;
    }
    vdrive_iec_close(vdrive, 1);
    return CBMDOS_IPE_OK;
}

// Serves B-R, B-W, U1 and U2 with one set of checks. B-R and B-W treat byte 0 of the block as a
// length, while U1 and U2 move the whole block unchanged. The channel must have been opened as a
// memory buffer.
int block_read_write(vdrive_t *vdrive, char command, const char *params) {
    int channel = 0;
    int drive = 0;
    int track = 0;
    int sector = 0;
    const int rc = vdrive_get_block_parameters(params, &channel, &drive, &track, &sector);
    // The parser gives minus the number of values found, so 0 means none, and a positive code
    // means text after the fourth. Both are logged but answered with OK. One to three values pass,
    // the missing ones being 0.
    if (rc >= 0 || rc == 0) {
        log_error(vdrive_command_log, "B-R/W invalid parameter C:%i D:%i T:%i S:%i.", channel,
                  drive, track, sector);
        return CBMDOS_IPE_OK;
    }
    // The range test has to come first, since the channel indexes the buffers.
    if (channel < 0 || channel > 15 || vdrive->buffers[channel].mode != BUFFER_MEMORY_BUFFER) {
        return CBMDOS_IPE_NO_CHANNEL;
    }
    if (vdrive->image == nullptr) {
        return CBMDOS_IPE_NOT_READY;
    }
    bufferinfo_t *p = &vdrive->buffers[channel];
    const unsigned int t = static_cast<unsigned int>(track);
    const unsigned int s = static_cast<unsigned int>(sector);
    if (!vdrive_block_valid(vdrive, t, s)) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, t, s);
        return CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR;
    }
    switch (command) {
    case 'R': {
        const int read = vdrive_read_sector(vdrive, p->buffer, t, s);
        // Byte 0 holds the index of the last data byte, so reading starts at 1: a value of 10
        // gives length 11 and data in bytes 1 to 10.
        p->bufptr = 1;
        p->length = p->buffer[0] + 1u;
        return read;
    }
    case 'W':
        if (read_only(vdrive)) {
            return CBMDOS_IPE_WRITE_PROTECT_ON;
        }
        // Turns the pointer back into that index: 11 gives 10, after ten bytes written from
        // position 1. With nothing written the byte becomes 1. Whatever was in byte 0 is lost.
        p->buffer[0] = static_cast<BYTE>(p->bufptr > 1 ? (p->bufptr - 1) & 0xff : 1);
        if (vdrive_write_sector(vdrive, p->buffer, t, s) < 0) {
            return CBMDOS_IPE_NOT_READY;
        }
        p->bufptr = 1;
        return CBMDOS_IPE_OK;
    case '1': {
        const int read = vdrive_read_sector(vdrive, p->buffer, t, s);
        if (read == 0) {
            p->bufptr = 0;
        }
        return read;
    }
    default: // '2'
        if (read_only(vdrive)) {
            return CBMDOS_IPE_WRITE_PROTECT_ON;
        }
        if (vdrive_write_sector(vdrive, p->buffer, t, s) < 0) {
            return CBMDOS_IPE_NOT_READY;
        }
        p->bufptr = 0;
        return CBMDOS_IPE_OK;
    }
}

// B-A, B-F: the block must lie on the disk.
int block_allocate_free(vdrive_t *vdrive, char command, const char *params) {
    // No channel here: the order is drive, track, sector, and the drive is not looked at. Missing
    // values are 0 and still have to pass the block check.
    int drive = 0;
    int track = 0;
    int sector = 0;
    int unused = 0;
    const int rc = vdrive_get_block_parameters(params, &drive, &track, &sector, &unused);
    if (rc > 0) {
        return CBMDOS_IPE_SYNTAX;
    }
    if (vdrive->image == nullptr) {
        return CBMDOS_IPE_NOT_READY;
    }
    const unsigned int t = static_cast<unsigned int>(track);
    const unsigned int s = static_cast<unsigned int>(sector);
    if (!vdrive_block_valid(vdrive, t, s)) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, t, s);
        return CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR;
    }
    // Freeing a block that is free already is no error. Either command changes the BAM in memory
    // only; nothing is written here.
    if (command == 'F') {
        vdrive_bam_free_sector(vdrive->image_format, vdrive->bam, t, s);
        return CBMDOS_IPE_OK;
    }
    if (vdrive_bam_allocate_sector(vdrive->image_format, vdrive->bam, t, s) != 0) {
        return CBMDOS_IPE_OK;
    }
    // Taken: report the block a file would get next, and leave it free.
    unsigned int next_t = t;
    unsigned int next_s = s;
    // The search allocates what it finds, so the block has to be given back at once. It begins on
    // the wanted track and fails if that is the directory track, which then reports 0, 0.
    if (vdrive_bam_alloc_next_free_sector(vdrive, vdrive->bam, &next_t, &next_s) == 0) {
        vdrive_bam_free_sector(vdrive->image_format, vdrive->bam, next_t, next_s);
    } else {
        next_t = 0;
        next_s = 0;
    }
    vdrive_command_set_error(vdrive, CBMDOS_IPE_NO_BLOCK, next_t, next_s);
    return CBMDOS_IPE_NO_BLOCK;
}

// The numbers may follow a colon or come straight after the letter: "B-P:2 5" and "B-P 2 5" both
// set channel 2 to position 5. `text` has to end in a zero, as the number parser gets no length.
int command_block(vdrive_t *vdrive, const char *text, size_t length) {
    if (length < 3 || text[1] != '-') {
        return CBMDOS_IPE_INVAL;
    }
    const char *colon = static_cast<const char *>(std::memchr(text, ':', length));
    const char *params = colon != nullptr ? colon + 1 : text + 3;
    switch (text[2]) {
    case 'A':
    case 'F':
        return block_allocate_free(vdrive, text[2], params);
    case 'R':
    case 'W':
        return block_read_write(vdrive, text[2], params);
    case 'P': {
        int channel = 0;
        int position = 0;
        int unused1 = 0;
        int unused2 = 0;
        const int rc = vdrive_get_block_parameters(params, &channel, &position, &unused1, &unused2);
        if (rc > 0 || position < 0 || position > 255) {
            return CBMDOS_IPE_SYNTAX;
        }
        if (channel < 0 || channel > 15 || vdrive->buffers[channel].mode != BUFFER_MEMORY_BUFFER) {
            return CBMDOS_IPE_NO_CHANNEL;
        }
        vdrive->buffers[channel].bufptr = static_cast<unsigned int>(position);
        return CBMDOS_IPE_OK;
    }
    default:
        return CBMDOS_IPE_INVAL;
    }
}

int command_user(vdrive_t *vdrive, const char *text, size_t length) {
    if (length < 2) {
        return CBMDOS_IPE_INVAL;
    }
    if (text[1] == '0') {
        return CBMDOS_IPE_OK;
    }
    // Digits and letters give the same selector through their low four bits: '1' (0x31) and 'A'
    // (0x41) give 0, '9' and 'I' give 8, ':' and 'J' give 9.
    const unsigned int selector = (static_cast<unsigned char>(text[1]) - 1u) & 15u;
    const char *colon = static_cast<const char *>(std::memchr(text, ':', length));
    const char *params = colon != nullptr ? colon + 1 : text + 2;
    switch (selector) {
    case 0:
        return block_read_write(vdrive, '1', params);
    case 1:
        return block_read_write(vdrive, '2', params);
    case 8:
        // With a sign, UI is accepted and does nothing; without one it goes on to the reset that
        // UJ does.
        if (length > 2 && (text[2] == '+' || text[2] == '-')) {
            return CBMDOS_IPE_OK;
        }
        [[fallthrough]];
    case 9:
        vdrive_close_all_channels(vdrive);
        // A reset shows its message whatever was pending.
        vdrive_command_set_error(vdrive, CBMDOS_IPE_OK, 0, 0);
        return CBMDOS_IPE_DOS_VERSION;
    default:
        return CBMDOS_IPE_NOT_READY;
    }
}

// Takes raw bytes, not digits: channel, record low, record high, position. Record and position
// default to 1 when they are missing.
int command_position(vdrive_t *vdrive, const BYTE *buf, unsigned int length) {
    if (length <= 1) {
        return CBMDOS_IPE_NO_CHANNEL;
    }
    // The mask keeps the index within 0 to 15, so a channel sent as 96 + 2 selects 2.
    const unsigned int channel = buf[1] & 0x0f;
    const unsigned int rec_lo = length < 3 ? 1 : buf[2];
    const unsigned int rec_hi = length < 4 ? 0 : buf[3];
    const unsigned int position = length < 5 ? 1 : buf[4];
    if (vdrive->buffers[channel].mode != BUFFER_RELATIVE) {
        return CBMDOS_IPE_NO_CHANNEL;
    }
    return vdrive_rel_position(vdrive, channel, rec_lo, rec_hi, position);
}

} // namespace

void vdrive_command_init(void) {
    if (vdrive_command_log == LOG_DEFAULT) {
        vdrive_command_log = log_open("VDriveCommand");
    }
}

// Reads up to four decimal numbers and returns minus their count, or a positive code if more text
// follows the fourth. "2 0 18 0" gives -4. A minus sign or a letter ends the list early.
int vdrive_get_block_parameters(const char *buf, int *p1, int *p2, int *p3, int *p4) {
    int *out[4] = {p1, p2, p3, p4};
    int count = 0;
    const char *p = buf;
    auto skip = [&p] {
        while (*p == ' ' || *p == ',' || *p == '#' || *p == ')' || *p == 0x1d) {
            p++;
        }
    };
    for (int i = 0; i < 4; i++) {
        *out[i] = 0;
    }
    for (; count < 4; count++) {
        skip();
        if (!std::isdigit(static_cast<unsigned char>(*p))) {
            break;
        }
        int value = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            // Once the value has six digits further ones are skipped, which keeps it from
            // overflowing: "1234567" gives 123456.
            value = value < 100000 ? value * 10 + (*p - '0') : value;
            p++;
        }
        *out[count] = value;
    }
    if (count == 4) {
        skip();
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            return CBMDOS_IPE_SYNTAX;
        }
    }
    return -count;
}

// The BAM in memory is replaced by the one on disk, so changes not yet written are lost. A drive
// without an image is no error here.
int vdrive_command_initialize(vdrive_t *vdrive) {
    vdrive_close_all_channels(vdrive);
    if (vdrive->image == nullptr) {
        return CBMDOS_IPE_OK;
    }
    // A BAM that cannot be read is worth telling.
    return vdrive_bam_read_bam(vdrive);
}

// Rebuilds the BAM from what the directory reaches: the blocks are freed, then the system blocks
// and each closed file's chains are taken again. The result is written only if these steps worked;
// otherwise the saved BAM comes back.
int vdrive_command_validate(vdrive_t *vdrive) {
    vdrive_command_initialize(vdrive);
    if (vdrive->image == nullptr) {
        return CBMDOS_IPE_NOT_READY;
    }
    if (read_only(vdrive)) {
        return CBMDOS_IPE_WRITE_PROTECT_ON;
    }
    BYTE *oldbam = static_cast<BYTE *>(lib_malloc(VDRIVE_BAM_SIZE));
    std::memcpy(oldbam, vdrive->bam, VDRIVE_BAM_SIZE);
    const unsigned int format = vdrive->image_format;
    vdrive_bam_clear_all(format, vdrive->bam);
    for (unsigned int t = 1; t <= vdrive->num_tracks; t++) {
        const int sectors = vdrive_get_max_sectors(format, t);
        for (int s = 0; s < sectors; s++) {
            // Only sectors that exist are freed, so bits past the end of a track stay clear: a
            // 19-sector track ends with a count of 19.
            vdrive_bam_free_sector(format, vdrive->bam, t, static_cast<unsigned int>(s));
        }
    }
    int status = vdrive_bam_allocate_chain(vdrive, vdrive->Bam_Track, vdrive->Bam_Sector);
    if (status == 0 && format == VDRIVE_IMAGE_FORMAT_1571) {
        // Track 53 holds the second BAM block, which the chain above does not lead to, so the
        // whole track is reserved here.
        const int sectors = vdrive_get_max_sectors(format, 53);
        for (int s = 0; s < sectors; s++) {
            vdrive_bam_allocate_sector(format, vdrive->bam, 53, static_cast<unsigned int>(s));
        }
    }
    if (status == 0 && format == VDRIVE_IMAGE_FORMAT_1581) {
        // The header block links past the two BAM blocks behind it, so the chain missed them.
        vdrive_bam_allocate_sector(format, vdrive->bam, vdrive->Bam_Track, vdrive->Bam_Sector + 1);
        vdrive_bam_allocate_sector(format, vdrive->bam, vdrive->Bam_Track, vdrive->Bam_Sector + 2);
    }
    if (status == 0) {
        vdrive_dir_find_first_slot(vdrive, "*", 1, 0);
        BYTE *slot;
        while ((slot = vdrive_dir_find_next_slot(vdrive)) != nullptr) {
            if ((slot[SLOT_TYPE_OFFSET] & CBMDOS_FT_CLOSED) != 0) {
                status = vdrive_bam_allocate_chain(vdrive, slot[SLOT_FIRST_TRACK],
                                                   slot[SLOT_FIRST_SECTOR]);
                if (status == 0) {
                    // A side track of 0 allocates nothing and succeeds, as for a file without side
                    // sectors.
                    status = vdrive_bam_allocate_chain(vdrive, slot[SLOT_SIDE_TRACK],
                                                       slot[SLOT_SIDE_SECTOR]);
                }
                if (status != 0) {
                    break;
                }
            } else {
                // A file that was not closed loses its entry, and since its chain is not followed
                // its blocks stay free. The entry is written at once, so it remains deleted even
                // if a later step fails and the old BAM is restored.
                vdrive->Dir_buffer[32 * vdrive->SlotNumber + SLOT_TYPE_OFFSET] = 0;
                if (vdrive_write_sector(vdrive, vdrive->Dir_buffer, vdrive->Curr_track,
                                        vdrive->Curr_sector) < 0) {
                    status = CBMDOS_IPE_WRITE_ERROR;
                    break;
                }
            }
        }
    }
    if (status != 0) {
        std::memcpy(vdrive->bam, oldbam, VDRIVE_BAM_SIZE);
        lib_free(oldbam);
        return status;
    }
    lib_free(oldbam);
    if (vdrive_bam_write_bam(vdrive) < 0) {
        return CBMDOS_IPE_WRITE_ERROR;
    }
    return CBMDOS_IPE_OK;
}

// Takes "NAME,ID" and rewrites only the first directory block and the BAM; data blocks keep their
// old contents.
int vdrive_command_format(vdrive_t *vdrive, const char *disk_name) {
    if (disk_name == nullptr) {
        return CBMDOS_IPE_SYNTAX;
    }
    if (vdrive->image == nullptr) {
        return CBMDOS_IPE_NOT_READY;
    }
    if (read_only(vdrive)) {
        return CBMDOS_IPE_WRITE_PROTECT_ON;
    }
    if (vdrive->image->device == DISK_IMAGE_DEVICE_FS &&
        disk_image_fsimage_fd_get(vdrive->image) == nullptr) {
        return CBMDOS_IPE_NOT_READY;
    }
    char name[17] = {0};
    BYTE id[2] = {' ', ' '};
    const char *comma = std::strchr(disk_name, ',');
    if (comma == nullptr) {
        std::strncpy(name, disk_name, 16);
    } else if (comma == disk_name) {
        name[0] = ' ';
    } else {
        const size_t n = static_cast<size_t>(comma - disk_name);
        std::memcpy(name, disk_name, n < 16 ? n : 16);
    }
    if (comma != nullptr && comma[1] != '\0') {
        // A one-letter id keeps the blank as its second byte; anything after two is ignored.
        id[0] = static_cast<BYTE>(comma[1]);
        if (comma[2] != '\0') {
            id[1] = static_cast<BYTE>(comma[2]);
        }
    }
    // Link track 0 ends the directory here, and the zeroes after it leave the slots empty. The
    // block has to be on disk before validation follows the chain into it.
    BYTE dir[256] = {0, 255};
    if (vdrive_write_sector(vdrive, dir, vdrive->Dir_Track, vdrive->Dir_Sector) < 0) {
        return CBMDOS_IPE_WRITE_ERROR;
    }
    vdrive_bam_create_empty_bam(vdrive, name, id);
    // Validation starts by reading the BAM back from disk, so the empty one has to be written
    // first; it then frees the blocks and writes the final BAM.
    if (vdrive_bam_write_bam(vdrive) < 0) {
        return CBMDOS_IPE_WRITE_ERROR;
    }
    return vdrive_command_validate(vdrive);
}

// The address is in bytes 3 and 4, low byte first: 0x00 and 0xc0 give 0xc000. Byte 5 is the count;
// if it is missing or 0, 128 bytes are delivered.
int vdrive_command_memory_read(vdrive_t *vdrive, const BYTE *buf, unsigned int length) {
    unsigned int addr = (length > 3 ? buf[3] : 0) | ((length > 4 ? buf[4] : 0) << 8);
    unsigned int count = length > 5 && buf[5] != 0 ? buf[5] : 128;
    unsigned int type;
    switch (vdrive->image_format) {
    case VDRIVE_IMAGE_FORMAT_1571:
        type = 1571;
        break;
    case VDRIVE_IMAGE_FORMAT_1581:
        type = 1581;
        break;
    case VDRIVE_IMAGE_FORMAT_2040:
        type = 2040;
        break;
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_8250:
        type = 1001;
        break;
    default:
        type = 1541;
        break;
    }
    for (unsigned int i = 0; i < count; i++, addr = (addr + 1) & 0xffff) {
        BYTE value = 0;
        // Addresses below 0x8000 read as 0, and ROM bytes that cannot be had read as 0x55.
        if (addr >= 0x8000 && machine_drive_rom_read(type, static_cast<WORD>(addr), &value) != 0) {
            value = 0x55;
        }
        vdrive->mem_buf[i] = value;
    }
    // Holds the index of the last byte, not the number of bytes: 128 bytes give 127.
    vdrive->mem_length = count - 1;
    vdrive_command_set_error(vdrive, CBMDOS_IPE_MEMORY_READ, 0, 0);
    return CBMDOS_IPE_MEMORY_READ;
}

// Works on a copy of at most 128 bytes, drops one closing return and ends the text with a zero, on
// which the string and number scans rely. For most commands only the first character counts, so
// "INITIALIZE" and "I" do the same.
int vdrive_command_execute(vdrive_t *vdrive, const BYTE *buf, unsigned int length) {
    if (length == 0) {
        return CBMDOS_IPE_OK;
    }
    if (length > 128) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_LONG_LINE, 0, 0);
        return CBMDOS_IPE_LONG_LINE;
    }
    BYTE raw[130];
    std::memcpy(raw, buf, length);
    if (raw[length - 1] == 0x0d) {
        length--;
    }
    raw[length] = 0;
    const char *text = reinterpret_cast<const char *>(raw);
    if (length == 0) {
        return CBMDOS_IPE_OK;
    }
    // The command length: from the first colon after the first character, if any.
    const BYTE *colon =
        length > 1 ? static_cast<const BYTE *>(std::memchr(raw + 1, ':', length - 1)) : nullptr;
    const unsigned int cmd_length =
        colon != nullptr ? static_cast<unsigned int>(raw + length - colon) : length;
    int status;
    switch (raw[0]) {
    case 'I':
        status = vdrive_command_initialize(vdrive);
        break;
    case 'V':
        status = vdrive_command_validate(vdrive);
        break;
    case 'N':
        status = vdrive_command_format(
            vdrive, colon != nullptr ? reinterpret_cast<const char *>(colon + 1) : nullptr);
        break;
    case 'S':
        status = command_scratch(vdrive, text, length);
        break;
    case 'R':
        status = command_rename(vdrive, text, length);
        break;
    case 'C':
        status = command_copy(vdrive, text, length);
        break;
    case 'B':
        status = command_block(vdrive, text, length);
        break;
    case 'U':
        status = command_user(vdrive, text, length);
        break;
    case 'M':
        // Only M-R is carried out. "M-" with anything else is a syntax error, and M without the
        // dash is an unknown command.
        if (length < 2 || raw[1] != '-') {
            status = CBMDOS_IPE_INVAL;
        } else if (length <= 2 || raw[2] != 'R') {
            status = CBMDOS_IPE_SYNTAX;
        } else {
            status = vdrive_command_memory_read(vdrive, raw, length);
        }
        break;
    case 'P':
        status = command_position(vdrive, raw, cmd_length);
        break;
    default:
        status = CBMDOS_IPE_INVAL;
        break;
    }
    if (status == CBMDOS_IPE_INVAL) {
        log_error(vdrive_command_log, "Wrong command `%s'.", text);
    }
    // vdrive_command_memory_read has already set this message itself.
    if (status != CBMDOS_IPE_MEMORY_READ) {
        vdrive_command_set_error(vdrive, status, 0, 0);
    }
    return status;
}
