// Palettes: a list of RGB colours (with a dither value for printer output), and the
// palette files (".zcr") that supply them.
#pragma once

struct palette_entry_s {
    char *name; // owned, may be NULL
    unsigned char red;
    unsigned char green;
    unsigned char blue;
    unsigned char dither; // 0 to 15
};
typedef struct palette_entry_s palette_entry_t;

struct palette_s {
    unsigned int num_entries;
    palette_entry_t *entries;
};
typedef struct palette_s palette_t;

void palette_init(void);
palette_t *palette_create(unsigned int num_entries, const char *entry_names[]);
void palette_free(palette_t *p);
int palette_set_entry(palette_t *p, unsigned int number, unsigned char red, unsigned char green,
                      unsigned char blue, unsigned char dither);
int palette_copy(palette_t *dest, const palette_t *src);
int palette_load(const char *file_name, palette_t *palette_return);
int palette_save(const char *file_name, const palette_t *palette);
