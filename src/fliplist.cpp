// Fliplists: one ring of image names per unit 8 to 11. From the head, `next`
// leads to the images added earlier; stepping attaches the new head.
#include "fliplist.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archdep.h"
#include "attach.h"
#include "cmdline.h"
#include "lib.h"
#include "log.h"
#include "resources.h"
#include "util.h"

// Keeps up to four circular doubly linked lists of disk images, one for each unit from 8 to 11,
// and moves a head pointer through them to change disks. An image is first remembered as current,
// then added to the ring of its unit; stepping moves the head and attaches what it reaches. Lists
// are saved as text with one section per unit and read back in the same order. The head pointers,
// the current image and unit and a single iterator are shared by all functions, so calls depend on
// what ran before. Entries own their image strings.
struct fliplist_s {
    fliplist_s *next;
    fliplist_s *prev;
    char *image;
    unsigned int unit;
};

namespace {

constexpr unsigned int first_unit = 8;
constexpr unsigned int num_units = 4;
constexpr char header[] = "# Zelm fliplist file";
constexpr size_t header_length = sizeof header - 1; // 20
constexpr size_t line_limit = 1024;

// Indexed by unit - first_unit, so unit 8 is element 0; NULL stands for an empty ring.
std::array<fliplist_t, num_units> fliplist = {NULL, NULL, NULL, NULL};
// One cursor serves all units, so two iterations cannot run at the same time.
fliplist_t iterator = NULL;
char *current_image = NULL;
// The unit for the next added image, set by fliplist_set_current and by loading a list.
unsigned int current_drive = first_unit;
char *fliplist_file_name = NULL;
char *factory_name = NULL;

// Has to pass before a unit is used as an index: the subtraction is unsigned, so 7 would wrap to a
// huge number.
bool valid_unit(unsigned int unit) {
    return unit >= first_unit && unit < first_unit + num_units;
}

void show_fliplist(unsigned int unit) {
    if (!valid_unit(unit)) {
        return;
    }
    log_message(LOG_DEFAULT, "Fliplist[%u] contains:", unit);
    fliplist_t head = fliplist[unit - first_unit];
    if (head == NULL) {
        log_message(LOG_DEFAULT, "\tnothing");
        return;
    }
    fliplist_t it = head;
    // The head is both start and stop mark, so the test comes after the body; a loop testing first
    // would print nothing.
    do {
        log_message(LOG_DEFAULT, "\tUnit %u %s (n: %s, p:%s)", it->unit, it->image,
                    it->next->image, it->prev->image);
        it = it->next;
    } while (it != head);
}

// Links a new entry in before the head; it becomes the head when as_head is set,
// else it is the ring's last entry.
void insert_entry(unsigned int unit, const char *image, bool as_head) {
    // A reference, so that assigning head changes the table itself. The caller has checked the
    // unit.
    fliplist_t &head = fliplist[unit - first_unit];
    fliplist_t entry = static_cast<fliplist_t>(lib_malloc(sizeof(fliplist_s)));
    entry->image = lib_stralloc(image);
    entry->unit = unit;
    if (head == NULL) {
        // A lone entry points to itself both ways, so links in a ring are never NULL and the other
        // functions need no checks for it.
        entry->next = entry;
        entry->prev = entry;
        head = entry;
        return;
    }
    // The slot before the head is also the slot behind the last entry. Adding A, B and C as heads
    // gives C, B, A along next; appending them gives A, B, C.
    entry->next = head;
    entry->prev = head->prev;
    head->prev->next = entry;
    head->prev = entry;
    if (as_head) {
        head = entry;
    }
}

void free_entry(fliplist_t entry) {
    lib_free(entry->image);
    lib_free(entry);
}

void clear_unit(unsigned int unit) {
    fliplist_t &head = fliplist[unit - first_unit];
    if (head == NULL) {
        return;
    }
    // Frees the others first and the head last, because the head's address ends the loop. The
    // successor is fetched before its entry is freed.
    fliplist_t it = head->next;
    while (it != head) {
        fliplist_t next = it->next;
        free_entry(it);
        it = next;
    }
    free_entry(head);
    head = NULL;
    if (iterator != NULL && iterator->unit == unit) {
        iterator = NULL;
    }
}

void cut_trailing_blanks(char *line) {
    size_t length = std::strlen(line);
    // Removing the carriage return as well lets lists with CR LF line ends load; blanks at the
    // start or inside a name are kept.
    while (length > 0 && (line[length - 1] == ' ' || line[length - 1] == '\t' ||
                          line[length - 1] == '\n' || line[length - 1] == '\r')) {
        line[--length] = '\0';
    }
}

// Reads one line into buf (line_limit bytes). 1 a line, 0 end of file, -1 a line
// too long (the rest of it is consumed).
int read_line(FILE *f, char *buf) {
    if (std::fgets(buf, static_cast<int>(line_limit), f) == NULL) {
        return 0;
    }
    const size_t length = std::strlen(buf);
    // fgets stores at most 1023 characters, so a shorter result is a complete line. This test
    // comes first, and thus buf[length - 1] is not reached with length 0.
    if (length + 1 < line_limit || buf[length - 1] == '\n' || std::feof(f)) {
        return 1;
    }
    int c;
    do {
        // Without consuming the rest, the tail of a long line would be taken for another image
        // name.
        c = std::fgetc(f);
    } while (c != EOF && c != '\n');
    return -1;
}

int set_fliplist_file_name(resource_value_t v, void *param) {
    (void)param;
    const char *name = reinterpret_cast<const char *>(v);
    // Setting the same name again does not reload, so rings changed in the meantime are kept.
    if (fliplist_file_name != NULL && name != NULL && std::strcmp(fliplist_file_name, name) == 0) {
        return 0;
    }
    util_string_set(&fliplist_file_name, name);
    // Replaces the rings of all units without attaching anything. The result is ignored: a name
    // whose file does not exist yet is still accepted.
    fliplist_load_list(-1, fliplist_file_name, 0);
    return 0;
}

resource_t resources[] = {
    {"FliplistName", RES_STRING, 0, &fliplist_file_name, set_fliplist_file_name, NULL},
    RESOURCE_LIST_END,
};

const cmdline_option_t cmdline_options[] = {
    {"-flipname", SET_RESOURCE, 1, NULL, NULL, "FliplistName", 0, "<name>",
     "Specify name of the flip list file image"},
    CMDLINE_LIST_END,
};

} // namespace

