// Mid-line changes: register writes the chip makes while a line is being drawn,
// queued by position and applied segment by segment by the line engine.
#pragma once

struct raster_s;

// Every list holds at most this many actions per line.
constexpr unsigned int RASTER_CHANGES_MAX = 512;

enum raster_changes_type_e { RASTER_CHANGES_TYPE_INT = 0, RASTER_CHANGES_TYPE_PTR = 1 };
typedef enum raster_changes_type_e raster_changes_type_t;

struct raster_changes_int_s {
    int *oldp;
    int newone;
};

struct raster_changes_ptr_s {
    void **oldp;
    void *newone;
};

union raster_changes_union_u {
    struct raster_changes_int_s integer;
    struct raster_changes_ptr_s ptr;
};

struct raster_changes_action_s {
    int where; // pixel or text column from which the new value holds
    raster_changes_type_t type;
    union raster_changes_union_u value;
};
typedef struct raster_changes_action_s raster_changes_action_t;

struct raster_changes_s {
    unsigned int count;
    raster_changes_action_t actions[RASTER_CHANGES_MAX];
};
typedef struct raster_changes_s raster_changes_t;

struct raster_changes_all_s {
    raster_changes_t *background;
    raster_changes_t *foreground;
    raster_changes_t *border;
    raster_changes_t *sprites;
    raster_changes_t *next_line;
    int have_on_this_line; // one of the first four lists got an action on this line
};
typedef struct raster_changes_all_s raster_changes_all_t;

void raster_changes_init(struct raster_s *raster);
void raster_changes_shutdown(struct raster_s *raster);

// Appending to a full list first applies and empties it (order of the writes is kept,
// so every target still ends with the last value queued) and logs the overflow once.
void raster_changes_add_int(raster_changes_t *changes, int where, int *ptr, int new_value);
void raster_changes_add_ptr(raster_changes_t *changes, int where, void **ptr, void *new_value);

void raster_changes_apply(raster_changes_t *changes, unsigned int idx);
void raster_changes_apply_all(raster_changes_t *changes);
void raster_changes_remove_all(raster_changes_t *changes);
// Drops what is queued for this line and the next, for a state that replaces the old.
void raster_changes_remove_all_lists(raster_changes_all_t *all);

// The chip queues changes only through these; the position chooses the list.
void raster_changes_background_add_int(struct raster_s *raster, int raster_x, int *ptr,
                                       int new_value);
void raster_changes_foreground_add_int(struct raster_s *raster, int char_x, int *ptr,
                                       int new_value);
void raster_changes_foreground_add_ptr(struct raster_s *raster, int char_x, void **ptr,
                                       void *new_value);
void raster_changes_border_add_int(struct raster_s *raster, int raster_x, int *ptr, int new_value);
void raster_changes_sprites_add_int(struct raster_s *raster, int raster_x, int *ptr, int new_value);
void raster_changes_next_line_add_int(struct raster_s *raster, int *ptr, int new_value);
void raster_changes_next_line_add_ptr(struct raster_s *raster, void **ptr, void *new_value);
