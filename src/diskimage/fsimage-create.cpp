// Blank disk images: zero-filled sector images, ZDI with its header, and G64
// files of 42 formatted tracks. A new file never replaces an existing one,
// and a file left half-written is removed.
#include "diskimage/fsimage-create.h"

#include <array>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "diskimage/diskimage.h"
#include "diskimage/fsimage-gcr.h"
#include "ioutil.h"
#include "log.h"

namespace {

// Creates a new disk image file and fills it with an empty medium. fsimage_create() validates the
// type and name, opens the file exclusively, and hands the stream to one of two writers: one for
// plain zero blocks, one for G64. Both writers work strictly from front to back without seeking,
// and log their own errors. The G64 writer takes track lengths, speed zones and sector counts from
// the disk-image layer and encodes the sectors with the GCR codec. If writing or closing fails,
// the file is removed.
log_t create_log = LOG_DEFAULT;

constexpr unsigned int block_size = 256;
constexpr unsigned int g64_tracks = 42;
// A track block is a two-byte length followed by room for the longest track, so all blocks have
// the same size whatever their speed zone.
constexpr unsigned int g64_block_size = 2 + GCR_MAX_TRACK_SIZE;
// Where the first track block begins: the 12-byte header, then 84 half-track entries of four bytes
// in each of the two tables, 12 + 672.
constexpr unsigned int g64_tables_end = G64_HEADER_SIZE + 8 * 2 * g64_tracks; // 684
constexpr BYTE g64_disk_id = 0xa0;

const BYTE zdi_header[10] = {0x43, 0x15, 0x41, 0x64, 1, 2, 1, 35, 1, 0};

// Bytes of the block area by image type; 0 for a type without one.
unsigned long block_area_size(unsigned int type) {
    switch (type) {
    case DISK_IMAGE_TYPE_ZDI:
    case DISK_IMAGE_TYPE_D64:
        // 683 blocks of 256 bytes for 35 tracks: 17 tracks of 21 sectors, 7 of 19, 6 of 18 and 5
        // of 17.
        return 174848;
    case DISK_IMAGE_TYPE_D71:
        return 349696;
    case DISK_IMAGE_TYPE_D81:
        return 819200;
    case DISK_IMAGE_TYPE_D67:
        return 176640;
    case DISK_IMAGE_TYPE_D80:
        return 533248;
    case DISK_IMAGE_TYPE_D82:
        return 1066496;
    default:
        // G64 also gives 0, so fsimage_create() has to let that type through separately.
        return 0;
    }
}

// Stores the low byte first, whatever the host's byte order: 684 (0x2ac) becomes ac 02 00 00.
void put_le32(BYTE *p, DWORD v) {
    for (int i = 0; i < 4; i++) {
        p[i] = static_cast<BYTE>(v >> (8 * i));
    }
}

bool write_sector_image(FILE *fd, const char *name, unsigned int type, unsigned long size) {
    if (type == DISK_IMAGE_TYPE_ZDI) {
        // Starts zeroed, so the bytes after the short fixed part are zero up to the full header
        // size.
        BYTE header[DISK_IMAGE_ZDI_HEADER_SIZE] = {};
        std::memcpy(header, zdi_header, sizeof(zdi_header));
        if (std::fwrite(header, sizeof(header), 1, fd) != 1) {
            log_error(create_log, "Cannot write ZDI header to disk image `%s'.", name);
            return false;
        }
    }
    const BYTE block[block_size] = {};
    // Each size above is a multiple of 256, so the division loses nothing; a D64 takes 683 rounds.
    for (unsigned long i = 0; i < size / block_size; i++) {
        if (std::fwrite(block, block_size, 1, fd) != 1) {
            log_error(create_log, "Cannot seek to end of disk image `%s'.", name);
            return false;
        }
    }
    return true;
}

// One formatted track: its sectors of zeros with disk ID $A0 $A0, then sync
// up to the end of the block.
void build_g64_track(BYTE *block, unsigned int track) {
    // The speed map counts tracks from 0, but the sector table and the codec count from 1. Track
    // 18 looks up index 17, gets zone 2 and so 7142 bytes, stored as e6 1b.
    const unsigned int length = disk_image_raw_track_size(disk_image_speed_map_1541(track - 1));
    block[0] = static_cast<BYTE>(length);
    block[1] = static_cast<BYTE>(length >> 8);
    BYTE *data = block + 2;
    // The caller reuses one buffer for all tracks, so this fill also clears what the previous
    // track left behind the last sector.
    std::memset(data, 0xff, GCR_MAX_TRACK_SIZE);
    BYTE sector_data[GCR_DATA_BLOCK_SIZE] = {};
    // 0x07 marks a data block. The rest stays zero, which is also the XOR checksum of a sector of
    // zeros.
    sector_data[0] = 0x07;
    const unsigned int sectors = disk_image_sector_per_track(DISK_IMAGE_TYPE_D64, track);
    for (unsigned int s = 0; s < sectors; s++) {
        gcr_convert_sector_to_GCR(sector_data, data + s * GCR_SECTOR_SIZE, track, s, g64_disk_id,
                                  g64_disk_id, 0);
    }
}

bool write_g64_image(FILE *fd) {
    // Byte 9 counts half-tracks, hence twice 42, and bytes 10 and 11 hold the size of a track
    // block's data, low byte first. read_tables() in the G64 code checks these same fields.
    BYTE header[G64_HEADER_SIZE] = {'G',
                                    'C',
                                    'R',
                                    '-',
                                    '1',
                                    '5',
                                    '4',
                                    '1',
                                    0,
                                    2 * g64_tracks,
                                    GCR_MAX_TRACK_SIZE & 0xff,
                                    GCR_MAX_TRACK_SIZE >> 8};
    if (std::fwrite(header, sizeof(header), 1, fd) != 1) {
        log_error(create_log, "Cannot write GCR header.");
        return false;
    }
    BYTE offsets[4 * 2 * g64_tracks] = {};
    BYTE speeds[4 * 2 * g64_tracks] = {};
    for (unsigned int k = 0; k < g64_tracks; k++) {
        // Two four-byte entries belong to a track, so the step is 8 and the half-track entries
        // between stay zero, meaning no data. Track 1 starts at 684, track 2 one block size later.
        put_le32(offsets + 8 * k, g64_tables_end + g64_block_size * k);
        // A value from 0 to 3 gives the zone for the entire track; the loader takes larger values
        // as the file position of a speed map.
        put_le32(speeds + 8 * k, disk_image_speed_map_1541(k));
    }
    // The offsets were computed for exactly this sequence: header, offsets, speeds, then the
    // blocks in track order. Changing the order of the writes would make them point at the wrong
    // data.
    if (std::fwrite(offsets, sizeof(offsets), 1, fd) != 1) {
        log_error(create_log, "Cannot write track header.");
        return false;
    }
    if (std::fwrite(speeds, sizeof(speeds), 1, fd) != 1) {
        log_error(create_log, "Cannot write speed header.");
        return false;
    }
    BYTE block[g64_block_size];
    for (unsigned int track = 1; track <= g64_tracks; track++) {
        build_g64_track(block, track);
        if (std::fwrite(block, sizeof(block), 1, fd) != 1) {
            log_error(create_log, "Cannot write track data.");
            return false;
        }
    }
    return true;
}

} // namespace

