// Fliplists: rings of disk-image names per unit 8 to 11, stepped through to
// change the disks of a multi-disk program, saved to and loaded from a file.
#pragma once

#define FLIP_NEXT 1
#define FLIP_PREV 0

struct fliplist_s;
typedef struct fliplist_s *fliplist_t;

int fliplist_resources_init(void);
int fliplist_cmdline_options_init(void);
void fliplist_shutdown(void);
void fliplist_resources_shutdown(void);

// Remembers the image just attached to a unit.
void fliplist_set_current(unsigned int unit, const char *filename);
// Adds the remembered image to its unit's ring as the new head.
void fliplist_add_image(unsigned int unit);
// Removes the named image, or the head when image is NULL or names it.
void fliplist_remove(unsigned int unit, const char *image);
// Moves the head one step (FLIP_NEXT or FLIP_PREV) and attaches the new head.
void fliplist_attach_head(unsigned int unit, int direction);
const char *fliplist_get_next(unsigned int unit);
const char *fliplist_get_prev(unsigned int unit);
fliplist_t fliplist_init_iterate(unsigned int unit);
fliplist_t fliplist_next_iterate(unsigned int unit);
const char *fliplist_get_image(fliplist_t fl);
unsigned int fliplist_get_unit(fliplist_t fl);
// unit -1 means units 8 to 11; 0 or -1.
int fliplist_save_list(int unit, const char *filename);
int fliplist_load_list(int unit, const char *filename, int autoattach);
// Removes every entry of a unit (-1: all units).
void fliplist_clear_list(int unit);
