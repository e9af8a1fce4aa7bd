// Disk images in host files: the stream through the compressed-file layer,
// the track-and-sector to block mapping of each format, error bytes, and
// block reads and writes.
#include "diskimage/fsimage.h"

#include <array>

#include "diskimage/fsimage-gcr.h"
#include "lib.h"
#include "zfile.h"

namespace {

// Manages the life of a file-backed disk image and turns track and sector numbers into file
// offsets. A medium is created, named, opened, used, closed and destroyed; opening runs the probe,
// which sets the type and track count that block access depends on. Reads and writes go through
// block_in_image and block_offset, except for a G64, which is passed to the GCR routines. The
// stream and the name live in image->media.fsimage, while the error bytes hang on the image itself
// and last from open to close.
log_t fsimage_log = LOG_DEFAULT;

constexpr unsigned int block_size = 256;

// The CBM DOS code a D64 error byte stands for; 0 for every byte that names no fault.
constexpr std::array<BYTE, 17> error_code_of = {0,  0,  20, 21, 22, 23, 0,  25, 26,
                                                27, 28, 29, 0,  0,  0,  74, 24};

int dos_error_code(BYTE error_byte) {
    // The table has 17 entries, so the range is tested before the lookup: byte 5 gives 23, byte 16
    // gives 24, and 17 or 200 give 0.
    return error_byte < error_code_of.size() ? error_code_of[error_byte] : 0;
}

// S(f, n) + sector, with the track and sector checked against the table:
// the index of a block on one side of a format.
int side_index(unsigned int format, unsigned int track, unsigned int sector) {
    const unsigned int sectors = disk_image_sector_per_track(format, track);
    if (track == 0 || sector >= sectors) {
        return -1;
    }
    unsigned int index = 0;
    // Adds up the sectors of all tracks before this one. On the D64 layout track 18, sector 0
    // gives 17 * 21 = 357.
    for (unsigned int t = 1; t < track; t++) {
        index += disk_image_sector_per_track(format, t);
    }
    return static_cast<int>(index + sector);
}

// Blocks of a D64-layout image of the given track count.
unsigned int d64_blocks(unsigned int tracks) {
    // Starts from 21 sectors on every track, then takes off 2 for each track past 17, 1 more past
    // 24 and 1 more past 30, which leaves 19, 18 and 17. For 35 tracks that is 735 - 36 - 11 - 5 =
    // 683; for 20 tracks 420 - 6 = 414.
    return tracks <= 35 ? tracks * 21 - (tracks > 17 ? (tracks - 17) * 2 : 0) -
                              (tracks > 24 ? tracks - 24 : 0) - (tracks > 30 ? tracks - 30 : 0)
                        : DISK_IMAGE_D64_BLOCKS + 17 * (tracks - 35);
}

// The block index where the block lies inside the image's own tracks, else -1.
// A D64 or ZDI shorter than 42 tracks has no blocks past its last track: a
// read there would deliver the error bytes, a write would overwrite them or
// grow the file beyond any image size.
int block_in_image(const disk_image_t *image, unsigned int track, unsigned int sector) {
    const int index = fsimage_check_sector(image, track, sector);
    if (index < 0) {
        return -1;
    }
    if ((image->type == DISK_IMAGE_TYPE_D64 || image->type == DISK_IMAGE_TYPE_ZDI) &&
        static_cast<unsigned int>(index) >= d64_blocks(image->tracks)) {
        // A second kind of refusal: the block belongs to the 42-track layout but not to this
        // image. On a 35-track D64, track 36, sector 0 is index 683, the first one past the end.
        // Callers treat -2 as a failed access and -1 as a track or sector out of bounds.
        return -2;
    }
    return index;
}

// The index is widened to long before the multiplication. Block 357 lies at 91392, and in a ZDI
// the header size is added because its blocks start after the header.
long block_offset(const disk_image_t *image, int index) {
    return static_cast<long>(index) * block_size +
           (image->type == DISK_IMAGE_TYPE_ZDI ? DISK_IMAGE_ZDI_HEADER_SIZE : 0);
}

// The formats stored as plain 256-byte blocks. G64 is absent because the read and write functions
// hand it over before they ask here.
bool sector_type(unsigned int type) {
    switch (type) {
    case DISK_IMAGE_TYPE_ZDI:
    case DISK_IMAGE_TYPE_D64:
    case DISK_IMAGE_TYPE_D71:
    case DISK_IMAGE_TYPE_D81:
    case DISK_IMAGE_TYPE_D67:
    case DISK_IMAGE_TYPE_D80:
    case DISK_IMAGE_TYPE_D82:
        return true;
    default:
        return false;
    }
}

} // namespace

