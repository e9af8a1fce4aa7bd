// Recognising a disk image in a host file: the fixed-size formats by their
// exact length, G64 and ZDI by their headers.
#include "diskimage/fsimage.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "diskimage/fsimage-gcr.h"
#include "lib.h"

namespace {

// Decides which image format an open host file holds and fills in the image's type and track
// count, plus the error bytes of a D64 that carries them. Lengths are tried first, and the headers
// are read only when no length fits. A candidate either claims the file and sets the image fields
// or leaves it to the next one. The tests move the stream position, so each of them seeks or
// rewinds before it reads. A G64 also has its tracks loaded at once when a track store is already
// attached to the image.
log_t probe_log = LOG_DEFAULT;

constexpr unsigned int block_size = 256;

const BYTE zdi_signature[4] = {0x43, 0x15, 0x41, 0x64};

// The fixed-size formats after the D64: exact block count and the read ceiling.
struct fixed_format_s {
    unsigned int type;
    // Counts both sides where a format has two: 70 is 2 * 35 for the D71, 154 is 2 * 77 for the
    // D82.
    unsigned int tracks;
    unsigned int blocks;
    unsigned int ceiling;
    const char *too_large;
};

constexpr std::array<fixed_format_s, 5> fixed_formats = {{
    {DISK_IMAGE_TYPE_D67, 35, 690, 691, "Disk image too large"},
    {DISK_IMAGE_TYPE_D71, 70, 1366, 1373, "Disk image too large."},
    {DISK_IMAGE_TYPE_D81, 80, 3200, 3214, "Disk image too large."},
    {DISK_IMAGE_TYPE_D80, 77, 2083, 2090, "Disk image too large."},
    {DISK_IMAGE_TYPE_D82, 154, 4166, 4173, "Disk image too large."},
}};

// Measures by seeking to the end, then rewinds. A failed seek or ftell gives -1, on which
// fsimage_probe skips every format that is known by its length.
long stream_length(FILE *fd) {
    if (std::fseek(fd, 0, SEEK_END) != 0) {
        return -1;
    }
    const long length = std::ftell(fd);
    std::rewind(fd);
    return length;
}

// Reads the stream from its start, up to `limit` bytes; the number of bytes read.
unsigned long read_through(FILE *fd, unsigned long limit) {
    std::rewind(fd);
    // Static to keep 64 KB off the stack. The contents are dropped, since callers want only the
    // byte count.
    static BYTE chunk[64 * 1024];
    unsigned long total = 0;
    while (total < limit) {
        const size_t want =
            static_cast<size_t>(std::min<unsigned long>(sizeof(chunk), limit - total));
        const size_t got = std::fread(chunk, 1, want, fd);
        total += got;
        // A short fread means end of file or an error; either way the caller sees a total below
        // its limit.
        if (got < want) {
            break;
        }
    }
    return total;
}

bool read_at(FILE *fd, long offset, BYTE *buf, size_t n) {
    return std::fseek(fd, offset, SEEK_SET) == 0 && std::fread(buf, 1, n, fd) == n;
}

bool probe_d64(disk_image_t *image, FILE *fd, long length) {
    for (unsigned int tracks = 35; tracks <= 42; tracks++) {
        // Every track past 35 adds 17 blocks. With 683 blocks on 35 tracks, 40 tracks make 683 +
        // 85 = 768 blocks: 196608 bytes plain, or 197376 with one error byte appended per block.
        const unsigned long blocks = DISK_IMAGE_D64_BLOCKS + 17 * (tracks - 35);
        const bool plain = static_cast<unsigned long>(length) == blocks * block_size;
        const bool with_errors = static_cast<unsigned long>(length) == blocks * (block_size + 1);
        if (!plain && !with_errors) {
            continue;
        }
        // Reading the whole length once, without keeping the data, shows that every block can be
        // delivered before the format is accepted.
        if (read_through(fd, static_cast<unsigned long>(length)) !=
            static_cast<unsigned long>(length)) {
            log_error(probe_log, "Cannot read D64 image.");
            return false;
        }
        if (with_errors) {
            // Zeroed and sized for the largest D64, so entries past this image's own blocks read
            // as 0, which dos_error_code reports as no fault.
            BYTE *errors = static_cast<BYTE *>(lib_calloc(1, DISK_IMAGE_D64_MAX_BLOCKS));
            if (!read_at(fd, static_cast<long>(blocks * block_size), errors, blocks)) {
                lib_free(errors);
                return false;
            }
            // The image now owns the array; fsimage_close frees it, or fsimage_open if the probe
            // fails after all.
            image->error_info = errors;
        }
        image->type = DISK_IMAGE_TYPE_D64;
        image->tracks = tracks;
        return true;
    }
    return false;
}

// The length must be exact, for example 3200 * 256 = 819200 bytes for a D81, and all of those
// blocks must be readable. The image fields are written last, so a refused format leaves them
// untouched.
bool probe_fixed(disk_image_t *image, FILE *fd, long length, const fixed_format_s &f) {
    if (static_cast<unsigned long>(length) != static_cast<unsigned long>(f.blocks) * block_size) {
        return false;
    }
    const unsigned long blocks =
        read_through(fd, static_cast<unsigned long>(f.ceiling) * block_size) / block_size;
    if (blocks >= f.ceiling) {
        log_error(probe_log, "%s", f.too_large);
    }
    // Blocks count from 0, so the number of whole blocks read is also the number of the first one
    // that failed.
    if (blocks < f.blocks) {
        log_error(probe_log, "Cannot read block %lu.", blocks);
        return false;
    }
    if (blocks != f.blocks) {
        return false;
    }
    image->type = f.type;
    image->tracks = f.tracks;
    return true;
}

bool probe_g64(disk_image_t *image, FILE *fd) {
    BYTE header[32];
    if (!read_at(fd, 0, header, sizeof(header))) {
        log_error(probe_log, "Cannot read image header.");
        return false;
    }
    if (std::memcmp(header, "GCR-1541", 8) != 0) {
        return false;
    }
    if (header[8] != 0) {
        log_error(probe_log, "Import GCR: Unknown GCR image version %i.", header[8]);
        return false;
    }
    if (header[9] < G64_MIN_HALF_TRACKS || header[9] > G64_MAX_HALF_TRACKS) {
        log_error(probe_log, "Import GCR: Invalid number of tracks (%i).", header[9]);
        return false;
    }
    // Writers put the largest track of their own file here (7692 is common);
    // anything a track may be long is accepted, each track is read by its own length.
    const unsigned int field = header[10] | (header[11] << 8);
    // The field is stored low byte first: 0x0C followed by 0x1E gives 0x1E0C, which is 7692.
    if (field < G64_MIN_TRACK_SIZE || field > GCR_MAX_TRACK_SIZE) {
        log_error(probe_log, "Import GCR: Invalid track field number %u.", field);
        return false;
    }
    image->type = DISK_IMAGE_TYPE_G64;
    // The header counts half tracks: 84 makes 42 tracks, and an odd count is rounded down.
    image->tracks = header[9] / 2u;
    // Without a track store only the format is settled here. A failed load sets type and tracks
    // back to 0, so that no half-recognised G64 is left behind for the next probe.
    if (image->gcr != nullptr && fsimage_read_gcr_image(image) < 0) {
        image->type = 0;
        image->tracks = 0;
        return false;
    }
    return true;
}

bool probe_zdi(disk_image_t *image, FILE *fd) {
    BYTE header[DISK_IMAGE_ZDI_HEADER_SIZE];
    // The read stands first in the condition, so an incomplete header is not compared. Byte 7 is
    // the track count, which block_in_image later uses as the bound of the image.
    if (!read_at(fd, 0, header, sizeof(header)) ||
        std::memcmp(header, zdi_signature, sizeof(zdi_signature)) != 0 || header[7] > 42) {
        return false;
    }
    image->type = DISK_IMAGE_TYPE_ZDI;
    image->tracks = header[7];
    return true;
}

} // namespace

