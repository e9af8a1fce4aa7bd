// The settings registry: named settings owned by their components, looked up
// through a 1024-chain hash, and the settings file with one section per machine.
#include "resources.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "archdep.h"
#include "ioutil.h"
#include "lib.h"
#include "log.h"
#include "util.h"

namespace {

// One registered listener in a singly linked chain. Each setting has its own chain, and one more
// serves listeners to changes of any setting. Nodes come from lib_malloc and are released by
// callback_free.
struct resource_callback_desc_t {
    resource_callback_func_t *func;
    void *param;
    resource_callback_desc_t *next;
};

// A registered setting. The entry owns only its name copy and its callback chain; the value lives
// in the owner's variable, which the registry reads through value_ptr but changes only by calling
// set_func.
struct resource_ram_t {
    char *name;
    resource_type_t type;
    resource_value_t factory_value;
    void *value_ptr;
    resource_set_func_t *set_func;
    void *param;
    resource_callback_desc_t *callback;
    // The documented values of an integer setting, or none (the set function decides).
    const resource_value_set_t *value_set;
    // Index of the next entry in the same hash chain, -1 at the end. An index stays right when the
    // vector grows and moves its entries; a pointer would not.
    int hash_next;
};

constexpr int hash_size = 1024;
constexpr int line_max = 1024;

// Kept in registration order, which is also the order of the saved section. Pointers from lookup
// are good only until the next push_back.
std::vector<resource_ram_t> resources;
// Index of the newest entry for each key. An empty chain is -1 rather than 0, since 0 is the index
// of the first setting.
int hash_table[hash_size];
// Section name in the settings file. NULL means the registry is not initialised, which load, save
// and register test.
char *machine_id = NULL;
resource_callback_desc_t *resource_modified_callback = NULL;

resource_ram_t *lookup(const char *name) {
    if (name == NULL) {
        return NULL;
    }
    // Names match without regard to case, which works because the hash key is computed from
    // lower-cased letters too.
    for (int i = hash_table[resources_calc_hash_key(name)]; i >= 0; i = resources[i].hash_next) {
        if (strcasecmp(resources[i].name, name) == 0) {
            return &resources[i];
        }
    }
    return NULL;
}

// New listeners go to the front, so a chain runs from the latest registered to the first. The same
// function added twice is called twice.
void callback_add(resource_callback_desc_t **chain, resource_callback_func_t *func, void *param) {
    resource_callback_desc_t *d = static_cast<resource_callback_desc_t *>(lib_malloc(sizeof(*d)));
    d->func = func;
    d->param = param;
    d->next = *chain;
    *chain = d;
}

void callback_run(resource_callback_desc_t *chain, const char *name) {
    for (; chain != NULL; chain = chain->next) {
        chain->func(name, chain->param);
    }
}

void callback_free(resource_callback_desc_t *chain) {
    while (chain != NULL) {
        resource_callback_desc_t *next = chain->next;
        lib_free(chain);
        chain = next;
    }
}

// Notifies after an accepted change made through the value operations.
void notify_change(resource_ram_t *r) {
    // The setting's own listeners run before the general ones, and both get the registered
    // spelling of the name, not the caller's.
    callback_run(r->callback, r->name);
    callback_run(resource_modified_callback, r->name);
}

// The setting called name, or NULL after the warning that one cannot <action> it.
resource_ram_t *lookup_for(const char *name, const char *action) {
    resource_ram_t *r = lookup(name);
    if (r == NULL) {
        log_warning(LOG_DEFAULT, "Trying to %s unknown resource `%s'.", action, name);
    }
    return r;
}

bool has_known_type(const resource_ram_t *r) {
    return r->type == RES_INTEGER || r->type == RES_STRING;
}

bool value_in_set(const resource_value_set_t *set, int v) {
    if (set->values == NULL) {
        return v >= set->min && v <= set->max;
    }
    for (int i = 0; i < set->num_values; i++) {
        if (set->values[i] == v) {
            return true;
        }
    }
    return false;
}

// "0 to 2", "1 or 2", or "128, 256 or 512".
std::string value_set_text(const resource_value_set_t *set) {
    if (set->values == NULL) {
        return std::to_string(set->min) + (set->max == set->min + 1 ? " or " : " to ") +
               std::to_string(set->max);
    }
    std::string text;
    for (int i = 0; i < set->num_values; i++) {
        if (i > 0) {
            // For 128, 256 and 512: before the second value i + 1 is 2, not 3, so a comma goes in;
            // before the third it is 3, so "or" does.
            text += i + 1 == set->num_values ? " or " : ", ";
        }
        text += std::to_string(set->values[i]);
    }
    return text;
}

// A value outside the setting's documented set never reaches its set function.
bool value_refused(const resource_ram_t *r, resource_value_t value) {
    if (r->value_set == NULL || r->type != RES_INTEGER ||
        value_in_set(r->value_set, static_cast<int>(value))) {
        return false;
    }
    log_error(LOG_DEFAULT, "Value %d refused for resource `%s': allowed are %s.",
              static_cast<int>(value), r->name, value_set_text(r->value_set).c_str());
    return true;
}

// Through the owner's set function; an accepted value is announced.
int set_and_notify(resource_ram_t *r, resource_value_t value) {
    if (value_refused(r, value)) {
        return -1;
    }
    // Only 0 counts as accepted here; any other status goes back to the caller without a
    // notification.
    int status = r->set_func(value, r->param);
    if (status == 0) {
        notify_change(r);
    }
    return status;
}

// The value the owner holds now: an integer, or the address of its text.
resource_value_t current_value(const resource_ram_t *r) {
    if (r->type == RES_INTEGER) {
        return static_cast<resource_value_t>(*static_cast<int *>(r->value_ptr));
    }
    // No copy is made: this is the address of the owner's own text, good only as long as the owner
    // keeps that text.
    return reinterpret_cast<resource_value_t>(*static_cast<char **>(r->value_ptr));
}

// Stores value at value_return as the setting's type has it: an int or a text pointer.
// name is the setting as the caller asked for it.
int give_value(const resource_ram_t *r, const char *name, resource_value_t value,
               void *value_return) {
    switch (r->type) {
    case RES_INTEGER:
        *static_cast<int *>(value_return) = static_cast<int>(value);
        return 0;
    case RES_STRING:
        *static_cast<const char **>(value_return) = reinterpret_cast<const char *>(value);
        return 0;
    }
    log_warning(LOG_DEFAULT, "Unknown resource type for `%s'", name);
    return -1;
}

// Strings of a settings file or an option are passed on by value; integers must be
// a whole decimal number, optionally signed, and nothing else. Returns false for a
// text that is no number ("abc", "12abc", "", " 5").
bool string_to_value(const resource_ram_t *r, const char *value, resource_value_t *out) {
    // The text pointer itself becomes the value, so the caller must keep the text alive until the
    // set function returns.
    if (r->type != RES_INTEGER) {
        *out = reinterpret_cast<resource_value_t>(value);
        return true;
    }
    // strtol would skip leading blanks and give 0 for an empty text, so the character after an
    // optional sign must be a digit before it is called.
    const char *digits = value;
    if (*digits == '+' || *digits == '-') {
        digits++;
    }
    if (*digits < '0' || *digits > '9') {
        return false;
    }
    // strtol does not clear errno on success, and a leftover ERANGE would turn a plain 5 into
    // INT_MAX below.
    errno = 0;
    char *end = NULL;
    long n = strtol(value, &end, 10);
    if (end == NULL || *end != '\0') {
        return false;
    }
    // A number beyond the int range saturates, so a set function with a range check
    // refuses it instead of seeing a wrapped value.
    if (n > INT_MAX || (errno == ERANGE && n > 0)) {
        // With a 64-bit long, "3000000000" parses without error but exceeds INT_MAX and becomes
        // 2147483647; with a 32-bit long, strtol reports ERANGE instead.
        n = INT_MAX;
    } else if (n < INT_MIN || (errno == ERANGE && n < 0)) {
        n = INT_MIN;
    }
    *out = static_cast<resource_value_t>(static_cast<int>(n));
    return true;
}

void log_not_a_number(const resource_ram_t *r, const char *value) {
    log_error(LOG_DEFAULT, "Invalid value `%s' for resource `%s': not a number.", value, r->name);
}

// Inner quotes are not escaped. As load_item strips just the outermost pair, a"b is written as
// "a"b" and read back unchanged. The caller releases the result with lib_free.
char *string_resource_item(const resource_ram_t *r, const char *delim) {
    if (r->type == RES_INTEGER) {
        return lib_msprintf("%s=%d%s", r->name, *static_cast<int *>(r->value_ptr), delim);
    }
    if (r->type == RES_STRING) {
        const char *v = *static_cast<char **>(r->value_ptr);
        if (v != NULL) {
            return lib_msprintf("%s=\"%s\"%s", r->name, v, delim);
        }
        return lib_msprintf("%s=%s", r->name, delim);
    }
    log_error(LOG_DEFAULT, "Unknown value type for resource `%s'.", r->name);
    return NULL;
}

bool is_section_header(const char *line) {
    size_t len = strlen(line);
    return len > 0 && line[0] == '[' && line[len - 1] == ']';
}

// The match is exact, including case. For the machine ABC the line must be 3 + 2 characters long,
// so [ABCD], which shares the prefix, does not match. machine_id must not be NULL here.
bool is_machine_section(const char *line) {
    size_t idlen = strlen(machine_id);
    return is_section_header(line) && strlen(line) == idlen + 2 &&
           strncmp(line + 1, machine_id, idlen) == 0;
}

// Reads one item line; 0 = fine, 1 = unknown setting, -1 = invalid line.
int load_item(const char *line, const char *fname, int line_num) {
    // The first '=' splits the line, so a value may contain more of them. Blanks are not trimmed:
    // "Name =1" looks up the name with its trailing blank.
    const char *eq = strchr(line, '=');
    if (eq == NULL) {
        log_error(LOG_DEFAULT, "%s: Invalid resource specification at line %d.", fname, line_num);
        return -1;
    }
    std::string name(line, static_cast<size_t>(eq - line));
    std::string value(eq + 1);
    if (value.size() >= 1 && value.front() == '"' && value.back() == '"') {
        // One double quote alone counts as both ends: the empty text.
        value = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
    }
    resource_ram_t *r = lookup(name.c_str());
    if (r == NULL) {
        log_error(LOG_DEFAULT, "Unknown resource `%s'.", name.c_str());
        log_warning(LOG_DEFAULT, "%s: Unknown resource specification at line %d.", fname, line_num);
        // Being positive, this result lets resources_load go on without reporting the file as
        // invalid.
        return 1;
    }
    int result;
    resource_value_t v = 0;
    if (!has_known_type(r)) {
        log_error(LOG_DEFAULT, "Unknown resource type for `%s'.", r->name);
        result = -1;
    } else if (!string_to_value(r, value.c_str(), &v)) {
        log_not_a_number(r, value.c_str());
        result = -1;
    } else {
        // For a string, v points into the local value, which is gone after this function returns,
        // so the owner must copy what it wants to keep.
        result = value_refused(r, v) ? -1 : r->set_func(v, r->param);
    }
    if (result < 0) {
        log_error(LOG_DEFAULT, "Cannot assign value to resource `%s'.", r->name);
        log_error(LOG_DEFAULT, "%s: Invalid resource specification at line %d.", fname, line_num);
        return -1;
    }
    // Just the setting's own listeners hear of each line; resources_load runs the general ones
    // once after the section.
    callback_run(r->callback, r->name);
    return 0;
}

} // namespace

