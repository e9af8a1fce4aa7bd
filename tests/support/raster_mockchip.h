// A mock video chip for the raster engine's tests: PAL VIC-II geometry, one text
// mode and an idle mode that draw from per-line column data, and counters of what
// the engine asked the mode functions to do.
#pragma once

#include <array>
#include <vector>

#include "raster/raster.h"
#include "types.h"

constexpr unsigned int MOCK_SCREEN_WIDTH = 384;
constexpr unsigned int MOCK_SCREEN_HEIGHT = 312;
constexpr unsigned int MOCK_GFX_X = 32;
constexpr unsigned int MOCK_GFX_Y = 51;
constexpr unsigned int MOCK_FIRST_LINE = 16;
constexpr unsigned int MOCK_LAST_LINE = 287;
constexpr unsigned int MOCK_BORDER_LEFT = 104;
constexpr unsigned int MOCK_BORDER_RIGHT = 16;
constexpr unsigned int MOCK_COLUMNS = 40;

constexpr unsigned int MOCK_MODE_TEXT = 0;
constexpr unsigned int MOCK_MODE_IDLE = 1;

struct raster_mockchip_s {
    raster_t raster;
    // Colour of each text column, per raster line (what the chip would fetch).
    std::vector<std::array<BYTE, MOCK_COLUMNS>> columns;
    BYTE idle_color;
    // What the engine did.
    unsigned long draw_line_calls;
    unsigned long fill_cache_checked; // cache hits: fill_cache without no_check
    unsigned long fill_cache_full;    // misses: fill_cache with no_check
    unsigned long draw_line_cached_calls;
    std::vector<std::array<int, 3>> background_calls; // start, end, real mode
    std::vector<std::array<int, 3>> foreground_calls; // start, end, real mode
};
typedef struct raster_mockchip_s raster_mockchip_t;

// The mock in use; the mode functions draw into its raster.
extern raster_mockchip_t *raster_mockchip;

// Builds the raster as the VIC-II does (canvas, modes, geometry, realize), without
// the settings registry. The canvas stand-in's counters are reset.
raster_mockchip_t *raster_mockchip_new(int with_sprites);
void raster_mockchip_free(raster_mockchip_t *mock);
// Fills every column of every line with one colour.
void raster_mockchip_fill(raster_mockchip_t *mock, BYTE color);
// Runs the line engine for whole frames (starting at line 0).
void raster_mockchip_frames(raster_mockchip_t *mock, unsigned int frames);
// Runs the line engine up to (not including) the given line.
void raster_mockchip_run_to_line(raster_mockchip_t *mock, unsigned int line);
// Pixel x of screen line y in the frame buffer.
BYTE raster_mockchip_pixel(raster_mockchip_t *mock, unsigned int y, int x);
void raster_mockchip_reset_counters(raster_mockchip_t *mock);