int fliplist_resources_init(void) {
    // Frees the name of an earlier call, so repeated initialisation does not leak.
    lib_free(factory_name);
    factory_name = archdep_default_fliplist_file_name();
    // The default name is known only at run time, so it is entered in the table just before
    // registration; for this reason the table is not const.
    resources[0].factory_value = reinterpret_cast<resource_value_t>(factory_name);
    return resources_register(resources);
}

int fliplist_cmdline_options_init(void) {
    return cmdline_register_options(cmdline_options);
}

// Drops only the remembered image; the rings and file names go in fliplist_resources_shutdown.
void fliplist_shutdown(void) {
    lib_free(current_image);
    current_image = NULL;
}

void fliplist_resources_shutdown(void) {
    fliplist_clear_list(-1);
    lib_free(fliplist_file_name);
    fliplist_file_name = NULL;
    lib_free(factory_name);
    factory_name = NULL;
}

// A negative unit means all four; a unit outside 8 to 11 is ignored.
void fliplist_clear_list(int unit) {
    if (unit < 0) {
        for (unsigned int u = first_unit; u < first_unit + num_units; u++) {
            clear_unit(u);
        }
    } else if (valid_unit(static_cast<unsigned int>(unit))) {
        clear_unit(static_cast<unsigned int>(unit));
    }
}

// Nothing is added yet, and the unit is stored unchecked; fliplist_add_image tests it.
void fliplist_set_current(unsigned int unit, const char *filename) {
    util_string_set(&current_image, filename);
    current_drive = unit;
}

// The argument is not used: image and unit both come from the last fliplist_set_current, or the
// unit from a later load. The new image becomes the head, and duplicates are not filtered out.
void fliplist_add_image(unsigned int unit) {
    (void)unit;
    if (current_image == NULL || current_image[0] == '\0' || !valid_unit(current_drive)) {
        return;
    }
    log_message(LOG_DEFAULT, "Adding `%s' to fliplist[%u]", current_image, current_drive);
    insert_entry(current_drive, current_image, true);
    show_fliplist(current_drive);
}

