// The RGB renderers' output worked out pixel by pixel from their rules (plain and fake-PAL
// colours, the 2x2 geometry with gap lines, the Scale2x quarters), and target surfaces
// filled with a canary to compare against it, inside the area and around it.
#pragma once

#include <string>
#include <vector>

#include "types.h"

enum class render_reference_kind { plain, fake_pal, scale2x };

struct render_reference_area_s {
    unsigned int width; // target pixels
    unsigned int height;
    unsigned int xs; // source origin
    unsigned int ys;
    unsigned int xt; // target origin
    unsigned int yt;
};
typedef struct render_reference_area_s render_reference_area_t;

// The colour-table entry target pixel (x, y) of the area shows.
DWORD render_reference_pixel(render_reference_kind kind, bool doubled, bool doublescan,
                             const DWORD *colortab, const BYTE *src, unsigned int pitchs,
                             const render_reference_area_t &area, unsigned int x, unsigned int y);

// A target surface of width x height pixels of `depth` bits, `pad` spare bytes at the end
// of each line, every byte a canary.
struct render_surface_s {
    unsigned int width;
    unsigned int height;
    unsigned int depth;
    unsigned int pitch;
    std::vector<BYTE> bytes;
    std::vector<BYTE> canary;
    render_surface_s(unsigned int w, unsigned int h, unsigned int d, unsigned int pad = 3);
    unsigned int bytes_per_pixel() const { return (depth + 7) / 8; }
    // The pixel at (x, y) as the depth stores it (lowest byte first).
    DWORD at(unsigned int x, unsigned int y) const;
    bool unchanged() const { return bytes == canary; }
};
typedef struct render_surface_s render_surface_t;

// What a colour-table entry looks like stored at a depth.
DWORD render_reference_stored(DWORD entry, unsigned int depth);

// Empty when every pixel of the area holds `expected`(x, y) and every other byte of the
// surface its canary; else the first difference.
template <typename Expected>
std::string render_reference_compare(const render_surface_t &surface,
                                     const render_reference_area_t &area, Expected expected) {
    const unsigned int bpp = surface.bytes_per_pixel();
    for (unsigned int y = 0; y < surface.height; y++) {
        for (unsigned int x = 0; x < surface.width; x++) {
            const bool inside = x >= area.xt && x < area.xt + area.width && y >= area.yt &&
                                y < area.yt + area.height;
            if (inside) {
                const DWORD want = render_reference_stored(expected(x, y), surface.depth);
                if (surface.at(x, y) != want) {
                    return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " +
                           std::to_string(surface.at(x, y)) + ", not " + std::to_string(want);
                }
            } else {
                for (unsigned int b = 0; b < bpp; b++) {
                    const size_t i = static_cast<size_t>(y) * surface.pitch + x * bpp + b;
                    if (surface.bytes[i] != surface.canary[i]) {
                        return "pixel " + std::to_string(x) + "," + std::to_string(y) +
                               " outside the area was written";
                    }
                }
            }
        }
        for (size_t i = static_cast<size_t>(y) * surface.pitch + surface.width * bpp;
             i < static_cast<size_t>(y + 1) * surface.pitch; i++) {
            if (surface.bytes[i] != surface.canary[i]) {
                return "line padding of line " + std::to_string(y) + " was written";
            }
        }
    }
    return "";
}