// Folds the lower-cased name into 10 bits. Each character is XORed in one bit further left than
// the one before, starting over after ten. As tenth character, 'a' (0x61, shift 9) adds 0x200 from
// the left shift after masking and 0x30 from the right shift, together 0x230.
unsigned int resources_calc_hash_key(const char *name) {
    unsigned int key = 0;
    int shift = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p != '\0'; p++) {
        unsigned int c = static_cast<unsigned int>(tolower(*p)) & 0xff;
        if (shift > 9) {
            shift = 0;
        }
        key ^= c << shift;
        // From shift 3 on, an 8-bit character can reach past bit 9. The final mask drops those
        // high bits, so they are brought back in at the low end here.
        if (shift + 8 > 10) {
            key ^= c >> (10 - shift);
        }
        shift++;
    }
    return key & (hash_size - 1);
}

int resources_init(const char *machine) {
    resources_shutdown();
    resources.reserve(100);
    for (int &h : hash_table) {
        h = -1;
    }
    // A missing name becomes an empty text, since NULL stands for not initialised.
    machine_id = lib_stralloc(machine != NULL ? machine : "");
    return 0;
}

// Releases what the registry allocated and leaves the owners' variables alone. resources_init
// calls it first, so a repeated initialisation starts with no settings.
void resources_shutdown(void) {
    for (resource_ram_t &r : resources) {
        lib_free(r.name);
        callback_free(r.callback);
    }
    resources.clear();
    resources.shrink_to_fit();
    for (int &h : hash_table) {
        h = -1;
    }
    callback_free(resource_modified_callback);
    resource_modified_callback = NULL;
    lib_free(machine_id);
    machine_id = NULL;
}

