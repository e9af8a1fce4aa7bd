// Each source pixel as 2x2 target pixels, at every depth: plain and fake-PAL colours, with
// gap lines of colour-table entry 0 unless double scan.
#include <cstddef>
#include <cstring>

#include "video/render-depth.h"
#include "video/render.h"

namespace {

using namespace render_depth;

// Gives the table entry for column i of a source row. With FakePal the caller passes `up` already
// moved one row up and one column left, so the same i reaches the up-left neighbour in `up` and
// the pixel in `s`: values 3 and 14 give index 0x3e. The plain form ignores `up` and indexes with
// the whole byte.
template <bool FakePal>
DWORD colour_of(const DWORD *colortab, const BYTE *s, const BYTE *up, unsigned int i) {
    if constexpr (FakePal) {
        return colortab[((up[i] & 15u) << 4) | (s[i] & 15u)];
    } else {
        (void)up;
        return colortab[s[i]];
    }
}

// n target pixels from source row s; an odd target origin starts with the right half of
// s[0].
template <typename Depth, bool FakePal>
void doubled_line(const DWORD *colortab, const BYTE *s, const BYTE *up, BYTE *p, unsigned int n,
                  unsigned int odd) {
    unsigned int i = 0;
    // The right half stands alone here, so the pairs after it start on a source pixel boundary.
    // With n = 5 and odd set, s[0] gives one pixel and s[1] and s[2] two each; with odd clear,
    // s[0] and s[1] give two each and s[2] one.
    if (odd && n > 0) {
        Depth::put(p, colour_of<FakePal>(colortab, s, up, 0));
        p += Depth::bytes;
        n--;
        i = 1;
    }
    for (; n >= 2; n -= 2, i++, p += 2 * Depth::bytes) {
        Depth::put2(p, colour_of<FakePal>(colortab, s, up, i));
    }
    // An odd remainder shows just the left half of the last source pixel; a put2 here would write
    // past the n pixels asked for.
    if (n > 0) {
        Depth::put(p, colour_of<FakePal>(colortab, s, up, i));
    }
}

// Walks the target lines and moves to the next source row after each odd one. A picture line is
// copied from an equal line already in the target where possible, and otherwise built by
// doubled_line.
template <typename Depth, bool FakePal>
void render_2x2(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                unsigned int yt, unsigned int pitchs, unsigned int pitcht, int doublescan) {
    const BYTE *s = src + static_cast<size_t>(ys) * pitchs + xs;
    BYTE *t = trg + static_cast<size_t>(yt) * pitcht + static_cast<size_t>(xt) * Depth::bytes;
    const size_t line_bytes = static_cast<size_t>(width) * Depth::bytes;
    // A picture line copies one drawn before where they do not overlap: the first line of
    // its source line, or one of the source line before when the rows repeat.
    const bool copy_lines = pitcht >= line_bytes;
    // Source columns one line reads, plus the left neighbour column with fake-PAL. Width 5 at an
    // odd xt touches (4 + 1) / 2 + 1 = 3 columns, or 4 with fake-PAL.
    const size_t span = (width - 1 + (xt & 1)) / 2 + (FakePal ? 2 : 1);
    const BYTE *drawn = nullptr;    // a picture line of this source line
    const BYTE *previous = nullptr; // a picture line of the source line before
    for (unsigned int line = 0, y = yt; line < height; line++, y++, t += pitcht) {
        if ((y & 1) == 0 && !doublescan) {
            // `drawn` stays null after a gap line, so the odd line that follows still produces the
            // picture itself.
            Depth::fill(t, width, colortab[0]);
        } else if (drawn != nullptr) {
            std::memcpy(t, drawn, line_bytes);
        } else {
            const BYTE *first = FakePal ? s - 1 : s;
            // A fake-PAL line depends on its own row and the row above, so both must equal their
            // predecessors before the old line can stand in. Testing `previous` first keeps the
            // first source row from being compared with rows above the area.
            if (previous != nullptr && std::memcmp(first, first - pitchs, span) == 0 &&
                (!FakePal || std::memcmp(first - pitchs, first - 2 * pitchs, span) == 0)) {
                std::memcpy(t, previous, line_bytes);
            } else {
                const BYTE *up = FakePal ? s - pitchs - 1 : s;
                doubled_line<Depth, FakePal>(colortab, s, up, t, width, xt & 1);
            }
            // Where lines would overlap this stays null, and `previous` with it, so neither memcpy
            // is reached and every picture line is rendered from the source.
            drawn = copy_lines ? t : nullptr;
        }
        // Odd target lines end a source line.
        if (y & 1) {
            s += pitchs;
            // A copied line counts as drawn too, so a run of equal rows keeps copying from the
            // nearest one. Clearing `drawn` then stops the next source row from reusing this one's
            // picture.
            previous = drawn;
            drawn = nullptr;
        }
    }
}

} // namespace

void render_08_2x2_04(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht, int doublescan) {
    render_2x2<depth8, false>(colortab, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht,
                              doublescan);
}

void render_16_2x2_04(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht, int doublescan) {
    render_2x2<depth16, false>(colortab, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht,
                               doublescan);
}

void render_24_2x2_04(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht, int doublescan) {
    render_2x2<depth24, false>(colortab, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht,
                               doublescan);
}

void render_32_2x2_04(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht, int doublescan) {
    render_2x2<depth32, false>(colortab, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht,
                               doublescan);
}

// The 08 members select the fake-PAL path, which also reads the row above the area and the column
// to its left; both must lie inside the source buffer.
void render_08_2x2_08(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht, int doublescan) {
    render_2x2<depth8, true>(colortab, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht,
                             doublescan);
}

void render_16_2x2_08(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht, int doublescan) {
    render_2x2<depth16, true>(colortab, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht,
                              doublescan);
}

void render_24_2x2_08(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht, int doublescan) {
    render_2x2<depth24, true>(colortab, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht,
                              doublescan);
}

void render_32_2x2_08(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht, int doublescan) {
    render_2x2<depth32, true>(colortab, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht,
                              doublescan);
}
