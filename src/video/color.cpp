// Colour allocator: the colours of a palette are requested from the host once and
// shared by every canvas (owner) whose palette holds them.
#include "video/color.h"

#include "lib.h"
#include "log.h"
#include "palette.h"
#include "ui.h"

namespace {

// Keeps one list of the colours obtained from the host, each with the canvases that use it. A
// request turns a palette into a list of distinct colours, splits it into known and new ones, and
// asks the host only for the new. Once all of those are granted, the canvas gives up its old
// colours, takes the new set and gets its pixel table filled; colours left without an owner then
// go back to the host. Every list ends in an empty entry, so an empty list is one such entry and
// not a null pointer.
log_t color_log = LOG_ERR;
color_list_t *color_alloced = nullptr;

color_list_t *color_entry_new(void) {
    return static_cast<color_list_t *>(lib_calloc(1, sizeof(color_list_t)));
}

// The end entry holds no colour, so loops stop on it without reading its contents. The argument
// must not be null.
bool color_is_end(const color_list_t *e) {
    return e->next == nullptr;
}

void color_owner_free(owner_list_t *o) {
    while (o != nullptr) {
        owner_list_t *next = o->next;
        lib_free(o);
        o = next;
    }
}

// Frees memory only and gives no colour back to the host. That matters for the temporary lists,
// whose pixels may by then belong to color_alloced. A null list is accepted.
void color_list_free(color_list_t *list) {
    while (list != nullptr) {
        color_list_t *next = list->next;
        color_owner_free(list->owner);
        lib_free(list);
        list = next;
    }
}

bool color_has_owner(const color_list_t *e, void *c) {
    for (const owner_list_t *o = e->owner; o != nullptr; o = o->next) {
        if (o->color_owner == c) {
            return true;
        }
    }
    return false;
}

// An owner is entered at most once per colour, so asking twice changes nothing.
void color_add_owner(color_list_t *e, void *c) {
    if (color_has_owner(e, c)) {
        return;
    }
    auto *o = static_cast<owner_list_t *>(lib_malloc(sizeof(owner_list_t)));
    o->color_owner = c;
    o->next = e->owner;
    e->owner = o;
}

bool same_rgb(const color_rgb_t &a, const color_rgb_t &b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Fills the empty end entry of a list and appends a new one; returns the filled entry.
color_list_t *color_append(color_list_t *list, const color_rgb_t &rgb) {
    // The old end entry takes the colour and a new empty one follows it, so pointers to earlier
    // entries stay valid and the list keeps its order.
    color_list_t *end = list;
    while (!color_is_end(end)) {
        end = end->next;
    }
    end->color_rgb_req = rgb;
    end->next = color_entry_new();
    return end;
}

color_list_t *color_find(color_list_t *list, const color_rgb_t &rgb) {
    for (color_list_t *e = list; !color_is_end(e); e = e->next) {
        if (same_rgb(e->color_rgb_req, rgb)) {
            return e;
        }
    }
    return nullptr;
}

// The requests of a palette, each colour once, owned by c.
color_list_t *color_palette_to_list(void *c, const palette_t *palette) {
    color_list_t *list = color_entry_new();
    for (unsigned int i = 0; i < palette->num_entries; i++) {
        const color_rgb_t rgb = {palette->entries[i].red, palette->entries[i].green,
                                 palette->entries[i].blue};
        // A palette of black, white and black yields two requests. Both black indexes still get a
        // pixel, because color_fill_pixel_return goes through the palette again.
        if (color_find(list, rgb) == nullptr) {
            color_add_owner(color_append(list, rgb), c);
        }
    }
    return list;
}

// Splits the requests into colours already allocated and colours that are new.
void color_compare_list(color_list_t *req, color_list_t *base, color_list_t **matched,
                        color_list_t **fresh) {
    *matched = color_entry_new();
    *fresh = color_entry_new();
    // Only the colour values are copied; the new entries have no pixel and no owner yet.
    for (color_list_t *e = req; !color_is_end(e); e = e->next) {
        color_append(color_find(base, e->color_rgb_req) != nullptr ? *matched : *fresh,
                     e->color_rgb_req);
    }
}

// Gives back the colours granted before stop, the entry whose request failed. That entry and those
// after it hold nothing from the host.
void color_free_allocated_in(color_list_t *fresh, color_list_t *stop) {
    for (color_list_t *e = fresh; e != stop && !color_is_end(e); e = e->next) {
        uicolor_free_color(e->color_rgb_req.red, e->color_rgb_req.green, e->color_rgb_req.blue,
                           e->color_pixel);
    }
}

void color_remove_owner_from_list(color_list_t *list, void *c) {
    for (color_list_t *e = list; !color_is_end(e); e = e->next) {
        // Walks the links rather than the nodes, so removing the first owner needs no special
        // case.
        owner_list_t **link = &e->owner;
        while (*link != nullptr) {
            if ((*link)->color_owner == c) {
                owner_list_t *o = *link;
                *link = o->next;
                lib_free(o);
            } else {
                link = &(*link)->next;
            }
        }
    }
}

void color_add_owner_from_other_list(color_list_t *base, color_list_t *matched, void *c) {
    for (color_list_t *e = matched; !color_is_end(e); e = e->next) {
        color_list_t *found = color_find(base, e->color_rgb_req);
        if (found != nullptr) {
            color_add_owner(found, c);
        }
    }
}

void color_copy_list(color_list_t *base, color_list_t *fresh, void *c) {
    for (color_list_t *e = fresh; !color_is_end(e); e = e->next) {
        color_list_t *added = color_append(base, e->color_rgb_req);
        // The pixel the host granted moves into the shared list here, so the temporary list can be
        // freed afterwards without giving the colour back.
        added->color_pixel = e->color_pixel;
        added->pixel_data = e->pixel_data;
        color_add_owner(added, c);
    }
}

// Needs the ownership already updated, because it accepts only colours that c owns. The array,
// when given, must have room for num_entries values; without it the canvas's colour table is still
// filled.
void color_fill_pixel_return(void *c, const palette_t *palette, unsigned long *pixel_return) {
    for (unsigned int i = 0; i < palette->num_entries; i++) {
        const color_rgb_t rgb = {palette->entries[i].red, palette->entries[i].green,
                                 palette->entries[i].blue};
        for (color_list_t *e = color_alloced; !color_is_end(e); e = e->next) {
            if (same_rgb(e->color_rgb_req, rgb) && color_has_owner(e, c)) {
                uicolor_convert_color_table(i, &e->pixel_data, static_cast<long>(e->color_pixel),
                                            c);
                if (pixel_return != nullptr) {
                    pixel_return[i] = e->color_pixel;
                }
                break;
            }
        }
    }
}

void color_free_old_colors(void) {
    color_list_t **link = &color_alloced;
    // Stopping at the end entry keeps it alive: it has no owner either and would otherwise be
    // freed with the unused colours.
    while (!color_is_end(*link)) {
        color_list_t *e = *link;
        if (e->owner == nullptr) {
            uicolor_free_color(e->color_rgb_req.red, e->color_rgb_req.green, e->color_rgb_req.blue,
                               e->color_pixel);
            *link = e->next;
            lib_free(e);
        } else {
            link = &e->next;
        }
    }
}

} // namespace

void color_init(void) {
    if (color_log == LOG_ERR) {
        color_log = log_open("Color");
    }
    color_list_free(color_alloced);
    // Leaves an empty list, ready for color_alloc_colors, and forgets whatever an earlier run had
    // stored.
    color_alloced = color_entry_new();
}

void color_shutdown(void) {
    color_list_free(color_alloced);
    color_alloced = nullptr;
}

// Returns 0 on success and -1 for a null palette or a colour the host refuses. On failure the
// canvas keeps its previous colours, since the shared list is not changed until every new colour
// has been granted.
int color_alloc_colors(void *c, const palette_t *palette, unsigned long *pixel_return) {
    if (palette == nullptr) {
        return -1;
    }
    // The searches below read the list's end entry, so a list must exist even if color_init has
    // not run or color_shutdown already has.
    if (color_alloced == nullptr) {
        color_alloced = color_entry_new();
    }

    color_list_t *req = color_palette_to_list(c, palette);
    color_list_t *matched = nullptr;
    color_list_t *fresh = nullptr;
    color_compare_list(req, color_alloced, &matched, &fresh);

    for (color_list_t *e = fresh; !color_is_end(e); e = e->next) {
        if (uicolor_alloc_color(e->color_rgb_req.red, e->color_rgb_req.green, e->color_rgb_req.blue,
                                &e->color_pixel, &e->pixel_data) < 0) {
            log_error(color_log, "Cannot allocate color %02X %02X %02X.", e->color_rgb_req.red,
                      e->color_rgb_req.green, e->color_rgb_req.blue);
            // Must come before the lists are freed, because the pixels to give back are recorded
            // in them.
            color_free_allocated_in(fresh, e);
            color_list_free(req);
            color_list_free(matched);
            color_list_free(fresh);
            return -1;
        }
    }

    // The order matters. Colours used by both the old and the new palette are without an owner for
    // a moment, so unused ones may be freed only after the new owners are entered. Going from red
    // and blue to red and green keeps red, adds green and frees blue unless another canvas owns
    // it.
    color_remove_owner_from_list(color_alloced, c);
    color_add_owner_from_other_list(color_alloced, matched, c);
    color_copy_list(color_alloced, fresh, c);
    color_fill_pixel_return(c, palette, pixel_return);
    color_free_old_colors();

    color_list_free(req);
    color_list_free(matched);
    color_list_free(fresh);
    return 0;
}

unsigned int color_num_allocated(void) {
    unsigned int n = 0;
    // Counts colours, not owners, and leaves out the end entry; before start-up or after shutdown
    // the result is 0.
    for (const color_list_t *e = color_alloced; e != nullptr && !color_is_end(e); e = e->next) {
        n++;
    }
    return n;
}
