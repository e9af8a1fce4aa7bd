// Cached lines with sprites: the sprite part of a cache entry, the redraw of a cached
// line when only small things changed, and sprites drawn over a cached line.
#include <algorithm>

#include "raster/raster.h"

namespace {

// The end is one past the last pixel: a sprite at x = 100 ends at 124, or at 148 when expanded.
inline int sprite_end(int x, int x_expanded) {
    return x + (x_expanded ? 48 : 24);
}

// Takes the chip's value into the entry; true when the entry held another.
template <typename T> inline bool take(T &cached, T now) {
    if (cached == now) {
        return false;
    }
    cached = now;
    return true;
}

// Takes over the sprites of `todo` (displayed now or held by the entry) that differ.
[[gnu::noinline]] int sprite_cache_refresh_sprites(raster_sprite_status_t *status,
                                                   raster_cache_t *cache, unsigned int todo,
                                                   unsigned int width, unsigned int *xs,
                                                   unsigned int *xe) {
    // An empty range, start at the line width and end at 0, so that the first changed sprite sets
    // both bounds and an unchanged line reports a start beyond its end.
    unsigned int sxs = width;
    unsigned int sxe = 0;
    int changed_any = 0;
    cache->sprmask = 0;

    while (todo != 0) {
        const unsigned int i = static_cast<unsigned int>(__builtin_ctz(todo));
        todo &= todo - 1;
        const unsigned int msk = 1u << i;
        raster_sprite_t *sprite = &status->sprites[i];
        raster_sprite_cache_t *cs = &cache->sprites[i];

        if (status->dma_msk & msk) {
            const DWORD data = status->sprite_data[i];
            int changed = 0;
            cache->sprmask |= msk;
            int end = sprite_end(sprite->x, sprite->x_expanded);
            int start = sprite->x;

            if (sprite->x != cs->x) {
                // A moved sprite touches its old place as well as the new one: from x = 100 to
                // 110, unexpanded, the range is 100..134. The old width must be read here, before
                // x_expanded is taken over below.
                if (cs->visible) {
                    end = std::max(end, sprite_end(cs->x, cs->x_expanded));
                    start = std::min(start, cs->x);
                }
                cs->x = sprite->x;
                changed = 1;
            }
            if (!cs->visible) {
                cs->visible = 1;
                changed = 1;
            }
            // `|=` does not short-circuit, so each field is taken over even after an earlier one
            // has differed; otherwise the entry would keep stale values.
            changed |= take(cs->x_expanded, sprite->x_expanded);
            changed |= take(cs->multicolor, sprite->multicolor);
            changed |= take(cs->c1, status->mc_sprite_color_1);
            changed |= take(cs->c2, status->mc_sprite_color_2);
            changed |= take(cs->c3, sprite->color);
            changed |= take(cs->in_background, sprite->in_background);
            changed |= take(cs->data, data);

            if (changed) {
                // A start left of the line is set to 0 before the unsigned comparison, where a
                // negative value would turn into a huge one.
                sxs = start <= 0 ? 0 : std::min(sxs, static_cast<unsigned int>(start));
                sxe = std::max(sxe, static_cast<unsigned int>(std::max(end, 0)));
                changed_any = 1;
            }
        } else if (cs->visible) {
            // The sprite has left this line.
            cs->visible = 0;
            // The range comes from the entry's position, which is where the sprite was last drawn,
            // not from the chip's current registers.
            const int end = sprite_end(cs->x, cs->x_expanded);
            sxs = cs->x <= 0 ? 0 : std::min(sxs, static_cast<unsigned int>(cs->x));
            sxe = std::max(sxe, static_cast<unsigned int>(std::max(end, 0)));
            changed_any = 1;
        }
    }

    // Keeps the end on the last pixel of the line; the test for a zero width avoids a wrap in
    // width - 1.
    if (width > 0 && sxe >= width) {
        sxe = width - 1;
    }
    *xs = sxs;
    *xe = sxe;
    return changed_any;
}

// Compares the chip's sprites with the entry's sprite part, takes over what differs,
// and reports the pixel range that the differences touch.
inline int sprite_cache_refresh(raster_t *raster, raster_cache_t *cache, unsigned int *xs,
                                unsigned int *xe) {
    const unsigned int width = raster->geometry->screen_size.width;
    raster_sprite_status_t *status = raster->sprite_status;
    if (status != nullptr) {
        cache->numsprites = status->num_sprites;
        // Only sprites displayed now or in the entry can differ: the entry's sprmask is
        // the set of sprites it holds as visible.
        const unsigned int count = std::min(status->num_sprites, RASTER_CACHE_MAX_SPRITES);
        // The clamped count keeps the shift and the array index in range: 8 sprites give the mask
        // 0xff, 3 give 0x07.
        const unsigned int todo = (status->dma_msk | cache->sprmask) & ((1u << count) - 1);
        if (todo != 0) {
            return sprite_cache_refresh_sprites(status, cache, todo, width, xs, xe);
        }
        cache->sprmask = 0;
    }
    *xs = width;
    *xe = 0;
    return 0;
}

} // namespace