void fsimage_create_init(void) {
    if (create_log == LOG_DEFAULT) {
        create_log = log_open("Disk Create");
    }
}

int fsimage_create(const char *name, unsigned int type) {
    // Type and name are checked before the open, so a refused call leaves no file behind.
    const unsigned long size = block_area_size(type);
    if (size == 0 && type != DISK_IMAGE_TYPE_G64) {
        log_error(create_log, "Wrong image type.  Cannot create disk image.");
        return -1;
    }
    if (name == nullptr || *name == '\0') {
        log_error(create_log, "Cannot create disk image `%s'.", "");
        return -1;
    }
    // Exclusively: an existing file (or a link planted in its place) is never replaced.
    const int fdesc = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    FILE *fd = fdesc >= 0 ? fdopen(fdesc, "wb") : nullptr;
    if (fd == nullptr) {
        // fdopen() does not close the descriptor when it fails, so that is done here. The
        // exclusive open proves that the file is the one just created, so removing it cannot hit
        // an older file.
        if (fdesc >= 0) {
            close(fdesc);
            ioutil_remove(name);
        }
        log_error(create_log, "Cannot create disk image `%s'.", name);
        return -1;
    }

    const bool written = type == DISK_IMAGE_TYPE_G64 ? write_g64_image(fd)
                                                     : write_sector_image(fd, name, type, size);
    // fclose() flushes what is still buffered, so a full disk may show up only now. It has to run
    // even after a failed write, to release the stream.
    const bool closed = std::fclose(fd) == 0;
    if (!written || !closed) {
        // The writers have already logged their own failures; a failed close is the case still
        // without a message.
        if (written) {
            log_error(create_log, "Cannot write disk image `%s'.", name);
        }
        ioutil_remove(name);
        return -1;
    }
    return 0;
}
