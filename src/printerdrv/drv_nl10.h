// The Star NL-10 printer driver's state, reachable for inspection.
#pragma once

#include "types.h"

constexpr int NL10_BAND_ROWS = 145;
constexpr int NL10_COLS = 2432;
constexpr unsigned int NL10_ROM_SIZE = 32768;

struct nl10_s {
    BYTE esc[60];
    BYTE esc_ctr;
    BYTE line[NL10_BAND_ROWS][NL10_COLS]; // a ring: row `line_top` leaves the printer next
    int line_top;
    BYTE htabs[41];
    BYTE vtabs[41];
    BYTE macro[16];
    BYTE mapping[256];
    BYTE char_ram[96 * 12];
    BYTE char_ram_nlq[96 * 47];
    BYTE expand;
    BYTE expand_half;
    int marg_l, marg_r, marg_t, marg_b;
    int mapping_intl_id;
    int pos_x, pos_y, pos_y_pix;
    int col_nr, line_nr;
    int isopen;
    int mode;
    int gfx_mode, gfx_count;
    int linespace;
    int playing;         // a macro or a quote expansion being played (they do not nest)
    int page_ends;       // pages ended while interpreting the current byte
    unsigned long pages; // pages ended since start-up
};
typedef struct nl10_s nl10_t;

// The state of printer prnr (0-2), or NULL.
const nl10_t *drv_nl10_state(unsigned int prnr);
// Band row r (0 leaves the printer next) of printer prnr.
const BYTE *drv_nl10_band_row(unsigned int prnr, int r);
