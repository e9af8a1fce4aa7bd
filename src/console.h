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
// Run while the console waits for input, about every 20 ms (the front end's events).
typedef void console_idle_func_t(void);
void console_set_idle_func(console_idle_func_t *func);
// Why the monitor can't talk on standard input, or null: the input ended before its first
// line in this run, or the program is not in its terminal's foreground group.
const char *console_no_terminal(void);
// Forgets the lines read and the input's end, as at the start of a run (new input).
void console_input_reset(void);
// Logs "No terminal for the monitor (reason); ..." the first time only.
void console_report_no_terminal(const char *reason);
