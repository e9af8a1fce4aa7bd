// YUV overlays: the frame buffer's palette indexes as packed 4:2:2 pairs (YUY2, YVYU,
// UYVY) or planar images with one U and V per 2x2 block (I420, IYUV, YV12), at single or
// double size, plain or through the PAL emulation.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "log.h"
#include "video/render.h"

namespace {

// Two work lines of target pairs: the current source line and the one before.
constexpr unsigned int yuv_line_pairs = 1024;
YUV_avg yuv_lines[2][yuv_line_pairs];

// The colour table has one entry per palette index, 128 of them.
constexpr unsigned int table_mask = 127;

struct source_line_s {
    const BYTE *row;
    unsigned int width;
    const DWORD *colors;
    // Neighbours outside the area repeat its edge pixels.
    DWORD at(int x) const {
        const int last = static_cast<int>(width) - 1;
        return colors[row[std::clamp(x, 0, last)] & table_mask];
    }
    unsigned int y(int x) const { return (at(x) >> 16) & 0xff; }
    unsigned int u(int x) const { return (at(x) >> 8) & 0xff; }
    unsigned int v(int x) const { return at(x) & 0xff; }
    unsigned int blurred_y(int x, unsigned int weight) const {
        return (weight * y(x - 1) + (1024 - 2 * weight) * y(x) + weight * y(x + 1)) >> 10;
    }
};

// One source line as target pairs. Single size: pair j is source pixels 2j and 2j + 1;
// double size: source pixel j twice. U and V are sums: of the pair's two pixels, or, with
// the PAL emulation, of the four pixels from two left of the pair's right pixel.
template <bool Doubled, bool Pal>
void yuv_build_line(YUV_avg *line, const source_line_s &s, unsigned int pairs, unsigned int blur) {
    for (unsigned int j = 0; j < pairs; j++) {
        const int x0 = Doubled ? static_cast<int>(j) : static_cast<int>(2 * j);
        const int x1 = Doubled ? x0 : x0 + 1;
        YUV_avg &a = line[j];
        if constexpr (Pal) {
            a.Y0 = s.blurred_y(x0, blur);
            a.Y1 = Doubled ? a.Y0 : s.blurred_y(x1, blur);
            a.U = s.u(x1 - 2) + s.u(x1 - 1) + s.u(x1) + s.u(x1 + 1);
            a.V = s.v(x1 - 2) + s.v(x1 - 1) + s.v(x1) + s.v(x1 + 1);
        } else {
            a.Y0 = s.y(x0);
            a.Y1 = s.y(x1);
            a.U = s.u(x0) + s.u(x1);
            a.V = s.v(x0) + s.v(x1);
        }
    }
}

unsigned int shaded(unsigned int y, int shade) {
    return std::min(255u, (y * static_cast<unsigned int>(shade)) >> 10);
}

// Pairs per line and source lines of an area.
template <bool Doubled> unsigned int area_pairs(const yuv_area_t *area) {
    return std::min(Doubled ? area->src_w : area->src_w / 2, yuv_line_pairs);
}

template <bool Doubled, bool Pal>
void render_packed(image_t *image, const int pos[4], const yuv_area_t *area) {
    const unsigned int pairs = area_pairs<Doubled>(area);
    const unsigned int f = Doubled ? 2 : 1;
    const unsigned int lines = (area->dest_h + f - 1) / f;
    for (unsigned int r = 0; r < lines && r < area->src_h; r++) {
        YUV_avg *cur = yuv_lines[r & 1];
        const YUV_avg *prev = r == 0 ? cur : yuv_lines[(r - 1) & 1];
        const source_line_s s = {area->src + static_cast<size_t>(r) * area->src_pitch, area->src_w,
                                 area->src_color};
        yuv_build_line<Doubled, Pal>(cur, s, pairs, static_cast<unsigned int>(area->blur));
        for (unsigned int k = 0; k < f && r * f + k < area->dest_h; k++) {
            const bool shade = Doubled && k == 1 && !area->double_scan;
            BYTE *t = image->data + image->offsets[0] +
                      static_cast<size_t>(area->dest_y + r * f + k) * image->pitches[0] +
                      static_cast<size_t>(area->dest_x) * 2;
            for (unsigned int j = 0; j < pairs; j++, t += 4) {
                const YUV_avg &a = cur[j];
                const unsigned int u = Pal ? (a.U + prev[j].U) >> 3 : a.U >> 1;
                const unsigned int v = Pal ? (a.V + prev[j].V) >> 3 : a.V >> 1;
                t[pos[0]] = static_cast<BYTE>(shade ? shaded(a.Y0, area->shade) : a.Y0);
                t[pos[1]] = static_cast<BYTE>(u);
                t[pos[2]] = static_cast<BYTE>(shade ? shaded(a.Y1, area->shade) : a.Y1);
                t[pos[3]] = static_cast<BYTE>(v);
            }
        }
    }
}

// Planar: a block is two target lines of two pixels. Single size: two source lines, U and
// V over both; double size: one source line, its second target line shaded unless double
// scan, U and V over this source line and the one before with the PAL emulation.
template <bool Doubled, bool Pal>
void render_planar(image_t *image, const int planes[3], const yuv_area_t *area) {
    const unsigned int pairs = area_pairs<Doubled>(area);
    const unsigned int blocks = area->dest_h / 2;
    const unsigned int blur = static_cast<unsigned int>(area->blur);
    const int py = planes[0];
    const int pu = planes[1];
    const int pv = planes[2];
    for (unsigned int b = 0; b < blocks; b++) {
        const YUV_avg *first;
        const YUV_avg *second;
        const YUV_avg *chroma_prev;
        if constexpr (Doubled) {
            YUV_avg *cur = yuv_lines[b & 1];
            const source_line_s s = {area->src + static_cast<size_t>(b) * area->src_pitch,
                                     area->src_w, area->src_color};
            yuv_build_line<Doubled, Pal>(cur, s, pairs, blur);
            first = second = cur;
            chroma_prev = b == 0 ? cur : yuv_lines[(b - 1) & 1];
        } else {
            for (unsigned int k = 0; k < 2; k++) {
                const source_line_s s = {area->src +
                                             static_cast<size_t>(2 * b + k) * area->src_pitch,
                                         area->src_w, area->src_color};
                yuv_build_line<Doubled, Pal>(yuv_lines[k], s, pairs, blur);
            }
            first = chroma_prev = yuv_lines[0];
            second = yuv_lines[1];
        }
        const unsigned int row = area->dest_y + 2 * b;
        for (unsigned int k = 0; k < 2; k++) {
            const YUV_avg *line = k == 0 ? first : second;
            const bool shade = Doubled && k == 1 && !area->double_scan;
            BYTE *t = image->data + image->offsets[py] +
                      static_cast<size_t>(row + k) * image->pitches[py] + area->dest_x;
            for (unsigned int j = 0; j < pairs; j++, t += 2) {
                t[0] = static_cast<BYTE>(shade ? shaded(line[j].Y0, area->shade) : line[j].Y0);
                t[1] = static_cast<BYTE>(shade ? shaded(line[j].Y1, area->shade) : line[j].Y1);
            }
        }
        const size_t crow = row / 2;
        BYTE *tu = image->data + image->offsets[pu] + crow * image->pitches[pu] + area->dest_x / 2;
        BYTE *tv = image->data + image->offsets[pv] + crow * image->pitches[pv] + area->dest_x / 2;
        const YUV_avg *cur = Doubled ? first : second;
        for (unsigned int j = 0; j < pairs; j++) {
            unsigned int u, v;
            if constexpr (Pal) {
                u = (cur[j].U + chroma_prev[j].U) >> 3;
                v = (cur[j].V + chroma_prev[j].V) >> 3;
            } else if constexpr (Doubled) {
                u = cur[j].U >> 1;
                v = cur[j].V >> 1;
            } else {
                u = (first[j].U + second[j].U) >> 2;
                v = (first[j].V + second[j].V) >> 2;
            }
            tu[j] = static_cast<BYTE>(u);
            tv[j] = static_cast<BYTE>(v);
        }
    }
}

struct yuv_format_s {
    const char *label;
    bool planar;
    int layout[4]; // packed: byte of Y0, U, Y1, V; planar: plane of Y, U, V
};

constexpr yuv_format_s yuv_formats[] = {
    {"YUY2", false, {0, 1, 2, 3}}, {"YVYU", false, {0, 3, 2, 1}}, {"UYVY", false, {1, 0, 3, 2}},
    {"I420", true, {0, 1, 2, 0}},  {"IYUV", true, {0, 1, 2, 0}},  {"YV12", true, {0, 2, 1, 0}},
};

// Largest number of rows of `bytes` bytes at column `col` from row `row0` of a plane that
// fit in the image's data.
uint64_t rows_that_fit(const image_t *image, int plane, uint64_t row0, uint64_t col,
                       uint64_t bytes) {
    const uint64_t pitch = image->pitches[plane];
    const uint64_t first_end = image->offsets[plane] + row0 * pitch + col + bytes;
    if (first_end > image->data_size) {
        return 0;
    }
    if (pitch == 0) {
        return UINT64_MAX;
    }
    return (image->data_size - first_end) / pitch + 1;
}

// Clips one axis to the image: the origin (rounded up to a whole unit, negative origins
// skipping whole source pixels) and the size (rounded down to whole units).
bool clip_axis(int64_t *src, int64_t *dest, int64_t *size, int64_t f, int64_t unit,
               int64_t image_size) {
    if (*dest < 0) {
        const int64_t step = std::max(unit, f);
        const int64_t skip = (-*dest + step - 1) / step * step;
        *src += skip / f;
        *size -= skip;
        *dest += skip;
    }
    if (*dest % unit != 0) {
        *dest += unit - *dest % unit;
    }
    *size = std::min(*size, image_size - *dest);
    *size -= *size % unit;
    return *size > 0;
}

} // namespace

