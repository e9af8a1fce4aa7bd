// The host RS-232 channels. A device name is opened as a host file (a terminal is put
// into raw mode at the device's speed) or, after a "|", run as a co-process whose
// standard input and output are the channel. Reading is polled and never blocks;
// writing gives up after a short wait instead of stalling the emulation.

#include "rs232drv/rs232.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <libintl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cmdline.h"
#include "lib.h"
#include "log.h"
#include "resources.h"
#include "rs232drv/rs232drv.h"

namespace {

std::array<rs232_t, RS232_NUM_DEVICES> fds;
log_t rs232_log = LOG_ERR;

// "RsDevice1Baud" to "RsDevice4Baud".
std::array<int, RS232_NUM_DEVICES> devbaud = {9600, 9600, 9600, 9600};

// Plain files already opened in this run: the first open empties a file, later opens
// append to it. Each is held by a descriptor of its own, so its inode cannot be given to
// another file while it is remembered; a file is forgotten once it is closed and gone
// (no name links to it any more).
struct started_file_s {
    dev_t dev;
    ino_t ino;
    int fd;
};
std::vector<started_file_s> files_started;

// Co-processes whose channel is closed but which had not ended yet.
std::vector<pid_t> unreaped;

// How long a write waits for a peer that does not take the byte.
constexpr int RS232_PUTC_WAIT_MS = 100;

// The line speed for a requested speed: the first row not below it, 9600 above 38400.
struct speed_row_s {
    int baud;
    speed_t speed;
};
constexpr std::array<speed_row_s, 9> speed_table = {{{300, B300},
                                                     {600, B600},
                                                     {1200, B1200},
                                                     {1800, B1800},
                                                     {2400, B2400},
                                                     {4800, B4800},
                                                     {9600, B9600},
                                                     {19200, B19200},
                                                     {38400, B38400}}};

speed_t line_speed(int baud) {
    for (const speed_row_s &row : speed_table) {
        if (baud <= row.baud) {
            return row.speed;
        }
    }
    return B9600;
}

bool channel_is_valid(int fd) {
    return fd >= 0 && fd < RS232_NUM_DEVICES;
}

// Ended co-processes are collected without waiting for those still running.
void reap_coprocs(void) {
    std::vector<pid_t> running;
    for (pid_t pid : unreaped) {
        int status;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == 0) {
            running.push_back(pid);
        }
    }
    unreaped.swap(running);
}

// The words of a command line split at blanks; no quoting, no shell.
std::vector<std::string> split_words(const char *command) {
    std::vector<std::string> words;
    std::string word;
    for (const char *p = command;; p++) {
        if (*p == '\0' || *p == ' ' || *p == '\t') {
            if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
            if (*p == '\0') {
                break;
            }
        } else {
            word.push_back(*p);
        }
    }
    return words;
}

void close_pair(int pair[2]) {
    for (int i = 0; i < 2; i++) {
        if (pair[i] >= 0) {
            close(pair[i]);
            pair[i] = -1;
        }
    }
}

// In the child: every descriptor from `first` up, except `keep`, is closed.
void close_from(int first, int keep) {
#ifdef SYS_close_range
    bool done = true;
    if (keep > first) {
        done = syscall(SYS_close_range, first, keep - 1, 0) == 0;
    }
    if (done && syscall(SYS_close_range, keep >= first ? keep + 1 : first, ~0U, 0) == 0) {
        return;
    }
#endif
    long max = sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536) {
        max = 65536;
    }
    for (int fd = first; fd < max; fd++) {
        if (fd != keep) {
            close(fd);
        }
    }
}

void set_nonblocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
}

