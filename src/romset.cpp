// ROM sets: ROM-set files of settings-file lines, and the archive of named sets with its
// brace-delimited file format.
#include "romset.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib.h"
#include "log.h"
#include "machine.h"
#include "resources.h"
#include "sysfile.h"
#include "util.h"

namespace {

// Keeps a list of named sets in memory, each holding setting lines as text, and moves them between
// that list, archive files and the settings registry. Loading an archive parses text into the
// list. Selecting a set splits its items at the equals sign and pushes the values through the
// registry, whose set functions store them in the variables below. Single-set files bypass the
// list: their lines go straight to and from the registry. The settings must be registered before
// values can be applied, and shutdown releases both the setting strings and the list.
log_t romset_log = LOG_DEFAULT;

// One set of the archive: its name and its items, each a settings-file item text.
struct romset_entry_t {
    // Lookups compare this exactly, so case and trailing blanks count.
    std::string name;
    // Kept without indentation or line end; set_text adds both when writing.
    std::vector<std::string> items;
};

// Kept in order of first creation or loading. Callers address sets by position, so deleting one
// shifts the numbers of those after it.
std::vector<romset_entry_t> romsets;

// Archive lines hold at most this many characters before their line end.
constexpr size_t archive_line_max = 255;

int romset_source_file = 1;
char *romset_archive_name = nullptr;
char *romset_archive_active = nullptr;
char *romset_file_name = nullptr;

// Accepts 0 and 1; a refused value leaves the variable as it was.
int set_romset_source_file(resource_value_t v, void *param) {
    (void)param;
    int value = static_cast<int>(v);
    if (value < 0 || value > 1) {
        return -1;
    }
    romset_source_file = value;
    return 0;
}

int set_romset_archive_name(resource_value_t v, void *param) {
    (void)param;
    util_string_set(&romset_archive_name, reinterpret_cast<const char *>(v));
    return 0;
}

// Storing a name also applies that set, so this setter can call back into the registry. The result
// of the selection is ignored: a name that matches no set in the archive is still accepted as the
// setting's value.
int set_romset_archive_active(resource_value_t v, void *param) {
    (void)param;
    if (util_string_set(&romset_archive_active, reinterpret_cast<const char *>(v)) == 0 &&
        romset_archive_active != nullptr) {
        romset_archive_item_select(romset_archive_active);
    }
    return 0;
}

int set_romset_file_name(resource_value_t v, void *param) {
    (void)param;
    util_string_set(&romset_file_name, reinterpret_cast<const char *>(v));
    return 0;
}

const resource_t resources_string[] = {
    {"RomsetArchiveName", RES_STRING, reinterpret_cast<resource_value_t>("default"),
     &romset_archive_name, set_romset_archive_name, nullptr},
    {"RomsetArchiveActive", RES_STRING, reinterpret_cast<resource_value_t>(""),
     &romset_archive_active, set_romset_archive_active, nullptr},
    {"RomsetFileName", RES_STRING, reinterpret_cast<resource_value_t>("default"), &romset_file_name,
     set_romset_file_name, nullptr},
    RESOURCE_LIST_END};

const resource_t resources_int[] = {
    {"RomsetSourceFile", RES_INTEGER, 1, &romset_source_file, set_romset_source_file, nullptr},
    RESOURCE_LIST_END};

// The index of the set named exactly `name`, or -1.
int find_set(const char *name) {
    // Comparing a std::string with a null pointer is undefined, so null is turned into "not found"
    // here. Callers can therefore pass their argument on unchecked.
    if (name == nullptr) {
        return -1;
    }
    for (size_t i = 0; i < romsets.size(); i++) {
        if (romsets[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Whether the ROM-name setting belongs in a ROM-set file: its "Romset" flag is set.
bool romset_flagged(const char *name) {
    int flag = 0;
    // The flag's name is built from the setting's name: "KernalName" is looked up as
    // "RomsetKernalName". A failed lookup counts as not flagged, so such a setting is left out of
    // the file.
    return resources_get_sprintf("Romset%s", &flag, name) >= 0 && flag != 0;
}

// The ROM-set file's text: the line of every flagged setting of the list, in list order.
std::string file_text(const char **resource_list) {
    // A null list gives an empty text, and a setting for which no line can be produced is skipped.
    std::string text;
    for (const char **p = resource_list; p != nullptr && *p != nullptr; p++) {
        if (!romset_flagged(*p)) {
            continue;
        }
        char *line = resources_write_item_to_string(*p, "\n");
        if (line != nullptr) {
            text += line;
            lib_free(line);
        }
    }
    return text;
}

// Produces the layout romset_archive_load parses: the name, a line with the opening brace, one
// tab-indented line per item, and the closing brace. Set "A" with item "X=1" becomes "A", "{", a
// tab and "X=1", then "}".
std::string set_text(const romset_entry_t &set) {
    std::string text = set.name + "\n{\n";
    for (const std::string &item : set.items) {
        text += "\t" + item + "\n";
    }
    text += "}\n";
    return text;
}

// Writes the text to a new file; false when it can't be created or written in full.
bool write_text(const char *filename, const std::string &text) {
    FILE *f = fopen(filename, "w");
    if (f == nullptr) {
        return false;
    }
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first so that the file is closed even after a short write. Its result matters
    // too, because buffered data may only reach the disk here.
    return fclose(f) == 0 && ok;
}

// An empty line is ok with empty text; end means that nothing was left to read.
enum class line_result { ok, end, too_long, error };

// Reads one line without its line feed. A line longer than the archive's limit is read to
// its end and reported, so it is never split into two lines.
line_result read_line(FILE *f, std::string &line) {
    line.clear();
    // An int, not a char, so that EOF stays distinct from every byte value.
    int c;
    while ((c = fgetc(f)) != EOF && c != '\n') {
        line += static_cast<char>(c);
    }
    if (c == EOF) {
        if (ferror(f)) {
            return line_result::error;
        }
        // A last line without a line feed still counts as a line; the next call then reports the
        // end.
        if (line.empty()) {
            return line_result::end;
        }
    }
    // The limit counts leading blanks as well: 255 characters pass, 256 are too long.
    return line.size() > archive_line_max ? line_result::too_long : line_result::ok;
}

// Gives the index of the first character that is neither space nor tab. For an empty or blank line
// this equals the line's size, so callers must check before indexing with it.
size_t skip_blanks(const std::string &line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
        i++;
    }
    return i;
}

} // namespace

int romset_resources_init(void) {
    if (resources_register(resources_string) < 0) {
        return -1;
    }
    return resources_register(resources_int);
}

void romset_resources_shutdown(void) {
    lib_free(romset_archive_name);
    lib_free(romset_archive_active);
    lib_free(romset_file_name);
    // Clearing the pointers keeps the variables from referring to freed strings after shutdown.
    romset_archive_name = nullptr;
    romset_archive_active = nullptr;
    romset_file_name = nullptr;
    romset_archive_clear();
}

void romset_init(void) {
    // Until this runs, messages go to the default log.
    romset_log = log_open("Romset");
    machine_romset_init();
}

int romset_file_load(const char *filename) {
    if (filename == nullptr) {
        log_error(romset_log, "ROM set filename is NULL!");
        return -1;
    }
    char *complete_path = nullptr;
    FILE *f = sysfile_open(filename, &complete_path, "r");
    if (f == nullptr) {
        log_warning(romset_log, "Could not open file '%s' for reading (%s)!", filename,
                    strerror(errno));
        return -1;
    }
    log_message(romset_log, "Loading ROM set from file '%s'", filename);
    int result = 0;
    for (int line_num = 0;; line_num++) {
        int r = resources_read_item_from_file(f, filename, line_num);
        if (r == RESOURCES_ITEM_END) {
            break;
        }
        // An invalid line changes the result to 1 but reading goes on, so the valid lines after it
        // are still applied. An unknown setting, reported as 1, does not affect the result.
        if (r == -1) {
            result = 1;
        }
    }
    fclose(f);
    lib_free(complete_path);
    return result;
}

int romset_file_save(const char *filename, const char **resource_list) {
    // The returned path belongs to this function and is freed on both the failing and the normal
    // way out.
    char *complete_path = util_add_extension_const(filename, "zbn");
    FILE *f = fopen(complete_path, "w");
    if (f == nullptr) {
        log_warning(romset_log, "Could not open file '%s' for writing (%s)!", complete_path,
                    strerror(errno));
        lib_free(complete_path);
        return -1;
    }
    log_message(romset_log, "Saving ROM set to file '%s'", complete_path);
    std::string text = file_text(resource_list);
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = fclose(f) == 0 && ok;
    if (!ok) {
        log_warning(romset_log, "Could not write ROM set file '%s'.", complete_path);
    }
    lib_free(complete_path);
    return ok ? 0 : -1;
}

char *romset_file_list(const char **resource_list) {
    // The caller receives its own copy and has to free it.
    return lib_stralloc(file_text(resource_list).c_str());
}

// Alternates between two states: outside a set it looks for a name line, then it requires the
// brace line and collects items. Sets are merged into the existing archive rather than replacing
// it; a caller wanting only the file's sets clears the archive first.
int romset_archive_load(const char *filename, int autoset) {
    FILE *f = fopen(filename, "r");
    if (f == nullptr) {
        log_warning(romset_log, "Could not open file '%s' for reading!", filename);
        return -1;
    }
    log_message(romset_log, "Loading ROM set archive from file '%s'", filename);

    std::string line;
    std::string first_set;
    int line_num = 0;
    int result = 0;
    // A too long line or a read error stops the load; the sets read before it stay.
    auto fail = [&](line_result r) {
        if (r == line_result::too_long) {
            log_warning(romset_log, "Line %d too long (more than %d characters)", line_num,
                        static_cast<int>(archive_line_max));
        } else {
            log_warning(romset_log, "Parse error at line %d", line_num);
        }
        result = -1;
    };
    while (result == 0) {
        line_num++;
        line_result r = read_line(f, line);
        if (r == line_result::end) {
            break;
        }
        if (r != line_result::ok) {
            fail(r);
            break;
        }
        size_t start = skip_blanks(line);
        // Blank lines and lines starting with # are skipped only here, between sets. Inside the
        // braces such a line is stored as an item.
        if (start == line.size() || line[start] == '#') {
            continue;
        }
        // Only leading blanks are removed; the rest of the line, trailing blanks included, becomes
        // the name.
        std::string name = line.substr(start);

        line_num++;
        r = read_line(f, line);
        if (r == line_result::too_long || r == line_result::error) {
            fail(r);
            break;
        }
        size_t brace = skip_blanks(line);
        // The brace must be on the line directly after the name; a blank line between them is an
        // error. The end test comes first, and the size test guards the indexing. Text after the
        // brace is ignored.
        if (r == line_result::end || brace == line.size() || line[brace] != '{') {
            log_warning(romset_log, "Parse error at line %d", line_num);
            result = -1;
            break;
        }

        int index = find_set(name.c_str());
        if (index < 0) {
            romsets.push_back(romset_entry_t{name, {}});
            index = static_cast<int>(romsets.size()) - 1;
        }
        // A set that already exists keeps its position but loses its old items, so when a name
        // occurs twice, the later definition wins.
        romsets[static_cast<size_t>(index)].items.clear();
        if (first_set.empty()) {
            first_set = name;
        }
        // Items up to the closing brace; the end of the file ends the set as well.
        for (;;) {
            line_num++;
            r = read_line(f, line);
            if (r == line_result::end) {
                break;
            }
            if (r != line_result::ok) {
                fail(r);
                // This leaves only the item loop; the outer loop then stops because fail has made
                // result negative.
                break;
            }
            size_t item = skip_blanks(line);
            if (item < line.size() && line[item] == '}') {
                break;
            }
            romsets[static_cast<size_t>(index)].items.push_back(line.substr(item));
        }
    }
    fclose(f);
    // Selection waits until the whole file has parsed, so a file with an error adds sets but
    // applies none.
    if (result == 0 && autoset && !first_set.empty()) {
        romset_archive_item_select(first_set.c_str());
    }
    return result;
}

int romset_archive_save(const char *filename) {
    char *complete_path = util_add_extension_const(filename, "zbk");
    std::string text;
    for (const romset_entry_t &set : romsets) {
        text += set_text(set);
    }
    if (!write_text(complete_path, text)) {
        log_warning(romset_log, "Could not open file '%s' for writing!", complete_path);
        lib_free(complete_path);
        return -1;
    }
    log_message(romset_log, "Saving ROM set archive to file '%s'", complete_path);
    lib_free(complete_path);
    return 0;
}

char *romset_archive_list(void) {
    std::string text;
    for (const romset_entry_t &set : romsets) {
        text += set_text(set);
    }
    return lib_stralloc(text.c_str());
}

// The filename is used as given, without an added extension. The result is an archive of one set,
// which romset_archive_load can read.
int romset_archive_item_save(const char *filename, const char *romset_name) {
    int index = find_set(romset_name);
    if (index < 0) {
        return -1;
    }
    if (!write_text(filename, set_text(romsets[static_cast<size_t>(index)]))) {
        log_warning(romset_log, "Could not open file '%s' for writing", filename);
        return -1;
    }
    return 0;
}

// Applies the items in order, so a later item for the same setting overrides an earlier one.
// Unknown settings and refused values are passed over, and the result is still 0: it tells that
// the set was found, not that each item took effect.
int romset_archive_item_select(const char *romset_name) {
    int index = romsets.empty() ? -1 : find_set(romset_name);
    if (index < 0) {
        return -1;
    }
    // A set may name another in "RomsetArchiveActive"; a set selected while one is being
    // applied is refused, so two sets naming each other cannot recurse without end.
    static const char *applying = nullptr;
    if (applying != nullptr) {
        log_error(romset_log, "ROM set '%s' not selected: set '%s' is being applied.", romset_name,
                  applying);
        return -1;
    }
    // A copy: a set function may change the archive while the items are applied.
    const std::vector<std::string> items = romsets[static_cast<size_t>(index)].items;
    // The name is copied as well: romset_name may be the RomsetArchiveActive string itself, which
    // an item can replace during the loop, while applying must stay readable for the log.
    const std::string set_name = romsets[static_cast<size_t>(index)].name;
    applying = set_name.c_str();
    for (const std::string &item : items) {
        // The first equals sign splits the item, so later ones stay in the value: X="a=b" gives
        // name X and value a=b, as quotes are dropped wherever they stand. Items without the sign,
        // such as stored blank lines, are skipped.
        size_t eq = item.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        std::string name = item.substr(0, eq);
        std::string value;
        for (char c : item.substr(eq + 1)) {
            if (c != '"') {
                value += c;
            }
        }
        switch (resources_query_type(name.c_str())) {
        case RES_INTEGER:
            // Decimal only: "12" gives 12, and text without leading digits gives 0.
            resources_set_value(name.c_str(), static_cast<resource_value_t>(static_cast<int>(
                                                  strtol(value.c_str(), nullptr, 10))));
            break;
        case RES_STRING:
            resources_set_value(name.c_str(), reinterpret_cast<resource_value_t>(value.c_str()));
            break;
        default:
            break;
        }
    }
    // Every path through the loop arrives here; a return added inside it would leave the guard set
    // and block later selections.
    applying = nullptr;
    return 0;
}

// Captures the current values of the listed settings, replacing the items of a set with the same
// name. Unlike the ROM-set file, it takes every listed setting without asking for its "Romset"
// flag.
int romset_archive_item_create(const char *romset_name, const char **resource_list) {
    if (romset_name == nullptr) {
        return -1;
    }
    int index = find_set(romset_name);
    if (index < 0) {
        romsets.push_back(romset_entry_t{romset_name, {}});
        index = static_cast<int>(romsets.size()) - 1;
    }
    // The reference is taken after push_back, which may move the entries and would invalidate an
    // earlier one.
    romset_entry_t &set = romsets[static_cast<size_t>(index)];
    set.items.clear();
    for (const char **p = resource_list; p != nullptr && *p != nullptr; p++) {
        // The empty delimiter keeps line ends out of the stored item.
        char *item = resources_write_item_to_string(*p, "");
        if (item != nullptr) {
            set.items.emplace_back(item);
            lib_free(item);
        }
    }
    return 0;
}

int romset_archive_item_delete(const char *romset_name) {
    int index = find_set(romset_name);
    if (index < 0) {
        return -1;
    }
    romsets.erase(romsets.begin() + index);
    return 0;
}

void romset_archive_clear(void) {
    romsets.clear();
    romsets.shrink_to_fit();
}

int romset_archive_get_number(void) {
    return static_cast<int>(romsets.size());
}

// The pointer refers to the archive's own string. Callers must not free it, and should copy it
// before sets are added, deleted or cleared.
const char *romset_archive_get_item(int number) {
    if (number < 0 || number >= static_cast<int>(romsets.size())) {
        return nullptr;
    }
    return romsets[static_cast<size_t>(number)].name.c_str();
}
