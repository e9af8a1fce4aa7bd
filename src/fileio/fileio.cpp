// C64 files as host files: P00 containers tried first, then plain files.
#include "fileio/fileio.h"

#include <cstring>

#include "fileio/cbmfile.h"
#include "fileio/p00.h"
#include "lib.h"

// Picks the form of a C64 file for each operation: with both format bits set, the P00 container is
// tried first and the plain file only when that yields nothing. An open returns one info block
// around a raw host file, so reading, writing and closing no longer look at the form. Rename and
// scratch work on names alone and need no open info.
bool fileio_host_name_safe(const char *name) {
    return name != nullptr && name[0] != '\0' && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0 && std::strchr(name, '/') == nullptr;
}

fileio_info_t *fileio_open(const char *file_name, const char *path, unsigned int format,
                           unsigned int command, unsigned int type) {
    if (file_name == nullptr) {
        return nullptr;
    }
    char *own_path = nullptr;
    char *own_name = nullptr;
    // A host name given without a path may carry its directory. It is split at the last slash, so
    // "/games/X.P00" becomes "/games" and "X.P00".
    if (path == nullptr && (command & FILEIO_COMMAND_FSNAME)) {
        const char *slash = std::strrchr(file_name, '/');
        if (slash != nullptr) {
            // Two bytes beyond the prefix hold the terminator and, for a name such as "/X" with an
            // empty prefix, the root "/" itself.
            own_path = static_cast<char *>(lib_malloc(static_cast<size_t>(slash - file_name) + 2));
            const size_t n = static_cast<size_t>(slash - file_name);
            std::memcpy(own_path, file_name, n);
            own_path[n] = '\0';
            if (n == 0) {
                std::strcpy(own_path, "/");
            }
            own_name = lib_stralloc(slash + 1);
            path = own_path;
            file_name = own_name;
        }
    }
    fileio_info_t *info = nullptr;
    if (format & FILEIO_FORMAT_P00) {
        info = p00_open(file_name, path, command, type);
    }
    if (info == nullptr && (format & FILEIO_FORMAT_RAW)) {
        info = cbmfile_open(file_name, path, command, type);
    }
    lib_free(own_path);
    lib_free(own_name);
    return info;
}

// Host file, name and block go together here, so the pointer is dead afterwards; NULL is accepted.
void fileio_close(fileio_info_t *info) {
    if (info == nullptr) {
        return;
    }
    rawfile_destroy(info->rawfile);
    lib_free(info->name);
    lib_free(info);
}

size_t fileio_read(fileio_info_t *info, BYTE *buf, size_t len) {
    return info != nullptr ? rawfile_read(info->rawfile, buf, len) : 0;
}

size_t fileio_write(fileio_info_t *info, const BYTE *buf, size_t len) {
    return info != nullptr ? rawfile_write(info->rawfile, buf, len) : 0;
}

int fileio_ferror(fileio_info_t *info) {
    return info != nullptr ? rawfile_ferror(info->rawfile) : 1;
}

unsigned int fileio_rename(const char *src_name, const char *dest_name, const char *path,
                           unsigned int format) {
    unsigned int rc = FILEIO_FILE_NOT_FOUND;
    if (format & FILEIO_FORMAT_P00) {
        rc = p00_rename(src_name, dest_name, path);
    }
    // Only "not found" leads on to the plain file; another P00 result, such as FILEIO_FILE_EXISTS,
    // is final.
    if (rc == FILEIO_FILE_NOT_FOUND && (format & FILEIO_FORMAT_RAW)) {
        rc = cbmfile_rename(src_name, dest_name, path);
    }
    return rc;
}

unsigned int fileio_scratch(const char *file_name, const char *path, unsigned int format) {
    unsigned int rc = FILEIO_FILE_NOT_FOUND;
    if (format & FILEIO_FORMAT_P00) {
        rc = p00_scratch(file_name, path);
    }
    if (rc == FILEIO_FILE_NOT_FOUND && (format & FILEIO_FORMAT_RAW)) {
        rc = cbmfile_scratch(file_name, path);
    }
    return rc;
}