// A NULL image removes the head; otherwise the first entry along next with exactly this name goes.
void fliplist_remove(unsigned int unit, const char *image) {
    if (!valid_unit(unit)) {
        return;
    }
    fliplist_t &head = fliplist[unit - first_unit];
    if (head == NULL) {
        return;
    }
    fliplist_t victim = NULL;
    if (image == NULL || std::strcmp(head->image, image) == 0) {
        victim = head;
        log_message(LOG_DEFAULT, "Removing `%s' from fliplist[%u]", head->image, unit);
        // The head has to move before the entry is freed. A ring of one becomes empty, otherwise
        // the next entry takes over.
        head = head->next == head ? NULL : head->next;
    } else {
        for (fliplist_t it = head->next; it != head; it = it->next) {
            if (std::strcmp(it->image, image) == 0) {
                victim = it;
                break;
            }
        }
        if (victim == NULL) {
            log_message(LOG_DEFAULT, "Cannot remove `%s'; not found in fliplist[%u]", image, unit);
            return;
        }
    }
    // For a lone entry these lines only write its own links, so no special case is needed.
    victim->prev->next = victim->next;
    victim->next->prev = victim->prev;
    // A cursor on the removed entry would dangle, so a running iteration ends here.
    if (iterator == victim) {
        iterator = NULL;
    }
    free_entry(victim);
    show_fliplist(unit);
}

void fliplist_attach_head(unsigned int unit, int direction) {
    if (!valid_unit(unit)) {
        return;
    }
    fliplist_t &head = fliplist[unit - first_unit];
    if (head == NULL) {
        return;
    }
    // The step comes before the attach and is kept even if the attach fails, so a further call
    // moves past an image that cannot be opened.
    head = direction != 0 ? head->next : head->prev;
    // The attach reports the image back here; the name is copied as the ring keeps its own.
    char *name = lib_stralloc(head->image);
    if (file_system_attach_disk(head->unit, name) < 0) {
        log_error(LOG_DEFAULT, "Cannot attach `%s' to unit %u.", name, unit);
    }
    lib_free(name);
}

const char *fliplist_get_next(unsigned int unit) {
    if (!valid_unit(unit) || fliplist[unit - first_unit] == NULL) {
        return NULL;
    }
    // In a ring of one this is the head's own image. The string belongs to the entry and dies with
    // it.
    return fliplist[unit - first_unit]->next->image;
}

const char *fliplist_get_prev(unsigned int unit) {
    if (!valid_unit(unit) || fliplist[unit - first_unit] == NULL) {
        return NULL;
    }
    return fliplist[unit - first_unit]->prev->image;
}

// Starts at the head and returns it; NULL means an empty ring or a bad unit.
fliplist_t fliplist_init_iterate(unsigned int unit) {
    if (!valid_unit(unit)) {
        iterator = NULL;
        return NULL;
    }
    iterator = fliplist[unit - first_unit];
    return iterator;
}

fliplist_t fliplist_next_iterate(unsigned int unit) {
    if (!valid_unit(unit) || iterator == NULL) {
        return NULL;
    }
    iterator = iterator->next;
    // Coming back to the head ends the round, so unit has to be the one given to
    // fliplist_init_iterate; another unit's head would not be met.
    if (iterator == fliplist[unit - first_unit]) {
        iterator = NULL;
    }
    return iterator;
}

const char *fliplist_get_image(fliplist_t fl) {
    return fl != NULL ? fl->image : NULL;
}

unsigned int fliplist_get_unit(fliplist_t fl) {
    return fl != NULL ? fl->unit : 0;
}

