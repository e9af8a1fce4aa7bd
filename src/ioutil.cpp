// Thin wrappers over the host's file-system calls.
#include "ioutil.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

#include "archdep.h"
#include "lib.h"

namespace {

// Grows on ERANGE and stays grown for later calls.
size_t current_dir_size = 128;

} // namespace

// Most functions hand their arguments to one host call and return its result unchanged, so the
// cause of a failure stays in errno, which ioutil_errno compares with portable codes.
// ioutil_access first translates its own mode bits into the host's. Directory reading passes an
// allocated handle from ioutil_opendir to ioutil_closedir, and ioutil_read_line cuts a stream into
// bounded text lines.
int ioutil_access(const char *pathname, int mode) {
    int access_mode = 0;
    if (mode & IOUTIL_ACCESS_R_OK) {
        access_mode |= R_OK;
    }
    if (mode & IOUTIL_ACCESS_W_OK) {
        access_mode |= W_OK;
    }
    if (mode & IOUTIL_ACCESS_X_OK) {
        access_mode |= X_OK;
    }
    if (mode == IOUTIL_ACCESS_F_OK) {
        access_mode = F_OK;
    }
    return access(pathname, access_mode);
}

int ioutil_chdir(const char *path) {
    return chdir(path);
}

// The check value indexes codes, so the table must keep the order of the IOUTIL_ERRNO_ constants.
// Call it before another library call can change errno.
int ioutil_errno(unsigned int check) {
    static const int codes[] = {EPERM, EEXIST, EACCES, ENOENT, ERANGE};
    if (check >= sizeof(codes) / sizeof(codes[0])) {
        return 0;
    }
    return errno == codes[check] ? 1 : 0;
}

char *ioutil_getcwd(char *buf, int size) {
    return getcwd(buf, static_cast<size_t>(size));
}

char *ioutil_current_dir(void) {
    // Each ERANGE doubles the buffer, 128 to 256 to 512, until the path fits; another error ends
    // the loop with NULL.
    for (;;) {
        char *p = static_cast<char *>(lib_malloc(current_dir_size));
        if (getcwd(p, current_dir_size) != NULL) {
            char *result = lib_stralloc(p);
            lib_free(p);
            return result;
        }
        lib_free(p);
        if (errno != ERANGE) {
            return NULL;
        }
        current_dir_size *= 2;
    }
}

int ioutil_isatty(int desc) {
    return isatty(desc);
}

unsigned int ioutil_maxpathlen(void) {
    return 4096;
}

int ioutil_mkdir(const char *pathname, int mode) {
    return archdep_mkdir(pathname, mode);
}

int ioutil_remove(const char *name) {
    return unlink(name);
}

int ioutil_rename(const char *oldpath, const char *newpath) {
    return rename(oldpath, newpath);
}

int ioutil_stat(const char *file_name, unsigned int *len, unsigned int *isdir) {
    return archdep_stat(file_name, len, isdir);
}

ioutil_dir_t *ioutil_opendir(const char *path) {
    DIR *dp = opendir(path);
    if (dp == NULL) {
        return NULL;
    }
    ioutil_dir_t *d = static_cast<ioutil_dir_t *>(lib_malloc(sizeof(ioutil_dir_t)));
    d->dp = dp;
    return d;
}

// The name lies in the stream's own entry: the caller must not free it, and must copy it to keep
// it past the next read or the close.
char *ioutil_readdir(ioutil_dir_t *ioutil_dir) {
    struct dirent *e = readdir(static_cast<DIR *>(ioutil_dir->dp));
    return e == NULL ? NULL : e->d_name;
}

void ioutil_closedir(ioutil_dir_t *ioutil_dir) {
    closedir(static_cast<DIR *>(ioutil_dir->dp));
    lib_free(ioutil_dir);
}

int ioutil_read_line(FILE *f, char *buf, size_t max, size_t *len_return) {
    size_t len = 0;
    bool too_long = false;
    bool has_nul = false;
    bool any = false;
    int c;
    while ((c = getc(f)) != EOF) {
        any = true;
        if (c == '\n') {
            break;
        }
        if (c == '\0') {
            has_nul = true;
        }
        // With max 3, "abc\r\n" fits but "abcd\n" sets too_long. Reading goes on either way, so
        // the next call starts on a fresh line.
        if (len < max) {
            buf[len++] = static_cast<char>(c);
        } else if (c != '\r') {
            // Past the limit only carriage returns may still come before the line end.
            too_long = true;
        }
    }
    // Carriage returns at the end belong to the line end (CR LF files).
    while (len > 0 && buf[len - 1] == '\r') {
        len--;
    }
    buf[len] = '\0';
    if (len_return != nullptr) {
        *len_return = len;
    }
    // An empty line has set any through its line feed, so it does not end up here.
    if (!any) {
        return IOUTIL_LINE_END;
    }
    if (too_long || has_nul) {
        buf[0] = '\0';
        if (len_return != nullptr) {
            *len_return = 0;
        }
        return too_long ? IOUTIL_LINE_TOO_LONG : IOUTIL_LINE_HAS_NUL;
    }
    return c == '\n' ? IOUTIL_LINE_OK : IOUTIL_LINE_LAST;
}