// Installs the sprite-aware handlers. The line engine calls the same three functions directly
// where a hook is null.
void raster_line_changes_sprite_init(raster_t *raster) {
    raster->fill_sprite_cache = fill_sprite_cache;
    raster->line_changes = update_for_minor_changes_sprite;
    raster->draw_sprites_when_cache_enabled = draw_sprites_when_cache_enabled;
}

int fill_sprite_cache(raster_t *raster, raster_cache_t *cache, unsigned int *xs, unsigned int *xe) {
    return sprite_cache_refresh(raster, cache, xs, xe);
}

// The collision results are copied after the draw call, so that a later frame with unchanged
// sprites can hand them back without drawing.
void draw_sprites_when_cache_enabled(raster_t *raster, raster_cache_t *cache) {
    raster_sprite_status_t *status = raster->sprite_status;
    if (status == nullptr || status->draw_function == nullptr) {
        return;
    }
    status->draw_function(raster->draw_buffer_ptr, cache->gfx_msk);
    cache->sprite_sprite_collisions = status->sprite_sprite_collisions;
    cache->sprite_background_collisions = status->sprite_background_collisions;
}

void update_cached_sprite_collisions(raster_t *raster) {
    raster_sprite_status_t *status = raster->sprite_status;
    if (status != nullptr && status->cache_function != nullptr) {
        status->cache_function(&raster->cache[raster->current_line]);
    }
}

// Runs on a cache hit. Returns non-zero when the line was redrawn, and only then sets the changed
// pixel range, so the caller must not read the range after a zero.
int update_for_minor_changes_sprite(raster_t *raster, unsigned int *changed_start,
                                    unsigned int *changed_end) {
    const geometry_t *g = raster->geometry;
    raster_modes_def_t *def = raster_line_get_real_mode_def(raster);
    raster_cache_t *cache = &raster->cache[raster->current_line];
    raster_sprite_status_t *status = raster->sprite_status;

    unsigned int xs = g->text_size.width;
    unsigned int xe = 0;
    unsigned int sxs = 0;
    unsigned int sxe = 0;
    // The sprite comparison comes first because its result decides whether the mode refills the
    // entire line.
    const int sprites_changed = sprite_cache_refresh(raster, cache, &sxs, &sxe);

    // With changed sprites the mode refills and redraws the whole line.
    const int needs_update =
        def->fill_cache != nullptr ? def->fill_cache(cache, &xs, &xe, sprites_changed) : 0;

    // The order matters: graphics and the fine-scroll strip first, sprites over them, and the
    // borders last so that they cover sprites reaching out of the window.
    if (needs_update) {
        if (def->draw_line_cached != nullptr) {
            def->draw_line_cached(cache, xs, xe);
        }
        raster_line_fill_xsmooth_region(raster);
        draw_sprites_when_cache_enabled(raster, cache);
        raster_line_draw_borders(raster);

        *changed_start = g->gfx_position.x + static_cast<unsigned int>(raster->xsmooth) + 8 * xs;
        *changed_end = g->gfx_position.x + static_cast<unsigned int>(raster->xsmooth) + 8 * xe + 7;

        // The range so far comes from the text columns: columns 2..5 with graphics at 32 and
        // xsmooth 3 give 51..82. Changed sprites may lie outside that, so the range is widened by
        // theirs and then held to the display window.
        if (sprites_changed) {
            if (raster->open_left_border) {
                *changed_start = 0;
            }
            if (raster->open_right_border) {
                *changed_end = g->screen_size.width - 1;
            }
            *changed_start = std::min(*changed_start, sxs);
            *changed_end = std::max(*changed_end, sxe);
            if (static_cast<int>(*changed_start) < raster->display_xstart) {
                *changed_start = static_cast<unsigned int>(raster->display_xstart);
            }
            if (static_cast<int>(*changed_end) > raster->display_xstop) {
                *changed_end = static_cast<unsigned int>(raster->display_xstop);
            }
        }
    } else {
        // Nothing was drawn, so no draw call has worked out collisions for this line; the chip's
        // cache function, if set, gets the entry instead.
        update_cached_sprite_collisions(raster);
    }
    // Sprites that did not change collide as they did when the entry was drawn.
    if (!sprites_changed && status != nullptr) {
        status->sprite_sprite_collisions = cache->sprite_sprite_collisions;
        status->sprite_background_collisions = cache->sprite_background_collisions;
    }
    return needs_update;
}
