// Host files opened together with the directory they live in.
#include "rawfile.h"

#include <cerrno>
#include <cstdio>

#include "lib.h"
#include "util.h"

// Builds the host path that open, rename and remove pass to the C library, so those three resolve
// a name the same way. An empty path counts as none. The caller releases the result with lib_free.
char *rawfile_join(const char *path, const char *name) {
    if (path == nullptr || path[0] == '\0') {
        return lib_stralloc(name);
    }
    return util_concat(path, "/", name, nullptr);
}

rawfile_info_t *rawfile_open(const char *file_name, const char *path, unsigned int command) {
    if (file_name == nullptr || file_name[0] == '\0') {
        return nullptr;
    }
    const char *mode;
    // Only the low four bits pick the mode: 0x11 & 0x0f is 1, a write, whatever bit 4 says. Values
    // 4 to 15 are refused.
    switch (command & FILEIO_COMMAND_MASK) {
    case FILEIO_COMMAND_READ:
        mode = "rb";
        break;
    case FILEIO_COMMAND_WRITE:
        // Exclusive: a file of that name is never truncated by a plain write.
        mode = "wbx";
        break;
    case FILEIO_COMMAND_READ_WRITE:
        // Creates the file or empties an existing one, unlike the plain write above.
        mode = "w+b";
        break;
    case FILEIO_COMMAND_APPEND_READ:
        // Writes land at the end of the file even after a seek; reads follow the seek.
        mode = "a+b";
        break;
    default:
        return nullptr;
    }
    char *complete = rawfile_join(path, file_name);
    FILE *fd = fopen(complete, mode);
    lib_free(complete);
    if (fd == nullptr) {
        return nullptr;
    }
    rawfile_info_t *info = static_cast<rawfile_info_t *>(lib_calloc(1, sizeof(rawfile_info_t)));
    info->fd = fd;
    info->name = lib_stralloc(file_name);
    info->path = path != nullptr ? lib_stralloc(path) : nullptr;
    info->readonly = 0;
    return info;
}

void rawfile_destroy(rawfile_info_t *info) {
    if (info == nullptr) {
        return;
    }
    if (info->fd != nullptr) {
        fclose(info->fd);
    }
    lib_free(info->name);
    lib_free(info->path);
    lib_free(info);
}

// A short count can mean end of file or an error, which rawfile_ferror tells apart. A missing
// handle reads as 0 bytes.
size_t rawfile_read(rawfile_info_t *info, void *buf, size_t len) {
    return info != nullptr && info->fd != nullptr ? fread(buf, 1, len, info->fd) : 0;
}

size_t rawfile_write(rawfile_info_t *info, const void *buf, size_t len) {
    return info != nullptr && info->fd != nullptr ? fwrite(buf, 1, len, info->fd) : 0;
}

// In the read-and-write modes, C requires a seek or a flush between a write and the next read.
int rawfile_seek_set(rawfile_info_t *info, long offset) {
    return info != nullptr && info->fd != nullptr ? fseek(info->fd, offset, SEEK_SET) : -1;
}

int rawfile_ferror(rawfile_info_t *info) {
    return info != nullptr && info->fd != nullptr ? ferror(info->fd) : 1;
}

unsigned int rawfile_rename(const char *src_name, const char *dst_name, const char *path) {
    char *src = rawfile_join(path, src_name);
    char *dst = rawfile_join(path, dst_name);
    const int rc = rename(src, dst);
    // Saved at once, because lib_free may change errno before it is examined.
    const int err = errno;
    lib_free(src);
    lib_free(dst);
    if (rc == 0) {
        return FILEIO_FILE_OK;
    }
    return err == EPERM || err == EACCES ? FILEIO_FILE_PERMISSION : FILEIO_FILE_NOT_FOUND;
}

unsigned int rawfile_remove(const char *src_name, const char *path) {
    char *src = rawfile_join(path, src_name);
    const int rc = remove(src);
    lib_free(src);
    return rc == 0 ? FILEIO_FILE_SCRATCHED : FILEIO_FILE_NOT_FOUND;
}
