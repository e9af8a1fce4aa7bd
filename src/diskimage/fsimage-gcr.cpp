// G64 images: the header and its two tables, whole tracks loaded into a
// drive's store or read and written one at a time, and sector access through
// the GCR codec.
#include "diskimage/fsimage-gcr.h"

#include <algorithm>
#include <cstring>

#include "diskimage/fsimage.h"

namespace {

// Moves GCR tracks between a G64 file and memory, and reads or changes single sectors within them.
// fsimage_read_gcr_image() loads the whole image into the drive's store, `image->gcr`. Sector
// calls work on that store when there is one, otherwise on a track read from the file into a local
// buffer. A changed sector always means writing its whole track back, through
// disk_image_write_track(), which leads to fsimage_gcr_write_track() here. The file's tables are
// not cached: a load or a track write reads them again, so offsets added by earlier writes are
// seen.
log_t gcr_log = LOG_DEFAULT;

// The header and both tables as the file holds them: n offsets from byte 12,
// n speed entries right after.
struct g64_tables_s {
    // Also the number of entries used in both arrays. Whole track n uses entry 2 * (n - 1), so the
    // odd entries are the half-tracks between.
    unsigned int half_tracks;
    unsigned int track_field; // the size of every track block's data
    // File position of the track block, or 0 when the track has no data.
    DWORD offset[G64_MAX_HALF_TRACKS];
    // A zone for the whole track when below 4, otherwise the file position of a map with a zone
    // for each GCR byte.
    DWORD speed[G64_MAX_HALF_TRACKS];
};
typedef struct g64_tables_s g64_tables_t;

DWORD le32(const BYTE *p) {
    // The top byte is widened before the shift, since shifting a large value by 24 would not fit a
    // signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}

void put_le32(BYTE *p, DWORD v) {
    for (int i = 0; i < 4; i++) {
        p[i] = static_cast<BYTE>(v >> (8 * i));
    }
}

// Succeeds only if all n bytes arrive. A table offset converted to long can turn negative where
// long has 32 bits, hence the sign test. The stream is left just behind the bytes read, which
// read_track_block() relies on.
bool read_at(FILE *fd, long offset, BYTE *buf, size_t n) {
    return offset >= 0 && std::fseek(fd, offset, SEEK_SET) == 0 && std::fread(buf, 1, n, fd) == n;
}

// Success means that the stream accepted the bytes; callers flush before they report the track as
// written.
bool write_at(FILE *fd, long offset, const BYTE *buf, size_t n) {
    return std::fseek(fd, offset, SEEK_SET) == 0 && std::fwrite(buf, 1, n, fd) == n;
}

// Reads and checks the header's counts and both tables.
bool read_tables(FILE *fd, g64_tables_t *t) {
    BYTE header[G64_HEADER_SIZE];
    if (!read_at(fd, 0, header, sizeof(header))) {
        return false;
    }
    t->half_tracks = header[9];
    t->track_field = header[10] | (header[11] << 8);
    // These limits have to be tested before the tables are read, because the buffer below and both
    // arrays have room for G64_MAX_HALF_TRACKS entries. The field limit likewise keeps a track
    // block within the buffers of GCR_MAX_TRACK_SIZE.
    if (t->half_tracks < G64_MIN_HALF_TRACKS || t->half_tracks > G64_MAX_HALF_TRACKS ||
        t->track_field < G64_MIN_TRACK_SIZE || t->track_field > GCR_MAX_TRACK_SIZE) {
        return false;
    }
    BYTE raw[8 * G64_MAX_HALF_TRACKS];
    if (!read_at(fd, G64_HEADER_SIZE, raw, 8 * t->half_tracks)) {
        return false;
    }
    for (unsigned int i = 0; i < t->half_tracks; i++) {
        t->offset[i] = le32(raw + 4 * i);
        // The speeds follow the offsets that are in use, not the maximum: with 84 half-tracks they
        // begin 336 bytes into `raw`, at file byte 348.
        t->speed[i] = le32(raw + 4 * (t->half_tracks + i));
    }
    return true;
}

long offset_entry_position(unsigned int track) {
    // Eight bytes per track, because a half-track entry lies between two whole tracks: track 18 is
    // at 12 + 136 = 148. The track must be at least 1.
    return static_cast<long>(G64_HEADER_SIZE + 8 * (track - 1));
}

bool track_length_ok(unsigned int length) {
    if (length < G64_MIN_TRACK_SIZE || length > GCR_MAX_TRACK_SIZE) {
        log_error(gcr_log, "Track field length %u is not supported.", length);
        return false;
    }
    return true;
}

// Reads the length and bytes of the track block at `offset`; false on a bad
// length (logged) or a failed read (*io set).
bool read_track_block(FILE *fd, DWORD offset, BYTE *data, unsigned int *length, bool *io) {
    BYTE len[2];
    *io = false;
    if (!read_at(fd, static_cast<long>(offset), len, 2)) {
        *io = true;
        return false;
    }
    *length = len[0] | (len[1] << 8);
    // The length comes from the file and must be checked before the read below, as `data` has room
    // for GCR_MAX_TRACK_SIZE bytes.
    if (!track_length_ok(*length)) {
        return false;
    }
    // Needs no seek, since the data follow directly after the two length bytes.
    if (std::fread(data, 1, *length, fd) != *length) {
        *io = true;
        return false;
    }
    return true;
}

bool is_g64(const disk_image_t *image) {
    return image->device == DISK_IMAGE_DEVICE_FS && image->type == DISK_IMAGE_TYPE_G64;
}

bool track_in_image(const disk_image_t *image, unsigned int track) {
    // The last limit holds whatever `tracks` says: it keeps (track - 1) * GCR_MAX_TRACK_SIZE
    // inside the store and the table index inside the arrays.
    return track >= 1 && track <= image->tracks && track <= G64_MAX_HALF_TRACKS / 2;
}

// The room a track block has in the file: its nominal 2 + track-field bytes,
// cut short by any other block or speed map that starts inside it.
DWORD block_room(const g64_tables_t &t, DWORD offset) {
    // With a track field of 7000 bytes the nominal room is 7002; another block starting 6500 bytes
    // further on cuts it to 6500, length bytes included.
    DWORD room = 2 + t.track_field;
    for (unsigned int i = 0; i < t.half_tracks; i++) {
        // The strict comparison passes over the block's own entry and the zero entries of absent
        // tracks, and keeps the subtraction from wrapping.
        if (t.offset[i] > offset && t.offset[i] - offset < room) {
            room = t.offset[i] - offset;
        }
        // Values up to 3 are zones rather than file positions, so they take no space.
        if (t.speed[i] > 3 && t.speed[i] > offset && t.speed[i] - offset < room) {
            room = t.speed[i] - offset;
        }
    }
    return room;
}

} // namespace

void fsimage_gcr_init(void) {
    if (gcr_log == LOG_DEFAULT) {
        gcr_log = log_open("Filesystem Image GCR");
    }
}

int fsimage_read_gcr_image(disk_image_t *image) {
    FILE *fd = fsimage_fd_get(image);
    gcr_t *gcr = image->gcr;
    g64_tables_t t;
    if (fd == nullptr || gcr == nullptr || !is_g64(image) || !read_tables(fd, &t)) {
        log_error(gcr_log, "Could not read GCR disk image.");
        return -1;
    }
    // Runs over all tracks of the store, not just those in the image. Tracks the file lacks are
    // reset to sync bytes and the empty size, so nothing of a previously loaded disk remains.
    for (unsigned int track = 1; track <= G64_MAX_HALF_TRACKS / 2; track++) {
        BYTE *data = gcr->data + (track - 1) * GCR_MAX_TRACK_SIZE;
        BYTE *zone = gcr->speed_zone + (track - 1) * GCR_MAX_TRACK_SIZE;
        std::memset(data, 0xff, GCR_MAX_TRACK_SIZE);
        std::memset(zone, 0, GCR_MAX_TRACK_SIZE);
        gcr->track_size[track - 1] = GCR_EMPTY_TRACK_SIZE;

        const unsigned int entry = 2 * (track - 1);
        if (track > image->tracks || entry >= t.half_tracks || t.offset[entry] == 0) {
            continue;
        }
        unsigned int length = 0;
        bool io = false;
        if (!read_track_block(fd, t.offset[entry], data, &length, &io)) {
            // A bad length has been logged already; a failed read has not.
            if (io) {
                log_error(gcr_log, "Could not read GCR disk image.");
            }
            return -1;
        }
        gcr->track_size[track - 1] = length;

        const DWORD speed = t.speed[entry];
        if (speed < 4) {
            std::memset(zone, static_cast<int>(speed), GCR_MAX_TRACK_SIZE);
            continue;
        }
        // Four 2-bit zones per byte, the first GCR byte's in the top bits.
        BYTE map[(GCR_MAX_TRACK_SIZE + 3) / 4];
        // Rounded up to whole map bytes: 7692 GCR bytes need 1923 map bytes, 7693 need 1924. The
        // length check has made sure that this fits `map`.
        const unsigned int map_size = (length + 3) / 4;
        if (!read_at(fd, static_cast<long>(speed), map, map_size)) {
            log_error(gcr_log, "Could not read GCR disk image.");
            return -1;
        }
        // The rounding can take the map past the end of the track, so the second condition keeps
        // the index inside this track's part of the store.
        for (unsigned int i = 0; i < map_size * 4 && i < GCR_MAX_TRACK_SIZE; i++) {
            // The shift runs 6, 4, 2, 0, so a map byte of 0xe4 gives the zones 3, 2, 1, 0.
            zone[i] = (map[i / 4] >> (6 - 2 * (i % 4))) & 3;
        }
    }
    return 0;
}

int fsimage_gcr_read_track(disk_image_t *image, unsigned int track, BYTE *gcr_data,
                           unsigned int *gcr_track_size) {
    FILE *fd = fsimage_fd_get(image);
    if (fd == nullptr) {
        log_error(gcr_log, "Attempt to read without disk image.");
        return -1;
    }
    if (!is_g64(image) || !track_in_image(image, track)) {
        log_error(gcr_log, "Track %u out of bounds.  Cannot read GCR track.", track);
        return -1;
    }
    BYTE entry[4];
    // A single track needs just its own offset entry, so the full tables are not read.
    if (!read_at(fd, offset_entry_position(track), entry, sizeof(entry))) {
        log_error(gcr_log, "Could not read GCR disk image.");
        return -1;
    }
    // Set before the offset is looked at, so that a track without data succeeds as an empty one.
    std::memset(gcr_data, 0xff, GCR_MAX_TRACK_SIZE);
    *gcr_track_size = GCR_EMPTY_TRACK_SIZE;
    const DWORD offset = le32(entry);
    if (offset == 0) {
        return 0;
    }
    unsigned int length = 0;
    bool io = false;
    if (!read_track_block(fd, offset, gcr_data, &length, &io)) {
        if (io) {
            log_error(gcr_log, "Could not read GCR disk image.");
        }
        // A read that broke off may have left part of a track in the buffer. It is refilled, to
        // match the empty size that is still set.
        std::memset(gcr_data, 0xff, GCR_MAX_TRACK_SIZE);
        return -1;
    }
    *gcr_track_size = length;
    return 0;
}

// Every check comes before the first byte is written, so a refused track
// leaves the file as it was; the caller's bytes are padded in a copy.
int fsimage_gcr_write_track(disk_image_t *image, unsigned int track, unsigned int size,
                            const BYTE *speed_zone, const BYTE *gcr_track_start) {
    FILE *fd = fsimage_fd_get(image);
    if (fd == nullptr) {
        log_error(gcr_log, "Attempt to write without disk image.");
        return -1;
    }
    if (image->read_only) {
        log_error(gcr_log, "Attempt to write to read-only disk image.");
        return -1;
    }
    if (!is_g64(image) || !track_in_image(image, track) || gcr_track_start == nullptr) {
        log_error(gcr_log, "Track %u out of bounds.  Cannot write GCR track.", track);
        return -1;
    }
    g64_tables_t t;
    // The image may count more tracks than the file's table has entries, so the entry is checked
    // against the table as well.
    if (!read_tables(fd, &t) || 2 * (track - 1) >= t.half_tracks) {
        log_error(gcr_log, "Could not read GCR disk image header.");
        return -1;
    }
    const unsigned int entry = 2 * (track - 1);
    const DWORD offset = t.offset[entry];
    // The lowest position a track block may have, 684 for 84 half-tracks. A block below it would
    // overwrite the tables.
    const DWORD tables_end = G64_HEADER_SIZE + 8 * t.half_tracks;
    if (offset != 0 && offset < tables_end) {
        log_error(gcr_log, "Track %u of the GCR disk image overlaps its header.", track);
        return -1;
    }
    // A new block is appended at the end of the file, where nothing follows that could limit it.
    const DWORD room = offset == 0 ? 2 + t.track_field : block_room(t, offset);
    // The two length bytes share the room: a room of 7002 takes a track of at most 7000 bytes.
    if (size < G64_MIN_TRACK_SIZE || size + 2 > room) {
        log_error(gcr_log, "Track %u of %u bytes does not fit its block of %u bytes.", track, size,
                  room >= 2 ? room - 2 : 0);
        return -1;
    }
    if (speed_zone != nullptr) {
        // The array covers the whole disk with one zone per GCR byte, so the track's part is found
        // here, while `gcr_track_start` already points at the track.
        const BYTE *zone = speed_zone + (track - 1) * GCR_MAX_TRACK_SIZE;
        // Just the bytes in use are compared; a track whose zone changes midway is refused.
        if (std::any_of(zone, zone + size, [zone](BYTE z) { return z != zone[0]; })) {
            log_error(gcr_log, "Saving different speed zones is not supported yet.");
            return -1;
        }
        // An entry above 3 refers to a per-byte map, which this function does not rewrite. Without
        // a zone array neither speed check applies.
        if (t.speed[entry] > 3) {
            log_error(gcr_log, "Adding new speed zones is not supported yet.");
            return -1;
        }
    }

    // Zeroed and written over the full room, so a shorter track leaves no remains of the old one
    // behind it. The room is never larger than this buffer, as the track field was limited when
    // the tables were read.
    BYTE block[2 + GCR_MAX_TRACK_SIZE] = {};
    block[0] = static_cast<BYTE>(size);
    block[1] = static_cast<BYTE>(size >> 8);
    std::memcpy(block + 2, gcr_track_start, size);

    if (offset == 0) {
        // A new block goes at the end; the table entry is written only once
        // the block is in place.
        long end = -1;
        // The table holds 32-bit positions, so the new block must also end within that range.
        if (std::fseek(fd, 0, SEEK_END) != 0 || (end = std::ftell(fd)) < 0 ||
            static_cast<unsigned long>(end) > 0xffffffffUL - room) {
            log_error(gcr_log, "Could not extend GCR disk image.");
            return -1;
        }
        BYTE new_entry[4];
        put_le32(new_entry, static_cast<DWORD>(end));
        if (!write_at(fd, end, block, room) ||
            !write_at(fd, offset_entry_position(track), new_entry, sizeof(new_entry)) ||
            std::fflush(fd) != 0) {
            log_error(gcr_log, "Could not write GCR disk image.");
            return -1;
        }
        return 0;
    }
    if (!write_at(fd, static_cast<long>(offset), block, room) || std::fflush(fd) != 0) {
        log_error(gcr_log, "Could not write GCR disk image.");
        return -1;
    }
    return 0;
}

int fsimage_gcr_read_sector(disk_image_t *image, BYTE *buf, unsigned int track,
                            unsigned int sector) {
    if (!track_in_image(image, track)) {
        log_error(gcr_log, "Track %u out of bounds.  Cannot read GCR track.", track);
        return -1;
    }
    int result;
    // The drive's store comes before the file, so a sector read sees what is in the store at that
    // moment.
    if (image->gcr != nullptr) {
        // The stored size is capped so that the search cannot run into the next track's data.
        const unsigned int size = std::min(image->gcr->track_size[track - 1], GCR_MAX_TRACK_SIZE);
        result = gcr_read_sector(image->gcr->data + (track - 1) * GCR_MAX_TRACK_SIZE, size, buf,
                                 track, sector);
    } else {
        BYTE data[GCR_MAX_TRACK_SIZE];
        unsigned int size = 0;
        if (fsimage_gcr_read_track(image, track, data, &size) < 0) {
            log_error(gcr_log, "Cannot read track %u from GCR image.", track);
            return -1;
        }
        result = gcr_read_sector(data, size, buf, track, sector);
    }
    if (result < 0) {
        log_error(gcr_log, "Cannot find track: %u sector: %u within GCR image.", track, sector);
        return -1;
    }
    return 0;
}

int fsimage_gcr_write_sector(disk_image_t *image, const BYTE *buf, unsigned int track,
                             unsigned int sector) {
    if (!track_in_image(image, track)) {
        log_error(gcr_log, "Track %u out of bounds.  Cannot write GCR sector", track);
        return -1;
    }
    BYTE file_track[GCR_MAX_TRACK_SIZE];
    BYTE *data = file_track;
    unsigned int size = 0;
    const BYTE *zones = nullptr;
    if (image->gcr != nullptr) {
        data = image->gcr->data + (track - 1) * GCR_MAX_TRACK_SIZE;
        size = std::min(image->gcr->track_size[track - 1], GCR_MAX_TRACK_SIZE);
        // The whole zone array is passed on, since the track writer finds the track's part itself.
        // On the file path it stays null, which skips the speed checks.
        zones = image->gcr->speed_zone;
    } else if (fsimage_gcr_read_track(image, track, file_track, &size) < 0) {
        log_error(gcr_log, "Cannot read track %u from GCR image.", track);
        return -1;
    }
    // With a store, `data` points into it and the sector is changed in place; otherwise the change
    // is made in the local copy. Either way the complete track then goes to the file.
    if (gcr_write_sector(data, size, buf, track, sector) < 0) {
        log_error(gcr_log, "Could not find track %u sector %u in disk image", track, sector);
        return -1;
    }
    if (disk_image_write_track(image, track, size, zones, data) < 0) {
        log_error(gcr_log, "Failed writing track %u to disk image.", track);
        return -1;
    }
    return 0;
}
