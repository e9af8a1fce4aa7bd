// The RGB renderers' output worked out pixel by pixel (see render_reference.h).
#include "render_reference.h"

namespace {

// Works out, one target pixel at a time, the colour an RGB renderer should produce, and provides
// the surfaces to check real output against. render_reference_pixel maps the target position back
// to a source pixel, then picks a colour-table entry by renderer kind. render_surface_s starts out
// filled with a known pattern, and render_reference_stored cuts an entry to the bits a depth
// keeps, so it can be compared with what at() reads back.
BYTE source(const BYTE *src, unsigned int pitchs, unsigned int x, unsigned int y) {
    return src[static_cast<size_t>(y) * pitchs + x];
}

unsigned int index_of(render_reference_kind kind, const BYTE *src, unsigned int pitchs,
                      unsigned int x, unsigned int y) {
    // The table index joins the upper-left neighbour's low four bits with the pixel's own:
    // neighbour 3 and pixel 5 give 0x35. The source position must be at least 1 in both
    // directions, since the subtraction is unsigned.
    if (kind == render_reference_kind::fake_pal) {
        return ((source(src, pitchs, x - 1, y - 1) & 15u) << 4) | (source(src, pitchs, x, y) & 15u);
    }
    return source(src, pitchs, x, y);
}

} // namespace

DWORD render_reference_pixel(render_reference_kind kind, bool doubled, bool doublescan,
                             const DWORD *colortab, const BYTE *src, unsigned int pitchs,
                             const render_reference_area_t &area, unsigned int x, unsigned int y) {
    if (!doubled) {
        return colortab[index_of(kind, src, pitchs, area.xs + x - area.xt, area.ys + y - area.yt)];
    }
    // An odd target origin starts on the second half of a source pixel. With xt 5, target x 5
    // gives dx 1 and source xs, while x 6 gives dx 2 and source xs + 1.
    const unsigned int dx = x - area.xt + (area.xt & 1);
    const unsigned int dy = y - area.yt + (area.yt & 1);
    const unsigned int sx = area.xs + dx / 2;
    const unsigned int sy = area.ys + dy / 2;
    if (kind == render_reference_kind::scale2x) {
        // Compares colours, not source indexes, so two indexes with the same table entry count as
        // equal. All four neighbours must exist in the source.
        const DWORD e = colortab[source(src, pitchs, sx, sy)];
        const DWORD b = colortab[source(src, pitchs, sx, sy - 1)];
        const DWORD h = colortab[source(src, pitchs, sx, sy + 1)];
        const DWORD d = colortab[source(src, pitchs, sx - 1, sy)];
        const DWORD f = colortab[source(src, pitchs, sx + 1, sy)];
        const bool right = dx & 1;
        const bool bottom = dy & 1;
        const DWORD p = right ? f : d, p_opposite = right ? d : f;
        const DWORD v = bottom ? h : b, v_opposite = bottom ? b : h;
        // The quarter takes its side neighbour's colour only where an edge cuts that corner. The
        // lower right quarter becomes f when f equals h, h differs from d and f differs from b.
        return (p == v && v != p_opposite && p != v_opposite) ? p : e;
    }
    // Even target lines are gap lines without double scan.
    if (y % 2 == 0 && !doublescan) {
        // dy has the same parity as y, so the gap is the upper half of each doubled source row.
        // Scale2x has already returned and gets no gap lines.
        return colortab[0];
    }
    return colortab[index_of(kind, src, pitchs, sx, sy)];
}

render_surface_s::render_surface_s(unsigned int w, unsigned int h, unsigned int d, unsigned int pad)
    : width(w), height(h), depth(d) {
    // The pitch counts bytes: 10 pixels at 24 bits with 3 spare bytes make 33.
    pitch = w * bytes_per_pixel() + pad;
    canary.resize(static_cast<size_t>(pitch) * h);
    for (size_t i = 0; i < canary.size(); i++) {
        // 29 is odd, so 256 successive bytes all differ, and a block that was moved or filled with
        // one value stands out.
        canary[i] = static_cast<BYTE>(0xa5 ^ (i * 29));
    }
    bytes = canary;
}

DWORD render_surface_s::at(unsigned int x, unsigned int y) const {
    const unsigned int bpp = bytes_per_pixel();
    const BYTE *p = &bytes[static_cast<size_t>(y) * pitch + x * bpp];
    DWORD v = 0;
    for (unsigned int b = 0; b < bpp; b++) {
        v |= static_cast<DWORD>(p[b]) << (8 * b);
    }
    return v;
}

DWORD render_reference_stored(DWORD entry, unsigned int depth) {
    switch (depth) {
    case 8:
        return entry & 0xff;
    case 16:
        return entry & 0xffff;
    case 24:
        return entry & 0xffffff;
    default:
        return entry;
    }
}
