// The handheld's screen as the headless front end dumps it (a binary PPM), and a check
// for a line of text drawn with a character ROM's glyphs.
#pragma once

#include <fstream>
#include <string>
#include <vector>

struct frontend_screendump_s {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    bool load(const std::string &name) {
        std::ifstream f(name, std::ios::binary);
        std::string magic;
        int maxval = 0;
        if (!(f >> magic >> width >> height >> maxval) || magic != "P6" || maxval != 255) {
            return false;
        }
        f.get();
        rgb.resize(static_cast<size_t>(width) * height * 3);
        f.read(reinterpret_cast<char *>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
        return static_cast<size_t>(f.gcount()) == rgb.size();
    }

    unsigned int pixel(int x, int y) const {
        const unsigned char *p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return (p[0] << 16) | (p[1] << 8) | p[2];
    }

    // Whether text row `row` starts with the glyphs of `codes` (screen codes) of `font`,
    // in one ink on the background (the pixel at 319, 120). Text rows are 8 screen rows
    // each from screen row 19 (raster line 51 in a window from line 32).
    bool row_shows(const std::vector<unsigned char> &font, int row,
                   const std::vector<int> &codes) const {
        const unsigned int background = pixel(319, 120);
        unsigned int ink = 0;
        bool have_ink = false;
        for (size_t c = 0; c < codes.size(); c++) {
            for (int line = 0; line < 8; line++) {
                const unsigned char bits = font[static_cast<size_t>(codes[c]) * 8 + line];
                for (int b = 0; b < 8; b++) {
                    const unsigned int px = pixel(static_cast<int>(c) * 8 + b, 19 + row * 8 + line);
                    if (bits & (0x80 >> b)) {
                        if (!have_ink) {
                            ink = px;
                            have_ink = true;
                        }
                        if (px != ink || ink == background) {
                            return false;
                        }
                    } else if (px != background) {
                        return false;
                    }
                }
            }
        }
        return true;
    }

    // The first text row that starts with `codes`, or -1.
    int find_row(const std::vector<unsigned char> &font, const std::vector<int> &codes) const {
        for (int row = 0; row < 25; row++) {
            if (row_shows(font, row, codes)) {
                return row;
            }
        }
        return -1;
    }
};
typedef struct frontend_screendump_s frontend_screendump_t;
