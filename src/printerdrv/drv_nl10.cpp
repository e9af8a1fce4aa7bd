// The Star NL-10 printer driver with its Commodore interface: control codes, escape
// commands, bit images and characters from the printer's ROM are drawn into a band of
// 145 by 2432 dots at 300 dpi; each dot row leaving the band goes to the output as
// 2432 characters ("*" ink, space paper) and byte 10. Pages are 3172 rows.
// Every printer, the user-port one included, has its own state. Dots off the band are
// clipped; macros and quote expansions do not nest.

#include <cstring>

#include "log.h"
#include "palette.h"
#include "printerdrv/drv_nl10.h"
#include "printerdrv/printerdrv.h"

namespace {

constexpr int PAGE_ROWS = 3172;
// The dot rows that come from the band: a page without its two blank rows at the top and two at
// the bottom. At the default 48 rows per line this gives 66 lines.
constexpr int BAND_PAGE_ROWS = 3168;

constexpr int M_NLQ = 0x1;
constexpr int M_ELITE = 0x2;
constexpr int M_CONDENSED = 0x4;
constexpr int M_DOUBLE_WIDTH = 0x8;
constexpr int M_DOUBLE_WIDTH_LINE = 0x10;
constexpr int M_UNDERLINE = 0x20;
constexpr int M_SUPERSCRIPT = 0x40;
constexpr int M_SUBSCRIPT = 0x80;
constexpr int M_ITALIC = 0x100;
constexpr int M_DOUBLE_STRIKE = 0x200;
constexpr int M_EMPHASIZED = 0x400;
constexpr int M_PROPORTIONAL = 0x800;
constexpr int M_DOWNLOADED = 0x1000;
constexpr int M_STANDARD = 0x2000;
constexpr int M_LOWERCASE = 0x4000;
constexpr int M_REVERSE = 0x8000;
constexpr int M_QUOTE = 0x10000;
constexpr int M_SLASHED_ZERO = 0x20000;

// Bits of the state's `playing` field, set while process_byte feeds itself from the macro or from
// the ROM. They are separate, so a macro can still contain a quote expansion.
constexpr int PLAY_MACRO = 1;
constexpr int PLAY_QUOTE = 2;

// The 200 draft characters of 12 bytes fill the ROM up to here. The four letter-quality blocks
// hold records 24 bytes apart.
constexpr unsigned int ROM_NLQ_UPPER = 2400;
constexpr unsigned int ROM_NLQ_UPPER_ITALIC = 5496;
constexpr unsigned int ROM_NLQ_LOWER = 8593;
constexpr unsigned int ROM_NLQ_LOWER_ITALIC = 11689;
constexpr unsigned int ROM_ID = 15484;
constexpr unsigned int ROM_QUOTE = 17036;

nl10_t drv_nl10[PRINTER_NUM];
// ROM, derived character sets and base maps are shared by the printers and are filled in
// drv_nl10_init.
BYTE rom[NL10_ROM_SIZE];
// A record is an attribute byte, 23 columns of the upper half and 23 of the lower half. The halves
// interleave: upper bytes give the even dot rows, lower bytes the odd ones.
BYTE char_nlq[200][47];
BYTE char_nlq_italic[200][47];
// Byte to character number for standard, Commodore uppercase and Commodore lowercase mode, in that
// order; 255 means no character.
BYTE maps[3][256];
palette_t *palette = nullptr;
log_t drvnl10_log = LOG_ERR;

// Indexed by map, national set and position in intl_bytes. The third map has an entry for set 0
// alone; init_mapping takes the others from the first map.
const BYTE intl_tables[3][8][14] = {
    {{0x23, 0x24, 0x40, 0x5b, 0x5c, 0x5d, 0x7b, 0x7c, 0x7d, 0x7e, 0x81, 0x82, 0x83, 0x84},
     {0x23, 0x24, 0x40, 0x5b, 0x5c, 0x5d, 0x7b, 0x7c, 0x7d, 0x7e, 0x7b, 0x7c, 0x7d, 0x7e},
     {0x23, 0x24, 0x10, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x11, 0x1a, 0x1b, 0x1c, 0x11},
     {0x23, 0x24, 0x40, 0x12, 0x14, 0x0d, 0x13, 0x15, 0x0e, 0x7e, 0x13, 0x15, 0x0e, 0x7e},
     {0x23, 0x24, 0x00, 0x05, 0x0f, 0x10, 0x1e, 0x02, 0x01, 0x16, 0x1e, 0x02, 0x01, 0x16},
     {0x23, 0x0b, 0x1d, 0x17, 0x18, 0x0d, 0x1a, 0x1b, 0x0e, 0x1c, 0x1a, 0x1b, 0x0e, 0x1c},
     {0x23, 0x24, 0x40, 0x05, 0x5c, 0x1e, 0x00, 0x03, 0x01, 0x04, 0x00, 0x03, 0x01, 0x04},
     {0x0c, 0x24, 0x40, 0x07, 0x09, 0x08, 0x16, 0x0a, 0x7d, 0x7e, 0x16, 0x0a, 0x7d, 0x7e}},
    {{0x23, 0x24, 0x40, 0x5b, 0x06, 0x5d, 0xa1, 0xa2, 0xa3, 0xa4, 0xa1, 0xa2, 0xa3, 0xa4},
     {0x23, 0x24, 0x40, 0x5b, 0x5c, 0x5d, 0xa1, 0xa2, 0xa3, 0xa4, 0xa1, 0xa2, 0xa3, 0xa4},
     {0x23, 0x24, 0x10, 0x17, 0x18, 0x19, 0xa1, 0xa2, 0xa3, 0xa4, 0xa1, 0xa2, 0xa3, 0xa4},
     {0x23, 0x24, 0x40, 0x12, 0x14, 0x0d, 0xa1, 0xa2, 0xa3, 0xa4, 0xa1, 0xa2, 0xa3, 0xa4},
     {0x23, 0x24, 0x00, 0x05, 0x0f, 0x10, 0xa1, 0xa2, 0xa3, 0xa4, 0xa1, 0xa2, 0xa3, 0xa4},
     {0x23, 0x0b, 0x1d, 0x17, 0x18, 0x0d, 0xa1, 0xa2, 0xa3, 0xa4, 0xa1, 0xa2, 0xa3, 0xa4},
     {0x23, 0x24, 0x40, 0x05, 0x5c, 0x1e, 0xa1, 0xa2, 0xa3, 0xa4, 0xa1, 0xa2, 0xa3, 0xa4},
     {0x0c, 0x24, 0x40, 0x07, 0x09, 0x08, 0xa1, 0xa2, 0xa3, 0xa4, 0xa1, 0xa2, 0xa3, 0xa4}},
    {{0x23, 0x24, 0x40, 0x5b, 0x06, 0x5d, 0x81, 0x82, 0x83, 0x84, 0x81, 0x82, 0x83, 0x84}}};
const BYTE intl_bytes[14] = {35, 36, 64, 91, 92, 93, 123, 124, 125, 126, 219, 220, 221, 222};

// Both ends are included: 161 to 168 with first 167 gives 167 to 174.
void map_range(BYTE *t, int from, int to, int first) {
    for (int b = from; b <= to; b++) {
        t[b] = static_cast<BYTE>(first + (b - from));
    }
}

void build_mappings(void) {
    std::memset(maps, 255, sizeof(maps));
    BYTE *t0 = maps[0];
    map_range(t0, 32, 126, 32);
    t0[127] = 32;
    t0[160] = 32;
    map_range(t0, 161, 168, 167);
    t0[169] = 199;
    map_range(t0, 170, 191, 176);
    t0[192] = 134;
    map_range(t0, 193, 218, 65);
    map_range(t0, 219, 223, 129);
    t0[224] = 32;
    map_range(t0, 225, 232, 167);
    t0[233] = 199;
    map_range(t0, 234, 254, 176);
    t0[255] = 132;
    BYTE *t1 = maps[1];
    map_range(t1, 32, 91, 32);
    t1[92] = 6;
    t1[93] = 93;
    map_range(t1, 94, 95, 127);
    map_range(t1, 96, 127, 134);
    t1[160] = 32;
    map_range(t1, 161, 191, 167);
    map_range(t1, 192, 223, 134);
    t1[224] = 32;
    map_range(t1, 225, 254, 167);
    t1[255] = 164;
    BYTE *t2 = maps[2];
    map_range(t2, 32, 64, 32);
    // Letter case is swapped here: byte 65 prints character 97, and further down byte 97 prints
    // character 65.
    map_range(t2, 65, 90, 97);
    t2[91] = 91;
    t2[92] = 6;
    t2[93] = 93;
    map_range(t2, 94, 95, 127);
    t2[96] = 134;
    map_range(t2, 97, 122, 65);
    map_range(t2, 123, 127, 129);
    // Needs the first map finished, as bytes 160 to 255 are taken from it.
    std::memcpy(&t2[160], &t0[160], 96);
}

// Rebuilds the printer's map from scratch, so it has to run after a change of M_STANDARD,
// M_LOWERCASE, M_SLASHED_ZERO or the national set. Standard mode wins over lowercase.
void init_mapping(nl10_t *s, int intl) {
    const int table = (s->mode & M_STANDARD) ? 0 : (s->mode & M_LOWERCASE) ? 2 : 1;
    if (intl < 0 || intl > 7) {
        intl = 0;
    }
    s->mapping_intl_id = intl;
    // The base map goes in first because it overwrites the 256 entries; the national characters
    // and the slashed zero are patched in on top.
    std::memcpy(s->mapping, maps[table], 256);
    const BYTE *repl = (table == 2 && intl > 0) ? intl_tables[0][intl] : intl_tables[table][intl];
    for (int i = 0; i < 14; i++) {
        s->mapping[intl_bytes[i]] = repl[i];
    }
    if (s->mode & M_SLASHED_ZERO) {
        s->mapping[48] = 31;
    }
}

// Letter-quality sets: 0-128 from the ROM, 129-199 made from the draft characters.
void build_charsets(void) {
    for (int ch = 0; ch <= 128; ch++) {
        std::memcpy(char_nlq[ch], &rom[ROM_NLQ_UPPER + ch * 24], 24);
        // The lower block has no attribute byte to copy, so 23 of its 24 bytes are used and the
        // record ends at 47.
        std::memcpy(&char_nlq[ch][24], &rom[ROM_NLQ_LOWER + ch * 24], 23);
        std::memcpy(char_nlq_italic[ch], &rom[ROM_NLQ_UPPER_ITALIC + ch * 24], 24);
        std::memcpy(&char_nlq_italic[ch][24], &rom[ROM_NLQ_LOWER_ITALIC + ch * 24], 23);
    }
    for (int ch = 129; ch < 200; ch++) {
        const BYTE *draft = &rom[ch * 12];
        BYTE *q = char_nlq[ch];
        std::memset(q, 0, 47);
        q[0] = (draft[0] & 0x80) ? 0xff : 0;
        for (int j = 0; j < 6; j++) {
            const BYTE d = draft[1 + 2 * j];
            // One draft byte goes into two columns of both halves. Draft dots lie 4 rows apart and
            // letter-quality rows 2, so a draft dot becomes two dots below each other and the
            // height is kept.
            q[1 + 4 * j] = q[1 + 4 * j + 2] = d;
            q[24 + 4 * j] = q[24 + 4 * j + 2] = d;
        }
        std::memcpy(char_nlq_italic[ch], q, 47);
    }
}

// Sets the power-on defaults. The paper counters pos_y and pos_y_pix, the macro, the downloaded
// characters and the national set are left as they are.
void reset_state(nl10_t *s) {
    std::memset(s->line, 0, sizeof(s->line));
    s->linespace = 36;
    // Margins are dot columns: 16 to 2416 leaves 2400 dots, or 80 characters of 30 dots.
    s->marg_l = 16;
    s->marg_r = 2416;
    s->marg_t = 0;
    s->marg_b = 0;
    s->pos_x = 16;
    s->line_nr = 1;
    s->col_nr = 0;
    s->mode = 0;
    s->gfx_mode = 0;
    s->expand = 1;
    std::memset(s->htabs, 0, sizeof(s->htabs));
    for (int i = 0; i < 32; i++) {
        // Stops at 8, 16 and so on up to 248. The 32nd value, 256, becomes 0 as a byte and ends
        // the list.
        s->htabs[i] = static_cast<BYTE>(8 * (i + 1));
    }
    std::memset(s->vtabs, 0, sizeof(s->vtabs));
}

void clear_downloads(nl10_t *s) {
    std::memset(s->char_ram, 0, sizeof(s->char_ram));
    std::memset(s->char_ram_nlq, 0, sizeof(s->char_ram_nlq));
}

// --- characters ---

const BYTE *get_char_data(const nl10_t *s, BYTE c) {
    const BYTE mapped = s->mapping[c];
    if (mapped == 255) {
        return nullptr;
    }
    // Downloaded characters are picked by the byte itself, not by the mapped number, although a
    // byte mapped to 255 has already been turned away.
    const bool download = (s->mode & M_DOWNLOADED) && c >= 32 && c <= 127;
    if (s->mode & M_NLQ) {
        if (download) {
            return &s->char_ram_nlq[(c - 32) * 47];
        }
        if (mapped >= 200) {
            return nullptr;
        }
        return (s->mode & M_ITALIC) ? char_nlq_italic[mapped] : char_nlq[mapped];
    }
    if (download) {
        return &s->char_ram[(c - 32) * 12];
    }
    return mapped < 200 ? &rom[mapped * 12] : nullptr;
}

// Width in dots as used for wrapping, margins and tabs. Codes without a glyph have width 0, so
// control codes do not trigger a wrap.
double get_char_width(const nl10_t *s, BYTE c, bool noprop) {
    const BYTE *data = get_char_data(s, c);
    if (data == nullptr) {
        return 0;
    }
    double w;
    if (s->mode & M_NLQ) {
        w = 30;
    } else {
        if ((s->mode & M_ELITE) && (s->mode & M_CONDENSED)) {
            w = 15;
        } else if (s->mode & M_ELITE) {
            w = 25;
        } else if (s->mode & M_CONDENSED) {
            w = 17.5;
        } else {
            w = 30;
        }
        if (!noprop && (s->mode & M_PROPORTIONAL)) {
            // The attribute byte holds the start column in bits 4 to 6 and the end in bits 0 to 3.
            // In pica, start 1 and end 9 give 30 / 11 * 8 + 1, about 22.8 dots.
            w = w / 11 * (static_cast<int>(data[0] & 15) - static_cast<int>((data[0] >> 4) & 7)) +
                1;
        }
    }
    if (s->mode & (M_DOUBLE_WIDTH | M_DOUBLE_WIDTH_LINE)) {
        w *= 2;
    }
    return w * s->expand;
}

// Proportional spacing is left out, so that margins and tab stops form an even grid whatever the
// space glyph looks like.
double space_width(const nl10_t *s) {
    return get_char_width(s, ' ', true);
}

// --- dots ---

BYTE *band_row(nl10_t *s, int r) {
    return s->line[(s->line_top + r) % NL10_BAND_ROWS];
}

void set_dot(nl10_t *s, int y, int x) {
    if (y >= 0 && y < NL10_BAND_ROWS && x >= 0 && x < NL10_COLS) {
        band_row(s, y)[x] = 1;
    }
}

// A printed dot of five pixels, centred on column x. Together with block, whose centre is half a
// pixel further right, it lets columns stand 2.5 pixels apart on a whole-number grid.
void cross(nl10_t *s, int y, int x) {
    set_dot(s, y, x);
    set_dot(s, y + 1, x);
    set_dot(s, y + 2, x);
    set_dot(s, y + 1, x - 1);
    set_dot(s, y + 1, x + 1);
}

void block(nl10_t *s, int y, int x) {
    for (int r = 0; r < 3; r++) {
        set_dot(s, y + r, x);
        set_dot(s, y + r, x + 1);
    }
}

void underline(nl10_t *s, int from, int to, int y) {
    for (int x = from; x < to; x++) {
        // Tied to the absolute column and not to `from`, so the underlines of neighbouring
        // characters join in one pattern. Adding 4 keeps the remainder positive for a negative x.
        if (((x % 4) + 4) % 4 == 1) {
            block(s, y, x);
        }
    }
}

enum pitch_e { PITCH_CONDENSED, PITCH_PICA, PITCH_ELITE };

// Draws one 12-byte glyph at pos_x and moves pos_x past it. The vertical reach fits the band: with
// expand 4 and double strike the lowest dot lies at 4 * (4 * 8 + 3) + 2 + 2 = 144, the last of the
// 145 rows.
void draw_draft(nl10_t *s, const BYTE *data) {
    const int w = s->expand * ((s->mode & (M_DOUBLE_WIDTH | M_DOUBLE_WIDTH_LINE)) ? 2 : 1);
    pitch_e pitch = PITCH_PICA;
    // Condensed dots are not combined with double strike or emphasized; such text falls back to
    // elite or pica spacing.
    if ((s->mode & M_CONDENSED) && !(s->mode & (M_DOUBLE_STRIKE | M_EMPHASIZED))) {
        pitch = PITCH_CONDENSED;
    } else if (s->mode & M_ELITE) {
        pitch = PITCH_ELITE;
    }
    // Raised and lowered characters have half the row distance, and lowered ones begin 16 rows
    // further down.
    const int d = (s->mode & (M_SUPERSCRIPT | M_SUBSCRIPT)) ? 2 : 4;
    const int b = (s->mode & M_SUBSCRIPT) ? 16 : 0;
    int first = 0, last = 10;
    if (s->mode & M_PROPORTIONAL) {
        first = (data[0] >> 4) & 7;
        // The end value is one past the last column, hence the minus 1. Start 0 and end 10 draw
        // columns 0 to 9, and the cap at 10 keeps the index inside the 11 column bytes.
        last = (data[0] & 15) - 1;
        if (last > 10) {
            last = 10;
        }
    }
    int bit_from = 0, bit_to = 7;
    // Half 1 draws the upper four bits of the glyph and half 2 the lower four, so that tall
    // characters can be printed in two passes.
    if (s->expand_half == 1) {
        bit_to = 3;
    } else if (s->expand_half == 2) {
        bit_from = 4;
    }
    const int passes_e = (s->mode & M_EMPHASIZED) ? 2 : 1;
    const int passes_s = (s->mode & M_DOUBLE_STRIKE) ? 2 : 1;
    const int start = s->pos_x;
    for (int col = first; col <= last; col++) {
        const BYTE byte = data[1 + col];
        for (int i = bit_from; i <= bit_to; i++) {
            if (!(byte & (0x80 >> i))) {
                continue;
            }
            // Without the top attribute bit the glyph sits one dot lower, so its rows run from 1
            // to 8 instead of 0 to 7.
            const int r = (data[0] & 0x80) ? i : i + 1;
            for (int e = 0; e < passes_e; e++) {
                for (int st = 0; st < passes_s; st++) {
                    for (int v = 0; v < s->expand; v++) {
                        // This row is where the underline goes, at b + expand * d * 8, and the
                        // glyph's own dots there are left to it.
                        if ((s->mode & M_UNDERLINE) && r == 8 && v == 0) {
                            continue;
                        }
                        const int y = b + 2 * st + (s->expand * r + v) * d;
                        for (int k = 0; k < w; k++) {
                            // The emphasized pass lies half a dot step to the right, which swaps
                            // cross and block. In pica, an even column repeats as a block at +2
                            // and an odd one as a cross at +3, both a true shift of 2.5.
                            const bool odd = ((col + e) & 1) != 0;
                            switch (pitch) {
                            case PITCH_CONDENSED:
                                if (w == 1 && odd) {
                                    block(s, y, s->pos_x + e - 1);
                                } else {
                                    cross(s, y, s->pos_x + 2 * e + 3 * k);
                                }
                                break;
                            case PITCH_PICA:
                                if (w == 1 && odd) {
                                    block(s, y, s->pos_x + 2 * e);
                                } else {
                                    cross(s, y, s->pos_x + 3 * e + 5 * k);
                                }
                                break;
                            case PITCH_ELITE:
                                cross(s, y, s->pos_x + 3 * e + 4 * k);
                                break;
                            }
                        }
                    }
                }
            }
        }
        switch (pitch) {
        case PITCH_CONDENSED:
            // From here on pos_x moves by whole pixels that average the real column distance. Pica
            // alternates 2 and 3, condensed 2 and 1, elite takes 2 for each unit of w.
            s->pos_x += w >= 2 ? (w / 2) * 3 : ((col & 1) ? 1 : 2);
            break;
        case PITCH_PICA:
            s->pos_x += w >= 2 ? (w / 2) * 5 : ((col & 1) ? 3 : 2);
            break;
        case PITCH_ELITE:
            s->pos_x += 2 * w;
            break;
        }
    }
    switch (pitch) {
    case PITCH_CONDENSED:
        // The 11 condensed columns take 17 dots at w 1, and three characters in five get one more,
        // which averages 17.6. col_nr picks them, so it must restart with the line and count each
        // character.
        s->pos_x += w / 2 + (((s->col_nr - s->col_nr / 5) % 2 == 0) ? w : 0);
        break;
    case PITCH_PICA:
        // Completes the character cell: in pica 27 dots of columns and 3 here make 30, and at
        // double width 55 and 5 make 60.
        s->pos_x += 3 * w - w / 2;
        break;
    case PITCH_ELITE:
        s->pos_x += 3 * w;
        break;
    }
    // Drawn after pos_x has moved on, so the line also covers the gap behind the glyph.
    if (s->mode & M_UNDERLINE) {
        underline(s, start, s->pos_x, b + s->expand * d * 8);
    }
}

// Draws one 47-byte letter-quality glyph and moves pos_x past it. Sixteen rows, 2 pixels apart,
// come from the two interleaved halves.
void draw_nlq(nl10_t *s, const BYTE *data) {
    const int c = s->expand * ((s->mode & (M_DOUBLE_WIDTH | M_DOUBLE_WIDTH_LINE)) ? 2 : 1);
    int bit_from = 0, bit_to = 15;
    if (s->expand_half == 1) {
        bit_to = 7;
    } else if (s->expand_half == 2) {
        bit_from = 8;
    }
    const int start = s->pos_x;
    int drawn = 0;
    for (int col = 0; col < 23; col++) {
        const BYTE upper = data[1 + col];
        const BYTE lower = data[24 + col];
        for (int l = 0; l < c; l++) {
            // Widened copies are spread around the column's position and not placed to its right.
            const int x = s->pos_x + l - c / 2;
            for (int i = bit_from; i <= bit_to; i++) {
                const BYTE byte = (i & 1) ? lower : upper;
                if (!(byte & (0x80 >> (i / 2)))) {
                    continue;
                }
                const int m = (data[0] & 0x80) ? i : i + 1;
                for (int v = 0; v < s->expand; v++) {
                    if ((s->mode & M_UNDERLINE) && m == 16 && v == 0) {
                        continue;
                    }
                    const int y = 2 * (m * s->expand + v);
                    if (c == 1 && !(col & 2)) {
                        block(s, y, x);
                    } else {
                        cross(s, y, x);
                    }
                }
            }
            // One step in four is 2 pixels wide. At normal width the 23 columns take 29 pixels and
            // the final c adds 1, giving the 30 that get_char_width reports; at double width it is
            // 58 and 2.
            s->pos_x += (drawn % 4 == 1) ? 2 : 1;
            drawn++;
        }
    }
    s->pos_x += c;
    if (s->mode & M_UNDERLINE) {
        underline(s, start, s->pos_x, 32 * s->expand);
    }
}

// Prints the background and leaves the character as paper. Seven rows are used, and pos_x moves 30
// dots at normal width, in twelve steps of 2 and 3 in turn.
void draw_reverse(nl10_t *s, const BYTE *data) {
    const int w = s->expand * ((s->mode & (M_DOUBLE_WIDTH | M_DOUBLE_WIDTH_LINE)) ? 2 : 1);
    int steps = 0;
    for (int j = 0; j < 12; j++) {
        for (int k = 0; k < w; k++) {
            for (int row = 0; row < 7; row++) {
                const BYTE mask = static_cast<BYTE>(0x80 >> row);
                // Column j stays blank if the glyph has a dot in column j or in the one before,
                // which keeps a clear edge around the strokes. data[j] is the earlier column; for
                // j = 0 it would be the attribute byte, hence the test.
                const bool has = (j < 11 && (data[j + 1] & mask)) || (j > 0 && (data[j] & mask));
                if (has) {
                    continue;
                }
                const int y = 4 * row;
                if (j & 1) {
                    block(s, y, s->pos_x);
                } else {
                    cross(s, y, s->pos_x);
                    if (j == 7) {
                        block(s, y, s->pos_x);
                    }
                }
            }
            s->pos_x += (steps & 1) ? 3 : 2;
            steps++;
        }
    }
}

// Draws one image column and moves pos_x. Modes with bit 7 set are the Commodore ones, with 7 dots
// and bit 0 at the top; the escape modes 1 to 6 use 8 dots with bit 7 at the top.
void draw_graphics(nl10_t *s, BYTE c) {
    // The count also serves as the phase of the uneven column steps. process_byte counts it down
    // for the escape modes, while the double-density Commodore mode counts it up here.
    const int n = s->gfx_count;
    if (s->gfx_mode & 0x80) {
        // Bit 6 of the mode asks for an inverted image, which applies at single density.
        const bool inverted = (s->gfx_mode & 0x40) != 0;
        const bool dbl = (s->gfx_mode & 0x3f) == 2;
        for (int bit = 0; bit < 7; bit++) {
            const bool on = ((c >> bit) & 1) != 0;
            if (dbl) {
                if (on) {
                    if (n % 2 == 0) {
                        block(s, 4 * bit, s->pos_x);
                    } else {
                        cross(s, 4 * bit, s->pos_x);
                    }
                }
            } else if (on != inverted) {
                cross(s, 4 * bit, s->pos_x);
            }
        }
        if (dbl) {
            s->pos_x += (n % 2 == 0) ? 3 : 2;
            s->gfx_count++;
        } else {
            s->pos_x += 5;
        }
        return;
    }
    int advance = 0;
    for (int bit = 0; bit < 8; bit++) {
        if (!(c & (0x80 >> bit))) {
            continue;
        }
        const int y = 4 * bit;
        switch (s->gfx_mode) {
        case 1:
            cross(s, y, s->pos_x);
            break;
        case 2:
            (n % 2 == 0) ? block(s, y, s->pos_x) : cross(s, y, s->pos_x);
            break;
        case 3:
            (n % 4 == 0) ? block(s, y, s->pos_x) : cross(s, y, s->pos_x);
            break;
        case 4:
            (n % 4 == 3) ? block(s, y, s->pos_x) : cross(s, y, s->pos_x);
            break;
        case 5:
            cross(s, y, s->pos_x);
            if (n % 6 == 0) {
                cross(s, y, s->pos_x + 1);
            }
            break;
        case 6:
            (n % 3 == 2) ? cross(s, y, s->pos_x) : block(s, y, s->pos_x);
            break;
        default:
            break;
        }
    }
    // Steps that average the column distance at 300 dpi: mode 1 takes 5 pixels (60 dpi), mode 2
    // takes 2.5 (120), mode 3 takes 5 / 4 (240), mode 4 takes 15 / 4 (80), mode 5 takes 25 / 6
    // (72) and mode 6 takes 10 / 3 (90).
    switch (s->gfx_mode) {
    case 1:
        advance = 5;
        break;
    case 2:
        advance = (n % 2 == 0) ? 3 : 2;
        break;
    case 3:
        advance = (n % 4 == 0) ? 2 : 1;
        break;
    case 4:
        advance = (n % 4 == 0) ? 3 : 4;
        break;
    case 5:
        advance = (n % 6 == 0) ? 5 : 4;
        break;
    case 6:
        advance = (n % 3 == 0) ? 4 : 3;
        break;
    default:
        break;
    }
    s->pos_x += advance;
}

// --- paper ---

// Lines on a page for the bottom margin; a spacing under one dot row has no limit.
int page_lines(const nl10_t *s) {
    // Three units of spacing are four dot rows: 36 gives 48 rows and 66 lines, 27 gives 36 rows
    // and 88 lines.
    const int rows = s->linespace * 4 / 3;
    return rows > 0 ? BAND_PAGE_ROWS / rows : 0x7fffffff;
}

// Leaves the row's dots in place; the callers clear them.
void send_row(unsigned int prnr, nl10_t *s, int r) {
    const BYTE *row = band_row(s, r);
    for (int x = 0; x < NL10_COLS; x++) {
        output_select_putc(prnr, row[x] ? '*' : ' ');
    }
    output_select_putc(prnr, 10);
}

// One dot row leaves the band; true when it finished the page.
bool output_row(unsigned int prnr, nl10_t *s) {
    // The two blank rows at the top are put off until the first row of a page leaves the band, so
    // an untouched page costs no output.
    while (s->pos_y_pix < 2) {
        output_select_putc(prnr, 10);
        s->pos_y_pix++;
    }
    send_row(prnr, s, 0);
    // The row must be blank before line_top moves on, because it becomes the bottom row of the
    // band.
    std::memset(band_row(s, 0), 0, NL10_COLS);
    s->line_top = (s->line_top + 1) % NL10_BAND_ROWS;
    s->pos_y_pix++;
    // Reached at 3170 rows; the two blank rows bring the page to 3172. Dots still in the band stay
    // there and come out on the next page.
    if (s->pos_y_pix >= PAGE_ROWS - 2) {
        output_select_putc(prnr, 10);
        output_select_putc(prnr, 10);
        s->pos_y_pix = 0;
        s->line_nr = 0;
        s->pos_y = 0;
        s->page_ends++;
        s->pages++;
        return true;
    }
    return false;
}

// True when the page ended during the feed.
bool line_feed(unsigned int prnr, nl10_t *s) {
    bool page_end = false;
    for (int step = 0; step < s->linespace; step++) {
        // The steps give 1, 2 and 1 rows in turn. pos_y carries the phase from one feed to the
        // next, so three feeds of spacing 1 move the same 4 rows as one feed of spacing 3.
        const int rows = (s->pos_y % 3 == 1) ? 2 : 1;
        s->pos_y++;
        for (int i = 0; i < rows; i++) {
            page_end |= output_row(prnr, s);
        }
    }
    s->line_nr++;
    return page_end;
}

// A byte ejects at most one page: a form feed right after the page ended within
// the same byte finds the paper at the top of the next one and does nothing.
void form_feed(unsigned int prnr, nl10_t *s) {
    if (s->page_ends > 0) {
        return;
    }
    // The band still holds dots that were not sent, so it goes out before the blank rows. From row
    // 1000 that means 145 band rows and then 2027 blank ones.
    for (int r = 0; r < NL10_BAND_ROWS; r++) {
        send_row(prnr, s, r);
    }
    std::memset(s->line, 0, sizeof(s->line));
    // With the whole band blank the ring may start anywhere, so it goes back to the beginning.
    s->line_top = 0;
    s->pos_y_pix += NL10_BAND_ROWS;
    while (s->pos_y_pix < PAGE_ROWS) {
        output_select_putc(prnr, 10);
        s->pos_y_pix++;
    }
    s->pos_y_pix = 0;
    s->pos_y = 0;
    s->line_nr = 1;
    s->page_ends++;
    s->pages++;
}

// Line feeds up to line `target`; a target past the page's last line ends there.
void feed_to_line(unsigned int prnr, nl10_t *s, int target) {
    while (s->line_nr < target) {
        // Works out the rows of the next feed in advance, from the same phase that line_feed uses,
        // plus the two top rows if they are still due. At row 3122 with spacing 36 the sum is
        // 3170, and the feed is not made.
        int rows = 0;
        for (int step = 0; step < s->linespace; step++) {
            rows += ((s->pos_y + step) % 3 == 1) ? 2 : 1;
        }
        if (s->pos_y_pix + rows + (s->pos_y_pix < 2 ? 2 : 0) >= PAGE_ROWS - 2) {
            break; // the next line would begin another page
        }
        line_feed(prnr, s);
    }
}

// The first stop of the increasing run that is above `above`, or 0.
int find_stop(const BYTE *stops, int above) {
    for (int i = 0; i < 41 && stops[i] != 0; i++) {
        // A value that does not rise ends the list: 10, 20, 15 has two stops.
        if (i > 0 && stops[i] <= stops[i - 1]) {
            break;
        }
        if (stops[i] > above) {
            return stops[i];
        }
    }
    return 0;
}

// Goes to the next stop below the current line. If there is none, the page is ejected and the
// first stop under the top margin of the new page is used.
void vertical_tab(unsigned int prnr, nl10_t *s) {
    int stop = find_stop(s->vtabs, s->line_nr);
    if (stop == 0) {
        form_feed(prnr, s);
        stop = find_stop(s->vtabs, s->marg_t);
        if (stop == 0) {
            return;
        }
    }
    feed_to_line(prnr, s, stop);
}

void horizontal_tab(nl10_t *s) {
    const double space = space_width(s);
    for (int i = 0; i < 41 && s->htabs[i] != 0; i++) {
        // Stops count spaces from the left margin in the present pitch: stop 8 in pica with margin
        // 16 is dot 256. If no stop lies between pos_x and the right margin, nothing moves.
        const int x = s->marg_l + static_cast<int>(space * s->htabs[i]);
        if (x > s->pos_x && x < s->marg_r) {
            s->pos_x = x;
            return;
        }
    }
}

// --- commands ---

void process_byte(unsigned int prnr, nl10_t *s, BYTE c);

void print_char(nl10_t *s, BYTE c) {
    // A quotation mark toggles quote mode before it is printed; process_byte then expands control
    // codes until the next one or until byte 13.
    if (c == 34) {
        s->mode ^= M_QUOTE;
    }
    if (s->mode & M_NLQ) {
        if (s->mode & (M_SUPERSCRIPT | M_SUBSCRIPT)) {
            const int saved = s->mode;
            // Raised and lowered text is printed with draft glyphs. The mask keeps double width,
            // underline and the two script bits, and drops NLQ, pitch and downloaded characters.
            // It has to come before get_char_data, which would otherwise return a 47-byte record
            // for draw_draft.
            s->mode &= 0xf8;
            const BYTE *data = get_char_data(s, c);
            if (data != nullptr) {
                draw_draft(s, data);
            }
            s->mode = saved;
        } else {
            const BYTE *data = get_char_data(s, c);
            if (data != nullptr) {
                draw_nlq(s, data);
            }
        }
    } else {
        const BYTE *data = get_char_data(s, c);
        if (data != nullptr) {
            if (s->mode & M_REVERSE) {
                draw_reverse(s, data);
            } else {
                draw_draft(s, data);
            }
        }
    }
    // Counted even when no glyph was found; draw_draft uses it to spread the extra dots of
    // condensed text.
    s->col_nr++;
}

// A switch parameter: 1 on, 0 off, -1 neither.
int switch_of(BYTE b) {
    if (b == 0 || b == '0') {
        return 0;
    }
    if (b == 1 || b == '1') {
        return 1;
    }
    return -1;
}

void set_switch(nl10_t *s, int flag, BYTE b) {
    const int on = switch_of(b);
    if (on == 1) {
        s->mode |= flag;
    } else if (on == 0) {
        s->mode &= ~flag;
    }
}

void start_bitimage(nl10_t *s, int mode, int count) {
    s->gfx_count = count;
    // A count of 0 starts no bit image, which the count-down would never end.
    s->gfx_mode = count > 0 ? mode : 0;
}

// Stores one downloaded character from the collected command, correcting its faults.
void store_download(nl10_t *s, BYTE code) {
    const BYTE *e = s->esc;
    if (s->mode & M_NLQ) {
        // The collected command has the first code in e[3], the last in e[4], and the attribute
        // with its columns from e[5] on.
        BYTE q[47];
        std::memcpy(q, &e[5], 47);
        for (int half = 0; half < 2; half++) {
            BYTE *cols = &q[1 + 23 * half];
            for (int col = 1; col < 23; col++) {
                const BYTE both = cols[col] & cols[col - 1];
                for (int bit = 0; bit < 8; bit++) {
                    if (both & (1 << bit)) {
                        log_warning(drvnl10_log, "Illegal dot col=%u, row=%u\n",
                                    static_cast<unsigned int>(col + 1),
                                    static_cast<unsigned int>(bit + 1));
                    }
                }
                // A dot directly to the right of another one is removed. The next column is
                // compared with the corrected one, so three dots in a row keep the first and the
                // third.
                cols[col] &= static_cast<BYTE>(~both);
            }
        }
        if (code >= 32 && code <= 127) {
            std::memcpy(&s->char_ram_nlq[(code - 32) * 47], q, 47);
        }
        return;
    }
    BYTE d[12];
    std::memcpy(d, &e[5], 12);
    const unsigned int st = (d[0] >> 4) & 7;
    const unsigned int en = d[0] & 15;
    bool bad = false;
    if (en < 4 || en > 11) {
        log_warning(drvnl10_log, "Illegal prop-end value: %u\n", en);
        bad = true;
    }
    if (static_cast<int>(en) - static_cast<int>(st) <= 3) {
        log_warning(drvnl10_log, "Illegal character width: (s=%u, e=%u)\n", st, en);
        bad = true;
    }
    if (bad) {
        // A faulty start or end is replaced by start 0 and end 10; the top bit, which sets the
        // vertical position, is kept.
        d[0] = (d[0] & 0x80) ? 0x8a : 0x0a;
    }
    // d[0] is the attribute and d[1] the first column, so the comparison begins at the second.
    for (int col = 2; col <= 11; col++) {
        const BYTE both = d[col] & d[col - 1];
        for (int bit = 0; bit < 8; bit++) {
            if (both & (1 << bit)) {
                log_warning(drvnl10_log, "Illegal dot col=%u, row=%u\n",
                            static_cast<unsigned int>(col), static_cast<unsigned int>(bit + 1));
            }
        }
        d[col] &= static_cast<BYTE>(~both);
    }
    // Codes outside 32 to 127 have no slot. Their bytes are still collected and checked, which
    // keeps the command in step with its data.
    if (code >= 32 && code <= 127) {
        std::memcpy(&s->char_ram[(code - 32) * 12], d, 12);
    }
}

// The escape command collected in s->esc; true when it needs more bytes.
bool escape(unsigned int prnr, nl10_t *s) {
    BYTE *e = s->esc;
    const int n = s->esc_ctr; // index of the byte just stored
    if (n < 1) {
        return true;
    }
    // Waits until the command letter and `params` bytes are collected.
    auto need = [n](int params) { return n < 1 + params; };
    const bool standard = (s->mode & M_STANDARD) != 0;
    switch (e[1]) {
    case 10:
        log_warning(drvnl10_log, "Command 'reverse paper one line' (%i %i) not implemented.", 27,
                    10);
        return false;
    case 12:
        log_warning(drvnl10_log, "Command 'reverse paper to top of page' (%i %i) not implemented.",
                    27, 12);
        return false;
    case 15:
        s->mode |= M_DOUBLE_WIDTH;
        return false;
    case 16: {
        if (need(2)) {
            return true;
        }
        const int v = 256 * e[2] + e[3];
        // Positions are image columns of 5 dots from the left edge of the text area. 2411 is
        // column 479, where larger values end up.
        s->pos_x = v < 480 ? 5 * v + 16 : 2411;
        return false;
    }
    case 18:
        if (!standard) {
            s->gfx_mode = 0xc1;
        }
        return false;
    case 25:
        if (need(1)) {
            return true;
        }
        log_warning(drvnl10_log, "Command 'auto-feed mode control' (%i %i %i) not implemented.", 27,
                    25, e[2]);
        return false;
    case '!': {
        if (need(1)) {
            return true;
        }
        const BYTE m = e[2];
        s->mode &= ~(M_ELITE | M_CONDENSED | M_DOUBLE_WIDTH | M_UNDERLINE);
        if (m & 0x01) {
            s->mode |= M_ELITE;
        }
        if (m & 0x02) {
            s->mode |= M_PROPORTIONAL;
        }
        if (m & 0x04) {
            s->mode |= M_CONDENSED;
        }
        if (m & 0x08) {
            s->mode |= M_EMPHASIZED;
        }
        if (m & 0x10) {
            s->mode |= M_DOUBLE_STRIKE;
        }
        if (m & 0x20) {
            s->mode |= M_DOUBLE_WIDTH;
        }
        if (m & 0x80) {
            s->mode |= M_UNDERLINE;
        }
        return false;
    }
    case '%':
        if (need(2)) {
            return true;
        }
        if (e[3] == 0) {
            set_switch(s, M_DOWNLOADED, e[2]);
        }
        return false;
    case '&': {
        if (need(3)) {
            return true;
        }
        // Column bytes after the attribute at index 5, so a character is complete at index 51 in
        // letter quality and 16 in draft.
        const int length = (s->mode & M_NLQ) ? 46 : 11;
        if (n < 5 + length) {
            return true;
        }
        store_download(s, e[3]);
        // e[3] doubles as the running character code. The sum is an int, so code 255 gives 256,
        // which is above any e[4], and the loop ends.
        const int next = e[3] + 1;
        if (next > e[4]) {
            return false;
        }
        e[3] = static_cast<BYTE>(next);
        s->esc_ctr = 4; // the next attribute goes at index 5
        return true;
    }
    case '*': {
        if (need(3)) {
            return true;
        }
        const BYTE m = e[2];
        // Densities above 6 leave mode 0, so no image starts and the bytes that follow are read as
        // text and commands.
        int mode = 0;
        if (m == 0) {
            mode = 1;
        } else if (m == 1 || m == 2) {
            mode = 2;
        } else if (m <= 6) {
            mode = m;
        }
        start_bitimage(s, mode, e[3] + 256 * e[4]);
        return false;
    }
    case '+':
        if (need(2)) {
            return true;
        }
        if (e[2] == 1) {
            // The macro's bytes are collected in this same buffer, so it has to start empty before
            // they are played.
            s->esc_ctr = 0;
            if (!(s->playing & PLAY_MACRO)) {
                s->playing |= PLAY_MACRO;
                for (int i = 0; i < 16 && s->macro[i] != 30; i++) {
                    process_byte(prnr, s, s->macro[i]);
                }
                s->playing &= ~PLAY_MACRO;
            }
            return false;
        }
        // Recording ends with byte 30 or with the 17th byte after the letter. The copy takes 16
        // bytes either way; what lies behind a 30 is not played.
        if (e[n] == 30 || n - 1 > 16) {
            std::memcpy(s->macro, &e[2], 16);
            return false;
        }
        return true;
    case '-':
        if (need(1)) {
            return true;
        }
        set_switch(s, M_UNDERLINE, e[2]);
        return false;
    case '0':
        s->linespace = 27;
        return false;
    case '1':
        s->linespace = 21;
        return false;
    case '2':
        s->linespace = 36;
        return false;
    case '3':
        if (need(1)) {
            return true;
        }
        s->linespace = e[2];
        return false;
    case '4':
        s->mode |= M_ITALIC;
        return false;
    case '5':
        s->mode &= ~M_ITALIC;
        return false;
    case ':':
        if (need(3)) {
            return true;
        }
        if (e[2] == 0 && e[3] == 0 && e[4] == 0) {
            for (int b = 32; b <= 127; b++) {
                const BYTE mapped = s->mapping[b];
                // Copies the ROM characters in the order of the present map into both download
                // sets, draft and letter quality. A code without a character keeps what was
                // downloaded for it.
                if (mapped < 200) {
                    std::memcpy(&s->char_ram[(b - 32) * 12], &rom[mapped * 12], 12);
                    std::memcpy(&s->char_ram_nlq[(b - 32) * 47], char_nlq[mapped], 47);
                }
            }
        }
        return false;
    case 64:
        reset_state(s);
        return false;
    case 'A':
        if (need(1)) {
            return true;
        }
        // The parameter is in units of three: 12 gives the default spacing of 36.
        s->linespace = 3 * e[2];
        return false;
    case 'B':
    case 'D': {
        const int count = n - 1; // bytes after the letter, this one included
        // The list ends with the first byte that is not above the one before it, or with the 41st
        // byte. That last byte is not a stop: 10, 20, 0 stores two.
        if (count < 2 || (count <= 40 && e[n] > e[n - 1])) {
            if (count <= 40) {
                return true;
            }
        }
        BYTE *stops = e[1] == 'B' ? s->vtabs : s->htabs;
        std::memset(stops, 0, 41);
        for (int i = 0; i < count - 1 && i < 40; i++) {
            stops[i] = e[2 + i];
        }
        return false;
    }
    case 'C':
        if (need(1)) {
            return true;
        }
        // A nonzero value is the whole parameter. Zero announces one more byte, which must be
        // collected so that it is not printed.
        if (e[2] != 0) {
            log_warning(drvnl10_log,
                        "Command 'set page length to n lines' (%i %i %i) not implemented.", 27, 67,
                        e[2]);
            return false;
        }
        if (need(2)) {
            return true;
        }
        log_warning(drvnl10_log,
                    "Command 'set page length to n inches' (%i %i %i %i) not implemented.", 27, 67,
                    0, e[3]);
        return false;
    case 'E':
        s->mode |= M_EMPHASIZED;
        return false;
    case 'F':
        s->mode &= ~M_EMPHASIZED;
        return false;
    case 'G':
        s->mode |= M_DOUBLE_STRIKE;
        return false;
    case 'H':
        s->mode &= ~M_DOUBLE_STRIKE;
        return false;
    case 'J': {
        if (need(1)) {
            return true;
        }
        // The spacing is borrowed for a single feed and put back; the feed still counts as a line.
        const int saved = s->linespace;
        s->linespace = e[2];
        line_feed(prnr, s);
        s->linespace = saved;
        return false;
    }
    case 'K':
    case 'L':
    case 'Y':
    case 'Z': {
        if (need(2)) {
            return true;
        }
        const int mode = e[1] == 'K' ? 1 : e[1] == 'Z' ? 3 : 2;
        start_bitimage(s, mode, e[2] + 256 * e[3]);
        return false;
    }
    case 'M':
        s->mode |= M_ELITE;
        return false;
    case 'N':
        if (need(1)) {
            return true;
        }
        s->marg_b = e[2];
        return false;
    case 'O':
        s->marg_t = 0;
        s->marg_b = 0;
        return false;
    case 'P':
        s->mode &= ~M_ELITE;
        return false;
    case 'Q': {
        if (need(1)) {
            return true;
        }
        // Turned into dots with the pitch in force now, so later pitch changes do not move the
        // margin. 80 pica columns give 2416, which is also the limit.
        const int r = static_cast<int>(space_width(s) * e[2]) + 16;
        s->marg_r = r < 2416 ? r : 2416;
        return false;
    }
    case 'R':
        if (need(1)) {
            return true;
        }
        if (e[2] > 7) {
            log_warning(drvnl10_log, "National character set %u does not exist - ignoring.", e[2]);
            return false;
        }
        init_mapping(s, e[2]);
        return false;
    case 'S': {
        if (need(1)) {
            return true;
        }
        const int on = switch_of(e[2]);
        if (on == 0) {
            // Raised and lowered exclude each other, so setting one clears the other.
            s->mode = (s->mode | M_SUPERSCRIPT) & ~M_SUBSCRIPT;
        } else if (on == 1) {
            s->mode = (s->mode | M_SUBSCRIPT) & ~M_SUPERSCRIPT;
        }
        return false;
    }
    case 'T':
        s->mode &= ~(M_SUPERSCRIPT | M_SUBSCRIPT);
        return false;
    case 'W':
        if (need(1)) {
            return true;
        }
        set_switch(s, M_DOUBLE_WIDTH, e[2]);
        return false;
    case ']':
        if (need(1)) {
            return true;
        }
        set_switch(s, M_STANDARD, e[2]);
        init_mapping(s, s->mapping_intl_id);
        return false;
    case 'a':
        if (need(1)) {
            return true;
        }
        log_warning(drvnl10_log, "Command 'set horizontal alignment' (%i %i %i) not implemented.",
                    27, 97, e[2]);
        return false;
    case 'h': {
        if (need(1)) {
            return true;
        }
        // Parameters 1 and 2 enlarge the whole character two and four times, 3 and 4 do the same
        // for its upper half, and 5 and 6 for the lower half.
        static const BYTE expand[7] = {1, 2, 4, 2, 4, 2, 4};
        static const BYTE half[7] = {0, 0, 0, 1, 1, 2, 2};
        if (e[2] <= 6) {
            s->expand = expand[e[2]];
            s->expand_half = half[e[2]];
        }
        return false;
    }
    case 'l':
        if (need(1)) {
            return true;
        }
        s->marg_l = static_cast<int>(space_width(s) * e[2]) + 16;
        return false;
    case 'p':
        if (need(1)) {
            return true;
        }
        set_switch(s, M_PROPORTIONAL, e[2]);
        return false;
    case 'r':
        if (need(1)) {
            return true;
        }
        // Nothing is fed here; process_byte moves the paper when the next byte finds the line
        // inside the margin.
        s->marg_t = e[2];
        return false;
    case 'x':
        if (need(1)) {
            return true;
        }
        set_switch(s, M_NLQ, e[2]);
        return false;
    case '~':
        if (need(1)) {
            return true;
        }
        set_switch(s, M_SLASHED_ZERO, e[2]);
        init_mapping(s, s->mapping_intl_id);
        return false;
    default:
        log_warning(drvnl10_log, "Unsupported escape-sequence: %i %i", 27, e[1]);
        return false;
    }
}

// The command or character collected in s->esc; true when it needs more bytes.
bool command(unsigned int prnr, nl10_t *s) {
    const BYTE *e = s->esc;
    const int n = s->esc_ctr;
    // Many codes have two meanings, one for standard mode and one for Commodore mode, and this
    // flag chooses.
    const bool standard = (s->mode & M_STANDARD) != 0;
    const bool cbm_gfx = (s->gfx_mode & 0x80) != 0;
    switch (e[0]) {
    case 0:
    case 7:
        return false;
    case 8:
        if (standard) {
            s->pos_x -= static_cast<int>(space_width(s));
        } else {
            s->gfx_mode = 0x81;
            // Spacing 21 is 28 dot rows, just the height of 7 image dots 4 rows apart, so image
            // lines join without a gap.
            s->linespace = 21;
        }
        return false;
    case 9:
        if (standard) {
            horizontal_tab(s);
        } else {
            s->gfx_mode = 0x82;
            s->linespace = 21;
        }
        return false;
    case 10:
        line_feed(prnr, s);
        return false;
    case 11:
        vertical_tab(prnr, s);
        return false;
    case 12:
        form_feed(prnr, s);
        return false;
    case 13:
        line_feed(prnr, s);
        s->pos_x = s->marg_l;
        s->col_nr = 0;
        // Quote mode and the one-line double width end with the line; the double width set by
        // M_DOUBLE_WIDTH stays.
        s->mode &= ~(M_QUOTE | M_DOUBLE_WIDTH_LINE);
        return false;
    case 14:
        if (standard) {
            s->mode |= M_DOUBLE_WIDTH_LINE;
        } else {
            s->mode |= M_DOUBLE_WIDTH;
            // The spacing returns to 36 when an image mode is left; otherwise a spacing chosen by
            // the user is kept.
            if (cbm_gfx) {
                s->linespace = 36;
                s->gfx_mode = 0;
            }
        }
        return false;
    case 15:
        if (standard) {
            s->mode |= M_CONDENSED;
        } else {
            s->mode &= ~M_DOUBLE_WIDTH;
            if (cbm_gfx) {
                s->linespace = 36;
                s->gfx_mode = 0;
            }
        }
        return false;
    case 16: {
        if (n < 2) {
            return true;
        }
        int v = 0;
        for (int i = 1; i <= 2; i++) {
            // A byte that is no digit counts as 0. "12" gives dot 376, and from 80 on the position
            // is column 79, dot 2386.
            v = v * 10 + ((e[i] >= '0' && e[i] <= '9') ? e[i] - '0' : 0);
        }
        s->pos_x = v < 80 ? 30 * v + 16 : 2386;
        return false;
    }
    case 17:
        s->mode |= M_LOWERCASE;
        init_mapping(s, s->mapping_intl_id);
        return false;
    case 18:
        if (standard) {
            s->mode &= ~M_ELITE;
        } else {
            s->mode |= M_REVERSE;
        }
        return false;
    case 19:
        if (!standard) {
            s->marg_t = 0;
            s->marg_b = 0;
        }
        return false;
    case 20:
        if (standard) {
            s->mode |= M_DOUBLE_WIDTH | M_DOUBLE_WIDTH_LINE;
        }
        return false;
    case 26:
        if (n < 2) {
            return true;
        }
        // e[1] is the count and e[2] the image column. Outside Commodore image mode both bytes are
        // taken in and nothing is drawn.
        if (cbm_gfx && (e[2] & 0x80)) {
            for (int i = 0; i < e[1]; i++) {
                draw_graphics(s, e[2]);
            }
        }
        return false;
    case 27:
        return escape(prnr, s);
    case 145:
        s->mode &= ~M_LOWERCASE;
        init_mapping(s, s->mapping_intl_id);
        return false;
    case 146:
        s->mode &= ~M_REVERSE;
        return false;
    case 147:
        if (!standard) {
            s->marg_b = 6;
        }
        return false;
    default:
        print_char(s, e[0]);
        return false;
    }
}

// The path of every byte: image data first, then quote expansion, then the margins, and last the
// command buffer. Bytes used by the first two return early and do not touch the margins or the
// buffer.
void process_byte(unsigned int prnr, nl10_t *s, BYTE c) {
    // bit image
    if (s->gfx_mode != 0 && !(s->gfx_mode & 0x80)) {
        // Escape images take the full range of byte values, so this test has to come before
        // anything that looks for commands.
        draw_graphics(s, c);
        if (--s->gfx_count <= 0) {
            s->gfx_mode = 0;
        }
        return;
    }
    // Lower bytes remain commands in this mode. The esc_ctr test lets a parameter of 128 or more,
    // such as the column for byte 26, reach its command.
    if ((s->gfx_mode & 0x80) && (c & 0x80) && s->esc_ctr == 0) {
        draw_graphics(s, c);
        return;
    }
    // quote mode: control codes print as their expansions
    if ((s->mode & M_QUOTE) && !(s->playing & PLAY_QUOTE) &&
        ((c >= 1 && c <= 31 && c != 13) || (c >= 128 && c <= 159))) {
        // The table has one entry for each control code: 1 to 31 are used directly, and 128 to 159
        // become 32 to 63.
        const unsigned int entry = c < 32 ? c : c - 128 + 32;
        const unsigned int offset =
            ((rom[ROM_QUOTE + 2 * entry] << 8) | rom[ROM_QUOTE + 2 * entry + 1]) & 0x7fff;
        // Offset 0 means the code has no expansion, and it then acts as the command it normally
        // is.
        if (offset != 0) {
            s->playing |= PLAY_QUOTE;
            // The text ends with 0xff; the size test stops it at the end of the ROM if that byte
            // does not come.
            for (unsigned int p = offset; p < NL10_ROM_SIZE && rom[p] != 0xff; p++) {
                process_byte(prnr, s, rom[p]);
            }
            s->playing &= ~PLAY_QUOTE;
            return;
        }
    }
    // Starts the count that lets form_feed eject one page at most. It is cleared before the margin
    // checks because they can end a page as well.
    s->page_ends = 0;
    if (s->marg_t >= s->line_nr) {
        feed_to_line(prnr, s, s->marg_t + 1);
    }
    if (s->pos_x < s->marg_l) {
        s->pos_x = s->marg_l;
    }
    // In pica the 80th character starts at 2386 and ends exactly at 2416, which still fits; the
    // 81st goes to the next line.
    if (s->pos_x + get_char_width(s, c, false) > s->marg_r) {
        line_feed(prnr, s);
        s->pos_x = s->marg_l;
        s->col_nr = 0;
    }
    if (s->marg_b > 0 && s->line_nr > page_lines(s) - s->marg_b) {
        form_feed(prnr, s);
    }
    if (s->esc_ctr > 59) {
        log_warning(drvnl10_log, "ESC counter overflow");
        s->esc_ctr = 0;
    }
    // The byte is stored before command looks at it. A true answer keeps the buffer and moves to
    // the next index, a false one starts the next command at index 0.
    s->esc[s->esc_ctr] = c;
    if (command(prnr, s)) {
        s->esc_ctr++;
    } else {
        s->esc_ctr = 0;
    }
}

nl10_t *state_of(unsigned int prnr) {
    return prnr < PRINTER_NUM ? &drv_nl10[prnr] : nullptr;
}

int drv_nl10_open(unsigned int prnr, unsigned int secondary) {
    nl10_t *s = state_of(prnr);
    if (s == nullptr) {
        return -1;
    }
    int result = 0;
    // The output is opened once and stays open, so a later open continues on the same page and
    // just selects the character set. After a failure isopen is still 0 and the next open tries
    // again.
    if (!s->isopen) {
        output_parameter_t param = {NL10_COLS, PAGE_ROWS, 300, 300, palette};
        result = output_select_open(prnr, &param);
        if (result < 0) {
            return result;
        }
        s->isopen = 1;
        s->pos_y = 0;
        s->pos_y_pix = 0;
    }
    if (secondary == 7) {
        s->mode |= M_LOWERCASE;
    } else {
        s->mode &= ~M_LOWERCASE;
    }
    init_mapping(s, s->mapping_intl_id);
    return result;
}

// Leaves the output and the page alone, so separate jobs can share a sheet; drv_nl10_release
// closes the output.
void drv_nl10_close(unsigned int prnr, unsigned int secondary) {
    (void)prnr;
    (void)secondary;
}

int drv_nl10_putc(unsigned int prnr, unsigned int secondary, BYTE b) {
    (void)secondary;
    nl10_t *s = state_of(prnr);
    if (s != nullptr) {
        process_byte(prnr, s, b);
    }
    return 0;
}

int drv_nl10_getc(unsigned int prnr, unsigned int secondary, BYTE *b) {
    (void)prnr;
    (void)secondary;
    (void)b;
    return 0x80;
}

int drv_nl10_flush(unsigned int prnr, unsigned int secondary) {
    (void)prnr;
    (void)secondary;
    return 0;
}

int drv_nl10_formfeed(unsigned int prnr) {
    nl10_t *s = state_of(prnr);
    if (s != nullptr && s->isopen) {
        // Does nothing if the last byte handled already ended the page, because page_ends is
        // cleared by the next byte and not here.
        form_feed(prnr, s);
    }
    return 0;
}

} // namespace

