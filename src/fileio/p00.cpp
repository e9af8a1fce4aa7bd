// P00 containers: a 26-byte header ("C64File", a zero byte, the C64 name in 17
// zero-padded bytes, the record length), then the file's bytes. The host name
// is an 8-character reduction of the C64 name, a dot, the type letter and two
// digits that make it unique.
#include "fileio/p00.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "cbmdos.h"
#include "ioutil.h"
#include "lib.h"

namespace {

// Finds, names, opens and renames P00 containers. The C64 name in the header decides which
// container is meant, so lookups scan the directory and read the header of each candidate, while
// the file type comes only from the host name's extension. Opening resolves a host name, opens it
// and then writes or checks the header, which leaves the raw file positioned at the first data
// byte. Rename and scratch start from the same directory scan. Host names returned by the find and
// create functions belong to the caller.
const char p00_hdr_magic[P00_HDR_MAGIC_LEN] = {'C', '6', '4', 'F', 'i', 'l', 'e', 0};
// The index of a letter is the FILEIO_TYPE_* value: D is 0, S 1, P 2, U 3 and R 4. Reordering the
// string would change the type of existing files.
const char p00_type_letters[] = "DSPUR";

// The 16-byte search pattern of a C64 name (padded with 0xA0).
void p00_pattern(const char *file_name, BYTE *pattern) {
    // "AB" gives 0x41, 0x42 and fourteen bytes of 0xA0. The pattern has no terminator; its length
    // is fixed at 16.
    std::memset(pattern, 0xa0, 16);
    for (unsigned int i = 0; i < 16 && file_name[i] != '\0'; i++) {
        pattern[i] = static_cast<BYTE>(file_name[i]);
    }
}

bool p00_host_exists(const char *name, const char *path) {
    char *complete = rawfile_join(path, name);
    const int rc = ioutil_access(complete, IOUTIL_ACCESS_F_OK);
    lib_free(complete);
    return rc == 0;
}

// A container that is a symbolic link is never used: it may lead out of the
// directory, and renaming rewrites the header in place.
bool p00_is_link(const char *name, const char *path) {
    char *complete = rawfile_join(path, name);
    struct stat st;
    // lstat looks at the link itself, not at its target. An entry that cannot be examined counts
    // as a link too, so it is passed over.
    const bool link = lstat(complete, &st) != 0 || S_ISLNK(st.st_mode);
    lib_free(complete);
    return link;
}

// Removes the last character (towards the start) that `pick` accepts, while
// the name is longer than 8; the new length.
template <typename Pick> int p00_reduce(char *name, int len, Pick pick) {
    // Going backwards keeps the index valid: a removal at i shifts only the characters behind it,
    // which have been looked at already.
    for (int i = len - 1; i >= 0 && len > 8; i--) {
        if (pick(static_cast<unsigned char>(name[i]))) {
            len = p00_eliminate_char_p00(name, i);
        }
    }
    return len;
}

} // namespace

int p00_check_name(const char *name) {
    if (name == nullptr) {
        return -1;
    }
    const char *dot = std::strrchr(name, '.');
    // Exactly three characters must follow the last dot, which also makes dot[1] to dot[3]
    // readable below.
    if (dot == nullptr || std::strlen(dot + 1) != 3) {
        return -1;
    }
    if (!isdigit(static_cast<unsigned char>(dot[2])) ||
        !isdigit(static_cast<unsigned char>(dot[3]))) {
        return -1;
    }
    // The letter is accepted in either case, so "game.p00" and "GAME.P00" both give 2.
    const char *t = std::strchr(p00_type_letters, toupper(static_cast<unsigned char>(dot[1])));
    if (t == nullptr || *t == '\0') {
        return -1;
    }
    return static_cast<int>(t - p00_type_letters);
}

