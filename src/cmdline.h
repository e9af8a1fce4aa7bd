// Command-line options: registration, parsing and the help listing.
#pragma once

#include "resources.h"

typedef enum cmdline_option_type_s { SET_RESOURCE = 0, CALL_FUNCTION = 1 } cmdline_option_type_t;

typedef int cmdline_set_func_t(const char *value, void *extra_param);

typedef struct cmdline_option_s {
    const char *name; // with its leading "-" or "+"
    cmdline_option_type_t type;
    int need_arg;
    cmdline_set_func_t *set_func; // CALL_FUNCTION rows
    void *extra_param;
    const char *resource_name;       // SET_RESOURCE rows
    resource_value_t resource_value; // value set when the option takes no argument
    const char *param_name;          // e.g. "<name>" for the help listing
    const char *description;
} cmdline_option_t;

// A table ends with a row whose name is NULL.
#define CMDLINE_LIST_END                                                                           \
    { NULL, SET_RESOURCE, 0, NULL, NULL, NULL, 0, NULL, NULL }

// The registry's copy of a row; name and resource_name are owned.
typedef struct cmdline_option_ram_s {
    char *name;
    cmdline_option_type_t type;
    int need_arg;
    cmdline_set_func_t *set_func;
    void *extra_param;
    char *resource_name;
    resource_value_t resource_value;
    const char *param_name;
    const char *description;
} cmdline_option_ram_t;

int cmdline_init(void);
int cmdline_register_options(const cmdline_option_t *c);
int cmdline_parse(int *argc, char **argv);
void cmdline_show_help(void *userparam);
char *cmdline_options_string(void);
void cmdline_shutdown(void);
