// VIC-II bad lines made or cancelled in the middle of a line by a $D011 write that
// changes the vertical scroll: a late matrix fetch, or display state from next line.
#include "vicii/viciitypes.h"

#include "interrupt.h"
#include "maincpu.h"
#include "raster/raster.h"

namespace {

// From column c - 15 and pixel 8c - 104 on, the line is drawn in display state.
void leave_idle_from(int cycle) {
    raster_changes_foreground_add_int(&vicii.raster, cycle - 15, &vicii.raster.draw_idle_state, 0);
    raster_changes_background_add_int(&vicii.raster, 8 * cycle - 104, &vicii.raster.draw_idle_state,
                                      0);
    vicii.idle_data_location = IDLE_NONE;
    vicii.idle_state = 0;
}

} // namespace

void vicii_badline_check_state(BYTE value, int cycle, unsigned int line, int old_allow_bad_lines) {
    const unsigned int row = line & 7;
    const bool was_bad_line =
        old_allow_bad_lines && row == static_cast<unsigned int>(vicii.raster.ysmooth);
    const bool now_bad_line = vicii.allow_bad_lines && row == (value & 7u);

    if (was_bad_line && !now_bad_line) {
        // Cancelled: the cycles already stolen are not given back.
        if (cycle <= 10) {
            vicii.bad_line = 0;
        }
        if (cycle > 0) {
            leave_idle_from(cycle);
            if (cycle >= 14 && !vicii.ycounter_reset_checked) {
                vicii.ycounter_reset_checked = 1;
                vicii.raster.ycounter = 0;
            }
        }
        return;
    }

    if (!now_bad_line || was_bad_line) {
        return;
    }

    if (cycle >= 11 && cycle <= 53) {
        // Late bad line: the fetch starts now; the first three columns still read $FF
        // because the 6510 keeps the bus for three more cycles.
        int offs;
        int num;
        int num_0xff;
        if (cycle <= 13) {
            vicii.raster.ycounter = 0;
            offs = 0;
            num = VICII_SCREEN_TEXTCOLS;
            num_0xff = cycle - 11;
            vicii.mem_counter_inc = VICII_SCREEN_TEXTCOLS;
        } else if (!vicii.idle_state) {
            offs = cycle - 14;
            num = 54 - cycle;
            num_0xff = 3;
            vicii.mem_counter_inc = VICII_SCREEN_TEXTCOLS;
        } else {
            // Out of idle state the row starts at column 0 and is drawn shifted right.
            offs = 0;
            num = 54 - cycle;
            num_0xff = 3;
            vicii.mem_counter_inc = 54 - cycle;
            vicii.buf_offset = cycle - 14;
        }
        vicii.bad_line = 1;
        vicii.ycounter_reset_checked = 1;
        dma_maincpu_steal_cycles(maincpu_clk, 54 - cycle, 0);

        vicii.mem_counter = vicii.memptr;
        leave_idle_from(cycle);
        vicii_fetch_matrix(offs, num, num_0xff);
        vicii.raster.blank_off = 1;
        vicii.memory_fetch_done = 2;
    } else if (cycle > 57) {
        vicii.force_display_state = 1;
    } else {
        // Before the matrix check (which then fetches) or too late to fetch at all.
        if (vicii.idle_state) {
            vicii.mem_counter_inc = 0;
        }
        vicii.bad_line = 1;
        leave_idle_from(cycle);
    }
}
