// The MPS-803 printer driver: characters from a 512-character set and bit-image
// columns are drawn into a line of 480 by 7 dots, which goes to the output as rows of
// "*" (ink) and spaces, each row ended by byte 10. Dots past column 479 are clipped.

#include <cstring>

#include "log.h"
#include "palette.h"
#include "printerdrv/printerdrv.h"

namespace {

constexpr int MAX_COL = 480;
constexpr int MAX_ROW = 7;
// A glyph takes 7 bytes, one per dot row, and two sets of 256 glyphs follow each other, so
// character c starts at byte c * 7.
constexpr unsigned int CHARSET_SIZE = 512 * 7;

constexpr int MPS_REVERSE = 0x01;
constexpr int MPS_CRSRUP = 0x02; // second character set
constexpr int MPS_BITMODE = 0x04;
constexpr int MPS_DBLWDTH = 0x08;
constexpr int MPS_REPEAT = 0x10;
constexpr int MPS_ESC = 0x20; // dot address

struct mps_s {
    // Indexed by column first, then row; a nonzero entry is ink.
    BYTE line[MAX_COL][MAX_ROW];
    // Columns received since byte 8 or byte 26. With pos it tells bitmode_off where the pattern to
    // repeat begins.
    int bitcnt;
    int repeatn;
    int pos;
    // Position bytes still expected after byte 16: 2, then 1, then 0 when the position has been
    // set.
    int tab;
    BYTE tabc[3];
    int mode;
};
typedef struct mps_s mps_t;

BYTE charset[CHARSET_SIZE];
mps_t drv_mps803[PRINTER_NUM];
palette_t *palette = nullptr;
log_t drv803_log = LOG_ERR;

// Clips silently, so the drawing code may run past the right edge without checks of its own.
void set_dot(mps_t *mps, int col, int row, BYTE ink) {
    if (col >= 0 && col < MAX_COL && row >= 0 && row < MAX_ROW) {
        mps->line[col][row] = ink;
    }
}

// Dots outside the line read as blank. bitmode_off relies on this, since pos minus bitcnt can be
// negative when a full line was printed in the middle of an image.
BYTE get_dot(const mps_t *mps, int col, int row) {
    if (col >= 0 && col < MAX_COL && row >= 0 && row < MAX_ROW) {
        return mps->line[col][row];
    }
    return 0;
}

// Sends the line without erasing it; callers follow up with clear_line, or the old dots would show
// through in the next line.
void print_line(unsigned int prnr, mps_t *mps) {
    for (int row = 0; row < MAX_ROW; row++) {
        for (int col = 0; col < MAX_COL; col++) {
            output_select_putc(prnr, mps->line[col][row] ? '*' : ' ');
        }
        output_select_putc(prnr, 10);
    }
    // Text lines get three blank rows and so are 10 rows apart. In bit mode the gap is left out,
    // so stacked images join after 7 rows.
    if (!(mps->mode & MPS_BITMODE)) {
        for (int i = 0; i < 3; i++) {
            output_select_putc(prnr, 10);
        }
    }
    mps->pos = 0;
}

void clear_line(mps_t *mps) {
    std::memset(mps->line, 0, sizeof(mps->line));
}

void print_char(mps_t *mps, unsigned int c) {
    // The mask keeps the index inside the 512 glyphs: 65 starts at byte 455, 256 + 65 at byte
    // 2247.
    const BYTE *glyph = &charset[(c & 511) * 7];
    for (int row = 0; row < MAX_ROW; row++) {
        for (int col = 0; col < 6; col++) {
            // Bit 7 is the leftmost column and bit 2 the sixth; the two low bits are not used.
            BYTE ink = (glyph[row] >> (7 - col)) & 1;
            if (mps->mode & MPS_REVERSE) {
                ink ^= 1;
            }
            if (mps->mode & MPS_DBLWDTH) {
                set_dot(mps, mps->pos + col * 2, row, ink);
                set_dot(mps, mps->pos + col * 2 + 1, row, ink);
            } else {
                set_dot(mps, mps->pos + col, row, ink);
            }
        }
    }
    mps->pos += (mps->mode & MPS_DBLWDTH) ? 12 : 6;
}

// The repeat count applies to the columns received since the last byte 26.
void bitmode_off(mps_t *mps) {
    // The pattern is already on the line once, and repeatn copies are added behind it. With pos
    // 10, bitcnt 2 and repeatn 3, columns 8 and 9 are copied to 10, 12 and 14, and pos ends at 16.
    if (mps->repeatn != 0 && mps->bitcnt > 0) {
        const int start = mps->pos - mps->bitcnt;
        for (int n = 0; n < mps->repeatn && mps->pos < MAX_COL; n++) {
            for (int i = 0; i < mps->bitcnt; i++) {
                for (int row = 0; row < MAX_ROW; row++) {
                    set_dot(mps, mps->pos + i, row, get_dot(mps, start + i, row));
                }
            }
            mps->pos += mps->bitcnt;
        }
    }
    mps->mode &= ~MPS_BITMODE;
}

void print_bitmask(mps_t *mps, BYTE c) {
    for (int row = 0; row < MAX_ROW; row++) {
        set_dot(mps, mps->pos, row, (c >> (6 - row)) & 1);
    }
    // bitcnt and pos must move together, because bitmode_off finds the pattern's start by
    // subtracting one from the other.
    mps->bitcnt++;
    mps->pos++;
}

void print_cbm_char(unsigned int prnr, mps_t *mps, BYTE c) {
    // Tested before the byte is looked at, so a full line goes out when the next byte arrives. It
    // also catches dot addresses beyond the line, which can be as large as 65535.
    if (mps->pos >= MAX_COL) {
        print_line(prnr, mps);
        clear_line(mps);
    }
    // Position bytes come before every other test, so that values such as 13 or 26 are taken as
    // numbers and not as commands.
    if (mps->tab) {
        mps->tabc[2 - mps->tab] = c;
        if (mps->tab == 1) {
            if (mps->mode & MPS_ESC) {
                // High byte first: 1 and 44 give column 300.
                mps->pos = mps->tabc[0] * 256 + mps->tabc[1];
                mps->mode &= ~MPS_ESC;
            } else {
                int n = 0;
                // Two ASCII digits give a character column: "12" becomes dot 72. A byte that is no
                // digit ends the number, so "5" and a space give dot 30.
                for (int i = 0; i < 2 && mps->tabc[i] >= '0' && mps->tabc[i] <= '9'; i++) {
                    n = n * 10 + (mps->tabc[i] - '0');
                }
                mps->pos = n * 6;
            }
        }
        mps->tab--;
        return;
    }
    // Byte 27 counts only when 16 follows directly. Another byte cancels it and is then handled as
    // usual.
    if ((mps->mode & MPS_ESC) && c != 16) {
        mps->mode &= ~MPS_ESC;
    }
    if (mps->mode & MPS_REPEAT) {
        mps->repeatn = c;
        mps->mode &= ~MPS_REPEAT;
        return;
    }
    // Bytes with bit 7 set are image data here, so 145 and 146 lose their command meaning until
    // bit mode ends. Lower bytes still reach the switch.
    if ((mps->mode & MPS_BITMODE) && (c & 0x80)) {
        print_bitmask(mps, c);
        return;
    }
    switch (c) {
    case 8:
        mps->mode |= MPS_BITMODE;
        mps->bitcnt = 0;
        return;
    case 10:
        print_line(prnr, mps);
        clear_line(mps);
        return;
    case 13:
        mps->pos = 0;
        mps->mode &= ~MPS_CRSRUP;
        print_line(prnr, mps);
        clear_line(mps);
        return;
    case 14:
        mps->mode |= MPS_DBLWDTH;
        if (mps->mode & MPS_BITMODE) {
            bitmode_off(mps);
        }
        return;
    case 15:
        mps->mode &= ~MPS_DBLWDTH;
        if (mps->mode & MPS_BITMODE) {
            bitmode_off(mps);
        }
        return;
    case 16:
        mps->tab = 2;
        mps->tabc[0] = mps->tabc[1] = mps->tabc[2] = 0;
        return;
    case 17:
        mps->mode &= ~MPS_CRSRUP;
        return;
    case 18:
        mps->mode |= MPS_REVERSE;
        return;
    case 26:
        mps->mode |= MPS_REPEAT;
        mps->repeatn = 0;
        // Restarts the pattern, so columns sent before this command are not repeated.
        mps->bitcnt = 0;
        return;
    case 27:
        mps->mode |= MPS_ESC;
        return;
    case 145:
        mps->mode |= MPS_CRSRUP;
        return;
    case 146:
        mps->mode &= ~MPS_REVERSE;
        return;
    default:
        break;
    }
    // In bit mode a low byte that is no command is dropped instead of printed.
    if (mps->mode & MPS_BITMODE) {
        return;
    }
    print_char(mps, c + ((mps->mode & MPS_CRSRUP) ? 256u : 0u));
}

int drv_mps803_open(unsigned int prnr, unsigned int secondary) {
    if (prnr >= PRINTER_NUM) {
        return -1;
    }
    if (secondary == 7) {
        drv_mps803[prnr].mode |= MPS_CRSRUP;
    }
    output_parameter_t param = {MAX_COL, 594, 72, 72, palette};
    return output_select_open(prnr, &param);
}

void drv_mps803_close(unsigned int prnr, unsigned int secondary) {
    (void)secondary;
    output_select_close(prnr);
}

int drv_mps803_putc(unsigned int prnr, unsigned int secondary, BYTE b) {
    (void)secondary;
    if (prnr < PRINTER_NUM) {
        print_cbm_char(prnr, &drv_mps803[prnr], b);
    }
    return 0;
}

int drv_mps803_getc(unsigned int prnr, unsigned int secondary, BYTE *b) {
    (void)secondary;
    return output_select_getc(prnr, b);
}

int drv_mps803_flush(unsigned int prnr, unsigned int secondary) {
    (void)secondary;
    return output_select_flush(prnr);
}

int drv_mps803_formfeed(unsigned int prnr) {
    (void)prnr;
    return 0;
}

} // namespace

int drv_mps803_init_resources(void) {
    static const driver_select_t driver = {"mps803",           drv_mps803_open, drv_mps803_close,
                                           drv_mps803_putc,    drv_mps803_getc, drv_mps803_flush,
                                           drv_mps803_formfeed};
    driver_select_register(&driver);
    return 0;
}

int drv_mps803_init(void) {
    drv803_log = log_open("MPS-803");
    // Glyph bytes that the load does not fill stay zero and print as blanks. A failed load is
    // logged but does not change the result, which comes from the palette alone.
    std::memset(charset, 0, sizeof(charset));
    if (printerdrv_load_sysfile("mps803", charset, CHARSET_SIZE) < 0) {
        log_error(drv803_log, "Could not load MPS-803 charset '%s'.", "mps803");
    }
    return printerdrv_palette_make(&palette, drv803_log);
}

void drv_mps803_shutdown(void) {
    palette_free(palette);
    palette = nullptr;
}
