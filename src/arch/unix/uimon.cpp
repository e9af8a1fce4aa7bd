// The monitor's terminal console: output to the standard output, command lines from
// the standard input, through the text console.
#include "monitor/uimon.h"

#include <cstdarg>

#include "lib.h"
#include "monitor/mon_ui.h"
#include "ui.h"

namespace {

// Keeps one text console for the monitor and sends its output and input through it. The shared
// handle is opened on first demand and reused after that. Close and suspend both release it and
// reset it to null, so a later open or resume creates a new console instead of using a stale
// handle.
console_t *console_log_local = nullptr;

} // namespace

console_t *uimon_window_open(void) {
    if (console_log_local == nullptr) {
        console_log_local = console_open("Monitor");
    }
    return console_log_local;
}

void uimon_window_close(void) {
    if (console_log_local != nullptr) {
        console_close(console_log_local);
        console_log_local = nullptr;
    }
    ui_check_mouse_cursor();
}

console_t *uimon_window_resume(void) {
    return uimon_window_open();
}

void uimon_window_suspend(void) {
    if (console_log_local != nullptr) {
        console_close(console_log_local);
        console_log_local = nullptr;
    }
}

int uimon_out(const char *format, ...) {
    // Output while no console is open is dropped and reported as 0.
    if (console_log_local == nullptr) {
        return 0;
    }
    va_list ap;
    va_start(ap, format);
    char *text = lib_mvsprintf(format, ap);
    va_end(ap);
    // The finished text goes through a fixed "%s", so a percent sign in it is not taken as a
    // format a second time.
    const int rc = console_out(console_log_local, "%s", text);
    lib_free(text);
    return rc;
}

char *uimon_get_in(char **ppchCommandLine, const char *prompt) {
    char *line = console_in(console_log_local, prompt);
    if (ppchCommandLine != nullptr) {
        *ppchCommandLine = line;
    }
    return line;
}

char *uimon_in(const char *prompt) {
    // An injected command takes precedence: it is returned without showing the prompt or waiting
    // for the console.
    char *injected = mon_get_injected_command();
    if (injected != nullptr) {
        return injected;
    }
    return uimon_get_in(nullptr, prompt);
}

void uimon_notify_change(void) {}

void uimon_set_interface(monitor_interface_t **monitor_interface_init, int count) {
    (void)monitor_interface_init;
    (void)count;
}
