// Readers for the image files the writers produce, for tests: a plain BMP parser and
// a libpng decoder, both giving RGBA pixels, top row first.
#pragma once

#include <array>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <png.h>

#include "types.h"

namespace gfxoutputdrv_decode {

// Turns written image files back into pixels that a test can compare. A BMP is loaded whole into
// memory by read_file, then decode_bmp checks its header and size with le16 and le32 and looks
// each pixel up in the palette; an unreadable file gives an empty vector, which decode_bmp
// rejects. decode_png opens its file itself and lets libpng do the decoding. Both fill a
// decoded_image and return false on failure, when the image may already be partly filled.
inline std::vector<BYTE> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// Lowest byte first: 36 01 00 00 gives 310. The caller makes sure that at + 3 lies inside the
// vector.
inline DWORD le32(const std::vector<BYTE> &b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<DWORD>(b[at + 3]) << 24);
}

inline unsigned int le16(const std::vector<BYTE> &b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}

struct decoded_image {
    unsigned int width = 0, height = 0;
    std::vector<std::array<BYTE, 4>> pixels; // RGBA, top row first
    std::array<BYTE, 4> at(unsigned int x, unsigned int y) const { return pixels[y * width + x]; }
};

// A plain BMP reader for the layouts the writer produces (1, 4, 8 bits, bottom-up).
inline bool decode_bmp(const std::vector<BYTE> &b, decoded_image *img, unsigned int *bpp) {
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || le32(b, 2) != b.size()) {
        return false;
    }
    img->width = le32(b, 18);
    img->height = le32(b, 22);
    *bpp = le16(b, 28);
    const unsigned int colours = le32(b, 46);
    const DWORD offset = le32(b, 10);
    // Rows are rounded up to whole bytes, then to a multiple of 4: 10 pixels at 4 bits are 40
    // bits, 5 bytes, stored as 8.
    const unsigned int row_bytes = ((img->width * *bpp + 7) / 8 + 3) & ~3u;
    // The palette must follow the 54 header bytes directly and the pixels must end the file. With
    // 16 colours, 3 rows of 8 bytes start at 118 and the file has 142 bytes.
    if (offset != 54 + 4 * colours || b.size() != offset + row_bytes * img->height) {
        return false;
    }
    img->pixels.resize(static_cast<size_t>(img->width) * img->height);
    for (unsigned int y = 0; y < img->height; y++) {
        // The last stored row is the top of the picture, so y = 0 reads from the end.
        const BYTE *row = &b[offset + (img->height - 1 - y) * row_bytes];
        for (unsigned int x = 0; x < img->width; x++) {
            unsigned int index;
            if (*bpp == 8) {
                index = row[x];
            } else if (*bpp == 4) {
                // The left pixel of a pair is in the high nibble: 0x3a gives 3, then 10.
                index = (x & 1) ? row[x / 2] & 0x0f : row[x / 2] >> 4;
            } else {
                index = (row[x / 8] >> (7 - (x & 7))) & 1;
            }
            // An index past the palette would take pixel data for a colour.
            if (index >= colours) {
                return false;
            }
            const BYTE *quad = &b[54 + 4 * index];
            // Palette entries are stored blue, green, red and an unused byte, hence the swap and
            // the fixed alpha.
            img->pixels[y * img->width + x] = {quad[2], quad[1], quad[0], 255};
        }
    }
    return true;
}

inline bool decode_png(const std::string &path, decoded_image *img, int *bit_depth,
                       int *color_type) {
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    std::vector<BYTE> data;
    // A libpng error jumps back to here. The vectors are constructed before this point, so the
    // jump skips no destructor and the return frees them.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    img->width = png_get_image_width(png, info);
    img->height = png_get_image_height(png, info);
    *bit_depth = png_get_bit_depth(png, info);
    *color_type = png_get_color_type(png, info);
    data.resize(static_cast<size_t>(img->width) * img->height * 4);
    rows.resize(img->height);
    for (unsigned int y = 0; y < img->height; y++) {
        rows[y] = &data[static_cast<size_t>(y) * img->width * 4];
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    img->pixels.resize(static_cast<size_t>(img->width) * img->height);
    for (size_t i = 0; i < img->pixels.size(); i++) {
        img->pixels[i] = {data[4 * i], data[4 * i + 1], data[4 * i + 2], data[4 * i + 3]};
    }
    return true;
}

} // namespace gfxoutputdrv_decode
