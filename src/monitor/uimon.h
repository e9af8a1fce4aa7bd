// The monitor's console layer: the terminal implementation opens the text console,
// writes the monitor's output to it and reads command lines from it. A graphical
// front end would supply its own.
#pragma once

#include "console.h"
#include "monitor/monitor.h"

console_t *uimon_window_open(void);
void uimon_window_close(void);
console_t *uimon_window_resume(void);
void uimon_window_suspend(void);
// Nothing when no console is open; a negative result when the output failed.
int uimon_out(const char *format, ...) __attribute__((format(printf, 1, 2)));
// One line read with the prompt into a new string; null when the input has ended.
char *uimon_get_in(char **ppchCommandLine, const char *prompt);
// An injected command when one waits, else the next console line (null at the end).
char *uimon_in(const char *prompt);
void uimon_notify_change(void);
void uimon_set_interface(monitor_interface_t **monitor_interface_init, int count);
