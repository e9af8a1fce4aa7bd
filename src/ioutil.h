// Thin wrappers over the host's file-system calls.
#pragma once

#include <cstddef>

// access modes: bit set of read 4, write 2, execute 1 (0 tests existence)
#define IOUTIL_ACCESS_R_OK 4
#define IOUTIL_ACCESS_W_OK 2
#define IOUTIL_ACCESS_X_OK 1
#define IOUTIL_ACCESS_F_OK 0

// error codes for ioutil_errno
#define IOUTIL_ERRNO_EPERM 0
#define IOUTIL_ERRNO_EEXIST 1
#define IOUTIL_ERRNO_EACCES 2
#define IOUTIL_ERRNO_ENOENT 3
#define IOUTIL_ERRNO_ERANGE 4

typedef struct ioutil_dir_s {
    void *dp; // the host's DIR stream
} ioutil_dir_t;

int ioutil_access(const char *pathname, int mode);
int ioutil_chdir(const char *path);
int ioutil_errno(unsigned int check);
char *ioutil_getcwd(char *buf, int size);
char *ioutil_current_dir(void);
int ioutil_isatty(int desc);
unsigned int ioutil_maxpathlen(void);
int ioutil_mkdir(const char *pathname, int mode);
int ioutil_remove(const char *name);
int ioutil_rename(const char *oldpath, const char *newpath);
int ioutil_stat(const char *file_name, unsigned int *len, unsigned int *isdir);
ioutil_dir_t *ioutil_opendir(const char *path);
char *ioutil_readdir(ioutil_dir_t *ioutil_dir);
void ioutil_closedir(ioutil_dir_t *ioutil_dir);
