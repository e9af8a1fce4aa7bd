// The line engine: draws one raster line as border, from the line cache, from scratch,
// or in segments split at the chip's mid-line changes, and advances to the next line.
#include <algorithm>
#include <cstring>

#include "raster/raster.h"
#include "video/video.h"

namespace {

// Fills pixels start..end (inclusive) of the current line; the range is kept inside
// the screen line so that odd window values from a chip can never write outside it.
inline void draw_fill(raster_t *raster, int start, int end, unsigned int color) {
    const int last = static_cast<int>(raster->geometry->screen_size.width) - 1;
    start = std::max(start, 0);
    end = std::min(end, last);
    // An empty range draws nothing. Callers rely on this, for example with 0..-1 when
    // display_xstart is 0.
    if (start <= end) {
        std::memset(raster->draw_buffer_ptr + start, static_cast<int>(color & 0xff),
                    static_cast<size_t>(end - start + 1));
    }
}

inline raster_cache_t *line_cache(raster_t *raster) {
    return &raster->cache[raster->current_line];
}

void add_whole_line_to_area(raster_t *raster) {
    raster_canvas_add_line_to_area(raster->update_area, raster->current_line, 0,
                                   raster->geometry->screen_size.width - 1);
}

// Draws the sprites into a scratch line, so that the draw function still runs for its collisions
// without touching the picture. The pointer is moved past the left off-screen border because
// sprites may begin at a negative x.
void update_sprite_collisions(raster_t *raster) {
    raster_sprite_status_t *s = raster->sprite_status;
    if (s != nullptr && s->draw_function != nullptr && raster->fake_draw_buffer_line != nullptr) {
        s->draw_function(raster->fake_draw_buffer_line +
                             raster->geometry->extra_offscreen_border_left,
                         raster->zero_gfx_msk);
    }
}

void draw_sprites(raster_t *raster) {
    raster_sprite_status_t *s = raster->sprite_status;
    if (s != nullptr && s->draw_function != nullptr) {
        s->draw_function(raster->draw_buffer_ptr, raster->gfx_msk);
    }
}

void draw_sprites_partial(raster_t *raster, int xs, int xe) {
    raster_sprite_status_t *s = raster->sprite_status;
    if (s != nullptr && s->draw_partial_function != nullptr) {
        s->draw_partial_function(raster->draw_buffer_ptr, raster->gfx_msk, xs, xe);
    }
}

// Leaves the next_line list alone; raster_line_emulate applies it once the line counter has moved
// on.
void apply_line_lists(raster_t *raster) {
    raster_changes_apply_all(raster->changes->background);
    raster_changes_apply_all(raster->changes->foreground);
    raster_changes_apply_all(raster->changes->border);
    raster_changes_apply_all(raster->changes->sprites);
    raster->changes->have_on_this_line = 0;
}

// A blank line shows a single colour, so the entry matches when it is clean, was blank before and
// has the same border colour. Otherwise the line is redrawn and the entry records the new colour.
void handle_blank_line_cached(raster_t *raster) {
    raster_cache_t *c = line_cache(raster);
    if (!raster->dont_cache && !c->is_dirty && c->blank &&
        c->border_color == raster->border_color) {
        return;
    }
    c->border_color = raster->border_color;
    c->blank = 1;
    c->is_dirty = 0;
    raster_line_draw_blank(raster, 0, raster->geometry->screen_size.width - 1);
    add_whole_line_to_area(raster);
}

void handle_blank_line(raster_t *raster) {
    raster_changes_all_t *changes = raster->changes;
    if (changes->have_on_this_line) {
        // Only the border colour shows on a blank line, so the other lists take effect at once
        // without splitting it. They still have to be applied, since later lines depend on the
        // values.
        raster_changes_apply_all(changes->background);
        raster_changes_apply_all(changes->foreground);
        raster_changes_apply_all(changes->sprites);

        raster_changes_t *border = changes->border;
        if (border->count > 0) {
            const int width = static_cast<int>(raster->geometry->screen_size.width);
            int x = 0;
            for (unsigned int i = 0; i < border->count; i++) {
                const int where = border->actions[i].where;
                if (x < where) {
                    // The next segment repaints pixel `where` in its own colour.
                    draw_fill(raster, x, where, raster->border_color);
                    x = where;
                }
                raster_changes_apply(border, i);
            }
            // Down to the last pixel of the line, which is its own segment when the
            // last change came at width - 1.
            if (x <= width - 1) {
                draw_fill(raster, x, width - 1, raster->border_color);
            }
            raster_cache_t *c = line_cache(raster);
            c->border_color = 0xff; // no colour of the chip: next frame redraws the line
            c->blank = 1;
            // Applying actions one by one does not empty the list; left in place, they would be
            // applied again on a later line.
            raster_changes_remove_all(border);
            add_whole_line_to_area(raster);
        } else {
            handle_blank_line_cached(raster);
        }
        changes->have_on_this_line = 0;
    } else {
        handle_blank_line_cached(raster);
    }
    // No sprites were drawn on the blank line, so their collisions are worked out separately,
    // after the sprite changes have taken hold.
    update_sprite_collisions(raster);
}

// Draws a line in segments split at the actions of a change list, from action `i` and
// pixel (or column) x on: the segment before an action's position is drawn with the
// old values, then the action takes hold; the last segment runs to `last`.
// before_action runs ahead of every action.
template <typename Draw, typename Before>
void draw_segments(raster_changes_t *list, unsigned int i, int x, int last, Draw draw,
                   Before before_action) {
    for (; i < list->count; i++) {
        const int where = list->actions[i].where;
        if (x < where) {
            draw(x, where - 1);
            x = where;
        }
        // Runs after the segment has been drawn, so that segment still sees the state which
        // before_action clears.
        before_action();
        raster_changes_apply(list, i);
    }
    if (x <= last) {
        draw(x, last);
    }
}

template <typename Draw>
void draw_segments(raster_changes_t *list, unsigned int i, int x, int last, Draw draw) {
    draw_segments(list, i, x, last, draw, []() {});
}

// Records in the line's entry what its borders and side strips were drawn with.
inline void cache_take_borders(raster_cache_t *c, const raster_t *raster) {
    // The two background colours are stored as bytes, so comparisons against them must cast in the
    // same way, or a wider value would never match.
    c->blank = 0;
    c->border_color = raster->border_color;
    c->open_right_border = raster->open_right_border;
    c->open_left_border = raster->open_left_border;
    c->xsmooth_color = static_cast<BYTE>(raster->xsmooth_color);
    c->idle_background_color = static_cast<BYTE>(raster->idle_background_color);
}

// Paints what the mode's graphics do not cover: the fine-scroll strip and, where a border is open,
// the side area. It has to run before the graphics and sprites, which are drawn on top.
void fill_background(raster_t *raster) {
    const geometry_t *g = raster->geometry;
    raster_line_fill_xsmooth_region(raster);
    const unsigned int color = static_cast<unsigned int>(
        raster->draw_idle_state ? raster->idle_background_color : raster->xsmooth_color);
    if (raster->open_left_border) {
        // With graphics at 32 and xsmooth 3 this fills 0..34, right up to the first shifted
        // graphics pixel.
        draw_fill(raster, 0, static_cast<int>(g->gfx_position.x) + raster->xsmooth - 1, color);
    }
    if (raster->open_right_border) {
        // The right side starts where the shifted graphics end: 32 + 320 + 3 = 355 for a graphics
        // width of 320.
        draw_fill(raster, static_cast<int>(g->gfx_position.x + g->gfx_size.width) + raster->xsmooth,
                  static_cast<int>(g->screen_size.width) - 1, color);
    }
}

// Redraws the line in full each time; the entry is used only to decide how much of it goes into
// the update area.
void handle_visible_line_without_cache(raster_t *raster) {
    const geometry_t *g = raster->geometry;

    fill_background(raster);
    raster_modes_def_t *mode = raster_line_get_real_mode_def(raster);
    if (mode->draw_line != nullptr) {
        mode->draw_line();
    }
    draw_sprites(raster);
    raster_line_draw_borders(raster);

    raster_cache_t *c = line_cache(raster);
    const raster_sprite_status_t *s = raster->sprite_status;
    // Sprites may reach beyond the graphics and a changed border colour shows at the sides, so
    // these cases report the whole line. Otherwise only the graphics window is reported, such as
    // 32..351 for a start of 32 and a width of 320.
    if (raster->dont_cache || (s != nullptr && s->dma_msk != 0) || c->is_dirty || c->blank ||
        c->border_color != raster->border_color ||
        c->open_right_border != raster->open_right_border ||
        c->open_left_border != raster->open_left_border ||
        c->idle_background_color != static_cast<BYTE>(raster->idle_background_color) ||
        c->xsmooth_color != static_cast<BYTE>(raster->xsmooth_color)) {
        c->is_dirty = 0;
        cache_take_borders(c, raster);
        add_whole_line_to_area(raster);
    } else {
        raster_canvas_add_line_to_area(raster->update_area, raster->current_line, g->gfx_position.x,
                                       g->gfx_position.x + g->gfx_size.width - 1);
    }
}

// Compares the line's state with its entry. On a hit only differing graphics and sprites are
// redrawn; on a miss the entry is refilled and the whole line is drawn from it.
void handle_visible_line_with_cache(raster_t *raster) {
    const geometry_t *g = raster->geometry;
    raster_cache_t *c = line_cache(raster);
    const unsigned int real_mode = raster_line_get_real_mode(raster);
    const int n = static_cast<int>(raster->current_line) - static_cast<int>(g->gfx_position.y) -
                  raster->ysmooth - 1;

    // Tests the state that affects the line as a whole. Sprites and the mode's own data are left
    // out, since the hit path compares them and can redraw just a part. Anything new that alters
    // the look of the whole line has to be tested here and recorded in the miss branch.
    const bool hit =
        !c->is_dirty && !raster->dont_cache && c->n == n && c->xsmooth == raster->xsmooth &&
        c->video_mode == real_mode && c->ycounter == raster->ycounter &&
        c->border_color == raster->border_color && c->display_xstart == raster->display_xstart &&
        c->display_xstop == raster->display_xstop && !c->blank && !c->open_right_border &&
        !c->open_left_border && c->xsmooth_color == static_cast<BYTE>(raster->xsmooth_color) &&
        c->idle_background_color == static_cast<BYTE>(raster->idle_background_color);

    if (hit) {
        unsigned int changed_start = 0;
        unsigned int changed_end = 0;
        const int needs_update =
            raster->line_changes != nullptr
                ? raster->line_changes(raster, &changed_start, &changed_end)
                : update_for_minor_changes_sprite(raster, &changed_start, &changed_end);
        if (needs_update) {
            // The end derived from text columns includes xsmooth and can pass the right edge, so
            // it is held to the last pixel; a range left empty by that is dropped.
            changed_end = std::min(changed_end, g->screen_size.width - 1);
            if (changed_start <= changed_end) {
                raster_canvas_add_line_to_area(raster->update_area, raster->current_line,
                                               changed_start, changed_end);
            }
        }
    } else {
        // Records the values that the hit test compares, before drawing, because the mode and the
        // sprites then draw from this entry.
        c->n = n;
        c->xsmooth = raster->xsmooth;
        c->video_mode = real_mode;
        c->ycounter = raster->ycounter;
        c->display_xstart = raster->display_xstart;
        c->display_xstop = raster->display_xstop;
        cache_take_borders(c, raster);

        fill_background(raster);
        unsigned int xs = 0;
        unsigned int xe = 0;
        // The sprite ranges go unused here, as the whole line is reported. The call is still
        // needed to bring the entry's sprite part up to date, or the next frame would compare
        // against old sprites.
        if (raster->sprite_status != nullptr) {
            unsigned int sxs = 0;
            unsigned int sxe = 0;
            if (raster->fill_sprite_cache != nullptr) {
                raster->fill_sprite_cache(raster, c, &sxs, &sxe);
            } else {
                fill_sprite_cache(raster, c, &sxs, &sxe);
            }
        }
        raster_modes_def_t *mode = raster_line_get_real_mode_def(raster);
        if (mode->fill_cache != nullptr) {
            // The final 1 asks for a full refill, just as changed sprites do on the hit path, and
            // xs and xe return the columns to draw.
            mode->fill_cache(c, &xs, &xe, 1);
        }
        if (mode->draw_line_cached != nullptr) {
            mode->draw_line_cached(c, xs, xe);
        }
        if (raster->sprite_status != nullptr) {
            if (raster->draw_sprites_when_cache_enabled != nullptr) {
                raster->draw_sprites_when_cache_enabled(raster, c);
            } else {
                draw_sprites_when_cache_enabled(raster, c);
            }
        }
        raster_line_draw_borders(raster);
        add_whole_line_to_area(raster);
    }
    // Set on both paths, so that the next frame may match this entry.
    c->is_dirty = 0;
}

// Draws the line in four passes, background, foreground, sprites and border, each split at the
// actions of its own list. Later passes paint over earlier ones, so their order cannot be swapped.
void handle_visible_line_with_changes(raster_t *raster) {
    const geometry_t *g = raster->geometry;
    raster_changes_all_t *changes = raster->changes;
    const int width = static_cast<int>(g->screen_size.width);

    // The background actions may change the mode or the idle state as they are applied. The
    // foreground pass has to start again from the values the line began with, so they are kept
    // here.
    const int saved_idle_state = raster->draw_idle_state;
    const int saved_video_mode = raster->video_mode;

    // Background, in pixels; the mode is looked up per segment because the actions may
    // switch it.
    draw_segments(changes->background, 0, 0, width - 1, [raster](int xs, int xe) {
        // Looked up inside the callback, since an action applied between two segments may have
        // selected another mode.
        raster_modes_def_t *mode = raster_line_get_real_mode_def(raster);
        if (mode->draw_background != nullptr) {
            mode->draw_background(static_cast<unsigned int>(xs), static_cast<unsigned int>(xe));
        }
    });

    // The foreground list carries its own copies of mode changes.
    raster->draw_idle_state = saved_idle_state;
    raster->video_mode = saved_video_mode;

    // Foreground, in text columns; a left shift of the fine scroll lasts one segment.
    draw_segments(
        changes->foreground, 0, 0, static_cast<int>(g->text_size.width) - 1,
        [raster](int xs, int xe) {
            raster_modes_def_t *mode = raster_line_get_real_mode_def(raster);
            if (mode->draw_foreground != nullptr) {
                mode->draw_foreground(static_cast<unsigned int>(xs), static_cast<unsigned int>(xe));
            }
        },
        [raster]() { raster->xsmooth_shift_left = 0; });
    // before_action runs only ahead of an action, so a shift still pending after the last segment,
    // or on a line with no foreground actions, is cleared here.
    raster->xsmooth_shift_left = 0;

    // Sprites, in pixels reaching into the off-screen borders.
    draw_segments(changes->sprites, 0, -static_cast<int>(g->extra_offscreen_border_left),
                  width + static_cast<int>(g->extra_offscreen_border_right) - 1,
                  [raster](int xs, int xe) { draw_sprites_partial(raster, xs, xe); });

    // Border: the left part up to display_xstart - 1, then changes inside the display
    // window take hold when the right border starts.
    {
        raster_changes_t *list = changes->border;
        const int xstop = raster->display_xstart - 1;
        unsigned int i = 0;

        if (!raster->open_left_border) {
            int x = 0;
            // With display_xstart 32 and a change at 10, pixels 0..9 get the old colour and 10..31
            // the new one. `i` carries on into the right border, so no action is applied twice.
            while (i < list->count && list->actions[i].where <= xstop) {
                const int where = list->actions[i].where;
                if (x < where) {
                    draw_fill(raster, x, where - 1, raster->border_color);
                    x = where;
                }
                raster_changes_apply(list, i);
                i++;
            }
            if (x <= xstop) {
                draw_fill(raster, x, xstop, raster->border_color);
            }
        } else {
            // An open left border has nothing to paint, but its changes must still take hold for
            // the right border.
            while (i < list->count && list->actions[i].where <= xstop) {
                raster_changes_apply(list, i);
                i++;
            }
        }

        if (!raster->open_right_border) {
            // Changes inside the window are hidden behind the graphics, so they are applied
            // without drawing. One exactly at display_xstop is included because that pixel is the
            // first of the right border.
            while (i < list->count && list->actions[i].where <= raster->display_xstop) {
                raster_changes_apply(list, i);
                i++;
            }
            draw_segments(list, i, raster->display_xstop, width - 1, [raster](int xs, int xe) {
                draw_fill(raster, xs, xe, raster->border_color);
            });
        } else {
            // Nothing is painted, but the remaining values must be in place for the following
            // lines.
            for (; i < list->count; i++) {
                raster_changes_apply(list, i);
            }
        }
    }

    // The passes apply actions without removing them, so the lists are emptied here; otherwise the
    // next line would replay them.
    raster_changes_remove_all(changes->background);
    raster_changes_remove_all(changes->foreground);
    raster_changes_remove_all(changes->border);
    raster_changes_remove_all(changes->sprites);
    changes->have_on_this_line = 0;

    // The entry does not describe a line made of segments, so it is marked dirty to prevent a
    // match in the next frame.
    line_cache(raster)->is_dirty = 1;
    add_whole_line_to_area(raster);
}

// Queued changes take precedence, since only that path splits the line. Open borders bypass the
// cache even when it is enabled.
void handle_visible_line(raster_t *raster) {
    if (raster->changes->have_on_this_line) {
        handle_visible_line_with_changes(raster);
    } else if (!raster->cache_enabled || raster->open_left_border || raster->open_right_border) {
        handle_visible_line_without_cache(raster);
    } else {
        handle_visible_line_with_cache(raster);
    }
    // Done after drawing, so this line keeps its own strip colour and the following lines start
    // with the idle colour until xsmooth_color is set again.
    if (raster->draw_idle_state) {
        raster->xsmooth_color = raster->idle_background_color;
    }
}

} // namespace

