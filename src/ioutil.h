// Thin wrappers over the host's file-system calls.
#pragma once

#include <cstddef>
#include <cstdio>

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

// One text line from a stream into buf (at most max characters, NUL-terminated, so buf
// holds max + 1), without its line feed and the carriage returns before it. A longer line
// is consumed whole and reported as too long; so is one holding a NUL byte.
enum {
    IOUTIL_LINE_OK = 0,       // a line ended by a line feed
    IOUTIL_LINE_LAST = 1,     // the last line, with no line feed at its end
    IOUTIL_LINE_END = -1,     // the end of the stream: nothing read
    IOUTIL_LINE_TOO_LONG = 2, // dropped; buf is empty
    IOUTIL_LINE_HAS_NUL = 3   // dropped; buf is empty
};
int ioutil_read_line(FILE *f, char *buf, size_t max, size_t *len_return);
