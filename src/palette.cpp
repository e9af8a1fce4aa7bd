// Palette records and palette files: four hexadecimal numbers per line (red, green,
// blue, dither), "#" comment lines and empty lines between them.
#include "palette.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "lib.h"
#include "log.h"
#include "sysfile.h"
#include "util.h"

namespace {

// LOG_ERR marks the log as not opened yet; palette_init opens it on that value alone, so a
// repeated call keeps the log it has.
log_t palette_log = LOG_ERR;

constexpr int PALETTE_LINE_MAX = 1024;

struct file_closer {
    // unique_ptr does not call its deleter for a null pointer, so fclose is not reached when
    // opening failed.
    void operator()(FILE *f) const { fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

struct palette_deleter {
    void operator()(palette_t *p) const { palette_free(p); }
};
using palette_ptr = std::unique_ptr<palette_t, palette_deleter>;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// One colour line; 1 with the four values, 0 for a line that holds no colour,
// negative after logging what is wrong with it.
int palette_parse_line(const char *file_name, int line_num, const char *line, long values[4]) {
    const char *p = line;
    for (int i = 0; i < 4; i++) {
        const char *end = nullptr;
        // Each number is read in base 16 and leaves end just behind it, where the next one starts.
        // The line "FF 80 00 8" gives 255, 128, 0 and 8.
        if (util_string_to_long(p, &end, 16, &values[i]) < 0) {
            log_error(palette_log, "%s, %d: number expected.", file_name, line_num);
            return -1;
        }
        // The three colours may use a whole byte, the dither value just four bits. A red of 100 is
        // 256 in base 16 and is refused, as is a dither of 10, which is 16.
        const long max = i < 3 ? 0xff : 0xf;
        if (values[i] < 0 || values[i] > max) {
            log_error(palette_log, "%s, %d: invalid value %lx.", file_name, line_num, values[i]);
            return -1;
        }
        p = end;
    }
    // Spaces and tabs may follow the fourth number; anything else, even a trailing comment, makes
    // the line invalid.
    while (is_blank(*p)) {
        p++;
    }
    if (*p != '\0') {
        log_error(palette_log, "%s, %d: garbage at end of line.", file_name, line_num);
        return -1;
    }
    return 1;
}

int palette_load_core(FILE *f, const char *file_name, palette_t *tmp) {
    char buf[PALETTE_LINE_MAX];
    unsigned int entry_num = 0;
    int line_num = 0;

    while (true) {
        const int len = util_get_line(buf, PALETTE_LINE_MAX, f);
        if (len < 0) {
            break;
        }
        // Comment and empty lines are counted as well, so the number in an error message matches
        // the line in the file.
        line_num++;
        // A comment is recognised by a "#" in the first column only.
        if (len == 0 || buf[0] == '#') {
            continue;
        }
        long values[4];
        if (palette_parse_line(file_name, line_num, buf, values) < 0) {
            return -1;
        }
        // This is checked before storing, so a surplus colour line is reported as such rather than
        // as a failed palette_set_entry.
        if (entry_num >= tmp->num_entries) {
            log_error(palette_log, "%s: too many entries, %d expected.", file_name,
                      static_cast<int>(tmp->num_entries));
            return -1;
        }
        if (palette_set_entry(tmp, entry_num, static_cast<unsigned char>(values[0]),
                              static_cast<unsigned char>(values[1]),
                              static_cast<unsigned char>(values[2]),
                              static_cast<unsigned char>(values[3])) < 0) {
            log_error(palette_log, "Failed to set palette entry.");
            return -1;
        }
        entry_num++;
    }

    if (line_num == 0) {
        log_error(palette_log, "Could not read from palette file.");
        return -1;
    }
    // The file must supply exactly as many colours as the palette has; a shorter one fails instead
    // of leaving the remaining entries black.
    if (entry_num < tmp->num_entries) {
        log_error(palette_log, "%s: too few entries, %d found, %d expected.", file_name,
                  static_cast<int>(entry_num), static_cast<int>(tmp->num_entries));
        return -1;
    }
    return 0;
}

} // namespace

void palette_init(void) {
    if (palette_log == LOG_ERR) {
        palette_log = log_open("Palette");
    }
}

palette_t *palette_create(unsigned int num_entries, const char *entry_names[]) {
    auto *p = static_cast<palette_t *>(lib_malloc(sizeof(palette_t)));
    p->num_entries = num_entries;
    p->entries = static_cast<palette_entry_t *>(
        lib_calloc(num_entries > 0 ? num_entries : 1, sizeof(palette_entry_t)));
    if (entry_names != nullptr) {
        for (unsigned int i = 0; i < num_entries; i++) {
            p->entries[i].name = entry_names[i] != nullptr ? lib_stralloc(entry_names[i]) : nullptr;
        }
    }
    return p;
}

void palette_free(palette_t *p) {
    if (p == nullptr) {
        return;
    }
    // The names and the array belong to the palette, so they are freed before the record that
    // points to them.
    for (unsigned int i = 0; i < p->num_entries; i++) {
        lib_free(p->entries[i].name);
    }
    lib_free(p->entries);
    lib_free(p);
}

int palette_set_entry(palette_t *p, unsigned int number, unsigned char red, unsigned char green,
                      unsigned char blue, unsigned char dither) {
    // The index is checked here, so callers get -1 instead of a write past the array. The entry's
    // name is not touched.
    if (p == nullptr || number >= p->num_entries) {
        return -1;
    }
    p->entries[number].red = red;
    p->entries[number].green = green;
    p->entries[number].blue = blue;
    p->entries[number].dither = dither;
    return 0;
}

int palette_copy(palette_t *dest, const palette_t *src) {
    if (dest->num_entries != src->num_entries) {
        log_error(palette_log, "Number of entries of src and dest palette do not match.");
        return -1;
    }
    // Colours and dither are copied but not names, so dest keeps its own and no string ends up
    // with two owners.
    for (unsigned int i = 0; i < src->num_entries; i++) {
        palette_set_entry(dest, i, src->entries[i].red, src->entries[i].green, src->entries[i].blue,
                          src->entries[i].dither);
    }
    return 0;
}

int palette_load(const char *file_name, palette_t *palette_return) {
    if (file_name == nullptr || palette_return == nullptr) {
        return -1;
    }
    char *complete_path = nullptr;
    file_ptr f(sysfile_open(file_name, &complete_path, "r"));
    if (!f) {
        // A file that cannot be opened under the given name is tried once more with the extension
        // "zcr".
        char *tmp = util_add_extension_const(file_name, "zcr");
        f.reset(sysfile_open(tmp, &complete_path, "r"));
        lib_free(tmp);
        if (!f) {
            return -1;
        }
    }

    log_message(palette_log, "Loading palette `%s'.", complete_path);
    lib_free(complete_path);

    // The file is parsed into a temporary palette of the same size, so a bad line halfway through
    // leaves the caller's palette unchanged. palette_return must therefore already have its number
    // of entries.
    palette_ptr tmp_palette(palette_create(palette_return->num_entries, nullptr));
    if (palette_load_core(f.get(), file_name, tmp_palette.get()) < 0) {
        return -1;
    }
    if (palette_copy(palette_return, tmp_palette.get()) < 0) {
        log_error(palette_log, "Failed to copy palette.");
        return -1;
    }
    return 0;
}

int palette_save(const char *file_name, const palette_t *palette) {
    if (file_name == nullptr || palette == nullptr) {
        return -1;
    }
    FILE *f = fopen(file_name, "w");
    if (f == nullptr) {
        return -1;
    }
    bool ok = fputs("#\n# Zelm Palette file\n#\n", f) >= 0 &&
              fputs("# Syntax:\n# Red Green Blue Dither\n#\n\n", f) >= 0;
    for (unsigned int i = 0; ok && i < palette->num_entries; i++) {
        const palette_entry_t *e = &palette->entries[i];
        // The name goes out as a comment, which palette_load skips. Red 255, green 128, blue 0 and
        // dither 8 become "FF 80 00 8", which palette_parse_line reads back.
        ok = fprintf(f, "# %s\n%02X %02X %02X %01X\n\n", e->name != nullptr ? e->name : "", e->red,
                     e->green, e->blue, e->dither) >= 0;
    }
    // The file is closed even after a failed write, and the result counts, because buffered data
    // may fail to reach the disk only at this point.
    const int close_result = fclose(f);
    if (!ok) {
        log_error(palette_log, "Failed to write palette file `%s'.", file_name);
        return -1;
    }
    return close_result == 0 ? 0 : -1;
}
