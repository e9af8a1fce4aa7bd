// The monitor's text terminal on standard input and output.
#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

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

char *readline(const char *prompt) {
    char *p = static_cast<char *>(lib_malloc(1024));
    console_out(NULL, "%s", prompt != NULL ? prompt : "");
    fflush(stdout);
    if (fgets(p, 1024, stdin) == NULL) {
        p[0] = '\0';
    }
    size_t len = strlen(p);
    while (len > 0 && (p[len - 1] == '\n' || p[len - 1] == '\r')) {
        p[--len] = '\0';
    }
    return p;
}

char *console_in(console_t *log, const char *prompt) {
    (void)log;
    char *p = readline(prompt);
    char *line = lib_stralloc(p);
    lib_free(p);
    return line;
}
