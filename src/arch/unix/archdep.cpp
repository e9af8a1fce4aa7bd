// The host layer on Linux: program location, per-user paths below "./.zelm",
// temporary names, external programs and the log's fall-back output.
#include "archdep.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "findpath.h"
#include "ioutil.h"
#include "lib.h"
#include "log.h"
#include "util.h"

namespace {

// This string and the three below are heap copies owned by this file. The last three are built on
// first request and then reused until archdep_shutdown frees them.
char *argv0 = NULL;
char *boot_path = NULL;
char *program_name = NULL;
char *default_path = NULL;
// It carries on across calls, so archdep_tmpnam does not start again at names it has already
// tried.
int tmpnam_counter = 0;

} // namespace

int archdep_init(int *argc, char **argv) {
    // Freeing the old copy first allows a repeated call. A program name or boot path already
    // worked out from the old value stays in use until archdep_shutdown.
    lib_free(argv0);
    argv0 = lib_stralloc(argv != NULL && argv[0] != NULL ? argv[0] : "");
    archdep_ui_init(*argc, argv);
    return 0;
}

void archdep_shutdown(void) {
    lib_free(argv0);
    // Each pointer is cleared after its release, so a second shutdown finds nothing to free twice
    // and a later request builds the string anew.
    argv0 = NULL;
    lib_free(boot_path);
    boot_path = NULL;
    lib_free(program_name);
    program_name = NULL;
    lib_free(default_path);
    default_path = NULL;
}

const char *archdep_program_name(void) {
    if (program_name == NULL) {
        const char *a = argv0 != NULL ? argv0 : "";
        // Everything up to the last slash is dropped: "/usr/bin/prog" gives "prog", and a name
        // without a slash is used whole. The result stays owned by this file.
        const char *slash = strrchr(a, '/');
        program_name = lib_stralloc(slash != NULL ? slash + 1 : a);
    }
    return program_name;
}

const char *archdep_boot_path(void) {
    if (boot_path == NULL) {
        // The search covers the directories in PATH and asks for an executable file. The string it
        // returns is kept as the cache after being cut at its last slash, so "/usr/bin/prog"
        // becomes "/usr/bin".
        char *path = findpath(argv0 != NULL ? argv0 : "", getenv("PATH"), IOUTIL_ACCESS_X_OK);
        if (path != NULL) {
            char *slash = strrchr(path, '/');
            if (slash != NULL) {
                *slash = '\0';
            }
            boot_path = path;
        } else {
            // The program's own file cannot be found: fall back to the
            // current directory so the path list stays well-formed.
            boot_path = lib_stralloc(".");
        }
    }
    return boot_path;
}

const char *archdep_home_path(void) {
    return ".";
}

char *archdep_default_sysfile_pathlist(const char *emu_id) {
    if (default_path == NULL) {
        const char *home = archdep_home_path();
        const char *boot = archdep_boot_path();
        // The list has nine entries: the machine's directory, then DRIVES, then PRINTER, each
        // looked for below lib/zelm, .zelm and the boot path in that order. With "C64" it starts
        // "./lib/zelm/C64:./.zelm/C64:". The closing NULL ends the argument list.
        default_path = util_concat(
            home, "/lib/zelm/", emu_id, ":", home, "/.zelm/", emu_id, ":", boot, "/", emu_id, ":",
            home, "/lib/zelm/DRIVES:", home, "/.zelm/DRIVES:", boot, "/DRIVES:", home,
            "/lib/zelm/PRINTER:", home, "/.zelm/PRINTER:", boot, "/PRINTER", NULL);
    }
    // Built once, for the first machine name asked for. Each caller gets
    // its own copy to free, so a caller's shutdown never leaves the cache
    // pointing at freed memory.
    return lib_stralloc(default_path);
}

char *archdep_make_backup_filename(const char *fname) {
    return util_concat(fname, "~", NULL);
}

char *archdep_default_resource_file_name(void) {
    return util_concat(archdep_home_path(), "/.zelm/zelmrc", NULL);
}

char *archdep_default_save_resource_file_name(void) {
    char *dir = util_concat(archdep_home_path(), "/.zelm", NULL);
    // A missing directory is created here, open to its owner alone, because the caller is about to
    // write a file into it. The name is returned whether or not the creation worked.
    if (ioutil_access(dir, IOUTIL_ACCESS_F_OK) != 0) {
        archdep_mkdir(dir, 0700);
    }
    char *name = util_concat(dir, "/zelmrc", NULL);
    lib_free(dir);
    return name;
}

char *archdep_default_fliplist_file_name(void) {
    return util_concat(archdep_home_path(), "/.zelm/fliplist-C64.zdk", NULL);
}

FILE *archdep_open_default_log_file(void) {
    return stdout;
}

int archdep_default_logger(const char *level_string, const char *txt) {
    // The three writes stop at the first that fails, so a line may be cut short when -1 is
    // returned.
    if (fputs(level_string, stdout) == EOF || fputs(txt, stdout) == EOF ||
        fputc('\n', stdout) == EOF) {
        return -1;
    }
    return 0;
}

void archdep_startup_log_error(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    char *text = lib_mvsprintf(format, ap);
    va_end(ap);
    fputs(text, stderr);
    lib_free(text);
}

int archdep_path_is_relative(const char *path) {
    if (path == NULL) {
        return 0;
    }
    // An empty path counts as relative, since its first character is the terminator and not a
    // slash.
    return *path != '/';
}