int drv_nl10_init_resources(void) {
    static const driver_select_t driver = {"nl10",           drv_nl10_open, drv_nl10_close,
                                           drv_nl10_putc,    drv_nl10_getc, drv_nl10_flush,
                                           drv_nl10_formfeed};
    driver_select_register(&driver);
    return 0;
}

int drv_nl10_init(void) {
    drvnl10_log = log_open("NL10");
    // Comes before the loop, since init_mapping copies from these maps.
    build_mappings();
    for (nl10_t &s : drv_nl10) {
        if (s.isopen) {
            continue; // a printer already printing keeps its page
        }
        reset_state(&s);
        clear_downloads(&s);
        s.isopen = 0;
        init_mapping(&s, s.mapping_intl_id);
    }
    // The palette comes first, so pages have colours even without the ROM.
    int result = printerdrv_palette_make(&palette, drvnl10_log);
    std::memset(rom, 0, sizeof(rom));
    if (printerdrv_load_sysfile("nl10-cbm", rom, NL10_ROM_SIZE) < 0) {
        log_error(drvnl10_log, "Could not load NL-10 ROM file '%s'.", "nl10-cbm");
        // Removes what a failed load may have left. The character sets below are still built, from
        // zeros, so text then advances without ink.
        std::memset(rom, 0, sizeof(rom));
        result = -1;
    } else {
        static const BYTE id[20] = {'S', 'T', 'A', 'R', ' ', 'N', 'L', '-', '1', '0',
                                    'C', ' ', 'V', 'E', 'R', ' ', '1', '.', '1', 0xff};
        // A ROM with another identification is used all the same; the result stays good.
        if (std::memcmp(&rom[ROM_ID], id, sizeof(id)) != 0) {
            log_warning(drvnl10_log, "Invalid NL-10 ROM file.");
        }
    }
    build_charsets();
    if (result == 0) {
        log_message(drvnl10_log, "Printer driver initialized.");
    }
    return result;
}

// Unlike drv_nl10_init, this also resets printers that are open. Their output stays open and the
// paper stays where it is.
void drv_nl10_reset(void) {
    for (nl10_t &s : drv_nl10) {
        reset_state(&s);
        clear_downloads(&s);
    }
}

void drv_nl10_release(unsigned int prnr) {
    if (prnr < PRINTER_NUM && drv_nl10[prnr].isopen) {
        output_select_close(prnr);
        drv_nl10[prnr].isopen = 0;
    }
}

void drv_nl10_shutdown(void) {
    for (unsigned int prnr = 0; prnr < PRINTER_NUM; prnr++) {
        // The outputs were opened with this palette, so they are closed before it is freed.
        drv_nl10_release(prnr);
    }
    palette_free(palette);
    palette = nullptr;
}

const nl10_t *drv_nl10_state(unsigned int prnr) {
    return state_of(prnr);
}

// Row r counts from the top of the band, not from the start of the ring, so the pointer for a
// given r changes as the paper is fed.
const BYTE *drv_nl10_band_row(unsigned int prnr, int r) {
    nl10_t *s = state_of(prnr);
    if (s == nullptr || r < 0 || r >= NL10_BAND_ROWS) {
        return nullptr;
    }
    return band_row(s, r);
}