void fsimage_init(void) {
    if (fsimage_log == LOG_DEFAULT) {
        fsimage_log = log_open("Filesystem Image");
    }
    fsimage_gcr_init();
    fsimage_probe_init();
}

void fsimage_media_create(disk_image_t *image) {
    // Zeroed memory gives a null fd and a null name, which the other functions read as closed and
    // unnamed.
    image->media.fsimage = static_cast<fsimage_t *>(lib_calloc(1, sizeof(fsimage_t)));
}

void fsimage_media_destroy(disk_image_t *image) {
    fsimage_t *fsimage = image->media.fsimage;
    if (fsimage == nullptr) {
        return;
    }
    // A medium destroyed while still open gives its stream back first.
    if (fsimage->fd != nullptr) {
        fsimage_close(image);
    }
    // The name is freed only after the close, because fsimage_close prints it when the close
    // fails.
    lib_free(fsimage->name);
    lib_free(fsimage);
    image->media.fsimage = nullptr;
}

// Takes over the string in both cases: it is stored, or freed when there is no medium. The caller
// must hand in a string that lib_free can release and must not free it afterwards.
void fsimage_name_set(disk_image_t *image, char *name) {
    fsimage_t *fsimage = image->media.fsimage;
    if (fsimage == nullptr) {
        lib_free(name);
        return;
    }
    lib_free(fsimage->name);
    fsimage->name = name;
}

const char *fsimage_name_get(const disk_image_t *image) {
    return image->media.fsimage != nullptr ? image->media.fsimage->name : nullptr;
}

// Null stands for a missing medium as well as a closed one, so callers need a single test before
// block access.
FILE *fsimage_fd_get(const disk_image_t *image) {
    return image->media.fsimage != nullptr ? image->media.fsimage->fd : nullptr;
}

int fsimage_open(disk_image_t *image) {
    fsimage_t *fsimage = image->media.fsimage;
    if (fsimage == nullptr || fsimage->name == nullptr) {
        log_error(fsimage_log, "Cannot open file `%s'.", "");
        return -1;
    }
    if (fsimage->fd != nullptr) {
        log_error(fsimage_log, "Disk image `%s' is already open.", fsimage->name);
        return -1;
    }
    if (image->read_only) {
        fsimage->fd = zfopen(fsimage->name, "rb");
    } else {
        fsimage->fd = zfopen(fsimage->name, "r+b");
        // A file that cannot be opened for update gets a second try for reading only. The flag set
        // along with it makes fsimage_write_sector refuse writes from then on.
        if (fsimage->fd == nullptr) {
            fsimage->fd = zfopen(fsimage->name, "rb");
            image->read_only = 1;
        }
    }
    // Must be null before the probe, which may hang a new array here; the failure path below frees
    // whatever it finds.
    image->error_info = nullptr;

    if (fsimage->fd == nullptr) {
        log_error(fsimage_log, "Cannot open file `%s'.", fsimage->name);
        return -1;
    }
    if (fsimage_probe(image) < 0) {
        zfclose(fsimage->fd);
        // Back to null, or the next fsimage_open would refuse the medium as already open.
        fsimage->fd = nullptr;
        lib_free(image->error_info);
        image->error_info = nullptr;
        log_message(fsimage_log, "Unknown disk image `%s'.", fsimage->name);
        return -1;
    }
    return 0;
}

int fsimage_close(disk_image_t *image) {
    fsimage_t *fsimage = image->media.fsimage;
    if (fsimage == nullptr || fsimage->fd == nullptr) {
        log_error(fsimage_log, "Cannot close file `%s'.",
                  fsimage != nullptr && fsimage->name != nullptr ? fsimage->name : "");
        return -1;
    }
    const int result = zfclose(fsimage->fd);
    // The medium counts as closed whatever zfclose returned, so it can be opened again and the
    // stream is not closed twice.
    fsimage->fd = nullptr;
    lib_free(image->error_info);
    image->error_info = nullptr;
    if (result != 0) {
        log_error(fsimage_log, "Cannot close file `%s'.",
                  fsimage->name != nullptr ? fsimage->name : "");
        return -1;
    }
    return 0;
}