int p00_read_header(rawfile_info_t *fd, BYTE *cbmname_return, unsigned int *recsize_return) {
    BYTE hdr[P00_HDR_LEN];
    // The seek makes the result independent of the current position. After success the file stands
    // at byte 26, where the data begin.
    if (rawfile_seek_set(fd, 0) != 0 || rawfile_read(fd, hdr, P00_HDR_LEN) != P00_HDR_LEN) {
        return -1;
    }
    if (std::memcmp(hdr, p00_hdr_magic, P00_HDR_MAGIC_LEN) != 0) {
        return -1;
    }
    std::memcpy(cbmname_return, hdr + P00_HDR_MAGIC_LEN, P00_HDR_NAME_LEN);
    cbmname_return[P00_HDR_NAME_LEN - 1] = 0; // an unterminated name is cut at 16
    if (recsize_return != nullptr) {
        *recsize_return = hdr[P00_HDR_LEN - 1];
    }
    return 0;
}

int p00_write_header(rawfile_info_t *fd, const BYTE *cbmname, BYTE recsize) {
    BYTE hdr[P00_HDR_LEN] = {};
    std::memcpy(hdr, p00_hdr_magic, P00_HDR_MAGIC_LEN);
    // At most 16 bytes are copied into the zeroed header, so byte 24, the last of the name field,
    // stays zero as the terminator.
    for (unsigned int i = 0; i < 16 && cbmname[i] != 0; i++) {
        hdr[P00_HDR_MAGIC_LEN + i] = cbmname[i];
    }
    hdr[P00_HDR_LEN - 1] = recsize;
    if (rawfile_seek_set(fd, 0) != 0 || rawfile_write(fd, hdr, P00_HDR_LEN) != P00_HDR_LEN) {
        return -1;
    }
    return 0;
}

int p00_eliminate_char_p00(char *cbmname, int pos) {
    const int len = static_cast<int>(std::strlen(cbmname));
    if (pos < 0 || pos >= len) {
        return len;
    }
    // The count len - pos includes the terminator: with length 5 and pos 1, four bytes move, three
    // characters and the zero.
    std::memmove(cbmname + pos, cbmname + pos + 1, static_cast<size_t>(len - pos));
    return len - 1;
}

// The first match in directory order wins, and wildcards in file_name are honoured by the compare.
// The result is NULL if nothing matches or the directory cannot be opened.
char *p00_file_find(const char *file_name, const char *path) {
    if (file_name == nullptr) {
        return nullptr;
    }
    ioutil_dir_t *dir = ioutil_opendir(path != nullptr && path[0] != '\0' ? path : ".");
    if (dir == nullptr) {
        return nullptr;
    }
    BYTE pattern[16];
    p00_pattern(file_name, pattern);
    char *found = nullptr;
    while (found == nullptr) {
        const char *entry = ioutil_readdir(dir);
        if (entry == nullptr) {
            break;
        }
        // Both tests come before the open, so files without a P00 extension are not read at all.
        if (p00_check_name(entry) < 0 || p00_is_link(entry, path)) {
            continue;
        }
        rawfile_info_t *fd = rawfile_open(entry, path, FILEIO_COMMAND_READ);
        if (fd == nullptr) {
            continue;
        }
        BYTE stored[P00_HDR_NAME_LEN];
        if (p00_read_header(fd, stored, nullptr) == 0) {
            BYTE name[16];
            for (unsigned int i = 0; i < 16; i++) {
                // Zero padding becomes 0xA0 to agree with the padding of the pattern; otherwise a
                // short name would differ behind its last character.
                name[i] = stored[i] == 0 ? 0xa0 : stored[i];
            }
            if (cbmdos_parse_wildcard_compare(pattern, name)) {
                found = lib_stralloc(entry);
            }
        }
        rawfile_destroy(fd);
    }
    ioutil_closedir(dir);
    return found;
}