// Runs the program named by `command` with a pipe on its standard input and one on its
// standard output; its standard error is the emulator's. The child gets no other
// descriptor. 0 with the descriptors and the process stored, or -1.
int fork_coproc(int *fd_wr, int *fd_rd, pid_t *pid_ret, const char *command) {
    // A write to a co-process that has gone then fails instead of ending the program.
    // SIGCHLD stays as it is: co-processes are reaped here, and other children
    // (archdep_spawn) still give their exit status.
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = SIG_IGN;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);

    const std::vector<std::string> words = split_words(command);
    if (words.empty()) {
        log_error(LOG_DEFAULT, "Coproc: No program named.");
        return -1;
    }
    std::vector<char *> argv;
    for (const std::string &w : words) {
        argv.push_back(const_cast<char *>(w.c_str()));
    }
    argv.push_back(nullptr);

    // to_parent carries the child's output, to_child the program's output; exec_status
    // reports a failed exec (it closes unread when the exec succeeds).
    int to_parent[2] = {-1, -1};
    int to_child[2] = {-1, -1};
    int exec_status[2] = {-1, -1};
    if (pipe2(to_parent, O_CLOEXEC) < 0 || pipe2(to_child, O_CLOEXEC) < 0 ||
        pipe2(exec_status, O_CLOEXEC) < 0) {
        log_error(LOG_DEFAULT, "Coproc: Couldn't open pipe!");
        close_pair(to_parent);
        close_pair(to_child);
        close_pair(exec_status);
        return -1;
    }

    const pid_t pid = fork();
    if (pid < 0) {
        log_error(LOG_DEFAULT, "Coproc: Couldn't fork()!");
        close_pair(to_parent);
        close_pair(to_child);
        close_pair(exec_status);
        return -1;
    }
    if (pid == 0) {
        // Descriptors 0 and 1 may be pipe ends themselves: move every end above 2 first.
        const int out = fcntl(to_parent[1], F_DUPFD_CLOEXEC, 3);
        const int in = fcntl(to_child[0], F_DUPFD_CLOEXEC, 3);
        int err = 0;
        if (out < 0 || in < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(in, STDIN_FILENO) < 0) {
            err = errno;
        } else {
            close_from(3, exec_status[1]);
            signal(SIGPIPE, SIG_DFL);
            execvp(argv[0], argv.data());
            err = errno;
        }
        ssize_t rc = write(exec_status[1], &err, sizeof(err));
        (void)rc;
        _exit(127);
    }

    close(to_parent[1]);
    close(to_child[0]);
    close(exec_status[1]);
    int err = 0;
    ssize_t n;
    do {
        n = read(exec_status[0], &err, sizeof(err));
    } while (n < 0 && errno == EINTR);
    close(exec_status[0]);
    if (n == static_cast<ssize_t>(sizeof(err))) {
        log_error(LOG_DEFAULT, "Coproc: Couldn't execute \"%s\": %s.", argv[0], strerror(err));
        close(to_parent[0]);
        close(to_child[1]);
        int status;
        waitpid(pid, &status, 0);
        return -1;
    }
    set_nonblocking(to_parent[0]);
    set_nonblocking(to_child[1]);
    *fd_rd = to_parent[0];
    *fd_wr = to_child[1];
    *pid_ret = pid;
    return 0;
}

// Raw 8-bit mode at the device's speed, applied once pending output is sent and pending
// input discarded. Without readable settings the terminal is used as it is.
void terminal_setup(rs232_t *r, int device) {
    if (tcgetattr(r->fd_r, &r->saved) < 0) {
        r->has_saved = 0;
        return;
    }
    r->has_saved = 1;
    struct termios t = r->saved;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | INPCK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    const speed_t speed = line_speed(devbaud[static_cast<size_t>(device)]);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    tcsetattr(r->fd_r, TCSAFLUSH, &t);
}

// Whether a channel on the file is open.
bool file_in_use(const started_file_s &f) {
    for (const rs232_t &r : fds) {
        struct stat st;
        if (r.inuse && r.type == RS232_TYPE_FILE && fstat(r.fd_r, &st) == 0 && st.st_dev == f.dev &&
            st.st_ino == f.ino) {
            return true;
        }
    }
    return false;
}

// Forgets the remembered files that no channel has open and no name links to.
void forget_gone_files(void) {
    std::vector<started_file_s> kept;
    for (const started_file_s &f : files_started) {
        struct stat st;
        if (fstat(f.fd, &st) == 0 && (st.st_nlink > 0 || file_in_use(f))) {
            kept.push_back(f);
        } else {
            close(f.fd);
        }
    }
    files_started.swap(kept);
}