// A negative unit saves all four rings. The head is written first in each section, which is the
// order loading relies on.
int fliplist_save_list(int unit, const char *filename) {
    unsigned int from = first_unit;
    unsigned int to = first_unit + num_units - 1;
    if (unit >= 0) {
        if (!valid_unit(static_cast<unsigned int>(unit))) {
            return -1;
        }
        from = to = static_cast<unsigned int>(unit);
    }
    if (util_check_null_string(filename)) {
        return -1;
    }
    FILE *f = NULL;
    for (unsigned int u = from; u <= to; u++) {
        fliplist_t head = fliplist[u - first_unit];
        if (head == NULL) {
            continue;
        }
        // The file is opened at the first ring that has entries. With nothing to save, an existing
        // file is left as it is and the result is 0.
        if (f == NULL) {
            f = std::fopen(filename, "w");
            if (f == NULL) {
                log_error(LOG_DEFAULT, "Cannot write fliplist file `%s'.", filename);
                return -1;
            }
            std::fprintf(f, "%s\n\n", header);
        }
        std::fprintf(f, "UNIT %u\n", u);
        fliplist_t it = head;
        do {
            std::fprintf(f, "%s\n", it->image);
            it = it->next;
        } while (it != head);
    }
    // Output is buffered, so a full disk may show up only when the file is closed.
    if (f != NULL && std::fclose(f) != 0) {
        log_error(LOG_DEFAULT, "Cannot write fliplist file `%s'.", filename);
        return -1;
    }
    return 0;
}

int fliplist_load_list(int unit, const char *filename, int autoattach) {
    if (util_check_null_string(filename)) {
        return -1;
    }
    const bool all_units = unit < 0;
    if (!all_units && !valid_unit(static_cast<unsigned int>(unit))) {
        return -1;
    }
    FILE *f = std::fopen(filename, "r");
    if (f == NULL) {
        return -1;
    }
    char *buf = static_cast<char *>(lib_malloc(line_limit));
    // The header is checked before any ring is cleared, so a wrong file leaves the lists intact.
    // Only the first 20 characters count, and the line end behind them does not matter.
    if (read_line(f, buf) == 0 || std::strncmp(buf, header, header_length) != 0) {
        log_message(LOG_DEFAULT, "File %s is not a fliplist file", filename);
        lib_free(buf);
        std::fclose(f);
        return -1;
    }
    fliplist_clear_list(unit);
    // Without a "UNIT" line, all-unit loading places names on unit 8.
    unsigned int load_unit = all_units ? 0 : static_cast<unsigned int>(unit);
    int line_number = 1;
    int rc;
    while ((rc = read_line(f, buf)) != 0) {
        line_number++;
        if (rc < 0) {
            log_error(LOG_DEFAULT, "Fliplist %s: line %d is too long; skipped.", filename,
                      line_number);
            continue;
        }
        if (std::strncmp(buf, "UNIT ", 5) == 0) {
            // When one unit was asked for, UNIT lines are skipped and all names go to that unit.
            if (all_units) {
                char *end = NULL;
                const long value = std::strtol(buf + 5, &end, 10);
                // Rejects a line without digits and units outside 8 to 11, such as "UNIT 12"; the
                // names that follow stay with the unit in force before.
                if (end == buf + 5 || value < static_cast<long>(first_unit) ||
                    value >= static_cast<long>(first_unit + num_units)) {
                    log_error(LOG_DEFAULT, "Fliplist %s: bad unit on line %d; ignored.", filename,
                              line_number);
                } else {
                    load_unit = static_cast<unsigned int>(value);
                }
            }
            continue;
        }
        cut_trailing_blanks(buf);
        if (buf[0] == '\0') {
            continue;
        }
        if (load_unit == 0) {
            log_message(LOG_DEFAULT, "Fliplist has inconsistent view for unit, assuming 8.\n");
            load_unit = first_unit;
        }
        // Appended behind the last entry, so the saved head comes back as head.
        insert_entry(load_unit, buf, false);
    }
    lib_free(buf);
    std::fclose(f);
    // Nothing set a unit, as in a file holding just the header; the calls below still need a valid
    // one.
    if (load_unit == 0) {
        load_unit = first_unit;
    }
    // Later additions go to the last unit in the file: after sections for 8 and 10 this is 10.
    current_drive = load_unit;
    if (all_units) {
        for (unsigned int u = first_unit; u < first_unit + num_units; u++) {
            show_fliplist(u);
        }
    } else {
        show_fliplist(load_unit);
    }
    if (autoattach != 0) {
        fliplist_attach_head(load_unit, FLIP_NEXT);
    }
    return 0;
}