int archdep_expand_path(char **return_path, const char *filename) {
    // An absolute name is copied unchanged and any other is put behind the current directory:
    // "a.prg" in "/tmp" gives "/tmp/a.prg". Either way the caller owns the new string. Parts such
    // as ".." are not resolved.
    if (*filename == '/') {
        *return_path = lib_stralloc(filename);
    } else {
        char *cwd = ioutil_current_dir();
        *return_path = util_concat(cwd != NULL ? cwd : ".", "/", filename, NULL);
        lib_free(cwd);
    }
    return 0;
}

int archdep_spawn(const char *name, char **argv, const char *stdout_redir,
                  const char *stderr_redir) {
    // Unwritten output would otherwise be written twice, once by the child.
    fflush(NULL);
    // From here two processes run the same code: the child sees 0 and never returns from this
    // function, while the parent goes on to wait for it.
    pid_t child_pid = fork();
    if (child_pid < 0) {
        log_error(LOG_DEFAULT, "vfork() failed: %s.", strerror(errno));
        return -1;
    }
    if (child_pid == 0) {
        // The file is opened before it replaces the stream, so a failure
        // can still be reported on the old one.
        const char *redir[2] = {stdout_redir, stderr_redir};
        // The two arrays run in step: entry 0 is standard output and entry 1 standard error. A
        // NULL name leaves that stream as inherited.
        const int target[2] = {STDOUT_FILENO, STDERR_FILENO};
        for (int i = 0; i < 2; i++) {
            if (redir[i] == NULL) {
                continue;
            }
            int fd = open(redir[i], O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (fd < 0 || dup2(fd, target[i]) < 0) {
                log_error(LOG_DEFAULT, "freopen(\"%s\") failed: %s.", redir[i], strerror(errno));
                fflush(NULL);
                _exit(-1);
            }
            close(fd);
        }
        // This returns only when the program could not be started. The exit code -1 that follows
        // reaches the parent as 255, since only the low eight bits survive.
        execvp(name, argv);
        // _exit: the parent's exit handler must not run in the child.
        _exit(-1);
    }
    int child_status;
    if (waitpid(child_pid, &child_status, 0) != child_pid) {
        log_error(LOG_DEFAULT, "waitpid() failed: %s", strerror(errno));
        return -1;
    }
    // A normal end gives the program's own exit code, 0 to 255. A child killed by a signal has no
    // such code and yields -1, the same as a failed fork or wait.
    if (WIFEXITED(child_status)) {
        return WEXITSTATUS(child_status);
    }
    return -1;
}

char *archdep_filename_parameter(const char *name) {
    return lib_stralloc(name);
}

char *archdep_quote_parameter(const char *name) {
    return lib_stralloc(name);
}

char *archdep_tmpnam(void) {
    // The names are predictable, so each is created exclusively: an
    // existing file or link of that name is skipped, never truncated or
    // written through.
    for (int tries = 0; tries < 100000; tries++) {
        // The name has no directory part, so the file lands in the current directory. If zelm0.tmp
        // exists, the next round tries zelm1.tmp.
        char *name = lib_msprintf("zelm%d.tmp", tmpnam_counter++);
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            // Only the descriptor is given up. The empty file stays behind to hold the name, and
            // the caller has to remove it as well as free the string.
            close(fd);
            return name;
        }
        lib_free(name);
        if (errno != EEXIST) {
            return NULL;
        }
    }
    // Reached only after 100000 names in a row were already taken.
    return NULL;
}

int archdep_file_is_gzip(const char *name) {
    size_t l = strlen(name);
    // The tests below look back two characters or more, so names of up to two characters are
    // turned away first. The later checks for more than three characters mean a bare ".gz" does
    // not count.
    if (l <= 2) {
        return 0;
    }
    if (l > 3 && strcasecmp(name + l - 3, ".gz") == 0) {
        return 1;
    }
    if (strcasecmp(name + l - 2, ".z") == 0) {
        return 1;
    }
    // Accepts any three-character extension that ends in z, such as "disk.tgz". The content of the
    // file is never looked at.
    if (l > 3 && (name[l - 1] == 'z' || name[l - 1] == 'Z') && name[l - 4] == '.') {
        return 1;
    }
    return 0;
}

int archdep_file_set_gzip(const char *name) {
    (void)name;
    return 0;
}

int archdep_mkdir(const char *pathname, int mode) {
    return mkdir(pathname, static_cast<mode_t>(mode));
}

int archdep_stat(const char *file_name, unsigned int *len, unsigned int *isdir) {
    struct stat statbuf;
    // On failure neither output is written, so callers must check the result before using them.
    if (stat(file_name, &statbuf) < 0) {
        return -1;
    }
    *len = static_cast<unsigned int>(statbuf.st_size);
    *isdir = S_ISDIR(statbuf.st_mode) ? 1 : 0;
    return 0;
}

int archdep_file_is_chardev(const char *name) {
    struct stat statbuf;
    // The conditional applies to the whole && expression, so a file that cannot be examined gives
    // 0, just like one of another kind.
    return stat(name, &statbuf) == 0 && S_ISCHR(statbuf.st_mode) ? 1 : 0;
}

int archdep_file_is_blockdev(const char *name) {
    struct stat statbuf;
    return stat(name, &statbuf) == 0 && S_ISBLK(statbuf.st_mode) ? 1 : 0;
}

int archdep_num_text_columns(void) {
    const char *s = getenv("COLUMNS");
    // An unset variable gives -1, while a value that does not start with a number gives 0 through
    // atoi.
    return s == NULL ? -1 : atoi(s);
}

int archdep_num_text_lines(void) {
    const char *s = getenv("LINES");
    if (s == NULL) {
        printf("No LINES!\n");
        return -1;
    }
    return atoi(s);
}
