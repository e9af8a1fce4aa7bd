// A mock video chip for the raster engine's tests.
#include "raster_mockchip.h"

#include <algorithm>
#include <cstring>

#include "arch/gp2x/videoarch-stub.h"
#include "video/video.h"

// Runs the raster engine against a fake chip whose picture is plain test data. raster_mockchip_new
// builds the raster and registers the drawing functions below; while raster_line_emulate works
// through the lines, the engine calls them back to fill the cache and draw into draw_buffer_ptr.
// They take no chip argument, so they reach the mock through this global, and just one mock can be
// drawn at a time. Each callback also counts or records its call, which lets a test compare the
// pixels with the work done.
raster_mockchip_t *raster_mockchip = nullptr;

namespace {

raster_t *mock_raster() {
    return &raster_mockchip->raster;
}

BYTE *line_ptr() {
    return mock_raster()->draw_buffer_ptr;
}

// Clips pixel by pixel, because xsmooth can push a column past either edge of the line. Column 39
// with xsmooth 7 covers pixels 351 to 358, still inside the 384.
void draw_column(unsigned int col, BYTE color) {
    raster_t *r = mock_raster();
    const int x = static_cast<int>(MOCK_GFX_X) + r->xsmooth + static_cast<int>(8 * col);
    for (int i = 0; i < 8; i++) {
        if (x + i >= 0 && x + i < static_cast<int>(MOCK_SCREEN_WIDTH)) {
            line_ptr()[x + i] = color;
        }
    }
}

// The idle state has one colour for the whole line; otherwise current_line indexes columns, which
// therefore needs an entry for every screen line.
BYTE column_color(unsigned int col) {
    raster_t *r = mock_raster();
    if (r->draw_idle_state) {
        return raster_mockchip->idle_color;
    }
    return raster_mockchip->columns[r->current_line][col];
}

// Returns whether anything changed and sets xs..xe to the inclusive span around the changes:
// differences in columns 3 and 7 give 3..7. With no_check the span is the full 0..39. With no
// change it stays 40..0, an empty range for a drawing loop.
int text_fill_cache(raster_cache_t *c, unsigned int *xs, unsigned int *xe, int no_check) {
    if (no_check) {
        raster_mockchip->fill_cache_full++;
    } else {
        raster_mockchip->fill_cache_checked++;
    }
    int changed = 0;
    unsigned int first = MOCK_COLUMNS;
    unsigned int last = 0;
    for (unsigned int col = 0; col < MOCK_COLUMNS; col++) {
        const BYTE color = column_color(col);
        if (no_check || c->foreground_data[col] != color) {
            c->foreground_data[col] = color;
            first = std::min(first, col);
            last = col;
            changed = 1;
        }
    }
    *xs = first;
    *xe = last;
    return changed;
}

// Draws from the cached colours, not from the mock's columns, so a cache the engine failed to
// refresh shows up as wrong pixels.
void text_draw_line_cached(raster_cache_t *c, unsigned int start, unsigned int end) {
    raster_mockchip->draw_line_cached_calls++;
    for (unsigned int col = start; col <= end && col < MOCK_COLUMNS; col++) {
        draw_column(col, c->foreground_data[col]);
    }
}

void text_draw_line(void) {
    raster_mockchip->draw_line_calls++;
    for (unsigned int col = 0; col < MOCK_COLUMNS; col++) {
        draw_column(col, column_color(col));
    }
}

// Here start and end are pixel positions, while text_draw_foreground takes column numbers. The
// call is recorded before clipping, so tests see the range as the engine passed it.
void text_draw_background(unsigned int start, unsigned int end) {
    raster_t *r = mock_raster();
    raster_mockchip->background_calls.push_back({static_cast<int>(start), static_cast<int>(end),
                                                 static_cast<int>(raster_line_get_real_mode(r))});
    for (unsigned int x = start; x <= end && x < MOCK_SCREEN_WIDTH; x++) {
        line_ptr()[x] = static_cast<BYTE>(r->background_color);
    }
}

void text_draw_foreground(unsigned int start, unsigned int end) {
    raster_t *r = mock_raster();
    raster_mockchip->foreground_calls.push_back({static_cast<int>(start), static_cast<int>(end),
                                                 static_cast<int>(raster_line_get_real_mode(r))});
    for (unsigned int col = start; col <= end && col < MOCK_COLUMNS; col++) {
        draw_column(col, column_color(col));
    }
}

} // namespace

