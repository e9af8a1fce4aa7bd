// Change lists: appending, applying and the position rules that pick a list.
#include "raster/raster-changes.h"

#include "lib.h"
#include "log.h"
#include "raster/raster.h"

namespace {

raster_changes_t *changes_list_new(void) {
    return static_cast<raster_changes_t *>(lib_calloc(1, sizeof(raster_changes_t)));
}

// A real chip writes at most once per cycle, far below the limit; a full list can only
// come from a runaway caller. Applying what is queued keeps the order of the writes,
// so each target still ends with its last value; only the split of this line is lost.
raster_changes_action_t *changes_next_slot(raster_changes_t *changes) {
    static unsigned int overflows = 0;
    if (changes->count >= RASTER_CHANGES_MAX) {
        if (overflows++ == 0) {
            log_warning(LOG_DEFAULT,
                        "Raster: more than %u changes on one line; applying them at once.",
                        RASTER_CHANGES_MAX);
        }
        raster_changes_apply_all(changes);
    }
    return &changes->actions[changes->count++];
}

} // namespace

void raster_changes_init(raster_t *raster) {
    auto *all = static_cast<raster_changes_all_t *>(lib_calloc(1, sizeof(raster_changes_all_t)));
    all->background = changes_list_new();
    all->foreground = changes_list_new();
    all->border = changes_list_new();
    all->sprites = changes_list_new();
    all->next_line = changes_list_new();
    all->have_on_this_line = 0;
    raster->changes = all;
}

void raster_changes_shutdown(raster_t *raster) {
    raster_changes_all_t *all = raster->changes;
    if (all == nullptr) {
        return;
    }
    lib_free(all->background);
    lib_free(all->foreground);
    lib_free(all->border);
    lib_free(all->sprites);
    lib_free(all->next_line);
    lib_free(all);
    raster->changes = nullptr;
}

void raster_changes_add_int(raster_changes_t *changes, int where, int *ptr, int new_value) {
    raster_changes_action_t *action = changes_next_slot(changes);
    action->where = where;
    action->type = RASTER_CHANGES_TYPE_INT;
    action->value.integer.oldp = ptr;
    action->value.integer.newone = new_value;
}

void raster_changes_add_ptr(raster_changes_t *changes, int where, void **ptr, void *new_value) {
    raster_changes_action_t *action = changes_next_slot(changes);
    action->where = where;
    action->type = RASTER_CHANGES_TYPE_PTR;
    action->value.ptr.oldp = ptr;
    action->value.ptr.newone = new_value;
}

void raster_changes_apply(raster_changes_t *changes, unsigned int idx) {
    if (idx >= changes->count) {
        return;
    }
    raster_changes_action_t *action = &changes->actions[idx];
    if (action->type == RASTER_CHANGES_TYPE_INT) {
        *action->value.integer.oldp = action->value.integer.newone;
    } else {
        *action->value.ptr.oldp = action->value.ptr.newone;
    }
}

void raster_changes_apply_all(raster_changes_t *changes) {
    for (unsigned int i = 0; i < changes->count; i++) {
        raster_changes_apply(changes, i);
    }
    raster_changes_remove_all(changes);
}

void raster_changes_remove_all(raster_changes_t *changes) {
    changes->count = 0;
}

void raster_changes_remove_all_lists(raster_changes_all_t *all) {
    raster_changes_remove_all(all->background);
    raster_changes_remove_all(all->foreground);
    raster_changes_remove_all(all->border);
    raster_changes_remove_all(all->sprites);
    raster_changes_remove_all(all->next_line);
    all->have_on_this_line = 0;
}

namespace {

void changes_add(raster_changes_t *list, int where, int *ptr, int new_value) {
    raster_changes_add_int(list, where, ptr, new_value);
}

void changes_add(raster_changes_t *list, int where, void **ptr, void *new_value) {
    raster_changes_add_ptr(list, where, ptr, new_value);
}

// The position rule every list shares: a change before `first` holds for the whole
// line and is made at once, one in [first, limit) splits the line, one at or past
// `limit` comes too late for this line and holds from the next.
template <typename T>
void changes_queue(raster_t *raster, raster_changes_t *list, int where, int first, int limit,
                   T *ptr, T new_value) {
    if (where < first) {
        *ptr = new_value;
    } else if (where < limit) {
        changes_add(list, where, ptr, new_value);
        raster->changes->have_on_this_line = 1;
    } else {
        changes_add(raster->changes->next_line, 0, ptr, new_value);
    }
}

int screen_width(const raster_t *raster) {
    return static_cast<int>(raster->geometry->screen_size.width);
}

int text_columns(const raster_t *raster) {
    return static_cast<int>(raster->geometry->text_size.width);
}

} // namespace

// Positions: pixels of the screen line for background, border and sprites (sprites
// reach into the off-screen borders), text columns for the foreground.

void raster_changes_background_add_int(raster_t *raster, int raster_x, int *ptr, int new_value) {
    changes_queue(raster, raster->changes->background, raster_x, 1, screen_width(raster), ptr,
                  new_value);
}

void raster_changes_foreground_add_int(raster_t *raster, int char_x, int *ptr, int new_value) {
    changes_queue(raster, raster->changes->foreground, char_x, 1, text_columns(raster), ptr,
                  new_value);
}

void raster_changes_foreground_add_ptr(raster_t *raster, int char_x, void **ptr, void *new_value) {
    changes_queue(raster, raster->changes->foreground, char_x, 1, text_columns(raster), ptr,
                  new_value);
}

void raster_changes_border_add_int(raster_t *raster, int raster_x, int *ptr, int new_value) {
    changes_queue(raster, raster->changes->border, raster_x, 1, screen_width(raster), ptr,
                  new_value);
}

void raster_changes_sprites_add_int(raster_t *raster, int raster_x, int *ptr, int new_value) {
    const geometry_t *g = raster->geometry;
    changes_queue(raster, raster->changes->sprites, raster_x,
                  -static_cast<int>(g->extra_offscreen_border_left),
                  static_cast<int>(g->screen_size.width + g->extra_offscreen_border_right), ptr,
                  new_value);
}

void raster_changes_next_line_add_int(raster_t *raster, int *ptr, int new_value) {
    raster_changes_add_int(raster->changes->next_line, 0, ptr, new_value);
}

void raster_changes_next_line_add_ptr(raster_t *raster, void **ptr, void *new_value) {
    raster_changes_add_ptr(raster->changes->next_line, 0, ptr, new_value);
}
