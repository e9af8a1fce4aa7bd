// Named log channels sharing one output stream.
#pragma once

#include <cstdio>

typedef int log_t;
// The discard channel: writing to it does nothing and reports -1.
constexpr log_t LOG_ERR = -1;
// The default channel: lines carry no prefix.
constexpr log_t LOG_DEFAULT = -2;

int log_resources_init(void);
int log_cmdline_options_init(void);
void log_resources_shutdown(void);

int log_init(void);
int log_init_with_fd(FILE *f);
log_t log_open(const char *id);
int log_close(log_t log);
void log_close_all(void);

int log_message(log_t log, const char *format, ...) __attribute__((format(printf, 2, 3)));
int log_warning(log_t log, const char *format, ...) __attribute__((format(printf, 2, 3)));
int log_error(log_t log, const char *format, ...) __attribute__((format(printf, 2, 3)));
int log_debug(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The descriptor of the log stream (standard output without one), for
// writers that may only use write(2), such as a fatal-signal handler.
int log_signal_fd(void);
