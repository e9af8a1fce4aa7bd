// Directory listings of disk images (block by block through an internal
// drive) and of drives on the bus (by parsing their "$" listing).
#include "imagecontents/diskcontents.h"

#include <cstring>
#include <vector>

#include "attach.h"
#include "cbmdos.h"
#include "imagecontents/imagecontents.h"
#include "lib.h"
#include "machine.h"
#include "serial.h"
#include "vdrive/vdrive.h"

namespace {

// The type field of a directory entry: " " or "*" (not closed), the type
// name, then " " or "<" (locked).
void diskcontents_type_field(BYTE type_byte, BYTE *out) {
    const char *name = cbmdos_filetype_get(type_byte & 7u);
    if (name == nullptr) {
        name = "???";
    }
    out[0] = (type_byte & CBMDOS_FT_CLOSED) ? ' ' : '*';
    std::memcpy(out + 1, name, 3);
    out[4] = (type_byte & CBMDOS_FT_LOCKED) ? '<' : ' ';
    out[5] = 0;
}

image_contents_t *diskcontents_walk(vdrive_t *vdrive) {
    // The name, the ID and the free count below come from the BAM, so it has to be read first.
    if (vdrive->image == nullptr || vdrive_bam_read_bam(vdrive) != 0) {
        return nullptr;
    }
    image_contents_t *contents = image_contents_new();
    // The fields have a fixed length and are copied whole, padding included; the zero byte is
    // added here.
    std::memcpy(contents->name, vdrive->bam + vdrive->bam_name, IMAGE_CONTENTS_NAME_LEN);
    contents->name[IMAGE_CONTENTS_NAME_LEN] = 0;
    std::memcpy(contents->id, vdrive->bam + vdrive->bam_id, IMAGE_CONTENTS_ID_LEN);
    contents->id[IMAGE_CONTENTS_ID_LEN] = 0;
    contents->blocks_free = vdrive_bam_free_block_count(vdrive);

    // The blocks already read, since a damaged image can link back to one of them. Track 18,
    // sector 1 is kept as 18 * 256 + 1 = 4609; meeting a key again gives up the listing.
    std::vector<unsigned int> visited;
    visited.reserve(512);
    unsigned int track = vdrive->Dir_Track;
    unsigned int sector = vdrive->Dir_Sector;
    BYTE buffer[256];
    while (track != 0) {
        const unsigned int key = track << 8 | sector;
        for (unsigned int seen : visited) {
            if (seen == key) {
                image_contents_destroy(contents); // a looping chain
                return nullptr;
            }
        }
        visited.push_back(key);
        // The link comes from the image itself, so it is checked before the read. Any bad block
        // discards the entries gathered so far: the caller gets the whole directory or null.
        if (!vdrive_block_valid(vdrive, track, sector) ||
            vdrive_read_sector(vdrive, buffer, track, sector) != 0) {
            image_contents_destroy(contents);
            return nullptr;
        }
        // Eight entries of 32 bytes fill the block. An entry with type 0 is unused but may lie
        // between used ones, so the scan goes on after it.
        for (unsigned int slot = 0; slot < 8; slot++) {
            const BYTE *p = buffer + slot * 32;
            if (p[SLOT_TYPE_OFFSET] == 0) {
                continue;
            }
            image_contents_file_list_t *entry = image_contents_file_list_append(contents);
            // Low byte first: 0x2c and 0x01 give 44 + 256 = 300 blocks.
            entry->size = p[SLOT_NR_BLOCKS] | p[SLOT_NR_BLOCKS + 1] << 8;
            std::memcpy(entry->name, p + SLOT_NAME_OFFSET, IMAGE_CONTENTS_NAME_LEN);
            entry->name[IMAGE_CONTENTS_NAME_LEN] = 0;
            diskcontents_type_field(p[SLOT_TYPE_OFFSET], entry->type);
        }
        // The first two bytes link to the next block; track 0 ends the chain, whatever the sector
        // byte holds.
        track = buffer[0];
        sector = buffer[1];
    }
    return contents;
}

// Reads unit's "$" file through its bus slot, up to the byte sent with EOF.
std::vector<BYTE> diskcontents_bus_listing(unsigned int unit) {
    std::vector<BYTE> data;
    serial_t *slot = serial_device_get(unit);
    if (slot == nullptr || !slot->inuse || slot->openf == nullptr || slot->getf == nullptr) {
        return data;
    }
    // Units outside 8 to 11 have their functions called with a null drive.
    struct vdrive_s *vdrive = nullptr;
    if (unit >= 8 && unit <= 11) {
        vdrive = file_system_get_vdrive(unit);
    }
    const BYTE dollar = '$';
    if (slot->openf(vdrive, &dollar, 1, 0) != SERIAL_OK) {
        return data;
    }
    // The limit stops a device that never signals EOF after 65536 bytes.
    for (unsigned int n = 0; n < 65536; n++) {
        BYTE b = 0;
        const int st = slot->getf(vdrive, &b, 0);
        // A status bit other than EOF is an error: its byte is dropped and the earlier ones are
        // kept. The byte that comes with EOF is still data.
        if (st & ~SERIAL_EOF) {
            break;
        }
        data.push_back(b);
        if (st & SERIAL_EOF) {
            break;
        }
    }
    // All exits of the loop lead here, so the file is closed after a read error too.
    if (slot->closef != nullptr) {
        slot->closef(vdrive, 0);
    }
    return data;
}

} // namespace

