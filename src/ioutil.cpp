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

char *ioutil_readdir(ioutil_dir_t *ioutil_dir) {
    struct dirent *e = readdir(static_cast<DIR *>(ioutil_dir->dp));
    return e == NULL ? NULL : e->d_name;
}

void ioutil_closedir(ioutil_dir_t *ioutil_dir) {
    closedir(static_cast<DIR *>(ioutil_dir->dp));
    lib_free(ioutil_dir);
}
