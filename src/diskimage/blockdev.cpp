// Host block devices: opened by path, positioned and moved in 256-byte
// blocks with positioned reads and writes, so no seek state is shared.
#include "diskimage/blockdev.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr unsigned int block_size = 256;
constexpr unsigned int sectors_per_track = 40;

// The device offset of a block, or -1 for track 0, which has no place.
off_t block_offset(unsigned int track, unsigned int sector) {
    if (track == 0) {
        return -1;
    }
    return (static_cast<off_t>(track - 1) * sectors_per_track + sector) * block_size;
}

} // namespace

int blockdev_open(const char *name, unsigned int *read_only) {
    if (name == nullptr || *name == '\0') {
        return -1;
    }
    if (*read_only) {
        return open(name, O_RDONLY | O_CLOEXEC);
    }
    int fd = open(name, O_RDWR | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        fd = open(name, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            *read_only = 1;
        }
    }
    return fd;
}

int blockdev_close(int fd) {
    return fd >= 0 ? close(fd) : -1;
}

int blockdev_read_sector(int fd, BYTE *buf, unsigned int track, unsigned int sector) {
    const off_t offset = block_offset(track, sector);
    if (fd < 0 || offset < 0) {
        return -1;
    }
    return pread(fd, buf, block_size, offset) == static_cast<ssize_t>(block_size) ? 0 : -1;
}

int blockdev_write_sector(int fd, const BYTE *buf, unsigned int track, unsigned int sector) {
    const off_t offset = block_offset(track, sector);
    if (fd < 0 || offset < 0) {
        return -1;
    }
    return pwrite(fd, buf, block_size, offset) == static_cast<ssize_t>(block_size) ? 0 : -1;
}
