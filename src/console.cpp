// The monitor's text terminal on standard input and output.
#include "console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "ioutil.h"
#include "lib.h"
#include "log.h"
#include "signals.h"

namespace {

// Lines read in this run, and whether the input ended before the first of them: then
// standard input is no terminal (/dev/null, a desktop launch) and the monitor can't open.
unsigned long lines_read = 0;
bool input_never_served = false;
bool no_terminal_told = false;
console_idle_func_t *idle_func = nullptr;

// While no input is there, the front end's events are served (a closed window ends the
// program) and termination requests too; the stream is unbuffered, so what poll sees is
// all there is.
void wait_for_input(void) {
    if (idle_func == nullptr) {
        return;
    }
    for (;;) {
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        const int n = poll(&p, 1, 20);
        if (n > 0 || (n < 0 && errno != EINTR)) {
            return;
        }
        signals_poll();
        idle_func();
    }
}

} // namespace

void console_input_reset(void) {
    lines_read = 0;
    input_never_served = false;
    no_terminal_told = false;
}

int console_init(void) {
    console_input_reset();
    // Nothing may wait in the stream's buffer where poll can't see it; the monitor reads
    // line by line anyway.
    setvbuf(stdin, NULL, _IONBF, 0);
    return 0;
}

void console_set_idle_func(console_idle_func_t *func) {
    idle_func = func;
}

const char *console_no_terminal(void) {
    if (input_never_served) {
        return "standard input ended before any line";
    }
    if (isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) != getpgrp()) {
        // Reading would stop the whole program (SIGTTIN).
        return "the program runs in the background";
    }
    return NULL;
}

void console_report_no_terminal(const char *reason) {
    if (!no_terminal_told) {
        no_terminal_told = true;
        log_message(LOG_DEFAULT, "No terminal for the monitor (%s); the C64 runs on.", reason);
    }
}

int console_close_all(void) {
    return 0;
}

console_t *console_open(const char *id) {
    (void)id;
    console_t *console = static_cast<console_t *>(lib_malloc(sizeof(console_t)));
    console->console_xres = 80;
    console->console_yres = 25;
    console->console_can_stay_open = 0;
    console->private_data = NULL;
    return console;
}

int console_close(console_t *log) {
    lib_free(log);
    return 0;
}

int console_out(console_t *log, const char *format, ...) {
    (void)log;
    va_list ap;
    va_start(ap, format);
    char *text = lib_mvsprintf(format, ap);
    va_end(ap);
    fputs(text, stdout);
    lib_free(text);
    return 0;
}

// Lines of at most 1023 characters; a longer one is reported and dropped whole, and the
// prompt comes again. The end of the input gives null.
char *readline(const char *prompt) {
    char *p = static_cast<char *>(lib_malloc(1024));
    for (;;) {
        console_out(NULL, "%s", prompt != NULL ? prompt : "");
        fflush(stdout);
        wait_for_input();
        size_t len = 0;
        const int rc = ioutil_read_line(stdin, p, 1023, &len);
        if (rc == IOUTIL_LINE_END) {
            if (lines_read == 0) {
                input_never_served = true;
            }
            lib_free(p);
            return NULL;
        }
        lines_read++;
        if (rc == IOUTIL_LINE_TOO_LONG) {
            console_out(NULL, "Input line longer than 1023 characters; ignored.\n");
            continue;
        }
        if (rc == IOUTIL_LINE_HAS_NUL) {
            console_out(NULL, "Input line holds a NUL byte; ignored.\n");
            continue;
        }
        return p;
    }
}

char *console_in(console_t *log, const char *prompt) {
    (void)log;
    char *p = readline(prompt);
    if (p == NULL) {
        return NULL;
    }
    char *line = lib_stralloc(p);
    lib_free(p);
    return line;
}
