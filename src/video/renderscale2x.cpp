// Scale2x at every depth: each source pixel becomes 2x2 target pixels whose quarters take
// the colour of a neighbour where an edge runs diagonally through the pixel.
#include <cstddef>
#include <cstring>

#include "video/render-depth.h"
#include "video/render.h"

namespace {

using namespace render_depth;

// One target line of the halves on the side of `vertical` (the line above for top halves,
// below for bottom ones) of source line s: n target pixels, from a right half when `right`.
template <typename Depth>
void scale2x_line(const DWORD *colortab, const BYTE *s, const BYTE *vertical, const BYTE *opposite,
                  BYTE *p, unsigned int n, bool right) {
    for (const BYTE *q = s; n > 0; q++) {
        const size_t i = static_cast<size_t>(q - s);
        const DWORD e = colortab[q[0]];
        DWORD left_quarter = e, right_quarter = e;
        // Equal values have equal colours: with equal horizontal or vertical neighbours
        // both quarters are E, and no other colour is looked up.
        if (q[-1] != q[1] && vertical[i] != opposite[i]) {
            const DWORD d = colortab[q[-1]];
            const DWORD f = colortab[q[1]];
            const DWORD v = colortab[vertical[i]];
            const DWORD vo = colortab[opposite[i]];
            left_quarter = scale2x(e, d, v, f, vo);
            right_quarter = scale2x(e, f, v, d, vo);
        }
        if (!right) {
            if (n >= 2 && left_quarter == right_quarter) {
                Depth::put2(p, left_quarter);
                p += 2 * Depth::bytes;
                n -= 2;
                continue;
            }
            Depth::put(p, left_quarter);
            p += Depth::bytes;
            if (--n == 0) {
                break;
            }
        }
        Depth::put(p, right_quarter);
        p += Depth::bytes;
        n--;
        right = false;
    }
}

// Both target lines of source line s at once, each source pixel's neighbours looked up
// once for its four quarters.
template <typename Depth>
void scale2x_pair(const DWORD *colortab, const BYTE *s, const BYTE *above, const BYTE *below,
                  BYTE *top, BYTE *bottom, unsigned int n, bool right) {
    const BYTE *q = s;
    if (right && n > 0) {
        scale2x_line<Depth>(colortab, q, above, below, top, 1, true);
        scale2x_line<Depth>(colortab, q, below, above, bottom, 1, true);
        top += Depth::bytes;
        bottom += Depth::bytes;
        n--;
        q++;
    }
    for (; n >= 2; n -= 2, q++, top += 2 * Depth::bytes, bottom += 2 * Depth::bytes) {
        const size_t i = static_cast<size_t>(q - s);
        const DWORD e = colortab[q[0]];
        if (q[-1] == q[1] || above[i] == below[i]) {
            Depth::put2(top, e);
            Depth::put2(bottom, e);
            continue;
        }
        const DWORD d = colortab[q[-1]];
        const DWORD f = colortab[q[1]];
        const DWORD b = colortab[above[i]];
        const DWORD h = colortab[below[i]];
        Depth::put(top, scale2x(e, d, b, f, h));
        Depth::put(top + Depth::bytes, scale2x(e, f, b, d, h));
        Depth::put(bottom, scale2x(e, d, h, f, b));
        Depth::put(bottom + Depth::bytes, scale2x(e, f, h, d, b));
    }
    if (n > 0) {
        const size_t i = static_cast<size_t>(q - s);
        scale2x_line<Depth>(colortab, q, above + i, below + i, top, 1, false);
        scale2x_line<Depth>(colortab, q, below + i, above + i, bottom, 1, false);
    }
}

// Target lines alternate between the top and the bottom halves of the source pixels, in
// the 2x2 geometry: an odd origin starts with a bottom or right half. Source lines whose
// rows (and the rows around) equal those of the line before show what it shows.
template <typename Depth>
void render_scale2x(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                    unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                    unsigned int yt, unsigned int pitchs, unsigned int pitcht) {
    const BYTE *s = src + static_cast<size_t>(ys) * pitchs + xs;
    BYTE *t = trg + static_cast<size_t>(yt) * pitcht + static_cast<size_t>(xt) * Depth::bytes;
    const bool right = (xt & 1) != 0;
    const size_t line_bytes = static_cast<size_t>(width) * Depth::bytes;
    // The source columns read: one left of the first shown to one right of the last.
    const size_t span = (width - 1 + (xt & 1)) / 2 + 3;
    const auto same_rows = [&](const BYTE *a) {
        return std::memcmp(a - 1, a - 1 - pitchs, span) == 0;
    };
    unsigned int line = 0;
    if (yt & 1) {
        scale2x_line<Depth>(colortab, s, s + pitchs, s - pitchs, t, width, right);
        s += pitchs;
        t += pitcht;
        line = 1;
    }
    bool pair_drawn = false; // the source line before was drawn as a pair in this call
    for (; line + 1 < height; line += 2, s += pitchs, t += 2 * static_cast<size_t>(pitcht)) {
        if (pair_drawn && pitcht >= line_bytes && same_rows(s - pitchs) && same_rows(s) &&
            same_rows(s + pitchs)) {
            std::memcpy(t, t - 2 * static_cast<size_t>(pitcht), line_bytes);
            std::memcpy(t + pitcht, t - pitcht, line_bytes);
            continue;
        }
        scale2x_pair<Depth>(colortab, s, s - pitchs, s + pitchs, t, t + pitcht, width, right);
        pair_drawn = true;
    }
    if (line < height) {
        scale2x_line<Depth>(colortab, s, s - pitchs, s + pitchs, t, width, right);
    }
}

} // namespace

void render_08_scale2x(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                       unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                       unsigned int yt, unsigned int pitchs, unsigned int pitcht) {
    render_scale2x<depth8>(colortab, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht);
}

void render_16_scale2x(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                       unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                       unsigned int yt, unsigned int pitchs, unsigned int pitcht) {
    render_scale2x<depth16>(colortab, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht);
}

void render_24_scale2x(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                       unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                       unsigned int yt, unsigned int pitchs, unsigned int pitcht) {
    render_scale2x<depth24>(colortab, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht);
}

void render_32_scale2x(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                       unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                       unsigned int yt, unsigned int pitchs, unsigned int pitcht) {
    render_scale2x<depth32>(colortab, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht);
}