// Gives the index of a block counted from the first block of the image, or -1. Only a G64 is held
// to its own track count here; for a D64 or ZDI that test is left to block_in_image, and tracks up
// to 42 pass.
int fsimage_check_sector(const disk_image_t *image, unsigned int track, unsigned int sector) {
    if (track == 0) {
        return -1;
    }
    switch (image->type) {
    case DISK_IMAGE_TYPE_ZDI:
    case DISK_IMAGE_TYPE_D64:
        return track > 42 ? -1 : side_index(DISK_IMAGE_TYPE_D64, track, sector);
    case DISK_IMAGE_TYPE_G64:
        return track > 42 || track > image->tracks ? -1
                                                   : side_index(DISK_IMAGE_TYPE_D64, track, sector);
    case DISK_IMAGE_TYPE_D71: {
        if (track > 70) {
            return -1;
        }
        // The second side repeats the layout of the first and follows it in the file. Track 53,
        // sector 0 is looked up as track 18, index 357, and becomes 357 + 683 = 1040.
        const int index = side_index(DISK_IMAGE_TYPE_D64, track > 35 ? track - 35 : track, sector);
        return index < 0 || track <= 35 ? index : index + static_cast<int>(DISK_IMAGE_D64_BLOCKS);
    }
    case DISK_IMAGE_TYPE_D81:
        // All tracks have 40 sectors, so no table is needed: track 40, sector 3 is 39 * 40 + 3 =
        // 1563.
        return track > 80 || sector >= 40 ? -1 : static_cast<int>((track - 1) * 40 + sector);
    case DISK_IMAGE_TYPE_D67:
        return track > 35 ? -1 : side_index(DISK_IMAGE_TYPE_D67, track, sector);
    case DISK_IMAGE_TYPE_D80:
        return track > 77 ? -1 : side_index(DISK_IMAGE_TYPE_D80, track, sector);
    case DISK_IMAGE_TYPE_D82: {
        if (track > 154) {
            return -1;
        }
        // Tracks 78 to 154 are the second side in D80 layout, placed after the 2083 blocks of the
        // first: track 78, sector 0 is block 2083.
        const int index = side_index(DISK_IMAGE_TYPE_D80, track > 77 ? track - 77 : track, sector);
        return index < 0 || track <= 77 ? index : index + 2083;
    }
    default:
        return -1;
    }
}

// Returns 0 for a good block, a positive DOS code (74 without an open image, 66 out of bounds, or
// the code of an error byte), and -1 for other failures.
int fsimage_read_sector(disk_image_t *image, BYTE *buf, unsigned int track, unsigned int sector) {
    FILE *fd = fsimage_fd_get(image);
    if (fd == nullptr) {
        log_error(fsimage_log, "Attempt to read without disk image.");
        return 74;
    }
    if (image->type == DISK_IMAGE_TYPE_G64) {
        return fsimage_gcr_read_sector(image, buf, track, sector) < 0 ? -1 : 0;
    }
    if (!sector_type(image->type)) {
        log_error(fsimage_log, "Unknown disk image type %u.  Cannot read sector.", image->type);
        return -1;
    }
    const int index = block_in_image(image, track, sector);
    if (index == -1) {
        log_error(fsimage_log, "Track %u, Sector %u out of bounds.", track, sector);
        return 66;
    }
    // The value -2 of block_in_image ends up here, since only -1 was answered above.
    if (index < 0 || std::fseek(fd, block_offset(image, index), SEEK_SET) != 0 ||
        std::fread(buf, block_size, 1, fd) != 1) {
        log_error(fsimage_log, "Error reading T:%u S:%u from disk image.", track, sector);
        return -1;
    }
    // The block is already in buf at this point, so the caller gets the data together with the
    // error code. Only probe_d64 supplies these bytes.
    if (image->error_info != nullptr &&
        static_cast<unsigned int>(index) < DISK_IMAGE_D64_MAX_BLOCKS) {
        return dos_error_code(image->error_info[index]);
    }
    return 0;
}

// Failures found here all give -1; unlike a read, an out-of-bounds sector has no code of its own.
// The result for a G64 is passed on unchanged.
int fsimage_write_sector(disk_image_t *image, const BYTE *buf, unsigned int track,
                         unsigned int sector) {
    FILE *fd = fsimage_fd_get(image);
    if (fd == nullptr) {
        log_error(fsimage_log, "Attempt to write without disk image.");
        return -1;
    }
    // Also covers a file that fsimage_open could open only for reading.
    if (image->read_only) {
        log_error(fsimage_log, "Attempt to write to read-only disk image.");
        return -1;
    }
    if (image->type == DISK_IMAGE_TYPE_G64) {
        return fsimage_gcr_write_sector(image, buf, track, sector);
    }
    if (!sector_type(image->type)) {
        log_error(fsimage_log, "Unknown disk image.  Cannot write sector.");
        return -1;
    }
    const int index = block_in_image(image, track, sector);
    if (index == -1) {
        log_error(fsimage_log, "Track: %u, Sector: %u out of bounds.", track, sector);
        return -1;
    }
    // Both the write and the flush must succeed: the file is up to date after every block.
    if (index < 0 || std::fseek(fd, block_offset(image, index), SEEK_SET) != 0 ||
        std::fwrite(buf, block_size, 1, fd) != 1 || std::fflush(fd) != 0) {
        log_error(fsimage_log, "Error writing T:%u S:%u to disk image.", track, sector);
        return -1;
    }
    return 0;
}