void forget_all_files(void) {
    for (const started_file_s &f : files_started) {
        close(f.fd);
    }
    files_started.clear();
}

// A plain file is emptied at its first open in this run; later opens append.
void file_setup(int fd, const struct stat &st) {
    forget_gone_files();
    bool started = false;
    for (const started_file_s &f : files_started) {
        if (f.dev == st.st_dev && f.ino == st.st_ino) {
            started = true;
        }
    }
    if (!started) {
        if (ftruncate(fd, 0) < 0) {
            log_error(rs232_log, "Cannot empty file: %s.", strerror(errno));
        }
        const int held = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (held >= 0) {
            files_started.push_back({st.st_dev, st.st_ino, held});
        }
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags | O_APPEND);
    }
}

void channel_free(rs232_t *r) {
    lib_free(r->file);
    r->file = nullptr;
    r->inuse = 0;
    r->fd_r = -1;
    r->fd_w = -1;
    r->has_saved = 0;
    r->pid = 0;
    r->write_failed = 0;
}

void close_all(void) {
    for (int i = 0; i < RS232_NUM_DEVICES; i++) {
        if (fds[static_cast<size_t>(i)].inuse) {
            rs232_close(i);
        }
    }
    reap_coprocs();
}

int set_devbaud(resource_value_t v, void *param) {
    devbaud[static_cast<size_t>(reinterpret_cast<intptr_t>(param))] = static_cast<int>(v);
    return 0;
}

const resource_t resources[] = {
    {"RsDevice1Baud", RES_INTEGER, 9600, &devbaud[0], set_devbaud, reinterpret_cast<void *>(0)},
    {"RsDevice2Baud", RES_INTEGER, 9600, &devbaud[1], set_devbaud, reinterpret_cast<void *>(1)},
    {"RsDevice3Baud", RES_INTEGER, 9600, &devbaud[2], set_devbaud, reinterpret_cast<void *>(2)},
    {"RsDevice4Baud", RES_INTEGER, 9600, &devbaud[3], set_devbaud, reinterpret_cast<void *>(3)},
    RESOURCE_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-rsdev1baud", SET_RESOURCE, 1, nullptr, nullptr, "RsDevice1Baud", 0, "<baudrate>",
     "Specify baudrate of first RS232 device"},
    {"-rsdev2baud", SET_RESOURCE, 1, nullptr, nullptr, "RsDevice2Baud", 0, "<baudrate>",
     "Specify baudrate of second RS232 device"},
    {"-rsdev3baud", SET_RESOURCE, 1, nullptr, nullptr, "RsDevice3Baud", 0, "<baudrate>",
     "Specify baudrate of third RS232 device"},
    {"-rsdev4baud", SET_RESOURCE, 1, nullptr, nullptr, "RsDevice4Baud", 0, "<baudrate>",
     "Specify baudrate of 4th RS232 device"},
    CMDLINE_LIST_END};

} // namespace

int rs232_resources_init(void) {
    return resources_register(resources);
}

int rs232_cmdline_options_init(void) {
    return cmdline_register_options(cmdline_options);
}

void rs232_init(void) {
    close_all();
    for (rs232_t &r : fds) {
        channel_free(&r);
    }
    if (rs232_log == LOG_ERR) {
        rs232_log = log_open("RS232");
    }
}

void rs232_reset(void) {
    close_all();
}

void rs232_shutdown(void) {
    close_all();
    forget_all_files();
}