raster_mockchip_t *raster_mockchip_new(int with_sprites) {
    videoarch_stub_reset();
    auto *mock = new raster_mockchip_t{};
    // Set before the engine calls below, so that a drawing function called during set-up would
    // find its mock.
    raster_mockchip = mock;
    mock->columns.assign(MOCK_SCREEN_HEIGHT, {});
    mock->idle_color = 0;
    raster_t *r = &mock->raster;
    std::memset(r, 0, sizeof(*r));

    r->canvas = video_canvas_init();
    if (with_sprites) {
        raster_sprite_status_new(r, 8);
        raster_line_changes_sprite_init(r);
    }
    raster_init(r, 2);
    // Both modes share the same functions; whether idle or text colours appear depends on
    // draw_idle_state in column_color, not on the mode's function table.
    for (unsigned int m = 0; m < 2; m++) {
        raster_modes_set(r->modes, m, text_fill_cache, text_draw_line_cached, text_draw_line,
                         text_draw_background, text_draw_foreground);
    }
    raster_modes_set_idle_mode(r->modes, MOCK_MODE_IDLE);
    raster_enable_cache(r, 1);
    raster_set_geometry(r, MOCK_SCREEN_WIDTH, MOCK_LAST_LINE - MOCK_FIRST_LINE + 1,
                        MOCK_SCREEN_WIDTH, MOCK_SCREEN_HEIGHT, 320, 200, MOCK_COLUMNS, 25,
                        MOCK_GFX_X, MOCK_GFX_Y, 0, MOCK_FIRST_LINE, MOCK_LAST_LINE,
                        MOCK_BORDER_LEFT, MOCK_BORDER_RIGHT);
    // The display window spans 320 by 200 pixels from the graphics origin: x from 32 to 352, y
    // from 51 to 251.
    r->display_xstart = static_cast<int>(MOCK_GFX_X);
    r->display_xstop = static_cast<int>(MOCK_GFX_X + 320);
    r->display_ystart = MOCK_GFX_Y;
    r->display_ystop = MOCK_GFX_Y + 200;
    r->blank_enabled = 1;
    raster_set_title(r, "C64");
    raster_realize(r);
    return mock;
}

// The raster is a member of the mock, so it must be shut down before the delete. The global is
// cleared only if it still names this mock; a newer one stays in use.
void raster_mockchip_free(raster_mockchip_t *mock) {
    raster_t *r = &mock->raster;
    raster_shutdown(r);
    raster_sprite_status_destroy(r);
    if (raster_mockchip == mock) {
        raster_mockchip = nullptr;
    }
    delete mock;
}

void raster_mockchip_fill(raster_mockchip_t *mock, BYTE color) {
    for (auto &line : mock->columns) {
        line.fill(color);
    }
}

void raster_mockchip_frames(raster_mockchip_t *mock, unsigned int frames) {
    for (unsigned int f = 0; f < frames; f++) {
        for (unsigned int l = 0; l < MOCK_SCREEN_HEIGHT; l++) {
            raster_line_emulate(&mock->raster);
        }
    }
}

// Does nothing if the raster is already on the line. The line must be one that current_line
// reaches, or the loop does not end.
void raster_mockchip_run_to_line(raster_mockchip_t *mock, unsigned int line) {
    while (mock->raster.current_line != line) {
        raster_line_emulate(&mock->raster);
    }
}

// Each buffer row starts with 104 border pixels, so x 32 lies at offset 136 of its row, and x down
// to -104 reads the left border.
BYTE raster_mockchip_pixel(raster_mockchip_t *mock, unsigned int y, int x) {
    const struct draw_buffer_s *db = mock->raster.canvas->draw_buffer;
    return db->draw_buffer[y * db->draw_buffer_width + MOCK_BORDER_LEFT + x];
}

// Clears only the records of engine calls; the column colours and the raster keep their state, so
// a test can warm the cache first and count afterwards.
void raster_mockchip_reset_counters(raster_mockchip_t *mock) {
    mock->draw_line_calls = 0;
    mock->fill_cache_checked = 0;
    mock->fill_cache_full = 0;
    mock->draw_line_cached_calls = 0;
    mock->background_calls.clear();
    mock->foreground_calls.clear();
}
