// The minimal text terminal the monitor talks through (standard input/output).
#pragma once

typedef struct console_s {
    unsigned int console_xres;
    unsigned int console_yres;
    int console_can_stay_open;
    void *private_data; // front-end data, unused here
} console_t;

int console_init(void);
int console_close_all(void);
console_t *console_open(const char *id);
int console_close(console_t *log);
int console_out(console_t *log, const char *format, ...) __attribute__((format(printf, 2, 3)));
// A new line read from the standard input after the prompt; null at the end of the input.
char *console_in(console_t *log, const char *prompt);
char *readline(const char *prompt);
