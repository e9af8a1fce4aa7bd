// The YUV PAL emulation at 16 and 32 bits, 1x1 and 2x2: luma blurred over three pixels,
// chroma averaged over four pixels across and over this line and the one before (the
// television's delay line), then turned into RGB through the colour unit's gamma tables.
// A pixel's colour follows from eight source values, so each call keeps the results of
// the value windows it has seen, and lines equal to the two before are copied.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "video/render-depth.h"
#include "video/render.h"

namespace {

using namespace render_depth;

// The tables have 128 entries: higher source values are masked.
constexpr unsigned int table_mask = 127;

// The columns beyond those shown that the work lines of the emulation hold; the canvas
// clips to them.
constexpr unsigned int extra_columns = 5;

// The gamma-table indexes of one pixel; same_as_left: those of the pixel before.
struct gamma_index_s {
    unsigned int r;
    unsigned int g;
    unsigned int b;
    bool same_as_left;
};

// The indexes of the source pixels of one line (2x2).
gamma_index_s line_index[RENDER_PAL_WORK_LINE];

unsigned int gamma_clamp(SDWORD i) {
    return static_cast<unsigned int>(std::clamp<SDWORD>(i + 256, 0, 256 * 3 - 1));
}

// The indexes of the pixel at s, with up the pixel one line up: Y from the pixel and its
// two neighbours, U and V summed over the pixels two left to one right on both lines, so
// their means over 8 samples.
gamma_index_s window_index(const BYTE *s, const BYTE *up) {
    const unsigned int a = s[-2] & table_mask, b = s[-1] & table_mask, c = s[0] & table_mask,
                       d = s[1] & table_mask;
    const unsigned int e = up[-2] & table_mask, f = up[-1] & table_mask, g = up[0] & table_mask,
                       h = up[1] & table_mask;
    const SDWORD y = (ytablel[b] + ytableh[c] + ytablel[d]) >> 8;
    const SDWORD u = (cbtable[a] + cbtable[b] + cbtable[c] + cbtable[d] + cbtable[e] + cbtable[f] +
                      cbtable[g] + cbtable[h]) >>
                     3;
    const SDWORD v = (crtable[a] + crtable[b] + crtable[c] + crtable[d] + crtable[e] + crtable[f] +
                      crtable[g] + crtable[h]) >>
                     3;
    return {gamma_clamp((y + v) >> 8), gamma_clamp((y * 256 - 50 * u - 130 * v) >> 16),
            gamma_clamp((y + u) >> 8), false};
}

// The results for the value windows seen in this call (a colour for 1x1, packed indexes
// for 2x2); entries of earlier calls, made with other tables perhaps, do not count.
struct window_cache_entry_s {
    uint64_t key;
    DWORD value;
    DWORD call;
};
constexpr unsigned int window_cache_bits = 13;
window_cache_entry_s window_cache[1u << window_cache_bits];
DWORD window_cache_call = 0;

DWORD window_cache_begin(void) {
    if (++window_cache_call == 0) {
        std::memset(window_cache, 0, sizeof window_cache);
        window_cache_call = 1;
    }
    return window_cache_call;
}

// The eight source values the pixel at s depends on, and their slot in the cache.
window_cache_entry_s &window_slot(const BYTE *s, const BYTE *up, uint64_t *key) {
    uint32_t cur, prev;
    std::memcpy(&cur, s - 2, 4);
    std::memcpy(&prev, up - 2, 4);
    *key = cur | (static_cast<uint64_t>(prev) << 32);
    return window_cache[(*key * 0x9e3779b97f4a7c15ull) >> (64 - window_cache_bits)];
}

// Whether source row s holds the same values as the row above it from two columns left of
// the area to column n.
bool same_as_row_above(const BYTE *s, unsigned int n, unsigned int pitchs) {
    return std::memcmp(s - 2, s - 2 - pitchs, n + 3) == 0;
}

struct gamma_tables_s {
    const DWORD *r;
    const DWORD *g;
    const DWORD *b;
    DWORD colour(const gamma_index_s &i) const { return r[i.r] | g[i.g] | b[i.b]; }
    // The second half of a doubled pixel: each index the mean of the pixel's and the next's.
    DWORD between(const gamma_index_s &i, const gamma_index_s &j) const {
        return r[(i.r + j.r) >> 1] | g[(i.g + j.g) >> 1] | b[(i.b + j.b) >> 1];
    }
};

template <typename Depth>
void render_1x1_pal(const BYTE *src, BYTE *trg, unsigned int width, unsigned int height,
                    unsigned int xs, unsigned int ys, unsigned int xt, unsigned int yt,
                    unsigned int pitchs, unsigned int pitcht) {
    width = std::min(width, RENDER_PAL_WORK_LINE - extra_columns);
    const unsigned int n = width + extra_columns;
    const BYTE *s = src + static_cast<size_t>(ys) * pitchs + xs;
    BYTE *t = trg + static_cast<size_t>(yt) * pitcht + static_cast<size_t>(xt) * Depth::bytes;
    const gamma_tables_s tables = {gamma_red, gamma_grn, gamma_blu};
    const size_t line_bytes = static_cast<size_t>(width) * Depth::bytes;
    const DWORD call = window_cache_begin();
    bool above_same = false; // the line before equals the one above it
    for (unsigned int line = 0; line < height; line++, s += pitchs, t += pitcht) {
        const bool same = same_as_row_above(s, n, pitchs);
        if (same && above_same && line > 0 && pitcht >= line_bytes) {
            // Three equal lines: this one shows what the line before shows.
            std::memcpy(t, t - pitcht, line_bytes);
            continue;
        }
        above_same = same;
        const BYTE *up = s - pitchs;
        BYTE *p = t;
        for (unsigned int x = 0; x < width; x++, p += Depth::bytes) {
            uint64_t key;
            window_cache_entry_s &e = window_slot(s + x, up + x, &key);
            if (e.key != key || e.call != call) {
                e.key = key;
                e.value = tables.colour(window_index(s + x, up + x));
                e.call = call;
            }
            Depth::put(p, e.value);
        }
    }
}

// The indexes of source columns 0 to columns (one more than shown: the second half of the
// last pixel needs the next one).
void pal_index_line(const BYTE *s, const BYTE *up, unsigned int columns, DWORD call) {
    DWORD last = 0xffffffff;
    for (unsigned int i = 0; i <= columns; i++) {
        uint64_t key;
        window_cache_entry_s &e = window_slot(s + i, up + i, &key);
        if (e.key != key || e.call != call) {
            const gamma_index_s g = window_index(s + i, up + i);
            e.key = key;
            e.value = g.r | (g.g << 10) | (g.b << 20);
            e.call = call;
        }
        const DWORD packed = e.value;
        line_index[i] = {packed & 0x3ff, (packed >> 10) & 0x3ff, packed >> 20, packed == last};
        last = packed;
    }
}

template <typename Depth>
void pal_doubled_line(const gamma_tables_s &tables, BYTE *p, unsigned int n, unsigned int odd) {
    const gamma_index_s *idx = line_index;
    if (odd && n > 0) {
        Depth::put(p, tables.between(idx[0], idx[1]));
        p += Depth::bytes;
        n--;
        idx++;
    }
    DWORD first = 0;
    for (; n >= 2; n -= 2, idx++, p += 2 * Depth::bytes) {
        if (idx[0].same_as_left && idx[1].same_as_left && idx != line_index + odd) {
            // Both halves show the pixel before's colour.
            Depth::put2(p, first);
            continue;
        }
        first = tables.colour(idx[0]);
        Depth::put(p, first);
        Depth::put(p + Depth::bytes, tables.between(idx[0], idx[1]));
    }
    if (n > 0) {
        Depth::put(p, tables.colour(idx[0]));
    }
}

template <typename Depth>
void render_2x2_pal(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                    unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                    unsigned int yt, unsigned int pitchs, unsigned int pitcht, int doublescan) {
    const unsigned int odd = xt & 1;
    unsigned int columns = (width + odd + 1) / 2;
    if (columns + extra_columns > RENDER_PAL_WORK_LINE) {
        columns = RENDER_PAL_WORK_LINE - extra_columns;
        width = std::min(width, 2 * columns - odd);
    }
    const unsigned int n = columns + extra_columns;
    const BYTE *s = src + static_cast<size_t>(ys) * pitchs + xs;
    BYTE *t = trg + static_cast<size_t>(yt) * pitcht + static_cast<size_t>(xt) * Depth::bytes;
    const gamma_tables_s plain = {gamma_red, gamma_grn, gamma_blu};
    const gamma_tables_s shaded = {gamma_red_fac, gamma_grn_fac, gamma_blu_fac};
    const size_t line_bytes = static_cast<size_t>(width) * Depth::bytes;
    const DWORD call = window_cache_begin();
    bool fresh = true;       // this target line starts a source line
    bool repeated = false;   // this source line shows what the one before shows
    bool above_same = false; // the source line before equals the one above it
    for (unsigned int line = 0, y = yt; line < height; line++, y++, t += pitcht) {
        if (fresh) {
            fresh = false;
            const bool same = same_as_row_above(s, n, pitchs);
            // Three equal source lines: the indexes stay.
            repeated = same && above_same && line > 0;
            above_same = same;
            if (!repeated) {
                pal_index_line(s, s - pitchs, columns, call);
            }
        }
        if (repeated && line >= 2 && pitcht >= line_bytes) {
            // The target line two above shows the same indexes through the same tables.
            std::memcpy(t, t - 2 * static_cast<size_t>(pitcht), line_bytes);
        } else if ((y & 1) == 0) {
            pal_doubled_line<Depth>(plain, t, width, odd);
        } else if (doublescan) {
            pal_doubled_line<Depth>(shaded, t, width, odd);
        } else {
            Depth::fill(t, width, colortab[0]);
        }
        // Odd target lines end a source line.
        if (y & 1) {
            s += pitchs;
            fresh = true;
        }
    }
}

} // namespace

void render_16_1x1_pal(const DWORD *, const BYTE *src, BYTE *trg, unsigned int width,
                       unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                       unsigned int yt, unsigned int pitchs, unsigned int pitcht) {
    render_1x1_pal<depth16>(src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht);
}

void render_32_1x1_pal(const DWORD *, const BYTE *src, BYTE *trg, unsigned int width,
                       unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                       unsigned int yt, unsigned int pitchs, unsigned int pitcht) {
    render_1x1_pal<depth32>(src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht);
}

void render_16_2x2_pal(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                       unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                       unsigned int yt, unsigned int pitchs, unsigned int pitcht, int doublescan) {
    render_2x2_pal<depth16>(colortab, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht,
                            doublescan);
}

void render_32_2x2_pal(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                       unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                       unsigned int yt, unsigned int pitchs, unsigned int pitcht, int doublescan) {
    render_2x2_pal<depth32>(colortab, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht,
                            doublescan);
}