// Only chooses a name; the file itself is made by the later open or rename. The caller frees the
// result.
char *p00_file_create(const char *file_name, const char *path, unsigned int type) {
    if (file_name == nullptr || type > FILEIO_TYPE_REL) {
        return nullptr;
    }
    // Large enough before any reduction: 16 characters, four for the extension and the terminator
    // make 21.
    char name[24];
    int len = 0;
    for (unsigned int i = 0; i < 16 && file_name[i] != '\0'; i++) {
        const unsigned char c = static_cast<unsigned char>(file_name[i]);
        if (c == ' ' || c == '-') {
            name[len++] = '_';
        } else if (c < 0x80 && isalnum(c)) {
            name[len++] = static_cast<char>(toupper(c));
        }
    }
    // A name made up solely of dropped characters, such as "!!!", still needs a base name.
    if (len == 0) {
        name[len++] = '_';
    }
    name[len] = '\0';
    // Each pass removes less expendable characters and stops at 8: underscores, vowels, other
    // letters, then anything. "SPACE INVADERS 2" starts as "SPACE_INVADERS_2", becomes
    // "SPACEINVADERS2", then "SPCNVDRS2" without vowels, and losing its last letter ends as
    // "SPCNVDR2".
    len = p00_reduce(name, len, [](unsigned char c) { return c == '_'; });
    len = p00_reduce(name, len, [](unsigned char c) { return std::strchr("AEIOU", c) != nullptr; });
    len = p00_reduce(name, len, [](unsigned char c) { return isalpha(c) != 0; });
    len = p00_reduce(name, len, [](unsigned char) { return true; });
    // Different C64 names can reduce to the same base, so the digits run from 00 to 99 until a
    // host name is free. With all hundred taken the result is NULL.
    for (int n = 0; n < 100; n++) {
        std::snprintf(name + len, sizeof name - static_cast<size_t>(len), ".%c%02d",
                      p00_type_letters[type], n);
        if (!p00_host_exists(name, path)) {
            return lib_stralloc(name);
        }
    }
    return nullptr;
}

fileio_info_t *p00_open(const char *file_name, const char *path, unsigned int command,
                        unsigned int open_type) {
    if (file_name == nullptr || file_name[0] == '\0') {
        return nullptr;
    }
    const unsigned int mode = command & FILEIO_COMMAND_MASK;
    char *host_name;
    // With FILEIO_COMMAND_FSNAME the name is already a host name, so the directory is not
    // searched.
    if (command & FILEIO_COMMAND_FSNAME) {
        host_name = lib_stralloc(file_name);
    } else if (mode == FILEIO_COMMAND_WRITE) {
        // Writing takes a host name not yet in use, and open_type matters only here, for its
        // letter.
        host_name = p00_file_create(file_name, path, open_type);
    } else if (mode <= FILEIO_COMMAND_APPEND_READ) {
        host_name = p00_file_find(file_name, path);
    } else {
        return nullptr;
    }
    if (host_name == nullptr) {
        return nullptr;
    }
    // The header stores no type, so it is taken from the extension. This also turns away a given
    // host name that has no P00 form.
    const int type = p00_check_name(host_name);
    if (type < 0 || !fileio_host_name_safe(host_name)) {
        lib_free(host_name);
        return nullptr;
    }
    rawfile_info_t *fd = rawfile_open(host_name, path, command);
    lib_free(host_name);
    if (fd == nullptr) {
        return nullptr;
    }
    BYTE cbmname[P00_HDR_NAME_LEN] = {};
    if (mode == FILEIO_COMMAND_WRITE || mode == FILEIO_COMMAND_READ_WRITE) {
        for (unsigned int i = 0; i < 16 && file_name[i] != '\0'; i++) {
            cbmname[i] = static_cast<BYTE>(file_name[i]);
        }
        if (p00_write_header(fd, cbmname, 0) != 0) {
            rawfile_destroy(fd);
            return nullptr;
        }
    } else if (p00_read_header(fd, cbmname, nullptr) != 0) {
        // A file with a P00 name but no valid header is refused; the NULL lets fileio_open go on
        // to the plain form.
        rawfile_destroy(fd);
        return nullptr;
    }
    // Some tools pad the stored name with 0xA0 instead of zero bytes.
    for (int i = static_cast<int>(std::strlen(reinterpret_cast<char *>(cbmname))) - 1;
         i >= 0 && cbmname[i] == 0xa0; i--) {
        // Only padding at the end is cut; a 0xA0 between other characters stays part of the name.
        cbmname[i] = 0;
    }
    fileio_info_t *info = static_cast<fileio_info_t *>(lib_calloc(1, sizeof(fileio_info_t)));
    info->name = reinterpret_cast<BYTE *>(lib_stralloc(reinterpret_cast<char *>(cbmname)));
    info->length = static_cast<unsigned int>(std::strlen(reinterpret_cast<char *>(cbmname)));
    info->type = static_cast<unsigned int>(type);
    info->format = FILEIO_FORMAT_P00;
    // From here the info owns the host file, and fileio_close releases both.
    info->rawfile = fd;
    return info;
}