// Returns 0 with the next byte in *out, or -1 at the end with *out and *pos unchanged.
int getbuf(const BYTE *buf, size_t length, size_t *pos, BYTE *out) {
    if (*pos >= length) {
        return -1;
    }
    *out = buf[(*pos)++];
    return 0;
}

// The listing is laid out as a BASIC program: a load address, then lines of link, number, text and
// a zero byte. The first quoted name is the disk's, later ones are files with the line number as
// their size. A listing that is cut short or malformed ends the parse but keeps what was gathered;
// only missing input gives null.
image_contents_t *diskcontents_iec_parse(const BYTE *buf, size_t length) {
    if (buf == nullptr || length == 0) {
        return nullptr;
    }
    image_contents_t *contents = image_contents_new();
    size_t pos = 0;
    BYTE c = 0;
    if (getbuf(buf, length, &pos, &c) < 0 || getbuf(buf, length, &pos, &c) < 0) {
        return contents; // the load address
    }
    bool first = true;
    for (;;) {
        BYTE lo = 0;
        BYTE hi = 0;
        if (getbuf(buf, length, &pos, &lo) < 0 || getbuf(buf, length, &pos, &hi) < 0) {
            break;
        }
        if (lo == 0 && hi == 0) {
            break; // the end of the program
        }
        if (getbuf(buf, length, &pos, &lo) < 0 || getbuf(buf, length, &pos, &hi) < 0) {
            break;
        }
        // For a blocks-free line of 664 the bytes are 0x98 and 0x02: 152 + 512.
        const unsigned int size = lo | hi << 8;
        // Up to the opening quote; a line without one is the blocks-free line.
        bool quote = false;
        bool cut = false;
        for (;;) {
            if (getbuf(buf, length, &pos, &c) < 0) {
                cut = true;
                break;
            }
            if (c == 0) {
                break;
            }
            if (c == '"') {
                quote = true;
                break;
            }
        }
        if (cut) {
            break;
        }
        if (!quote) {
            contents->blocks_free = static_cast<int>(size);
            break;
        }
        BYTE name[IMAGE_CONTENTS_NAME_LEN + 1];
        // Short names are filled up with 0xa0, the padding used in a disk's own directory.
        std::memset(name, 0xa0, sizeof name);
        name[IMAGE_CONTENTS_NAME_LEN] = 0;
        unsigned int n = 0;
        bool closed = false;
        // One round more than the name has room for: a name of 16 characters needs a 17th read to
        // find its closing quote.
        while (n <= IMAGE_CONTENTS_NAME_LEN) {
            if (getbuf(buf, length, &pos, &c) < 0) {
                break;
            }
            if (c == '"') {
                closed = true;
                break;
            }
            if (n == IMAGE_CONTENTS_NAME_LEN) {
                break; // longer than 16: the parse ends
            }
            name[n++] = c;
        }
        if (!closed) {
            break;
        }
        if (first) {
            std::memcpy(contents->name, name, sizeof name);
            first = false;
        } else {
            image_contents_file_list_t *entry = image_contents_file_list_append(contents);
            std::memcpy(entry->name, name, sizeof name);
            entry->size = size;
            // The type text of the line is skipped, so the type stays empty.
            entry->type[0] = 0;
        }
        // The rest of the line, at most 40 bytes up to its zero byte.
        bool line_end = false;
        for (unsigned int i = 0; i < 40; i++) {
            if (getbuf(buf, length, &pos, &c) < 0 || c == 0) {
                // At the end of the data c keeps its last value, the closing quote or a later
                // nonzero byte, so a cut line does not count as ended.
                line_end = c == 0;
                break;
            }
        }
        if (!line_end) {
            break;
        }
    }
    return contents;
}

image_contents_t *diskcontents_iec_read(unsigned int unit) {
    const std::vector<BYTE> data = diskcontents_bus_listing(unit);
    // A listing that could not be opened and one without a single byte both end here.
    if (data.empty()) {
        return nullptr;
    }
    return diskcontents_iec_parse(data.data(), data.size());
}

image_contents_t *diskcontents_block_read(const char *file_name, unsigned int unit) {
    vdrive_t *vdrive = vdrive_internal_open_disk_image(file_name, unit, 1);
    if (vdrive == nullptr) {
        return nullptr;
    }
    image_contents_t *contents = diskcontents_walk(vdrive);
    // The contents hold copies of the names and sizes, so they outlive the drive, which is closed
    // whether or not the walk succeeded.
    vdrive_internal_close_disk_image(vdrive);
    return contents;
}

image_contents_t *diskcontents_read(const char *file_name, unsigned int unit) {
    if (unit >= 8 && unit <= 11) {
        // A real device is read over the bus and file_name is not used. A raw device is read block
        // by block under its own unit number; everything else, other units included, opens
        // file_name with unit 0.
        const unsigned int device = serial_device_type_get(unit);
        if (device == SERIAL_DEVICE_REAL) {
            return machine_diskcontents_bus_read(unit);
        }
        if (device == SERIAL_DEVICE_RAW) {
            return diskcontents_block_read(file_name, unit);
        }
    }
    return diskcontents_block_read(file_name, 0);
}

char *diskcontents_filename_by_number(const char *filename, unsigned int unit,
                                      unsigned int file_index) {
    return image_contents_filename_by_number(IMAGE_CONTENTS_DISK, filename, unit, file_index);
}