// Takes an array ended by a NULL name. Factory values are stored but not applied;
// resources_set_defaults does that. An inconsistent entry stops the loop, while those before it
// stay registered.
int resources_register(const resource_t *r) {
    if (machine_id == NULL) {
        resources_init("");
    }
    for (; r->name != NULL; r++) {
        if ((r->type == RES_STRING && r->factory_value == 0) || r->value_ptr == NULL ||
            r->set_func == NULL) {
            archdep_startup_log_error("Inconsistent resource declaration '%s'.\n", r->name);
            return -1;
        }
        resource_ram_t ram;
        ram.name = lib_stralloc(r->name);
        ram.type = r->type;
        // Stored as given, so a factory text must outlive the registry.
        ram.factory_value = r->factory_value;
        ram.value_ptr = r->value_ptr;
        ram.set_func = r->set_func;
        ram.param = r->param;
        ram.callback = NULL;
        ram.value_set = NULL;
        unsigned int key = resources_calc_hash_key(r->name);
        // The new entry becomes the head of its chain, so of two entries with the same name lookup
        // finds the later.
        ram.hash_next = hash_table[key];
        resources.push_back(ram);
        hash_table[key] = static_cast<int>(resources.size() - 1);
    }
    return 0;
}

// Must run after the settings it names are registered, as an unknown name is an error. A range
// needs min no greater than max, a list at least one value.
int resources_register_value_sets(const resource_value_set_t *sets) {
    for (; sets->name != NULL; sets++) {
        resource_ram_t *r = lookup(sets->name);
        if (r == NULL || r->type != RES_INTEGER ||
            (sets->values == NULL ? sets->min > sets->max : sets->num_values <= 0)) {
            archdep_startup_log_error("Inconsistent value set for resource '%s'.\n", sets->name);
            return -1;
        }
        // Only the pointer is kept, so the array must live as long as the registry uses it.
        r->value_set = sets;
    }
    return 0;
}

