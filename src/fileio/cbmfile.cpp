// C64 files kept as plain host files: the host name is the ASCII form of the
// C64 name (or a host name given as such).
#include "fileio/cbmfile.h"

#include <cstring>

#include "cbmdos.h"
#include "charset.h"
#include "ioutil.h"
#include "lib.h"

// Works on its own copy, one byte in for one byte out, so the length stays the same and file_name
// is untouched. The caller owns the result and frees it with lib_free.
char *cbmfile_host_name(const char *file_name) {
    char *name = lib_stralloc(file_name);
    for (char *s = name; *s != '\0'; s++) {
        *s = static_cast<char>(charset_p_toascii(static_cast<BYTE>(*s), 0));
    }
    return name;
}

namespace {

// The first host name in the directory that a wildcard name matches, or NULL.
char *cbmfile_find(const char *pattern_name, const char *path) {
    // A null or empty path means the current directory.
    ioutil_dir_t *dir = ioutil_opendir(path != nullptr && path[0] != '\0' ? path : ".");
    if (dir == nullptr) {
        return nullptr;
    }
    // Pattern and candidate are both padded with 0xa0 to 16 bytes, the form the compare takes.
    // "AB*" becomes those three characters and thirteen 0xa0 bytes; characters past the sixteenth
    // are dropped.
    BYTE pattern[16];
    std::memset(pattern, 0xa0, 16);
    for (unsigned int i = 0; i < 16 && pattern_name[i] != '\0'; i++) {
        pattern[i] = static_cast<BYTE>(pattern_name[i]);
    }
    char *found = nullptr;
    while (found == nullptr) {
        const char *entry = ioutil_readdir(dir);
        if (entry == nullptr) {
            break;
        }
        const size_t len = std::strlen(entry);
        // The length test also keeps the memcpy below inside name, so a host name of 17 or more
        // characters can never match a wildcard.
        if (len > 16 || !fileio_host_name_safe(entry)) {
            continue;
        }
        BYTE name[16];
        std::memset(name, 0xa0, 16);
        std::memcpy(name, entry, len);
        if (cbmdos_parse_wildcard_compare(pattern, name)) {
            // Copied while the directory is still open; setting found also ends the loop, so the
            // first match in directory order wins.
            found = lib_stralloc(entry);
        }
    }
    ioutil_closedir(dir);
    return found;
}

} // namespace

// Returns NULL on an empty name, no wildcard match, a rejected host name or a failed open, with
// host freed on each path.
fileio_info_t *cbmfile_open(const char *file_name, const char *path, unsigned int command,
                            unsigned int type) {
    if (file_name == nullptr || file_name[0] == '\0') {
        return nullptr;
    }
    const bool fsname = (command & FILEIO_COMMAND_FSNAME) != 0;
    char *host = fsname ? lib_stralloc(file_name) : cbmfile_host_name(file_name);
    if (std::strpbrk(host, "*?") != nullptr) {
        char *found = cbmfile_find(host, path);
        lib_free(host);
        host = found;
        if (host == nullptr) {
            return nullptr;
        }
    }
    // Checked after wildcard expansion, so given and found names both pass here before the file is
    // opened.
    if (!fileio_host_name_safe(host)) {
        lib_free(host);
        return nullptr;
    }
    rawfile_info_t *fd = rawfile_open(host, path, command);
    if (fd == nullptr) {
        lib_free(host);
        return nullptr;
    }
    fileio_info_t *info = static_cast<fileio_info_t *>(lib_calloc(1, sizeof(fileio_info_t)));
    // With FSNAME, host is converted in place and info takes ownership of it. Otherwise info->name
    // is a copy of the name as requested, so opening "A*" keeps "A*", not the matched name.
    if (fsname) {
        charset_petconvstring(reinterpret_cast<BYTE *>(host), CONVERT_TO_PETSCII);
        info->name = reinterpret_cast<BYTE *>(host);
    } else {
        lib_free(host);
        info->name = reinterpret_cast<BYTE *>(lib_stralloc(file_name));
    }
    info->length = static_cast<unsigned int>(std::strlen(reinterpret_cast<char *>(info->name)));
    info->type = type;
    info->format = FILEIO_FORMAT_RAW;
    info->rawfile = fd;
    return info;
}

// Ends only the raw file; info and info->name stay allocated.
void cbmfile_close(fileio_info_t *info) {
    rawfile_destroy(info->rawfile);
    info->rawfile = nullptr;
}

size_t cbmfile_read(fileio_info_t *info, BYTE *buf, size_t len) {
    return rawfile_read(info->rawfile, buf, len);
}

size_t cbmfile_write(fileio_info_t *info, const BYTE *buf, size_t len) {
    return rawfile_write(info->rawfile, buf, len);
}

int cbmfile_ferror(fileio_info_t *info) {
    return rawfile_ferror(info->rawfile);
}

// Wildcards are not expanded here. A rejected name on either side gives FILEIO_FILE_NOT_FOUND, and
// an existing target is reported before any rename is tried.
unsigned int cbmfile_rename(const char *src_name, const char *dst_name, const char *path) {
    char *src = cbmfile_host_name(src_name);
    char *dst = cbmfile_host_name(dst_name);
    unsigned int rc = FILEIO_FILE_NOT_FOUND;
    if (fileio_host_name_safe(src) && fileio_host_name_safe(dst)) {
        char *complete = rawfile_join(path, dst);
        const bool exists = ioutil_access(complete, IOUTIL_ACCESS_F_OK) == 0;
        lib_free(complete);
        rc = exists ? FILEIO_FILE_EXISTS : rawfile_rename(src, dst, path);
    }
    lib_free(src);
    lib_free(dst);
    return rc;
}

// Takes one literal name without wildcard expansion; a rejected name reports not found and nothing
// is removed.
unsigned int cbmfile_scratch(const char *file_name, const char *path) {
    char *name = cbmfile_host_name(file_name);
    const unsigned int rc =
        fileio_host_name_safe(name) ? rawfile_remove(name, path) : FILEIO_FILE_NOT_FOUND;
    lib_free(name);
    return rc;
}
