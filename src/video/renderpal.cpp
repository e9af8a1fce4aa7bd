// The YUV PAL emulation at 16 and 32 bits, 1x1 and 2x2: luma blurred over three pixels,
// chroma averaged over four pixels across and over this line and the one before (the
// television's delay line), then turned into RGB through the colour unit's gamma tables.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "video/render-depth.h"
#include "video/render.h"

namespace {

using namespace render_depth;

// Per source column: Y (blurred, Y * 256) and the sums of four U and four V values.
struct yuv_triple_s {
    SDWORD y;
    SDWORD u;
    SDWORD v;
};

yuv_triple_s line_yuv_0[RENDER_PAL_WORK_LINE];
yuv_triple_s line_yuv_1[RENDER_PAL_WORK_LINE];

// The gamma-table indexes of one pixel; same_as_left: those of the pixel before.
struct gamma_index_s {
    unsigned int r;
    unsigned int g;
    unsigned int b;
    bool same_as_left;
};

gamma_index_s line_index[RENDER_PAL_WORK_LINE];

// The columns the work lines hold beyond those shown.
constexpr unsigned int extra_columns = 5;

// The tables have 128 entries: higher source values are masked.
constexpr unsigned int table_mask = 127;

// Columns 0 to n - 1 of source row s: Y from the pixel and its two neighbours, U and V over
// the pixels two left to one right. Each pixel's table values are read once; where the five
// values around a column are equal, it is the column before.
void yuv_line(const BYTE *s, unsigned int n, yuv_triple_s *line) {
    const unsigned int a = s[-2] & table_mask;
    const unsigned int b = s[-1] & table_mask;
    const unsigned int c = s[0] & table_mask;
    SDWORD cb2 = cbtable[a], cb1 = cbtable[b], cb0 = cbtable[c];
    SDWORD cr2 = crtable[a], cr1 = crtable[b], cr0 = crtable[c];
    SDWORD yl1 = ytablel[b], yl0 = ytablel[c], yh0 = ytableh[c];
    unsigned int run = 0;
    // The column before, kept here: reading it back from the line would wait for its store.
    yuv_triple_s last = {0, 0, 0};
    for (unsigned int i = 0; i < n; i++) {
        if (s[i + 1] != s[i]) {
            run = 0;
        } else if (++run >= 4) {
            // Columns i - 3 to i + 1 hold one value, and so on while it repeats: the sums
            // stay as they are.
            line[i] = last;
            while (i + 1 < n && s[i + 2] == s[i + 1]) {
                line[++i] = last;
            }
            run = 0; // the next column breaks the run
            continue;
        }
        const unsigned int next = s[i + 1] & table_mask;
        const SDWORD cbn = cbtable[next];
        const SDWORD crn = crtable[next];
        const SDWORD yln = ytablel[next];
        last.y = (yl1 + yh0 + yln) >> 8;
        last.u = cb2 + cb1 + cb0 + cbn;
        last.v = cr2 + cr1 + cr0 + crn;
        line[i] = last;
        cb2 = cb1;
        cb1 = cb0;
        cb0 = cbn;
        cr2 = cr1;
        cr1 = cr0;
        cr0 = crn;
        yl1 = yl0;
        yl0 = yln;
        yh0 = ytableh[next];
    }
}

// Counts the columns up to i + 1 whose values equal their left neighbours' on this line and
// the one before: from 4 on, column i shows what column i - 1 shows.
unsigned int same_run(unsigned int run, const BYTE *s, const BYTE *up, unsigned int i) {
    return (s[i + 1] == s[i] && up[i + 1] == up[i]) ? run + 1 : 0;
}

// Whether source row s reads the same values as the row above it, over the columns a work
// line of n columns reads.
bool same_as_row_above(const BYTE *s, unsigned int n, unsigned int pitchs) {
    return std::memcmp(s - 2, s - 2 - pitchs, n + 3) == 0;
}

unsigned int gamma_clamp(SDWORD i) {
    return static_cast<unsigned int>(std::clamp<SDWORD>(i + 256, 0, 256 * 3 - 1));
}

// u and v are the means of the 8 samples of this line and the line before.
gamma_index_s gamma_index(const yuv_triple_s &cur, const yuv_triple_s &prev) {
    const SDWORD u = (cur.u + prev.u) >> 3;
    const SDWORD v = (cur.v + prev.v) >> 3;
    return {gamma_clamp((cur.y + v) >> 8), gamma_clamp((cur.y * 256 - 50 * u - 130 * v) >> 16),
            gamma_clamp((cur.y + u) >> 8), false};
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
    yuv_triple_s *prev = line_yuv_0;
    yuv_triple_s *cur = line_yuv_1;
    yuv_line(s - pitchs, n, prev);
    const gamma_tables_s tables = {gamma_red, gamma_grn, gamma_blu};
    const size_t line_bytes = static_cast<size_t>(width) * Depth::bytes;
    bool above_same = false; // the line before equals the one above it
    for (unsigned int line = 0; line < height; line++, s += pitchs, t += pitcht) {
        const bool same = same_as_row_above(s, n, pitchs);
        if (same && above_same && line > 0 && pitcht >= line_bytes) {
            // Three equal lines: this one shows what the line before shows, and its work line
            // is the one before's.
            std::memcpy(t, t - pitcht, line_bytes);
            continue;
        }
        above_same = same;
        yuv_line(s, n, cur);
        const BYTE *up = s - pitchs;
        BYTE *p = t;
        unsigned int run = 0;
        DWORD colour = 0;
        for (unsigned int x = 0; x < width; x++, p += Depth::bytes) {
            run = same_run(run, s, up, x);
            if (run >= 4) {
                // The pixel before's colour, while both lines repeat their values.
                Depth::put(p, colour);
                while (x + 1 < width && s[x + 2] == s[x + 1] && up[x + 2] == up[x + 1]) {
                    x++;
                    p += Depth::bytes;
                    Depth::put(p, colour);
                }
                run = 0;
                continue;
            }
            colour = tables.colour(gamma_index(cur[x], prev[x]));
            Depth::put(p, colour);
        }
        std::swap(prev, cur);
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
        if (idx[0].same_as_left && idx[1].same_as_left) {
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

// The gamma indexes of source columns 0 to columns (one more than shown: the second half
// of the last pixel needs the next one), from this line's and the line before's sums.
void pal_index_line(const BYTE *s, const BYTE *up, unsigned int columns, const yuv_triple_s *cur,
                    const yuv_triple_s *prev) {
    unsigned int run = 0;
    gamma_index_s last = {0, 0, 0, false};
    for (unsigned int i = 0; i <= columns; i++) {
        run = same_run(run, s, up, i);
        if (run >= 4) {
            last.same_as_left = true;
            line_index[i] = last;
            while (i < columns && s[i + 2] == s[i + 1] && up[i + 2] == up[i + 1]) {
                line_index[++i] = last;
            }
            run = 0;
            continue;
        }
        last = gamma_index(cur[i], prev[i]);
        line_index[i] = last;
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
    yuv_triple_s *prev = line_yuv_0;
    yuv_triple_s *cur = line_yuv_1;
    yuv_line(s - pitchs, n, prev);
    const gamma_tables_s plain = {gamma_red, gamma_grn, gamma_blu};
    const gamma_tables_s shaded = {gamma_red_fac, gamma_grn_fac, gamma_blu_fac};
    const size_t line_bytes = static_cast<size_t>(width) * Depth::bytes;
    bool fresh = true;       // this target line starts a source line
    bool repeated = false;   // this source line shows what the one before shows
    bool above_same = false; // the source line before equals the one above it
    for (unsigned int line = 0, y = yt; line < height; line++, y++, t += pitcht) {
        if (fresh) {
            fresh = false;
            const bool same = same_as_row_above(s, n, pitchs);
            // Three equal source lines: the indexes and work lines stay.
            repeated = same && above_same && line > 0;
            above_same = same;
            if (!repeated) {
                yuv_line(s, n, cur);
                pal_index_line(s, s - pitchs, columns, cur, prev);
                std::swap(prev, cur);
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