int resources_set_value(const char *name, resource_value_t value) {
    resource_ram_t *r = lookup_for(name, "assign value to");
    return r == NULL ? -1 : set_and_notify(r, value);
}

int resources_set_value_string(const char *name, const char *value) {
    resource_ram_t *r = lookup_for(name, "assign value to");
    if (r == NULL) {
        return -1;
    }
    if (!has_known_type(r)) {
        log_warning(LOG_DEFAULT, "Unknown resource type for `%s'", name);
        return -1;
    }
    // NULL counts as the empty text, which a string setting receives and an integer setting
    // rejects.
    const char *text = value != NULL ? value : "";
    resource_value_t v = 0;
    if (!string_to_value(r, text, &v)) {
        log_not_a_number(r, text);
        return -1;
    }
    return set_and_notify(r, v);
}

int resources_set_sprintf(const char *name, resource_value_t value, ...) {
    va_list args;
    va_start(args, value);
    // The variable arguments fill in the format in name, although they come after value in the
    // call.
    char *resname = lib_mvsprintf(name, args);
    va_end(args);
    int result = resources_set_value(resname, value);
    lib_free(resname);
    return result;
}

int resources_get_value(const char *name, void *value_return) {
    resource_ram_t *r = lookup_for(name, "read value from");
    if (r == NULL) {
        return -1;
    }
    // current_value treats anything but an integer as text, so an unknown type passes 0 instead
    // and give_value then warns and fails.
    return give_value(r, name, has_known_type(r) ? current_value(r) : 0, value_return);
}

int resources_get_sprintf(const char *name, void *value_return, ...) {
    va_list args;
    va_start(args, value_return);
    char *resname = lib_mvsprintf(name, args);
    va_end(args);
    int result = resources_get_value(resname, value_return);
    lib_free(resname);
    return result;
}