void renderyuv_4_2_2(image_t *image, const int pos[4], const yuv_area_t *area) {
    render_packed<false, false>(image, pos, area);
}

void renderyuv_2x_4_2_2(image_t *image, const int pos[4], const yuv_area_t *area) {
    render_packed<true, false>(image, pos, area);
}

void renderyuv_4_2_2_pal(image_t *image, const int pos[4], const yuv_area_t *area) {
    render_packed<false, true>(image, pos, area);
}

void renderyuv_2x_4_2_2_pal(image_t *image, const int pos[4], const yuv_area_t *area) {
    render_packed<true, true>(image, pos, area);
}

void renderyuv_4_1_1(image_t *image, const int planes[3], const yuv_area_t *area) {
    render_planar<false, false>(image, planes, area);
}

void renderyuv_2x_4_1_1(image_t *image, const int planes[3], const yuv_area_t *area) {
    render_planar<true, false>(image, planes, area);
}

void renderyuv_4_1_1_pal(image_t *image, const int planes[3], const yuv_area_t *area) {
    render_planar<false, true>(image, planes, area);
}

void renderyuv_2x_4_1_1_pal(image_t *image, const int planes[3], const yuv_area_t *area) {
    render_planar<true, true>(image, planes, area);
}

void render_yuv_image(int double_size, int double_scan, int pal_mode, int pal_blur,
                      int pal_scanline_shade, fourcc_t format, image_t *image, const BYTE *src,
                      int src_pitch, const DWORD *src_color, int src_x, int src_y,
                      unsigned int src_w, unsigned int src_h, int dest_x, int dest_y) {
    const yuv_format_s *fmt = nullptr;
    for (const yuv_format_s &f : yuv_formats) {
        if (std::memcmp(f.label, format.label, 4) == 0) {
            fmt = &f;
        }
    }
    if (fmt == nullptr) {
        log_error(LOG_DEFAULT, "YUV format %08x is not supported.", format.id);
        return;
    }
    if (image == nullptr || image->data == nullptr || src == nullptr || src_color == nullptr ||
        src_pitch <= 0 || src_x < 0 || src_y < 0 || image->num_planes < (fmt->planar ? 3u : 1u) ||
        image->num_planes > YUV_MAX_PLANES) {
        log_error(LOG_DEFAULT, "YUV image or source area is invalid.");
        return;
    }
    const int64_t f = double_size ? 2 : 1;
    int64_t sx = src_x, sy = src_y, dx = dest_x, dy = dest_y;
    int64_t tw = static_cast<int64_t>(src_w) * f;
    int64_t th = static_cast<int64_t>(src_h) * f;
    const int64_t unit_y = fmt->planar ? 2 : 1;
    // Whole pairs across, within the work lines.
    tw = std::min<int64_t>(tw, 2 * yuv_line_pairs);
    if (!clip_axis(&sx, &dx, &tw, f, 2, image->width) ||
        !clip_axis(&sy, &dy, &th, f, unit_y, image->height)) {
        return;
    }
    // And within the image's data.
    if (fmt->planar) {
        const uint64_t rows = rows_that_fit(image, fmt->layout[0], dy, dx, tw);
        const uint64_t crows =
            std::min(rows_that_fit(image, fmt->layout[1], dy / 2, dx / 2, tw / 2),
                     rows_that_fit(image, fmt->layout[2], dy / 2, dx / 2, tw / 2));
        th = static_cast<int64_t>(std::min<uint64_t>(
            {static_cast<uint64_t>(th), rows, crows > UINT64_MAX / 2 ? crows : 2 * crows}));
    } else {
        th = static_cast<int64_t>(std::min<uint64_t>(static_cast<uint64_t>(th),
                                                     rows_that_fit(image, 0, dy, 2 * dx, 2 * tw)));
    }
    th -= th % unit_y;
    if (th <= 0) {
        return;
    }

    yuv_area_t area;
    area.src =
        src + static_cast<size_t>(sy) * static_cast<size_t>(src_pitch) + static_cast<size_t>(sx);
    area.src_pitch = static_cast<unsigned int>(src_pitch);
    area.src_color = src_color;
    area.src_w = static_cast<unsigned int>(tw / f);
    area.src_h = static_cast<unsigned int>((th + f - 1) / f);
    area.dest_x = static_cast<unsigned int>(dx);
    area.dest_y = static_cast<unsigned int>(dy);
    area.dest_h = static_cast<unsigned int>(th);
    area.double_scan = double_scan;
    area.shade = std::clamp(pal_scanline_shade, 0, 1024);
    area.blur = std::clamp(pal_blur, 0, 512);

    typedef void (*member_t)(image_t *, const int *, const yuv_area_t *);
    // By planar, double size, PAL.
    static constexpr member_t members[2][2][2] = {
        {{renderyuv_4_2_2, renderyuv_4_2_2_pal}, {renderyuv_2x_4_2_2, renderyuv_2x_4_2_2_pal}},
        {{renderyuv_4_1_1, renderyuv_4_1_1_pal}, {renderyuv_2x_4_1_1, renderyuv_2x_4_1_1_pal}},
    };
    members[fmt->planar][double_size ? 1 : 0][pal_mode ? 1 : 0](image, fmt->layout, &area);
}
