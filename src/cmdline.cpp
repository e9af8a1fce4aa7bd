// Command-line options: every component registers its rows; one parse turns
// the arguments into setting changes and calls.
#include "cmdline.h"

#include <cstring>

#include "archdep.h"
#include "lib.h"
#include "resources.h"
#include "uicmdline.h"
#include "util.h"

namespace {

// The registry is one growing array: num_options rows are in use out of num_allocated_options.
// Growing may move it, so a row pointer must not be kept across a registration.
cmdline_option_ram_t *options = NULL;
unsigned int num_options = 0;
unsigned int num_allocated_options = 0;

// The row an argument names: an exact name, or the one name it is a prefix
// of among the rows before the first exact match.
cmdline_option_ram_t *lookup(const char *name, int *is_ambiguous) {
    size_t name_len = strlen(name);
    cmdline_option_ram_t *match = NULL;
    *is_ambiguous = 0;
    for (unsigned int i = 0; i < num_options; i++) {
        // Compares only the typed length, so "-so" finds "-sound"; a terminator right there in the
        // row's name makes the match exact.
        if (strncmp(options[i].name, name, name_len) == 0) {
            if (options[i].name[name_len] == '\0') {
                *is_ambiguous = 0;
                return &options[i];
            }
            // A second prefix match returns NULL as well, so callers must test is_ambiguous before
            // taking NULL as unknown.
            if (match != NULL) {
                *is_ambiguous = 1;
                return NULL;
            }
            match = &options[i];
        }
    }
    return match;
}

bool is_option(const char *arg) {
    return arg != NULL && (arg[0] == '-' || arg[0] == '+');
}

} // namespace

// Drops all rows registered before, so it must not run between registration and parsing.
int cmdline_init(void) {
    cmdline_shutdown();
    num_allocated_options = 100;
    options = static_cast<cmdline_option_ram_t *>(
        lib_malloc(sizeof(cmdline_option_ram_t) * num_allocated_options));
    num_options = 0;
    return 0;
}

int cmdline_register_options(const cmdline_option_t *c) {
    if (options == NULL) {
        cmdline_init();
    }
    for (; c->name != NULL; c++) {
        if (num_options >= num_allocated_options) {
            // Doubling relies on the nonzero start size from cmdline_init: the 101st row grows the
            // array from 100 to 200.
            num_allocated_options *= 2;
            options = static_cast<cmdline_option_ram_t *>(
                lib_realloc(options, sizeof(cmdline_option_ram_t) * num_allocated_options));
        }
        cmdline_option_ram_t *p = &options[num_options++];
        p->name = lib_stralloc(c->name);
        p->type = c->type;
        p->need_arg = c->need_arg;
        p->set_func = c->set_func;
        p->extra_param = c->extra_param;
        p->resource_name = c->resource_name != NULL ? lib_stralloc(c->resource_name) : NULL;
        p->resource_value = c->resource_value;
        // Unlike the two names, these texts are not copied and must outlive the registry.
        p->param_name = c->param_name;
        p->description = c->description;
    }
    return 0;
}

