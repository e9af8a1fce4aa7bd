// VIC-II snapshot module "VIC-II": registers, fetch and counter state, colour RAM
// and clocks relative to the main clock; the rest is rebuilt from the registers.
#include "vicii/viciitypes.h"

#include <array>

#include "alarm.h"
#include "interrupt.h"
#include "log.h"
#include "maincpu.h"
#include "mem.h"
#include "raster/raster.h"
#include "snapshot.h"

namespace {

// Saves the chip as a fixed sequence of untagged fields and loads it by reading the same sequence,
// so both sides must change together. Loading writes most fields straight into the live chip,
// clears the queued raster changes, derives pointers, colours and borders from the registers, and
// then checks and arms the pending fetch. The main clock must be restored beforehand, because the
// stored cycle and line are compared with those it implies. A load that fails partway returns -1
// with the chip partly overwritten.
constexpr BYTE SNAP_MAJOR = 1;
// Minor version 1 adds the second phase's RAM base and bank at the end; the reader looks for them
// only if the stored minor version is above 0.
constexpr BYTE SNAP_MINOR = 1;
constexpr const char *snap_module_name = "VIC-II";
// Bounds the search through a row of the fetch table, for a row that is full and has no end
// marker.
constexpr unsigned int row_size = std::tuple_size<vicii_sprites_fetch_table_t::value_type>::value;

int write_fields(snapshot_module_t *m) {
    raster_sprite_status_t *ss = vicii.raster.sprite_status;
    std::array<BYTE, 0x400> color_ram{};
    mem_color_ram_to_snapshot(color_ram.data());

    std::array<BYTE, 0x40> regs{};
    for (int i = 0; i < 0x40; i++) {
        regs[i] = static_cast<BYTE>(vicii.regs[i]);
    }

    // The order of this chain is the file format, and the first failing write ends it. RAM bases
    // are stored as offsets from mem_ram, since a host pointer means nothing in another run.
    if (snapshot_module_write_byte(m, static_cast<BYTE>(vicii.allow_bad_lines)) < 0 ||
        snapshot_module_write_byte(m, static_cast<BYTE>(vicii.bad_line)) < 0 ||
        snapshot_module_write_byte(m, static_cast<BYTE>(vicii.raster.blank_enabled)) < 0 ||
        snapshot_module_write_byte_array(m, vicii.cbuf, VICII_SCREEN_TEXTCOLS) < 0 ||
        snapshot_module_write_byte_array(m, color_ram.data(), 0x400) < 0 ||
        snapshot_module_write_byte(m, static_cast<BYTE>(vicii.idle_state)) < 0 ||
        snapshot_module_write_byte(m, static_cast<BYTE>(vicii.light_pen.triggered)) < 0 ||
        snapshot_module_write_byte(m, static_cast<BYTE>(vicii.light_pen.x)) < 0 ||
        snapshot_module_write_byte(m, static_cast<BYTE>(vicii.light_pen.y)) < 0 ||
        snapshot_module_write_byte_array(m, vicii.vbuf, VICII_SCREEN_TEXTCOLS) < 0 ||
        snapshot_module_write_byte(m, ss->new_dma_msk) < 0 ||
        snapshot_module_write_dword(m, static_cast<DWORD>(vicii.ram_base_phi1 - mem_ram)) < 0 ||
        snapshot_module_write_byte(m, static_cast<BYTE>(vicii_line_cycle())) < 0 ||
        snapshot_module_write_word(m, static_cast<WORD>(vicii_raster_line())) < 0 ||
        snapshot_module_write_byte_array(m, regs.data(), 0x40) < 0 ||
        snapshot_module_write_byte(m, vicii.sprite_background_collisions) < 0 ||
        snapshot_module_write_byte(m, ss->dma_msk) < 0 ||
        snapshot_module_write_byte(m, vicii.sprite_sprite_collisions) < 0 ||
        snapshot_module_write_word(m, static_cast<WORD>(vicii.vbank_phi1)) < 0 ||
        snapshot_module_write_word(m, static_cast<WORD>(vicii.mem_counter)) < 0 ||
        snapshot_module_write_byte(m, static_cast<BYTE>(vicii.mem_counter_inc)) < 0 ||
        snapshot_module_write_word(m, static_cast<WORD>(vicii.memptr)) < 0 ||
        snapshot_module_write_byte(m, static_cast<BYTE>(vicii.irq_status)) < 0) {
        return -1;
    }
    for (int n = 0; n < VICII_NUM_SPRITES; n++) {
        const raster_sprite_t *s = &ss->sprites[n];
        if (snapshot_module_write_byte(m, static_cast<BYTE>(s->memptr)) < 0 ||
            snapshot_module_write_byte(m, static_cast<BYTE>(s->memptr_inc)) < 0 ||
            snapshot_module_write_byte(m, static_cast<BYTE>(s->exp_flag)) < 0) {
            return -1;
        }
    }
    // The distance to the next fetch is stored modulo 2^32, so a fetch three cycles overdue is
    // written as 0xfffffffd and is read back as -3.
    if (snapshot_module_write_dword(m, static_cast<DWORD>(vicii.fetch_clk - maincpu_clk)) < 0 ||
        snapshot_module_write_byte(m, static_cast<BYTE>(vicii.fetch_idx)) < 0 ||
        snapshot_module_write_dword(m, static_cast<DWORD>(vicii.ram_base_phi2 - mem_ram)) < 0 ||
        snapshot_module_write_word(m, static_cast<WORD>(vicii.vbank_phi2)) < 0) {
        return -1;
    }
    return 0;
}

// Widens a stored byte into an int field, leaving the field untouched if the read fails.
int read_byte_into_int(snapshot_module_t *m, int *value) {
    BYTE b;
    if (snapshot_module_read_byte(m, &b) < 0) {
        return -1;
    }
    *value = b;
    return 0;
}

int read_word_into_int(snapshot_module_t *m, int *value) {
    WORD w;
    if (snapshot_module_read_word(m, &w) < 0) {
        return -1;
    }
    *value = w;
    return 0;
}

// The chip reads 64 KB from its RAM base, so on the C64 the only base that stays
// inside the RAM is the RAM itself; anything else is a damaged file.
int ram_base_from_offset(DWORD offset, BYTE **base) {
    if (offset != 0) {
        log_error(vicii.log, "Invalid RAM base offset %u in snapshot.",
                  static_cast<unsigned>(offset));
        return -1;
    }
    *base = mem_ram + offset;
    return 0;
}

int bank_from_word(WORD value, int *bank) {
    // A bank starts on a 16 KB boundary: 0x4000 passes and 0x4001 is refused, with the caller's
    // variable unchanged.
    if (value & 0x3fff) {
        log_error(vicii.log, "Invalid video bank 0x%04x in snapshot.", value);
        return -1;
    }
    *bank = value;
    return 0;
}

// Finds the group of the sprite fetch mask whose fetch falls at fetch_clk, counted from
// the sprite check of the current line or of the one before; false when none does.
bool sprite_fetch_from_clock(CLOCK fetch_clk, CLOCK line_start) {
    const vicii_sprites_fetch_t *row = vicii_sprites_fetch_table[vicii.sprite_fetch_msk].data();
    // The fetch of one sprite check can run on into the next line, hence two candidates. With the
    // check at cycle 54 of a 63-cycle line starting at clock 1000, they are 991 and 1054, and a
    // group at cycle 5 falls at 996 or 1059.
    const CLOCK this_line = line_start + static_cast<CLOCK>(vicii.sprite_fetch_cycle);
    for (CLOCK check : {this_line - static_cast<CLOCK>(vicii.cycles_per_line), this_line}) {
        for (unsigned int i = 0; i < row_size && row[i].cycle != -1; i++) {
            if (check + static_cast<CLOCK>(row[i].cycle) == fetch_clk) {
                // Check clock and group index are set together, and only on a match, so they
                // describe the same fetch.
                vicii.sprite_fetch_clk = check;
                vicii.sprite_fetch_idx = i;
                return true;
            }
        }
    }
    return false;
}

// Closes the module on behalf of the reader's error paths, so that they don't leak it.
int fail(snapshot_module_t *m) {
    snapshot_module_close(m);
    return -1;
}

} // namespace

