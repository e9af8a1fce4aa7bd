// Named log channels sharing one output stream chosen by "LogFileName".
#include "log.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "archdep.h"
#include "cmdline.h"
#include "lib.h"
#include "resources.h"
#include "util.h"

namespace {

std::vector<char *> logs; // channel names; NULL marks a closed slot
FILE *log_file = NULL;
char *log_file_name = NULL;
// The descriptor behind log_file, kept for the fatal-signal handler, which
// must not touch the stream itself.
volatile int log_fd = 1;

void log_file_changed() {
    log_fd = log_file != NULL ? fileno(log_file) : 1;
}

const char *const level_text[3] = {"", "Warning - ", "Error - "};

// The name of an open channel, or NULL for a number that names none.
const char *channel_name(log_t log) {
    if (log < 0 || static_cast<size_t>(log) >= logs.size()) {
        return NULL;
    }
    return logs[log];
}

void log_file_close() {
    if (log_file != NULL && log_file != stdout) {
        fclose(log_file);
    }
    log_file = NULL;
    log_fd = 1;
}

void log_file_open() {
    if (log_file_name != NULL && log_file_name[0] != '\0') {
        if (strcmp(log_file_name, "-") == 0) {
            log_file = stdout;
        } else {
            log_file = fopen(log_file_name, "w");
        }
        if (log_file != NULL) {
            setvbuf(log_file, NULL, _IONBF, 0);
        }
    } else {
        log_file = archdep_open_default_log_file();
    }
    log_file_changed();
}

int set_log_file_name(resource_value_t v, void *param) {
    (void)param;
    util_string_set(&log_file_name, reinterpret_cast<const char *>(v));
    if (log_file != NULL) {
        log_file_close();
        log_file_open();
    }
    return 0;
}

const resource_t resources[] = {
    {"LogFileName", RES_STRING, reinterpret_cast<resource_value_t>(""), &log_file_name,
     set_log_file_name, NULL},
    RESOURCE_LIST_END,
};

const cmdline_option_t cmdline_options[] = {
    {"-logfile", SET_RESOURCE, 1, NULL, NULL, "LogFileName", 0, "<name>", "Specify log file name"},
    CMDLINE_LIST_END,
};

int log_helper(log_t log, unsigned int level, const char *format, va_list ap) {
    if (log == LOG_ERR) {
        return -1;
    }
    const char *name = log == LOG_DEFAULT ? "" : channel_name(log);
    if (name == NULL) {
        return -1;
    }
    char *prefix =
        name[0] != '\0' ? lib_msprintf("%s: %s", name, level_text[level]) : lib_stralloc("");
    char *text = lib_mvsprintf(format, ap);
    int rc = 0;
    if (log_file != NULL) {
        // The whole line in one write: a signal that ends the program between the
        // pieces would leave the line without its end.
        const std::string line = std::string(prefix) + text + '\n';
        if (fwrite(line.data(), 1, line.size(), log_file) != line.size()) {
            rc = -1;
        }
    } else {
        // No stream: each line of the text gets its own prefix; an empty
        // piece (also after a final line feed) gets none.
        char *piece = text;
        for (;;) {
            char *nl = strchr(piece, '\n');
            if (nl != NULL) {
                *nl = '\0';
            }
            if (archdep_default_logger(piece[0] != '\0' ? prefix : "", piece) < 0) {
                rc = -1;
                break;
            }
            if (nl == NULL) {
                break;
            }
            piece = nl + 1;
        }
    }
    lib_free(text);
    lib_free(prefix);
    return rc;
}

} // namespace

int log_resources_init(void) {
    return resources_register(resources);
}

int log_cmdline_options_init(void) {
    return cmdline_register_options(cmdline_options);
}

void log_resources_shutdown(void) {
    // The stream "LogFileName" opened goes with the setting; later lines take the
    // default logger.
    log_file_close();
    lib_free(log_file_name);
    log_file_name = NULL;
}

int log_init(void) {
    if (!logs.empty()) {
        return -1;
    }
    log_file_open();
    return log_file == NULL ? -1 : 0;
}

int log_init_with_fd(FILE *f) {
    if (f == NULL) {
        return -1;
    }
    log_file = f;
    log_file_changed();
    return 0;
}

int log_signal_fd(void) {
    return log_fd;
}

log_t log_open(const char *id) {
    size_t i;
    for (i = 0; i < logs.size(); i++) {
        if (logs[i] == NULL) {
            break;
        }
    }
    if (i == logs.size()) {
        logs.push_back(NULL);
    }
    logs[i] = lib_stralloc(id != NULL ? id : "");
    return static_cast<log_t>(i);
}

int log_close(log_t log) {
    if (channel_name(log) == NULL) {
        return -1;
    }
    lib_free(logs[log]);
    logs[log] = NULL;
    return 0;
}

void log_close_all(void) {
    for (char *name : logs) {
        lib_free(name);
    }
    logs.clear();
    logs.shrink_to_fit();
}

int log_message(log_t log, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int rc = log_helper(log, 0, format, ap);
    va_end(ap);
    return rc;
}

int log_warning(log_t log, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int rc = log_helper(log, 1, format, ap);
    va_end(ap);
    return rc;
}

int log_error(log_t log, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int rc = log_helper(log, 2, format, ap);
    va_end(ap);
    return rc;
}

int log_debug(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int rc = log_helper(LOG_DEFAULT, 0, format, ap);
    va_end(ap);
    return rc;
}
