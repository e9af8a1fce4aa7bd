// Signal handling. Fatal signals are logged with async-signal-safe calls and
// end the process at once: running the shutdown from corrupted memory could
// write RAM-expansion images from it. SIGINT and SIGTERM only raise a request
// that the emulation picks up between frames (signals_poll), where the
// orderly shutdown can run. A repeated request within 2 s of the first, or of
// the shutdown's start, is ignored (timeout(1) sends SIGTERM to the process and
// then to its group); only one after that ends the process at once. SIGPIPE is
// ignored: a failed write is reported by its writer.
#include "signals.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <libintl.h>
#include <unistd.h>

#include "log.h"
#include "monitor/monitor.h"

namespace {

volatile sig_atomic_t exit_requested = 0;
// Repeated requests are ignored for this long after the first one, and after the
// shutdown's start: a shutdown that hangs can still be cut short by a later one.
constexpr int64_t repeat_grace_ms = 2000;
// Monotonic milliseconds of the first request, or of the shutdown's start if later.
std::atomic<int64_t> grace_from_ms{0};
static_assert(std::atomic<int64_t>::is_always_lock_free, "read in a signal handler");
// The terminal interrupt's handler while the monitor is not active.
struct sigaction old_sigint_action;
bool abort_active = false;

// "Received signal %d." on the log's descriptor, with write(2) only.
void write_received(int signo) {
    char buf[48];
    const char head[] = "Received signal ";
    size_t n = sizeof(head) - 1;
    memcpy(buf, head, n);
    char digits[12];
    int nd = 0;
    unsigned int v = static_cast<unsigned int>(signo);
    do {
        digits[nd++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && nd < 11);
    while (nd > 0) {
        buf[n++] = digits[--nd];
    }
    buf[n++] = '.';
    buf[n++] = '\n';
    ssize_t rc = write(log_signal_fd(), buf, n);
    (void)rc;
}

// clock_gettime is async-signal-safe.
int64_t monotonic_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void fatal_handler(int signo) {
    write_received(signo);
    _exit(255);
}

// The orderly end of a served request: the exit handler runs the shutdown.
[[noreturn]] void exit_on_request(int signo) {
    log_message(LOG_DEFAULT, gettext("Received signal %d."), signo);
    exit(-1);
}

// Only a flag is set here: the shutdown frees memory and writes files, which a handler
// that interrupted the program (in malloc, say) must not do. The main loop serves the
// request within a frame or 100,000 cycles. A repeated request inside the grace time is
// ignored; one after it ends the program at once, without the shutdown.
void request_handler(int signo) {
    const int64_t now = monotonic_ms();
    if (exit_requested == 0) {
        grace_from_ms = now;
        exit_requested = signo;
        return;
    }
    if (now - grace_from_ms < repeat_grace_ms) {
        return;
    }
    write_received(signo);
    _exit(255);
}

void abort_handler(int signo) {
    (void)signo;
    monitor_abort();
}

void install(int signo, void (*handler)(int)) {
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(signo, &sa, NULL);
}

} // namespace

void signals_init(int do_core_dumps) {
    exit_requested = 0;
    install(SIGINT, request_handler);
    install(SIGTERM, request_handler);
    if (!do_core_dumps) {
        install(SIGHUP, request_handler);
        install(SIGQUIT, request_handler);
        install(SIGSEGV, fatal_handler);
        install(SIGILL, fatal_handler);
        install(SIGBUS, fatal_handler);
        install(SIGFPE, fatal_handler);
        install(SIGPIPE, SIG_IGN);
    }
}

int signals_poll(void) {
    int signo = exit_requested;
    if (signo == 0) {
        return 0;
    }
    exit_on_request(signo);
}

void signals_shutdown_started(void) {
    grace_from_ms = monotonic_ms();
}

int signals_exit_requested(void) {
    return exit_requested;
}

// While the monitor runs, SIGINT only cuts its output short; the handler it had before
// is kept whole (also when set twice) and comes back afterwards.
void signals_abort_set(void) {
    if (abort_active) {
        return;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = abort_handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (sigaction(SIGINT, &sa, &old_sigint_action) == 0) {
        abort_active = true;
    }
}

void signals_abort_unset(void) {
    if (!abort_active) {
        return;
    }
    sigaction(SIGINT, &old_sigint_action, NULL);
    abort_active = false;
}
