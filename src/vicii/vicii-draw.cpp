// VIC-II display modes: the eight ECM/BMM/MCM modes and the idle mode, each drawn
// directly, from the line cache, or in background/foreground segments, with the
// foreground mask that sprites use for priority and collisions.
#include "vicii/viciitypes.h"

#include <cstdint>
#include <cstring>

#include "mem.h"
#include "raster/raster.h"
#include "vicii/vicii-pixels.h"

namespace {

// Multicolour mask: both bits of a pair set when the pair's high bit is set
// (pairs 10 and 11 are foreground, 00 and 01 background).
constexpr std::array<BYTE, 256> make_mc_mask() {
    // Each pass tests the high bit of one pair, from the left. For 0x1b, pairs 00 01 10 11, only
    // the last two have it set, so the result is 0x0f.
    std::array<BYTE, 256> t{};
    for (int v = 0; v < 256; v++) {
        int m = 0;
        for (int p = 0; p < 4; p++) {
            if (v & (0x80 >> (2 * p))) {
                m |= 0xc0 >> (2 * p);
            }
        }
        t[v] = static_cast<BYTE>(m);
    }
    return t;
}

constexpr std::array<BYTE, 256> mc_mask = make_mc_mask();

typedef vicii_pixels8_t pixels8_t;

constexpr pixels8_t spread(BYTE color) {
    return vicii_pixels8_spread(color);
}

inline void store8(BYTE *dst, pixels8_t v) {
    vicii_pixels8_store(dst, v);
}

constexpr const auto &hires_expand = vicii_hires_expand;
constexpr const auto &mc_expand = vicii_mc_expand;

// Eight multicolour pixels: the pairs 00 in `background`, 01, 10, 11 in c1, c2, c3.
inline pixels8_t mc_pixels(BYTE g, BYTE background, BYTE c1, BYTE c2, BYTE c3) {
    return vicii_pixels8_mc(mc_expand, g, spread(background), c1, c2, c3);
}

inline pixels8_t hires_pixels(BYTE g, BYTE fg, BYTE bg) {
    // Set bits of g take fg and clear bits take bg.
    return vicii_pixels8_select(hires_expand[g], spread(fg), spread(bg));
}

// Colours a line's graphics are drawn with: from the chip, or from a cache entry.
struct colors_s {
    BYTE background;
    // Mode 4 picks one of these by the top two matrix bits less one; mode 1 uses the first two for
    // the pairs 01 and 10.
    BYTE ext[3];
    BYTE idle_background;
    int underlying_mode; // the mode the idle mode is drawn over
};

// What one text column is drawn from.
struct column_s {
    BYTE g; // graphics byte
    BYTE v; // video-matrix byte
    BYTE c; // colour-RAM nibble
};

// Taken once before a line or segment is drawn, so all its columns use the same colours. The
// cached drawer fills the same structure from the cache entry instead.
colors_s chip_colors(void) {
    colors_s k;
    k.background = static_cast<BYTE>(vicii.raster.background_color);
    for (int i = 0; i < 3; i++) {
        k.ext[i] = static_cast<BYTE>(vicii.ext_background_color[i]);
    }
    k.idle_background = static_cast<BYTE>(vicii.raster.idle_background_color);
    k.underlying_mode = vicii.raster.video_mode;
    return k;
}

// The column's data; index is where the matrix bytes are read (column - buf_offset
// for the foreground, which may fall outside a shifted row).
// What the graphics bytes of a line are read through, taken once per line: the pixel
// stores of a drawer may alias the chip's record, which would otherwise be read again
// for every column.
struct row_s {
    const BYTE *chargen;
    const BYTE *bitmap_low;
    const BYTE *bitmap_high;
    unsigned int bitmap_base; // 8 x memptr + ycounter
    unsigned int y;
    BYTE idle;
};

row_s chip_row(void) {
    row_s r;
    r.chargen = vicii.chargen_ptr;
    r.bitmap_low = vicii.bitmap_low_ptr;
    r.bitmap_high = vicii.bitmap_high_ptr;
    r.y = vicii.raster.ycounter;
    // memptr counts characters of eight bytes each, so memptr 40 in row 3 gives 323.
    r.bitmap_base = static_cast<unsigned int>(vicii.memptr) * 8 + r.y;
    r.idle = static_cast<BYTE>(vicii.idle_data);
    return r;
}

// The mode is a template argument, so the choice of source is settled at compile time and costs
// nothing per column. With buf_offset 5, column 3 has index -2: it reads matrix $FF and colour 0,
// and a bitmap mode falls back to the column number for its address.
template <int M> column_s fetch_column(const row_s &r, int column, int index) {
    column_s col;
    if (index >= 0 && index < VICII_SCREEN_TEXTCOLS) {
        col.v = vicii.vbuf[index];
        col.c = vicii.cbuf[index];
    } else {
        col.v = 0xff;
        col.c = 0;
    }
    if constexpr (M == VICII_IDLE_MODE) {
        col.g = r.idle;
    } else if constexpr (M == 0 || M == 1) {
        col.g = r.chargen[col.v * 8 + r.y];
    } else if constexpr (M == 4 || M == 5) {
        // Only 64 characters can be reached, because the top two bits select the background: 0xc1
        // shows character 1 on ext[2].
        col.g = r.chargen[(col.v & 0x3f) * 8 + r.y];
    } else {
        col.g = vicii_bitmap_byte_of(r.bitmap_low, r.bitmap_high, r.bitmap_base,
                                     index >= 0 ? index : column, M >= 6);
    }
    return col;
}

// Writes the 8 pixels of a column and returns its foreground mask.
template <int M> BYTE render_column(BYTE *dst, const column_s &col, const colors_s &k) {
    const BYTE g = col.g;
    if constexpr (M == 0 || M == 4) {
        BYTE bg = k.background;
        // A value of 0 in the top two bits keeps the normal background, which is why ext is
        // indexed from 1 down to 0.
        if (M == 4 && (col.v >> 6)) {
            bg = k.ext[(col.v >> 6) - 1];
        }
        store8(dst, hires_pixels(g, col.c, bg));
        return g;
    } else if constexpr (M == 1) {
        // Bit 3 of the colour nibble switches this one column between hires and multicolour, which
        // leaves colours 0 to 7 for the foreground.
        if (!(col.c & 8)) {
            store8(dst, hires_pixels(g, static_cast<BYTE>(col.c & 7), k.background));
            return g;
        }
        store8(dst, mc_pixels(g, k.background, k.ext[0], k.ext[1], static_cast<BYTE>(col.c & 7)));
        return mc_mask[g];
    } else if constexpr (M == 2) {
        store8(dst,
               hires_pixels(g, static_cast<BYTE>(col.v >> 4), static_cast<BYTE>(col.v & 0x0f)));
        return g;
    } else if constexpr (M == 3) {
        store8(dst, mc_pixels(g, k.background, static_cast<BYTE>(col.v >> 4),
                              static_cast<BYTE>(col.v & 0x0f), col.c));
        return mc_mask[g];
    } else if constexpr (M == 5) {
        // The pixels are all colour 0, but the mask still follows the graphics byte, so sprite
        // priority and collisions work against graphics that cannot be seen.
        store8(dst, 0);
        return (col.c & 8) ? mc_mask[g] : g;
    } else if constexpr (M == 6) {
        store8(dst, 0);
        return g;
    } else if constexpr (M == 7) {
        store8(dst, 0);
        return mc_mask[g];
    } else {
        // Idle: the idle byte over the mode the chip is in.
        switch (k.underlying_mode) {
        case 0:
        case 1:
        case 4:
            store8(dst, hires_pixels(g, 0, k.idle_background));
            break;
        case 3:
            // Only the pairs 00 keep the background; any other pair turns to colour 0.
            store8(dst,
                   spread(k.background) & ~(mc_expand[0][g] | mc_expand[1][g] | mc_expand[2][g]));
            break;
        default:
            store8(dst, 0);
            break;
        }
        // Of the underlying modes only 3 and 7 take the mask by pairs. Mode 1 uses the plain bits,
        // matching its hires drawing above.
        return (k.underlying_mode == 3 || k.underlying_mode == 7) ? mc_mask[g] : g;
    }
}

// The foreground of a column drawn over the background already in place.
template <int M>
BYTE render_column_foreground(BYTE *dst, column_s col, const colors_s &k, int shift_left) {
    if constexpr (M == 0 || M == 4 || M == VICII_IDLE_MODE) {
        BYTE g = col.g;
        if (shift_left > 0) {
            // Clears the lowest bits, which are the rightmost pixels: with a shift of 3, 0xff
            // becomes 0xf8. Those pixels are then neither drawn nor reported in the mask.
            g = static_cast<BYTE>((g >> shift_left) << shift_left);
        }
        BYTE fg = col.c;
        if constexpr (M == 4) {
            if (col.v >> 6) {
                // The background pass knows only the normal background colour, so a column with
                // another one has to be repainted before its set bits are drawn.
                std::memset(dst, k.ext[(col.v >> 6) - 1], 8);
            }
        } else if constexpr (M == VICII_IDLE_MODE) {
            fg = 0;
        }
        // Clear bits write nothing and leave the background that is already there.
        for (int i = 0; i < 8; i++) {
            if (g & (0x80 >> i)) {
                dst[i] = fg;
            }
        }
        return g;
    } else if constexpr (M == 1 || M == 3) {
        if (M == 1 && !(col.c & 8)) {
            BYTE g = col.g;
            if (shift_left > 0) {
                g = static_cast<BYTE>((g >> shift_left) << shift_left);
            }
            for (int i = 0; i < 8; i++) {
                if (g & (0x80 >> i)) {
                    dst[i] = col.c & 7;
                }
            }
            return g;
        }
        // Has to be read before the pairs are painted, since it serves below as the background
        // colour for the pixels that are cut off.
        const BYTE first_pixel = dst[0];
        BYTE pair_colors[4];
        if constexpr (M == 1) {
            pair_colors[1] = k.ext[0];
            pair_colors[2] = k.ext[1];
            pair_colors[3] = col.c & 7;
        } else {
            pair_colors[1] = col.v >> 4;
            pair_colors[2] = col.v & 0x0f;
            pair_colors[3] = col.c;
        }
        pair_colors[0] = 0;
        for (int p = 0; p < 4; p++) {
            // Pairs are taken from the left: 0x1b gives 0, 1, 2, 3. A 0 is skipped, so
            // pair_colors[0] never reaches the screen.
            const int pv = (col.g >> (6 - 2 * p)) & 3;
            if (pv) {
                dst[2 * p] = dst[2 * p + 1] = pair_colors[pv];
            }
        }
        BYTE m = mc_mask[col.g];
        if (shift_left > 0) {
            // Pairs are painted whole, so an odd shift would cut through one. The surplus pixels
            // are put back afterwards: a shift of 3 restores pixels 5 to 7 and clears the same
            // bits of the mask.
            for (int i = 8 - shift_left; i < 8; i++) {
                dst[i] = first_pixel;
            }
            m = static_cast<BYTE>((m >> shift_left) << shift_left);
        }
        return m;
    } else {
        // Hires bitmap and the illegal modes redraw the whole column.
        return render_column<M>(dst, col, k);
    }
}

BYTE *column_pixels(int column) {
    return vicii.raster.draw_buffer_ptr + vicii.screen_borderwidth + vicii.raster.xsmooth +
           8 * column;
}

BYTE *mask_byte(BYTE *msk, int column) {
    // One byte covers one column, and xsmooth is not part of the position, unlike in
    // column_pixels. With a border width of 32, column 0 is byte 25.
    return msk + (vicii.screen_borderwidth + 160) / 8 + 1 + column;
}

// Draws every column straight from the chip's state. Column and matrix index are the same here:
// buf_offset is used only by draw_foreground.
template <int M> void draw_line(void) {
    const colors_s k = chip_colors();
    const row_s r = chip_row();
    BYTE *dst = column_pixels(0);
    BYTE *msk = mask_byte(vicii.raster.gfx_msk, 0);
#pragma GCC unroll 4
    for (int c = 0; c < VICII_SCREEN_TEXTCOLS; c++) {
        msk[c] = render_column<M>(dst + 8 * c, fetch_column<M>(r, c, c), k);
    }
}

// Both ends are inclusive, and columns beyond the last text column are dropped. The background of
// the segment must have been drawn before.
template <int M> void draw_foreground(unsigned int start_char, unsigned int end_char) {
    const colors_s k = chip_colors();
    const row_s r = chip_row();
    BYTE *msk = vicii.raster.gfx_msk;
    const int shift = vicii.raster.xsmooth_shift_left;
    // Nonzero after a late bad line out of idle state: one at cycle 20 sets 6, so column 6 shows
    // the first matrix byte and the columns before it read as $FF.
    const int buf_offset = vicii.buf_offset;
    for (unsigned int c = start_char; c <= end_char && c < VICII_SCREEN_TEXTCOLS; c++) {
        const int column = static_cast<int>(c);
        const column_s col = fetch_column<M>(r, column, column - buf_offset);
        *mask_byte(msk, column) = render_column_foreground<M>(column_pixels(column), col, k, shift);
    }
}

// Cache entry layout used by every mode: per column the graphics byte, the matrix
// byte and the colour nibble; the colours and the underlying mode as keys.
enum {
    // fill_cache builds its key array in this order and draw_line_cached reads it back by these
    // names, so both must change together.
    KEY_BACKGROUND = 0,
    KEY_EXT0,
    KEY_EXT1,
    KEY_EXT2,
    KEY_IDLE_BACKGROUND,
    KEY_UNDERLYING_MODE,
    KEY_COUNT
};

// Brings the cache entry up to date and returns 1 if something must be redrawn, 0 if not. Without
// no_check the range in *xs and *xe is only widened, so what the caller put there counts; with it
// the range becomes the whole line.
template <int M>
int fill_cache(raster_cache_t *cache, unsigned int *xs, unsigned int *xe, int no_check) {
    const colors_s k = chip_colors();
    const row_s r = chip_row();
    const BYTE keys[KEY_COUNT] = {k.background,      k.ext[0],
                                  k.ext[1],          k.ext[2],
                                  k.idle_background, static_cast<BYTE>(k.underlying_mode)};
    // A change of colour, mode or character set can alter any column, so the entry is then treated
    // as if no_check had been passed.
    if (std::memcmp(cache->color_data_2, keys, KEY_COUNT) != 0 ||
        cache->chargen_ptr != vicii.chargen_ptr) {
        std::memcpy(cache->color_data_2, keys, KEY_COUNT);
        cache->chargen_ptr = vicii.chargen_ptr;
        no_check = 1;
    }

    // The line's graphics bytes; a mode compares only what its pixels and mask depend
    // on besides them. Equal rows cost three block compares; from the first differing
    // column on the entry takes every column.
    constexpr bool uses_matrix = (M == 2 || M == 3 || M == 4);
    // Modes 0, 1 and 5 need no matrix compare, since there the matrix byte only selects the
    // graphics byte, which is compared itself. Mode 4 does, because two matrix bits also pick the
    // background.
    constexpr bool uses_colour = (M == 0 || M == 1 || M == 3 || M == 4 || M == 5);
    constexpr size_t n = VICII_SCREEN_TEXTCOLS;
    static_assert(sizeof cache->gathered_graphics == n);
    BYTE gathered[VICII_SCREEN_TEXTCOLS];
    const BYTE *gbuf = gathered;
    // From the character ROM the bytes follow from the matrix and the row alone.
    constexpr bool from_chargen = (M == 0 || M == 1 || M == 4 || M == 5);
    // The addresses are compared as integers because ordering pointers into different arrays has
    // no defined result.
    const auto rom = reinterpret_cast<uintptr_t>(mem_chargen_rom);
    const bool in_rom = from_chargen && reinterpret_cast<uintptr_t>(r.chargen) >= rom &&
                        reinterpret_cast<uintptr_t>(r.chargen) < rom + sizeof mem_chargen_rom;
    // The mode belongs to the test because mode 4 uses six bits of the matrix byte and the other
    // text modes all eight. The generation covers a ROM whose contents changed at the same
    // address.
    if (in_rom && cache->gathered_valid && cache->gathered_mode == M &&
        cache->gathered_chargen == r.chargen && cache->gathered_y == r.y &&
        cache->gathered_generation == mem_chargen_rom_generation &&
        std::memcmp(cache->gathered_matrix, vicii.vbuf, n) == 0) {
        gbuf = cache->gathered_graphics;
    } else {
#pragma GCC unroll 8
        for (int c = 0; c < VICII_SCREEN_TEXTCOLS; c++) {
            gathered[c] = fetch_column<M>(r, c, c).g;
        }
        // Bytes from elsewhere are not remembered, as nothing here would tell that such memory had
        // been written to.
        if (in_rom) {
            cache->gathered_valid = 1;
            cache->gathered_mode = M;
            cache->gathered_chargen = r.chargen;
            cache->gathered_y = r.y;
            cache->gathered_generation = mem_chargen_rom_generation;
            std::memcpy(cache->gathered_matrix, vicii.vbuf, n);
            std::memcpy(cache->gathered_graphics, gathered, n);
        }
    }
    // A first of -1 stands for no difference found.
    int first = no_check ? 0 : -1;
    int last = no_check ? VICII_SCREEN_TEXTCOLS - 1 : -1;
    if (!no_check && (std::memcmp(cache->foreground_data, gbuf, n) != 0 ||
                      (uses_matrix && std::memcmp(cache->background_data, vicii.vbuf, n) != 0) ||
                      (uses_colour && std::memcmp(cache->color_data_1, vicii.cbuf, n) != 0))) {
        // Finds the outermost differences: changes in columns 5 and 12 give first 5 and last 12,
        // and the columns between are redrawn too.
        for (int c = 0; c < VICII_SCREEN_TEXTCOLS; c++) {
            const bool differs = cache->foreground_data[c] != gbuf[c] ||
                                 (uses_matrix && cache->background_data[c] != vicii.vbuf[c]) ||
                                 (uses_colour && cache->color_data_1[c] != vicii.cbuf[c]);
            if (differs) {
                if (first < 0) {
                    first = c;
                }
                last = c;
            }
        }
    }
    // All three arrays are stored, even those the mode does not compare. Such an array may keep
    // older bytes before the first differing column, which is harmless because the mode does not
    // draw from it.
    if (first >= 0) {
        const size_t from = static_cast<size_t>(first);
        std::memcpy(cache->foreground_data + from, gbuf + from, n - from);
        std::memcpy(cache->background_data + from, vicii.vbuf + from, n - from);
        std::memcpy(cache->color_data_1 + from, vicii.cbuf + from, n - from);
    }
    if (first < 0) {
        return 0;
    }
    cache->numcols = VICII_SCREEN_TEXTCOLS;
    if (no_check) {
        *xs = 0;
        *xe = VICII_SCREEN_TEXTCOLS - 1;
    } else {
        if (static_cast<unsigned int>(first) < *xs) {
            *xs = static_cast<unsigned int>(first);
        }
        if (static_cast<unsigned int>(last) > *xe) {
            *xe = static_cast<unsigned int>(last);
        }
    }
    return 1;
}

// Works from the entry alone, colours included, so fill_cache must have run on it first. Pixels
// and mask bytes outside xs to xe are left as they are.
template <int M> void draw_line_cached(raster_cache_t *cache, unsigned int xs, unsigned int xe) {
    colors_s k;
    k.background = cache->color_data_2[KEY_BACKGROUND];
    k.ext[0] = cache->color_data_2[KEY_EXT0];
    k.ext[1] = cache->color_data_2[KEY_EXT1];
    k.ext[2] = cache->color_data_2[KEY_EXT2];
    k.idle_background = cache->color_data_2[KEY_IDLE_BACKGROUND];
    k.underlying_mode = cache->color_data_2[KEY_UNDERLYING_MODE];
    // The mask goes into the entry if it has room for one, otherwise into the raster's own mask.
    BYTE *msk = mask_byte(cache->gfx_msk != nullptr ? cache->gfx_msk : vicii.raster.gfx_msk, 0);
    BYTE *dst = column_pixels(0);
    for (unsigned int c = xs; c <= xe && c < VICII_SCREEN_TEXTCOLS; c++) {
        const column_s col = {cache->foreground_data[c], cache->background_data[c],
                              cache->color_data_1[c]};
        msk[c] = render_column<M>(dst + 8 * c, col, k);
    }
}

void fill_pixels(unsigned int start, unsigned int end, unsigned int from, unsigned int to,
                 BYTE color) {
    // The part of [from, to) that lies within [start, end].
    const unsigned int s = start > from ? start : from;
    // end is inclusive and to is not. For 30 to 99 within 35 to 355, s is 35 and e is 100, so 65
    // pixels are filled.
    const unsigned int e = end + 1 < to ? end + 1 : to;
    if (s < e) {
        std::memset(vicii.raster.draw_buffer_ptr + s, color, e - s);
    }
}

void draw_std_background(unsigned int start_pixel, unsigned int end_pixel) {
    raster_t *r = &vicii.raster;
    const int mode = r->video_mode;
    BYTE background = static_cast<BYTE>(r->background_color);
    if (mode == 5 || mode == 6 || mode == 7) {
        background = 0;
    }
    // The graphics window moves with xsmooth and the strips fill what it leaves. With x 32, width
    // 320, xsmooth 3 and a screen of 384, the background covers 35 to 354 and the strips the rest.
    const unsigned int gs = r->geometry->gfx_position.x + static_cast<unsigned int>(r->xsmooth);
    const unsigned int ge = gs + r->geometry->gfx_size.width;
    const unsigned int width = r->geometry->screen_size.width;
    const BYTE strip = static_cast<BYTE>(r->xsmooth_color);

    fill_pixels(start_pixel, end_pixel, 0, gs, strip);
    fill_pixels(start_pixel, end_pixel, gs, ge, background);
    fill_pixels(start_pixel, end_pixel, ge, width, strip);

    if (r->xsmooth_shift_right) {
        // Unsigned arithmetic: a start left of the graphics area wraps to a huge number and fails
        // the test below, so vbuf is not read out of bounds.
        const unsigned int column = (start_pixel - r->geometry->gfx_position.x) / 8;
        if (column <= 39) {
            BYTE color = background;
            const BYTE v = vicii.vbuf[column];
            if (mode == VICII_HIRES_BITMAP_MODE) {
                color = v & 0x0f;
            } else if (mode == VICII_EXTENDED_TEXT_MODE && (v >> 6)) {
                color = static_cast<BYTE>(vicii.ext_background_color[(v >> 6) - 1]);
            }
            if (!(mode == VICII_IDLE_MODE || mode <= 4)) {
                color = 0;
            }
            // With the graphics at x 32, a start of 72 and a shift of 3, column 5 gives the colour
            // and pixels 80 to 82 are filled.
            const unsigned int s = start_pixel + 8;
            const unsigned int e = s + static_cast<unsigned int>(r->xsmooth_shift_right);
            if (e <= width) {
                std::memset(r->draw_buffer_ptr + s, color, e - s);
            }
        }
        // The shift applies to one segment only and is cleared even when nothing was filled.
        r->xsmooth_shift_right = 0;
    }
}

void draw_idle_std_background(unsigned int start_pixel, unsigned int end_pixel) {
    const unsigned int width = vicii.raster.geometry->screen_size.width;
    // The end is inclusive, so the last valid pixel is width - 1.
    if (end_pixel >= width) {
        end_pixel = width - 1;
    }
    // A start beyond the line's end would make the unsigned length wrap, hence the test.
    if (start_pixel <= end_pixel) {
        std::memset(vicii.raster.draw_buffer_ptr + start_pixel, vicii.raster.idle_background_color,
                    end_pixel - start_pixel + 1);
    }
}

// The idle mode gets a background of its own, one colour across the full width without xsmooth
// strips.
template <int M> void register_mode(raster_modes_t *modes) {
    raster_modes_set(modes, M, fill_cache<M>, draw_line_cached<M>, draw_line<M>,
                     M == VICII_IDLE_MODE ? draw_idle_std_background : draw_std_background,
                     draw_foreground<M>);
}

} // namespace

// The raster's mode table must exist before this runs. A mode is drawn by these functions only if
// it is registered here under its own number.
void vicii_draw_init(void) {
    raster_modes_t *modes = vicii.raster.modes;
    register_mode<0>(modes);
    register_mode<1>(modes);
    register_mode<2>(modes);
    register_mode<3>(modes);
    register_mode<4>(modes);
    register_mode<VICII_IDLE_MODE>(modes);
    register_mode<5>(modes);
    register_mode<6>(modes);
    register_mode<7>(modes);
}
