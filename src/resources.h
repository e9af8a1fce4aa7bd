// The settings registry ("resources") and the settings file.
#pragma once

#include <cstdint>
#include <cstdio>

typedef enum resource_type_s { RES_INTEGER = 0, RES_STRING = 1 } resource_type_t;

// A pointer-sized value: the integer itself, or a `const char *` cast to it.
typedef intptr_t resource_value_t;

// Stores the value into the owner's variable and applies it; 0 accepts,
// negative refuses.
typedef int resource_set_func_t(resource_value_t v, void *param);
typedef void resource_callback_func_t(const char *name, void *param);

typedef struct resource_s {
    const char *name;
    resource_type_t type;
    resource_value_t factory_value;
    void *value_ptr; // int * for RES_INTEGER, char ** for RES_STRING
    resource_set_func_t *set_func;
    void *param;
} resource_t;

// A table ends with a row whose name is NULL.
#define RESOURCE_LIST_END                                                                          \
    { NULL, RES_INTEGER, 0, NULL, NULL, NULL }

// The documented values of an integer setting: every value from min to max, or (values not
// NULL) the num_values listed. A value outside is refused before the set function sees it,
// with the setting's name and the allowed values in the log. A table ends with a row whose
// name is NULL.
typedef struct resource_value_set_s {
    const char *name;
    int min;
    int max;
    const int *values;
    int num_values;
} resource_value_set_t;

#define RESOURCE_VALUE_SET_END                                                                     \
    { NULL, 0, 0, NULL, 0 }

int resources_init(const char *machine);
void resources_shutdown(void);
int resources_register(const resource_t *r);
// Attaches value sets to settings registered before; -1 for a row naming no integer setting.
int resources_register_value_sets(const resource_value_set_t *sets);

int resources_set_value(const char *name, resource_value_t value);
int resources_set_value_string(const char *name, const char *value);
int resources_set_sprintf(const char *name, resource_value_t value, ...);
// Stores an int (RES_INTEGER) or a `const char *` (RES_STRING) at value_return.
int resources_get_value(const char *name, void *value_return);
int resources_get_sprintf(const char *name, void *value_return, ...);
int resources_get_default_value(const char *name, void *value_return);
int resources_query_type(const char *name);
int resources_toggle(const char *name, int *new_value_return);
int resources_touch(const char *name);
int resources_set_defaults(void);
int resources_register_callback(const char *name, resource_callback_func_t *callback,
                                void *callback_param);

// The file: NULL selects the host layer's default file name.
int resources_load(const char *fname);
int resources_save(const char *fname);
// Reads one settings-file item line from f and applies it, logging a refusal with fname and
// line_num: 0 applied (or an empty line), 1 an unknown setting, -1 an invalid line,
// RESOURCES_ITEM_END at the end of the file.
constexpr int RESOURCES_ITEM_END = -2;
int resources_read_item_from_file(FILE *f, const char *fname, int line_num);
char *resources_write_item_to_string(const char *name, const char *delim);
int resources_write_item_to_file(FILE *fp, const char *name);

// The registry's name hash, 0 to 1023.
unsigned int resources_calc_hash_key(const char *name);