int resources_get_default_value(const char *name, void *value_return) {
    resource_ram_t *r = lookup_for(name, "read value from");
    return r == NULL ? -1 : give_value(r, name, r->factory_value, value_return);
}

// Logs nothing for an unknown name, unlike the value operations, and returns -1.
int resources_query_type(const char *name) {
    resource_ram_t *r = lookup(name);
    return r == NULL ? -1 : static_cast<int>(r->type);
}

int resources_toggle(const char *name, int *new_value_return) {
    resource_ram_t *r = lookup_for(name, "toggle boolean value of");
    if (r == NULL) {
        return -1;
    }
    // Any nonzero value counts as on: 5 becomes 0, and 0 becomes 1.
    int value = *static_cast<int *>(r->value_ptr) == 0 ? 1 : 0;
    // Written before the owner is asked, so it is the new state only when the function returns 0.
    if (new_value_return != NULL) {
        *new_value_return = value;
    }
    return set_and_notify(r, static_cast<resource_value_t>(value));
}

// Passes the current value through the set function again, which repeats its effects and the
// notifications. A string owner gets its own pointer back, so it must not free the old text before
// it has copied the new one.
int resources_touch(const char *name) {
    resource_ram_t *r = lookup_for(name, "read value from");
    if (r == NULL) {
        return -1;
    }
    if (!has_known_type(r)) {
        log_warning(LOG_DEFAULT, "Unknown resource type for `%s'", name);
        return -1;
    }
    return set_and_notify(r, current_value(r));
}

// Gives factory values straight to the set functions, in registration order and without the
// value-set check. The first negative status ends the run: earlier settings keep their defaults
// and the general listeners are not called.
int resources_set_defaults(void) {
    for (size_t i = 0; i < resources.size(); i++) {
        resource_ram_t *r = &resources[i];
        if (r->set_func(r->factory_value, r->param) < 0) {
            return -1;
        }
        callback_run(r->callback, r->name);
    }
    // The NULL name tells listeners that the change is not about one particular setting.
    callback_run(resource_modified_callback, NULL);
    return 0;
}

// A NULL name registers for changes of any setting. With a NULL callback and a name, the call only
// reports whether that setting exists.
int resources_register_callback(const char *name, resource_callback_func_t *callback,
                                void *callback_param) {
    if (name == NULL) {
        if (callback != NULL) {
            callback_add(&resource_modified_callback, callback, callback_param);
        }
        return 0;
    }
    resource_ram_t *r = lookup(name);
    if (r == NULL) {
        return -1;
    }
    if (callback != NULL) {
        callback_add(&r->callback, callback, callback_param);
    }
    return 0;
}

// Returns 0, -1 when not initialised or the file cannot be opened, -3 when it lacks this machine's
// section, and -2 when a line was invalid. The valid lines are applied even then.
int resources_load(const char *fname) {
    if (machine_id == NULL) {
        return -1;
    }
    char *default_name = NULL;
    if (fname == NULL) {
        default_name = archdep_default_resource_file_name();
        fname = default_name;
    }
    FILE *f = fopen(fname, "r");
    if (f == NULL) {
        lib_free(default_name);
        return -1;
    }
    log_message(LOG_DEFAULT, "Reading configuration file `%s'.", fname);

    char buf[line_max];
    int line_num = 0;
    bool found = false;
    // Skips ahead to this machine's section. Counting the lines here keeps later messages right
    // for the whole file.
    while (util_get_line(buf, line_max, f) >= 0) {
        line_num++;
        if (is_machine_section(buf)) {
            found = true;
            break;
        }
    }
    if (!found) {
        fclose(f);
        lib_free(default_name);
        return -3;
    }
    bool invalid = false;
    while (util_get_line(buf, line_max, f) >= 0) {
        line_num++;
        // Any line that starts with '[' ends the section, with or without a closing bracket.
        if (buf[0] == '[') {
            break;
        }
        if (buf[0] == '\0') {
            continue;
        }
        if (load_item(buf, fname, line_num) < 0) {
            invalid = true;
        }
    }
    fclose(f);
    callback_run(resource_modified_callback, NULL);
    lib_free(default_name);
    return invalid ? -2 : 0;
}