// Closes the host file only; the info and its name stay allocated, unlike after fileio_close.
void p00_close(fileio_info_t *info) {
    rawfile_destroy(info->rawfile);
    info->rawfile = nullptr;
}

size_t p00_read(fileio_info_t *info, BYTE *buf, size_t len) {
    return rawfile_read(info->rawfile, buf, len);
}

size_t p00_write(fileio_info_t *info, const BYTE *buf, size_t len) {
    return rawfile_write(info->rawfile, buf, len);
}

int p00_ferror(fileio_info_t *info) {
    return rawfile_ferror(info->rawfile);
}

unsigned int p00_rename(const char *src_name, const char *dst_name, const char *path) {
    // The new name is looked up first, before anything is changed, so a name already in use leaves
    // both containers untouched.
    char *existing = p00_file_find(dst_name, path);
    if (existing != nullptr) {
        lib_free(existing);
        return FILEIO_FILE_EXISTS;
    }
    char *old_host = p00_file_find(src_name, path);
    if (old_host == nullptr) {
        return FILEIO_FILE_NOT_FOUND;
    }
    const int type = p00_check_name(old_host);
    if (type < 0) {
        lib_free(old_host);
        return FILEIO_FILE_NOT_FOUND;
    }
    // The header is rewritten in place; the data behind it stay as they are.
    char *complete = rawfile_join(path, old_host);
    // This mode allows overwriting without cutting the file to zero length, which "wb" would do.
    FILE *f = std::fopen(complete, "r+b");
    lib_free(complete);
    if (f == nullptr) {
        lib_free(old_host);
        return FILEIO_FILE_PERMISSION;
    }
    // A temporary wrapper on the stack lets p00_write_header work on f. It is not heap memory, so
    // f is closed directly and not through rawfile_destroy.
    rawfile_info_t raw{f, nullptr, nullptr, 0};
    BYTE cbmname[P00_HDR_NAME_LEN] = {};
    for (unsigned int i = 0; i < 16 && dst_name[i] != '\0'; i++) {
        cbmname[i] = static_cast<BYTE>(dst_name[i]);
    }
    const int wrc = p00_write_header(&raw, cbmname, 0);
    std::fclose(f);
    if (wrc != 0) {
        lib_free(old_host);
        return FILEIO_FILE_NOT_FOUND;
    }
    // The type letter is kept: "OLD.S00" renamed to "NEW" becomes "NEW.S00", or "NEW.S01" if that
    // is taken.
    char *new_host = p00_file_create(dst_name, path, static_cast<unsigned int>(type));
    if (new_host == nullptr) {
        lib_free(old_host);
        return FILEIO_FILE_NOT_FOUND;
    }
    const unsigned int rc = rawfile_rename(old_host, new_host, path);
    lib_free(old_host);
    lib_free(new_host);
    return rc;
}

unsigned int p00_scratch(const char *file_name, const char *path) {
    char *host = p00_file_find(file_name, path);
    if (host == nullptr) {
        return FILEIO_FILE_NOT_FOUND;
    }
    // One call removes one container, the first that matches, even if a pattern fits several.
    const unsigned int rc = rawfile_remove(host, path);
    lib_free(host);
    return rc;
}
