// The handheld's screen as the headless front end dumps it (a binary PPM), and a check
// for a line of text drawn with a character ROM's glyphs.
#pragma once

#include <algorithm>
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

    // The 40x25 text screen, one string per row without trailing blanks: each 8x8 cell
    // matched against the first 64 glyphs of `font` in one ink on the background (the
    // pixel at 319, 120). Letters, digits and punctuation come out as themselves,
    // anything else as '.'.
    std::vector<std::string> text_rows(const std::vector<unsigned char> &font) const {
        const unsigned int background = pixel(319, 120);
        std::vector<std::string> rows;
        for (int row = 0; row < 25; row++) {
            std::string text;
            for (int col = 0; col < 40; col++) {
                unsigned char cell[8];
                for (int line = 0; line < 8; line++) {
                    cell[line] = 0;
                    for (int b = 0; b < 8; b++) {
                        if (pixel(col * 8 + b, 19 + row * 8 + line) != background) {
                            cell[line] |= static_cast<unsigned char>(0x80 >> b);
                        }
                    }
                }
                char c = '.';
                for (int code = 0; code < 64 && font.size() >= 512; code++) {
                    if (std::equal(cell, cell + 8, font.begin() + code * 8)) {
                        c = code == 0   ? '@'
                            : code < 27 ? static_cast<char>('A' + code - 1)
                                        : static_cast<char>(code);
                        break;
                    }
                }
                text.push_back(c);
            }
            while (!text.empty() && text.back() == ' ') {
                text.pop_back();
            }
            rows.push_back(text);
        }
        return rows;
    }
};
typedef struct frontend_screendump_s frontend_screendump_t;

// Text rows as one string, a line each (for a failure message).
inline std::string frontend_screendump_joined(const std::vector<std::string> &rows) {
    std::string s;
    for (const auto &r : rows) {
        s += r + "\n";
    }
    return s;
}

inline bool frontend_screendump_has_row(const std::vector<std::string> &rows,
                                        const std::string &text) {
    return std::find(rows.begin(), rows.end(), text) != rows.end();
}
