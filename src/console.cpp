// The monitor's text terminal on standard input and output.
#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ioutil.h"
#include "lib.h"

int console_init(void) {
    return 0;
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
        size_t len = 0;
        const int rc = ioutil_read_line(stdin, p, 1023, &len);
        if (rc == IOUTIL_LINE_END) {
            lib_free(p);
            return NULL;
        }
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
