// The software renderers: frame-buffer indexes (one byte per pixel) to pixels of 8-, 16-,
// 24- or 32-bit host surfaces, 1x1 or 2x2, plain, through fake-PAL colour pairs, through
// the YUV PAL emulation or through Scale2x; and the YUV overlay writers.
#pragma once

#include <array>

#include "types.h"
#include "video/video.h"

// Every RGB member takes the colour table (256 entries stored by
// video_render_setphysicalcolor for the member's depth), the source frame buffer, the
// target surface, the area's width and height in target pixels, the source origin (xs, ys,
// source pixels), the target origin (xt, yt, target pixels) and both line pitches in bytes;
// the 2x2 members also the double-scan flag. The caller keeps the area, and what a member
// reads around it, inside both buffers (video_canvas_render clips to the frame buffer).

// render1x1.cpp: one target pixel per source pixel. Plain: the source value's entry;
// fake-PAL: the entry of the pair (up-left & 15) << 4 | (pixel & 15).
// The depth-8 colour table of the identity: each index draws as itself (so a fake-PAL
// member writes the pair indexes).
extern const std::array<DWORD, 256> render_identity_08;
void render_08_1x1_04(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht);
void render_16_1x1_04(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht);
void render_24_1x1_04(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht);
void render_32_1x1_04(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht);
void render_08_1x1_08(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht);
void render_16_1x1_08(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht);
void render_24_1x1_08(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht);
void render_32_1x1_08(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht);

// render2x2.cpp: each source pixel as 2x2 target pixels. Target pixel (X, Y) shows source
// pixel (xs + (X - xt + (xt & 1)) / 2, ys + (Y - yt + (yt & 1)) / 2); odd target lines
// carry the picture, even ones too with double scan, else colour-table entry 0.
void render_08_2x2_04(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht, int doublescan);
void render_16_2x2_04(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht, int doublescan);
void render_24_2x2_04(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht, int doublescan);
void render_32_2x2_04(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht, int doublescan);
void render_08_2x2_08(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht, int doublescan);
void render_16_2x2_08(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht, int doublescan);
void render_24_2x2_08(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht, int doublescan);
void render_32_2x2_08(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                      unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                      unsigned int yt, unsigned int pitchs, unsigned int pitcht, int doublescan);

// renderscale2x.cpp: 2x2 through the Scale2x rule, every target line drawn; the geometry
// of the 2x2 members. One quarter of source pixel e, on the side of its horizontal
// neighbour p and vertical neighbour v (p_opposite and v_opposite across e), compared as
// colour-table entries.
inline DWORD scale2x(DWORD e, DWORD p, DWORD v, DWORD p_opposite, DWORD v_opposite) {
    return (p == v && v != p_opposite && p != v_opposite) ? p : e;
}
void render_08_scale2x(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                       unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                       unsigned int yt, unsigned int pitchs, unsigned int pitcht);
void render_16_scale2x(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                       unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                       unsigned int yt, unsigned int pitchs, unsigned int pitcht);
void render_24_scale2x(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                       unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                       unsigned int yt, unsigned int pitchs, unsigned int pitcht);
void render_32_scale2x(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                       unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                       unsigned int yt, unsigned int pitchs, unsigned int pitcht);

// renderpal.cpp: the YUV PAL emulation (3-tap luma blur, chroma over 4 pixels across and
// 2 lines down) through the gamma tables of the colour unit. Both read 2 source pixels
// left, up to 6 right and the line above; the width (2x2: the source columns) plus 5 must
// fit a work line of RENDER_PAL_WORK_LINE. 2x2: even target lines carry the picture, odd
// ones the shaded copy with double scan, else colour-table entry 0.
constexpr unsigned int RENDER_PAL_WORK_LINE = 1024;
void render_16_1x1_pal(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                       unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                       unsigned int yt, unsigned int pitchs, unsigned int pitcht);
void render_32_1x1_pal(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                       unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                       unsigned int yt, unsigned int pitchs, unsigned int pitcht);
void render_16_2x2_pal(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                       unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                       unsigned int yt, unsigned int pitchs, unsigned int pitcht, int doublescan);
void render_32_2x2_pal(const DWORD *colortab, const BYTE *src, BYTE *trg, unsigned int width,
                       unsigned int height, unsigned int xs, unsigned int ys, unsigned int xt,
                       unsigned int yt, unsigned int pitchs, unsigned int pitcht, int doublescan);