int rs232_open(int device) {
    reap_coprocs();
    const char *name = rs232drv_device_name(device);
    if (name == nullptr) {
        log_error(rs232_log, gettext("Invalid RS232 device %d."), device);
        return -1;
    }
    int i = 0;
    while (i < RS232_NUM_DEVICES && fds[static_cast<size_t>(i)].inuse) {
        i++;
    }
    if (i >= RS232_NUM_DEVICES) {
        log_error(rs232_log, "%s", gettext("No more devices available."));
        return -1;
    }
    rs232_t *r = &fds[static_cast<size_t>(i)];

    if (name[0] == '|') {
        int fd_rd;
        int fd_wr;
        pid_t pid;
        if (fork_coproc(&fd_wr, &fd_rd, &pid, name + 1) < 0) {
            // The reason (no program named, no pipe, no fork, the exec failed) is logged above.
            log_error(rs232_log, "Cannot run `%s' for the RS232 device.", name + 1);
            return -1;
        }
        r->type = RS232_TYPE_COPROC;
        r->fd_r = fd_rd;
        r->fd_w = fd_wr;
        r->pid = pid;
    } else {
        // Non-blocking: a serial port without carrier must not hold the open up.
        const int fd = open(name, O_RDWR | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0) {
            log_error(rs232_log, gettext("Cannot open file \"%s\": %s"), name, strerror(errno));
            return -1;
        }
        r->fd_r = fd;
        r->fd_w = fd;
        r->pid = 0;
        struct stat st;
        if (isatty(fd)) {
            r->type = RS232_TYPE_TERMINAL;
            terminal_setup(r, device);
        } else {
            r->type = RS232_TYPE_FILE;
            if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
                file_setup(fd, st);
            }
        }
    }
    r->inuse = 1;
    r->write_failed = 0;
    r->file = lib_stralloc(name);
    return i;
}

void rs232_close(int fd) {
    if (!channel_is_valid(fd)) {
        log_error(rs232_log, gettext("Attempt to close invalid fd %d."), fd);
        return;
    }
    rs232_t *r = &fds[static_cast<size_t>(fd)];
    if (!r->inuse) {
        log_error(rs232_log, gettext("Attempt to close non-open fd %d."), fd);
        return;
    }
    if (r->type == RS232_TYPE_TERMINAL && r->has_saved) {
        tcsetattr(r->fd_r, TCSAFLUSH, &r->saved);
    }
    close(r->fd_r);
    if (r->type == RS232_TYPE_COPROC) {
        close(r->fd_w);
        // The co-process sees the end of its input; it is collected once it has ended.
        unreaped.push_back(r->pid);
    }
    channel_free(r);
    forget_gone_files();
    reap_coprocs();
}

int rs232_putc(int fd, BYTE b) {
    if (!channel_is_valid(fd)) {
        log_error(rs232_log, gettext("Attempt to write to invalid fd %d."), fd);
        return -1;
    }
    rs232_t *r = &fds[static_cast<size_t>(fd)];
    if (!r->inuse) {
        log_error(rs232_log, gettext("Attempt to write to non-open fd %d."), fd);
        return -1;
    }
    // A peer that stops reading gets one short wait; while it stays stalled, further
    // bytes are tried once each. A failure is logged once until a write succeeds again.
    int waited_ms = r->write_failed ? RS232_PUTC_WAIT_MS : 0;
    for (;;) {
        const ssize_t n = write(r->fd_w, &b, 1);
        if (n == 1) {
            r->write_failed = 0;
            return 0;
        }
        const int err = n < 0 ? errno : EAGAIN;
        if (err == EINTR) {
            continue;
        }
        if ((err != EAGAIN && err != EWOULDBLOCK) || waited_ms >= RS232_PUTC_WAIT_MS) {
            if (!r->write_failed) {
                log_error(rs232_log, gettext("Error writing: %s."), strerror(err));
                r->write_failed = 1;
            }
            return -1;
        }
        struct pollfd p = {r->fd_w, POLLOUT, 0};
        poll(&p, 1, 10);
        waited_ms += 10;
    }
}

int rs232_getc(int fd, BYTE *b) {
    if (!channel_is_valid(fd)) {
        log_error(rs232_log, gettext("Attempt to read from invalid fd %d."), fd);
        return -1;
    }
    rs232_t *r = &fds[static_cast<size_t>(fd)];
    if (!r->inuse) {
        log_error(rs232_log, gettext("Attempt to read from non-open fd %d."), fd);
        return -1;
    }
    if (r->type == RS232_TYPE_FILE) {
        return 0;
    }
    struct pollfd p = {r->fd_r, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) {
        return 0;
    }
    // The end of the peer's output and read errors give nothing, silently: the peer
    // is polled again and again.
    BYTE c;
    if (read(r->fd_r, &c, 1) != 1) {
        return 0;
    }
    *b = c;
    return 1;
}