// Applies a single line from a file the caller has open; a blank line gives 0. The general
// listeners are not run, and line_num serves just the messages, so the caller does the counting.
int resources_read_item_from_file(FILE *f, const char *fname, int line_num) {
    char buf[line_max];
    if (util_get_line(buf, line_max, f) < 0) {
        return RESOURCES_ITEM_END;
    }
    return buf[0] == '\0' ? 0 : load_item(buf, fname, line_num);
}

// Replaces just this machine's section: the old file is renamed to the backup, and the new file is
// built from the backup's other sections and the current values.
int resources_save(const char *fname) {
    if (machine_id == NULL) {
        return -4;
    }
    char *default_name = NULL;
    if (fname == NULL) {
        default_name = archdep_default_save_resource_file_name();
        fname = default_name;
    }
    char *backup_name = archdep_make_backup_filename(fname);
    // Every exit from here on goes through this, success too with code 0, so both names are freed.
    auto fail = [&](int code) {
        lib_free(backup_name);
        lib_free(default_name);
        return code;
    };
    bool have_old = ioutil_access(fname, IOUTIL_ACCESS_F_OK) == 0;
    if (have_old) {
        if (ioutil_access(fname, IOUTIL_ACCESS_W_OK) != 0) {
            return fail(-6);
        }
        // An old backup has to go first, because on some platforms, Windows among them, rename
        // fails when the target exists.
        if (ioutil_access(backup_name, IOUTIL_ACCESS_F_OK) == 0) {
            if (ioutil_access(backup_name, IOUTIL_ACCESS_W_OK) != 0) {
                return fail(-6);
            }
            if (ioutil_remove(backup_name) != 0) {
                return fail(-5);
            }
        }
        if (ioutil_rename(fname, backup_name) != 0) {
            return fail(-7);
        }
    }
    log_message(LOG_DEFAULT, "Writing configuration file `%s'.", fname);
    FILE *out = fopen(fname, "w");
    if (out == NULL) {
        return fail(-4);
    }
    setvbuf(out, NULL, _IONBF, 0);
    FILE *in = NULL;
    char buf[line_max];
    if (have_old) {
        in = fopen(backup_name, "r");
        if (in == NULL) {
            fclose(out);
            return fail(-3);
        }
        // Copies the sections ahead of this machine's. If it has none yet, this runs to the end of
        // the file and the new section lands last.
        while (util_get_line(buf, line_max, in) >= 0) {
            if (is_machine_section(buf)) {
                break;
            }
            fprintf(out, "%s\n", buf);
        }
    }
    fprintf(out, "[%s]\n", machine_id);
    for (const resource_ram_t &r : resources) {
        char *line = string_resource_item(&r, "\n");
        if (line != NULL) {
            fputs(line, out);
            lib_free(line);
        }
    }
    fputc('\n', out);
    if (in != NULL) {
        // Skip the old section of this machine; copy everything from the
        // next section header on.
        bool copying = false;
        // Reading resumes just behind the old header. With sections A, B and C and machine B, the
        // first loop copied A; this one drops B's old items and copies from [C] on.
        while (util_get_line(buf, line_max, in) >= 0) {
            if (!copying && buf[0] == '[') {
                copying = true;
            }
            if (copying) {
                fprintf(out, "%s\n", buf);
            }
        }
        fclose(in);
    }
    int rc = fclose(out) == 0 ? 0 : -4;
    return fail(rc);
}

// The caller releases the text with lib_free. delim follows the value, where the file writers here
// use a newline.
char *resources_write_item_to_string(const char *name, const char *delim) {
    resource_ram_t *r = lookup(name);
    if (r == NULL) {
        log_warning(LOG_DEFAULT, "Trying to save unknown resource '%s'", name);
        return NULL;
    }
    return string_resource_item(r, delim);
}

int resources_write_item_to_file(FILE *fp, const char *name) {
    resource_ram_t *r = lookup(name);
    if (r == NULL) {
        log_warning(LOG_DEFAULT, "Trying to save unknown resource '%s'", name);
        return -1;
    }
    // One item per line, the form that resources_read_item_from_file reads back.
    char *line = string_resource_item(r, "\n");
    if (line != NULL) {
        fputs(line, fp);
        lib_free(line);
    }
    return 0;
}
