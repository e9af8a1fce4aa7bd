// One target pixel per source pixel, at every depth: plain (the source value's colour)
// and fake-PAL (the colour of the pair the pixel forms with its up-left neighbour).
#include <array>
#include <cstddef>
#include <cstring>

#include "video/render-depth.h"
#include "video/render.h"

namespace {

using namespace render_depth;

// FakePal: the colour-table index is the up-left neighbour's value in the high nibble and
// the pixel's own in the low one; the colour unit fills pair (i, j) with the luma of j and
// the mean chroma of i and j.
template <typename Depth, bool FakePal>
void render_1x1(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                unsigned int yt, unsigned int pitchs, unsigned int pitcht) {
    const BYTE *s = src + static_cast<size_t>(ys) * pitchs + xs;
    BYTE *t = trg + static_cast<size_t>(yt) * pitcht + static_cast<size_t>(xt) * Depth::bytes;
    const size_t line_bytes = static_cast<size_t>(width) * Depth::bytes;
    // The source columns a line reads, from the up-left neighbours with fake-PAL.
    const BYTE *first = FakePal ? s - 1 : s;
    const size_t span = FakePal ? width + 1 : width;
    bool above_same = false; // with fake-PAL: the row before equals the one above it
    for (unsigned int y = 0; y < height; y++, s += pitchs, first += pitchs, t += pitcht) {
        // A line whose rows repeat those of the line before shows what that line shows.
        // (The plain members read no row above the area.)
        const bool same = (FakePal || y > 0) && std::memcmp(first, first - pitchs, span) == 0;
        const bool repeat = same && (!FakePal || above_same);
        above_same = same;
        if (repeat && y > 0 && pitcht >= line_bytes) {
            std::memcpy(t, t - pitcht, line_bytes);
            continue;
        }
        BYTE *p = t;
        if constexpr (FakePal) {
            const BYTE *up = s - pitchs - 1;
            for (unsigned int x = 0; x < width; x++, p += Depth::bytes) {
                Depth::put(p, colortab[((up[x] & 15u) << 4) | (s[x] & 15u)]);
            }
        } else {
            for (unsigned int x = 0; x < width; x++, p += Depth::bytes) {
                Depth::put(p, colortab[s[x]]);
            }
        }
    }
}

constexpr std::array<DWORD, 256> identity_table() {
    std::array<DWORD, 256> table{};
    for (DWORD i = 0; i < 256; i++) {
        table[i] = i | (i << 8);
    }
    return table;
}

} // namespace

const std::array<DWORD, 256> render_identity_08 = identity_table();

void render_08_1x1_04(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht) {
    render_1x1<depth8, false>(colortab, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht);
}

void render_16_1x1_04(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht) {
    render_1x1<depth16, false>(colortab, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht);
}

void render_24_1x1_04(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht) {
    render_1x1<depth24, false>(colortab, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht);
}

void render_32_1x1_04(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht) {
    render_1x1<depth32, false>(colortab, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht);
}

void render_08_1x1_08(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht) {
    render_1x1<depth8, true>(colortab, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht);
}

void render_16_1x1_08(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht) {
    render_1x1<depth16, true>(colortab, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht);
}

void render_24_1x1_08(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht) {
    render_1x1<depth24, true>(colortab, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht);
}

void render_32_1x1_08(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht) {
    render_1x1<depth32, true>(colortab, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht);
}