// Options take effect one by one as they are read. An error returns -1 with argc and argv
// unchanged, but settings made by earlier options stay.
int cmdline_parse(int *argc, char **argv) {
    int i = 1;
    while (i < *argc && is_option(argv[i])) {
        const char *arg = argv[i];
        // A lone "-" or "+" has to be caught before lookup, where it would be a prefix of every
        // name starting with that sign.
        if (arg[1] == '\0') {
            archdep_startup_log_error("Invalid option '%s'.\n", arg);
            return -1;
        }
        if (arg[1] == '-') {
            // "--" ends the options. Anything longer ("--x", "+-x") is a
            // mistyped option and must not vanish silently.
            if (arg[0] == '-' && arg[2] == '\0') {
                i++;
                break;
            }
            archdep_startup_log_error("Unknown option '%s'.\n", arg);
            return -1;
        }
        int is_ambiguous;
        cmdline_option_ram_t *p = lookup(arg, &is_ambiguous);
        if (is_ambiguous) {
            archdep_startup_log_error("Option '%s' is ambiguous.\n", arg);
            return -1;
        }
        if (p == NULL) {
            archdep_startup_log_error("Unknown option '%s'.\n", arg);
            return -1;
        }
        // The parameter must lie within argc. It is taken as it stands, even if it starts with
        // '-'.
        if (p->need_arg && i >= *argc - 1) {
            archdep_startup_log_error("Option '%s' requires a parameter.\n", p->name);
            return -1;
        }
        const char *value = p->need_arg ? argv[i + 1] : NULL;
        int retval;
        switch (p->type) {
        case SET_RESOURCE:
            // With a parameter the text from the command line is set; without one, the fixed value
            // stored in the row.
            if (p->need_arg) {
                retval = resources_set_value_string(p->resource_name, value);
            } else {
                retval = resources_set_value(p->resource_name, p->resource_value);
            }
            break;
        case CALL_FUNCTION:
            // A row without a function counts as failed. For an option without a parameter, the
            // function gets NULL as its value.
            retval = p->set_func != NULL ? p->set_func(value, p->extra_param) : -1;
            break;
        default:
            archdep_startup_log_error("Invalid type for option '%s'.\n", p->name);
            return -1;
        }
        // Only negative results are failures; zero and positive ones pass.
        if (retval < 0) {
            if (p->need_arg) {
                archdep_startup_log_error("Argument '%s' not valid for option `%s'.\n", value,
                                          p->name);
            } else {
                archdep_startup_log_error("Option '%s' not valid.\n", p->name);
            }
            return -1;
        }
        i += p->need_arg ? 2 : 1;
    }
    // The leftovers move to positions 1..n.
    int n = *argc > i ? *argc - i : 0;
    // Copying upwards from the front is safe for the overlap because i is at least 1. For "prog -a
    // x f1 f2", where -a takes a parameter, i is 3 and n is 2: f1 and f2 move to positions 1 and
    // 2, position 3 becomes NULL, and argc ends as 2, not counting the program name.
    for (int j = 0; j < n; j++) {
        argv[1 + j] = argv[i + j];
    }
    // Holds only if something was consumed; otherwise the slot after the leftovers lies outside
    // the argc entries.
    if (*argc > 1 + n) {
        argv[1 + n] = NULL;
    }
    *argc = n;
    return 0;
}

void cmdline_show_help(void *userparam) {
    ui_cmdline_show_help(num_options, options, userparam);
}

// Builds the listing in registration order, starting from an empty line; the returned string is
// allocated and belongs to the caller.
char *cmdline_options_string(void) {
    char *cmdline_string = lib_stralloc("\n");
    for (unsigned int i = 0; i < num_options; i++) {
        char *line;
        // An option that takes a parameter but has no param_name is listed in the short form. A
        // NULL description prints as empty text, since %s needs a string.
        if (options[i].need_arg && options[i].param_name != NULL) {
            line = lib_msprintf("%s %s\n\t%s\n", options[i].name, options[i].param_name,
                                options[i].description != NULL ? options[i].description : "");
        } else {
            line = lib_msprintf("%s\n\t%s\n", options[i].name,
                                options[i].description != NULL ? options[i].description : "");
        }
        util_addline_free(&cmdline_string, line);
    }
    return cmdline_string;
}

// Also runs from cmdline_init on an empty registry. Resetting the pointer to NULL lets a later
// registration start a new one.
void cmdline_shutdown(void) {
    for (unsigned int i = 0; i < num_options; i++) {
        lib_free(options[i].name);
        lib_free(options[i].resource_name);
    }
    lib_free(options);
    options = NULL;
    num_options = 0;
    num_allocated_options = 0;
}