// renderyuv.cpp: YUV overlays.
constexpr unsigned int YUV_MAX_PLANES = 3;
struct image_s {
    unsigned int width;
    unsigned int height;
    unsigned int data_size; // bytes at data
    unsigned int num_planes;
    unsigned int pitches[YUV_MAX_PLANES];
    unsigned int offsets[YUV_MAX_PLANES];
    BYTE *data;
};
typedef struct image_s image_t;

union fourcc_u {
    unsigned int id;
    char label[4];
};
typedef union fourcc_u fourcc_t;

// One target pair of a YUV work line: its two lumas and the chroma sums.
struct YUV_avg {
    unsigned int Y0;
    unsigned int Y1;
    unsigned int U;
    unsigned int V;
};

// Converts the source area (src_w x src_h from src_x, src_y) to the overlay at dest_x,
// dest_y in the given format ("YUY2", "YVYU", "UYVY", "I420", "IYUV", "YV12"; any other
// draws nothing). src_color holds per palette index (0 to 127) Y in bits 16-23, U in 8-15
// and V in 0-7. double_size doubles the picture; its second lines equal the first with
// double_scan, else their luma is scaled by pal_scanline_shade / 1024. pal_mode applies
// the PAL emulation: the luma blur with neighbour weight pal_blur / 1024 (0 to 512) and U
// and V averaged over 4 pixels across and the current and previous lines. The picture is
// clipped to the image, its data and whole pairs (packed) or 2x2 blocks (planar); only
// the source area itself is read.
void render_yuv_image(int double_size, int double_scan, int pal_mode, int pal_blur,
                      int pal_scanline_shade, fourcc_t format, image_t *image, const BYTE *src,
                      int src_pitch, const DWORD *src_color, int src_x, int src_y,
                      unsigned int src_w, unsigned int src_h, int dest_x, int dest_y);

// The members behind render_yuv_image, on an area it has already clipped: packed formats
// take the byte positions of Y0, U, Y1 and V in each 32-bit pair, planar ones the planes of
// Y, U and V. dest_x (and for planar formats dest_y) are even; widths are whole pairs.
struct yuv_area_s {
    const BYTE *src; // first source pixel of the area
    unsigned int src_pitch;
    const DWORD *src_color;
    unsigned int src_w; // source pixels
    unsigned int src_h; // source lines
    unsigned int dest_x;
    unsigned int dest_y;
    unsigned int dest_h; // target lines (the last source line may give only one)
    int double_scan;
    int shade; // 1/1024
    int blur;  // 1/1024
};
typedef struct yuv_area_s yuv_area_t;
void renderyuv_4_2_2(image_t *image, const int pos[4], const yuv_area_t *area);
void renderyuv_2x_4_2_2(image_t *image, const int pos[4], const yuv_area_t *area);
void renderyuv_4_2_2_pal(image_t *image, const int pos[4], const yuv_area_t *area);
void renderyuv_2x_4_2_2_pal(image_t *image, const int pos[4], const yuv_area_t *area);
void renderyuv_4_1_1(image_t *image, const int planes[3], const yuv_area_t *area);
void renderyuv_2x_4_1_1(image_t *image, const int planes[3], const yuv_area_t *area);
void renderyuv_4_1_1_pal(image_t *image, const int planes[3], const yuv_area_t *area);
void renderyuv_2x_4_1_1_pal(image_t *image, const int planes[3], const yuv_area_t *area);
