// Scale2x at every depth: each source pixel becomes 2x2 target pixels whose quarters take
// the colour of a neighbour where an edge runs diagonally through the pixel.
#include <cstddef>

#include "video/render-depth.h"
#include "video/render.h"

namespace {

using namespace render_depth;

// Target lines alternate between the top and the bottom halves of the source pixels, in
// the 2x2 geometry: an odd origin starts with a bottom or right half.
template <typename Depth>
void render_scale2x(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                    unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                    unsigned int yt, unsigned int pitchs, unsigned int pitcht) {
    const BYTE *s = src + static_cast<size_t>(ys) * pitchs + xs;
    BYTE *t = trg + static_cast<size_t>(yt) * pitcht + static_cast<size_t>(xt) * Depth::bytes;
    bool bottom = (yt & 1) != 0;
    for (unsigned int line = 0; line < height; line++, t += pitcht) {
        const BYTE *vertical = bottom ? s + pitchs : s - pitchs;
        const BYTE *opposite = bottom ? s - pitchs : s + pitchs;
        BYTE *p = t;
        unsigned int n = width;
        bool right = (xt & 1) != 0;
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
        if (bottom) {
            s += pitchs;
        }
        bottom = !bottom;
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