// The idle state overrides the selected video mode. The number is returned unchecked, which
// suffices for the cache comparison; indexing the mode table goes through
// raster_line_get_real_mode_def.
unsigned int raster_line_get_real_mode(raster_t *raster) {
    return raster->draw_idle_state ? raster->modes->idle_mode
                                   : static_cast<unsigned int>(raster->video_mode);
}

raster_modes_def_t *raster_line_get_real_mode_def(raster_t *raster) {
    unsigned int mode = raster_line_get_real_mode(raster);
    // A number outside the table falls back to the idle mode. A negative video_mode is caught too,
    // as it has become a large unsigned value.
    if (mode >= raster->modes->num_modes) {
        mode = raster->modes->idle_mode;
    }
    return &raster->modes->modes[mode];
}

// display_xstop is itself the first pixel of the right border: a window of 32 and 352 leaves
// 32..351 uncovered. This must come after the sprites, which the borders hide.
void raster_line_draw_borders(raster_t *raster) {
    const int width = static_cast<int>(raster->geometry->screen_size.width);
    if (!raster->open_left_border) {
        draw_fill(raster, 0, raster->display_xstart - 1, raster->border_color);
    }
    if (!raster->open_right_border) {
        draw_fill(raster, raster->display_xstop, width - 1, raster->border_color);
    }
}