void fsimage_probe_init(void) {
    if (probe_log == LOG_DEFAULT) {
        probe_log = log_open("Filesystem Image Probe");
    }
}

const char *fsimage_type_name(unsigned int type) {
    switch (type) {
    case DISK_IMAGE_TYPE_ZDI:
        return "ZDI";
    case DISK_IMAGE_TYPE_G64:
        return "G64";
    case DISK_IMAGE_TYPE_D64:
        return "D64";
    case DISK_IMAGE_TYPE_D71:
        return "D71";
    case DISK_IMAGE_TYPE_D81:
        return "D81";
    case DISK_IMAGE_TYPE_D67:
        return "D67";
    case DISK_IMAGE_TYPE_D80:
        return "D80";
    case DISK_IMAGE_TYPE_D82:
        return "D82";
    default:
        return "unknown";
    }
}

int fsimage_probe(disk_image_t *image) {
    FILE *fd = fsimage_fd_get(image);
    if (fd == nullptr) {
        return -1;
    }
    const long length = stream_length(fd);
    // A length of -1 would become a huge number in the unsigned comparisons, hence the test in
    // front.
    bool found = length >= 0 && probe_d64(image, fd, length);
    for (const fixed_format_s &f : fixed_formats) {
        // Once a format has claimed the file, the || keeps later candidates from running and
        // overwriting its fields.
        found = found || (length >= 0 && probe_fixed(image, fd, length, f));
    }
    found = found || probe_g64(image, fd) || probe_zdi(image, fd);
    if (!found) {
        return -1;
    }
    log_message(probe_log, "%s disk image recognised: %s, %u tracks%s",
                fsimage_type_name(image->type), fsimage_name_get(image), image->tracks,
                image->read_only ? " (read only)." : ".");
    return 0;
}