// Puts the three clocks out of reach and disarms their alarms, so that none of them fires on an
// old schedule while state is being replaced. The reader arms drawing and fetching again.
void vicii_snapshot_prepare(void) {
    vicii.fetch_clk = CLOCK_MAX;
    vicii.draw_clk = CLOCK_MAX;
    vicii.raster_irq_clk = CLOCK_MAX;
    alarm_unset(vicii.raster_fetch_alarm);
    alarm_unset(vicii.raster_draw_alarm);
    alarm_unset(vicii.raster_irq_alarm);
}

int vicii_snapshot_write_module(snapshot_t *s) {
    snapshot_module_t *m = snapshot_module_create(s, snap_module_name, SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // A failed write still closes the module. On success the result of closing is returned, since
    // that step can fail too.
    if (write_fields(m) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int vicii_snapshot_read_module(snapshot_t *s) {
    BYTE major = 0;
    BYTE minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, snap_module_name, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    // Each number is checked on its own: 1.0 is accepted and 1.2 is refused.
    if (major > SNAP_MAJOR || minor > SNAP_MINOR) {
        log_error(vicii.log, "Snapshot module version (%d.%d) newer than %d.%d.", major, minor,
                  SNAP_MAJOR, SNAP_MINOR);
        return fail(m);
    }

    raster_sprite_status_t *ss = vicii.raster.sprite_status;
    std::array<BYTE, 0x400> color_ram{};
    BYTE new_dma_msk = 0;
    // Mirrors the first part of the write order, up to the new DMA mask.
    if (read_byte_into_int(m, &vicii.allow_bad_lines) < 0 ||
        read_byte_into_int(m, &vicii.bad_line) < 0 ||
        read_byte_into_int(m, &vicii.raster.blank_enabled) < 0 ||
        snapshot_module_read_byte_array(m, vicii.cbuf, VICII_SCREEN_TEXTCOLS) < 0 ||
        snapshot_module_read_byte_array(m, color_ram.data(), 0x400) < 0 ||
        read_byte_into_int(m, &vicii.idle_state) < 0 ||
        read_byte_into_int(m, &vicii.light_pen.triggered) < 0 ||
        read_byte_into_int(m, &vicii.light_pen.x) < 0 ||
        read_byte_into_int(m, &vicii.light_pen.y) < 0 ||
        snapshot_module_read_byte_array(m, vicii.vbuf, VICII_SCREEN_TEXTCOLS) < 0 ||
        snapshot_module_read_byte(m, &new_dma_msk) < 0) {
        return fail(m);
    }
    ss->new_dma_msk = new_dma_msk;
    // Colours have four bits, and a file can hold more: 0xf6 becomes 0x06 here and in the colour
    // RAM below.
    for (int i = 0; i < VICII_SCREEN_TEXTCOLS; i++) {
        vicii.cbuf[i] &= 0x0f;
    }
    for (BYTE &c : color_ram) {
        c &= 0x0f;
    }
    mem_color_ram_from_snapshot(color_ram.data());

    DWORD phi1_offset = 0;
    if (snapshot_module_read_dword(m, &phi1_offset) < 0 ||
        ram_base_from_offset(phi1_offset, &vicii.ram_base_phi1) < 0) {
        return fail(m);
    }

    BYTE cycle = 0;
    WORD line = 0;
    if (snapshot_module_read_byte(m, &cycle) < 0 || snapshot_module_read_word(m, &line) < 0) {
        return fail(m);
    }
    const unsigned int current_cycle = vicii_line_cycle();
    const unsigned int current_line = vicii_raster_line();
    // The cycle is not loaded but compared: it follows from the main clock, and a mismatch means
    // that module and clock do not belong together.
    if (cycle != static_cast<BYTE>(current_cycle)) {
        log_error(vicii.log, "Not matching raster cycle (%d) in snapshot; should be %d.", cycle,
                  current_cycle);
        return fail(m);
    }
    if (line != current_line) {
        // The channel already names the chip.
        log_error(vicii.log, "Not matching raster line (%d) in snapshot; should be %d.", line,
                  current_line);
        return fail(m);
    }

    std::array<BYTE, 0x40> regs{};
    BYTE dma_msk = 0;
    int vbank_phi1 = 0;
    WORD vbank_word = 0;
    if (snapshot_module_read_byte_array(m, regs.data(), 0x40) < 0 ||
        snapshot_module_read_byte(m, &vicii.sprite_background_collisions) < 0 ||
        snapshot_module_read_byte(m, &dma_msk) < 0 ||
        snapshot_module_read_byte(m, &vicii.sprite_sprite_collisions) < 0 ||
        snapshot_module_read_word(m, &vbank_word) < 0 ||
        bank_from_word(vbank_word, &vbank_phi1) < 0 ||
        read_word_into_int(m, &vicii.mem_counter) < 0 ||
        read_byte_into_int(m, &vicii.mem_counter_inc) < 0 ||
        read_word_into_int(m, &vicii.memptr) < 0 || read_byte_into_int(m, &vicii.irq_status) < 0) {
        return fail(m);
    }
    // Both counters address the 1 KB matrix, so they are cut to ten bits; 0x0400 would wrap to 0.
    vicii.mem_counter &= 0x3ff;
    vicii.memptr &= 0x3ff;
    for (int i = 0; i < 0x40; i++) {
        vicii.regs[i] = regs[i];
    }
    ss->dma_msk = dma_msk;
    vicii.vbank_phi1 = vbank_phi1;
    for (int n = 0; n < VICII_NUM_SPRITES; n++) {
        raster_sprite_t *sp = &ss->sprites[n];
        if (read_byte_into_int(m, &sp->memptr) < 0 || read_byte_into_int(m, &sp->memptr_inc) < 0 ||
            read_byte_into_int(m, &sp->exp_flag) < 0) {
            return fail(m);
        }
        // A sprite's data is a 64-byte block, so six bits keep the pointer inside it.
        sp->memptr &= 0x3f;
    }

    // Changes queued on this line before the load belong to the state being replaced:
    // drawn after the rebuild, they would overwrite the restored colours and pointers.
    raster_changes_remove_all_lists(vicii.raster.changes);

    // Rebuild what the registers imply.
    const unsigned int compare_line =
        vicii.regs[VICII_RASTER] | ((vicii.regs[VICII_CTRL1] & 0x80) << 1);
    if (compare_line < vicii.screen_height) {
        vicii.raster_irq_clk = CLOCK_MAX;
        vicii_irq_set_raster_line(compare_line);
    } else {
        vicii.raster_irq_clk = CLOCK_MAX;
        alarm_unset(vicii.raster_irq_alarm);
    }
    vicii.raster_irq_line = compare_line;

    // A file of minor version 0 has one RAM base and bank, which then serve both phases. Newer
    // files replace the second phase's values near the end.
    vicii.ram_base_phi2 = vicii.ram_base_phi1;
    vicii.vbank_phi2 = vicii.vbank_phi1;
    // Needs the registers, RAM bases and banks from above, as the pointers are computed from them.
    vicii_update_memory_ptrs(current_cycle);

    for (unsigned int n = 0; n < VICII_NUM_SPRITES; n++) {
        raster_sprite_t *sp = &ss->sprites[n];
        const int bit = 1 << n;
        // The shared register supplies bit 8 of each position: a low byte of 0x18 with the
        // sprite's bit set gives 280.
        vicii_sprites_set_x_position(
            n, vicii.regs[2 * n] + ((vicii.regs[VICII_SPRITE_X_MSB] & bit) ? 256 : 0), -65535);
        sp->y = vicii.regs[2 * n + 1];
        sp->x_expanded = (vicii.regs[0x1d] & bit) ? 1 : 0;
        sp->y_expanded = (vicii.regs[VICII_SPRITE_Y_EXP] & bit) ? 1 : 0;
        sp->multicolor = (vicii.regs[0x1c] & bit) ? 1 : 0;
        sp->in_background = (vicii.regs[0x1b] & bit) ? 1 : 0;
        sp->color = vicii.regs[0x27 + n] & 0x0f;
        sp->dma_flag = (ss->dma_msk & bit) ? 1 : 0;
    }
    vicii_sprites_copy_dma_state();

    const CLOCK line_start = vicii_line_start(maincpu_clk);
    vicii.sprite_fetch_msk = ss->dma_msk;
    // Assumes at first that the last sprite check was on the previous line; a pending sprite fetch
    // replaces this further down with the exact check and group.
    vicii.sprite_fetch_clk = line_start + vicii.sprite_fetch_cycle - vicii.cycles_per_line;
    vicii.sprite_fetch_idx = 0;
    const vicii_sprites_fetch_t *row = vicii_sprites_fetch_table[ss->dma_msk].data();
    // Skips the groups that fell within the previous line. With the check at cycle 54 of 63, a
    // group at 5 ends up at 59 and is passed, while one at 12 reaches 66 and stops the loop.
    while (vicii.sprite_fetch_idx < 3 && row[vicii.sprite_fetch_idx].cycle != -1 &&
           row[vicii.sprite_fetch_idx].cycle + vicii.sprite_fetch_cycle <= vicii.cycles_per_line) {
        vicii.sprite_fetch_idx++;
    }

    raster_t *r = &vicii.raster;
    r->xsmooth = vicii.regs[VICII_CTRL2] & 7;
    r->ysmooth = vicii.regs[VICII_CTRL1] & 7;
    r->current_line = current_line;
    ss->visible_msk = static_cast<BYTE>(vicii.regs[VICII_SPRITE_ENABLE]);

    // Colour registers can carry set bits above the low four, which must not reach the drawing as
    // part of a colour.
    for (int i = 0; i < 3; i++) {
        vicii.ext_background_color[i] = vicii.regs[0x22 + i] & 0x0f;
    }
    r->background_color = vicii.regs[VICII_BACKGROUND_0] & 0x0f;
    r->border_color = vicii.regs[0x20] & 0x0f;
    ss->mc_sprite_color_1 = vicii.regs[0x25] & 0x0f;
    ss->mc_sprite_color_2 = vicii.regs[0x26] & 0x0f;

    // The register bit means display on, so it is inverted for the blank flag.
    r->blank = (vicii.regs[VICII_CTRL1] & 0x10) ? 0 : 1;

    if (r->video_mode == VICII_IDLE_MODE || r->video_mode <= VICII_EXTENDED_TEXT_MODE) {
        r->idle_background_color = static_cast<int>(r->background_color);
        vicii.force_black_overscan_background_color = 0;
    } else {
        r->idle_background_color = 0;
        vicii.force_black_overscan_background_color = 1;
    }

    // Bit 3 of the first control register selects the taller display, and bit 3 of the second
    // selects 40 columns over 38.
    vicii_set_display_rows(vicii.regs[VICII_CTRL1] & 0x08);
    if (vicii.regs[VICII_CTRL2] & 0x08) {
        r->display_xstart = VICII_40COL_XSTART;
        r->display_xstop = VICII_40COL_XSTOP;
    } else {
        r->display_xstart = VICII_38COL_XSTART;
        r->display_xstop = VICII_38COL_XSTOP;
    }

    vicii.memory_fetch_done = 0;
    // Follows the registers and the second phase's RAM base, because it takes the mode from the
    // former and may read the idle byte through the latter.
    vicii_update_video_mode(current_cycle);

    // Subtracting the current cycle gives the line's start: with drawing at cycle 63 and the load
    // at cycle 20, the alarm is due in 43 cycles. The last drawn line is placed exactly one line
    // before that.
    vicii.draw_clk = maincpu_clk + vicii.draw_cycle - current_cycle;
    vicii.last_emulate_line_clk = vicii.draw_clk - vicii.cycles_per_line;
    alarm_set(vicii.raster_draw_alarm, vicii.draw_clk);

    DWORD fetch_delta = 0;
    BYTE fetch_idx = 0;
    if (snapshot_module_read_dword(m, &fetch_delta) < 0 ||
        snapshot_module_read_byte(m, &fetch_idx) < 0) {
        return fail(m);
    }
    // Checked before the conversion to the enum below, which would accept a number that names no
    // event.
    if (fetch_idx > VICII_FETCH_SPRITE) {
        log_error(vicii.log, "Invalid fetch event %d in snapshot.", fetch_idx);
        return fail(m);
    }
    // The chip never schedules its next fetch more than a frame ahead; it may be a few
    // cycles due when an interrupt entry ran just before the snapshot was taken.
    const SDWORD frame = vicii.cycles_per_line * static_cast<SDWORD>(vicii.screen_height);
    // Reading the unsigned distance as signed recovers an overdue fetch: 0xfffffffe becomes -2.
    const SDWORD ahead = static_cast<SDWORD>(fetch_delta);
    // At 63 cycles and 312 lines the accepted range runs from -63 to 19656.
    if (ahead > frame || ahead < -vicii.cycles_per_line) {
        log_error(vicii.log, "Invalid fetch clock %d cycles ahead in snapshot.", ahead);
        return fail(m);
    }
    // A sprite fetch must name a group of the fetch mask, due at the stored clock after
    // the sprite check of this line or of the line before; the row's end marker is no
    // group, and a clock that no group has is no sprite fetch.
    if (fetch_idx == VICII_FETCH_SPRITE &&
        !sprite_fetch_from_clock(maincpu_clk + fetch_delta, line_start)) {
        log_error(vicii.log, "Invalid sprite fetch with DMA mask $%02X in snapshot.",
                  vicii.sprite_fetch_msk);
        return fail(m);
    }
    // Reached only after every check on the fetch has passed, so the alarm is not armed from a
    // refused event or clock.
    vicii.fetch_clk = maincpu_clk + fetch_delta;
    vicii.fetch_idx = static_cast<vicii_fetch_idx_t>(fetch_idx);
    alarm_set(vicii.raster_fetch_alarm, vicii.fetch_clk);

    // The CPU's record of this interrupt source is set again from the chip's own status bit.
    if (vicii.irq_status & VICII_IRQ_LINE) {
        interrupt_restore_irq(maincpu_int_status, static_cast<int>(vicii.int_num), 1);
    }

    if (minor > 0) {
        DWORD phi2_offset = 0;
        WORD vbank2 = 0;
        int vbank_phi2 = 0;
        if (snapshot_module_read_dword(m, &phi2_offset) < 0 ||
            ram_base_from_offset(phi2_offset, &vicii.ram_base_phi2) < 0 ||
            snapshot_module_read_word(m, &vbank2) < 0 || bank_from_word(vbank2, &vbank_phi2) < 0) {
            return fail(m);
        }
        // The second phase's bank decides where the matrix is drawn from, so the pointers computed
        // earlier from the copied bank have to be worked out again.
        vicii.vbank_phi2 = vbank_phi2;
        vicii_update_memory_ptrs(current_cycle);
    }

    // What is on the canvas dates from before the load, so all of it has to be drawn anew.
    raster_force_repaint(&vicii.raster);
    return snapshot_module_close(m);
}