// Fills the gap that fine scrolling leaves in front of the graphics: 32..34 for a start of 32 and
// xsmooth 3.
void raster_line_fill_xsmooth_region(raster_t *raster) {
    if (raster->xsmooth != 0) {
        const int x = static_cast<int>(raster->geometry->gfx_position.x);
        draw_fill(raster, x, x + raster->xsmooth - 1,
                  static_cast<unsigned int>(raster->xsmooth_color));
    }
}

void raster_line_draw_blank(raster_t *raster, unsigned int start, unsigned int end) {
    draw_fill(raster, static_cast<int>(start), static_cast<int>(end), raster->border_color);
}

// Handles one raster line per call: sets the vertical blanking, draws the line or only works out
// its side effects, then advances the counter and carries state over to the next line.
void raster_line_emulate(raster_t *raster) {
    const geometry_t *g = raster->geometry;
    const bool have_buffer =
        raster->cache != nullptr && raster->canvas->draw_buffer->draw_buffer != nullptr;

    // Has to come before any drawing, because the fills and sprites below write through
    // draw_buffer_ptr.
    raster_draw_buffer_ptr_update(raster);

    if (raster->current_line == raster->display_ystart && (!raster->blank || raster->blank_off)) {
        raster->blank_enabled = 0;
    }
    // Tested after the start line, so blanking wins when both values name the same line.
    if (raster->current_line == raster->display_ystop) {
        raster->blank_enabled = 1;
    }

    if (!have_buffer || raster->current_line < g->first_displayed_line ||
        raster->current_line > g->last_displayed_line) {
        // Not shown: sprites still collide with each other, changes still apply.
        if (have_buffer) {
            update_sprite_collisions(raster);
        }
        if (raster->changes->have_on_this_line) {
            apply_line_lists(raster);
        }
    } else {
        // With the left border open, even a blanked line is drawn as a visible one, so that the
        // opened side area is painted.
        if ((raster->blank_this_line || raster->blank_enabled) && !raster->open_left_border) {
            handle_blank_line(raster);
        } else {
            handle_visible_line(raster);
        }
        if (++raster->num_cached_lines == g->last_displayed_line - g->first_displayed_line + 1) {
            raster->num_cached_lines = 0;
            raster->dont_cache = 0;
        }
    }

    raster->current_line++;
    if (raster->current_line >= g->screen_size.height) {
        raster->current_line = 0;
        raster_canvas_handle_end_of_frame(raster);
    }

    // Applied only now, so writes that came too late for the finished line hold from the next one.
    // This also happens on lines that are not shown.
    raster_changes_apply_all(raster->changes->next_line);

    // A right border opened on this line continues as the open left border of the next. The right
    // flag is cleared and has to be set anew for each line.
    raster->open_left_border = raster->open_right_border;
    raster->open_right_border = 0;

    if (raster->sprite_status != nullptr) {
        // The sprite mask is switched between lines only, so a line keeps one set of displayed
        // sprites from start to end.
        raster->sprite_status->dma_msk = raster->sprite_status->new_dma_msk;
    }

    // Holds for a single line and must be requested again for the next.
    raster->blank_this_line = 0;
}
