// VIC-II registers at $D000-$D03F (mirrored up to $D3FF), the stores into RAM the
// chip can see, and the byte the chip leaves on the bus in the first clock phase.
#include "vicii/viciitypes.h"

#include "alarm.h"
#include "log.h"
#include "maincpu.h"

namespace {

// Bits a register does not have; they read back as 1.
constexpr std::array<BYTE, 0x40> make_unused_bits() {
    // Entries not set below stay 0, which means the register reads back as stored.
    std::array<BYTE, 0x40> t{};
    t[0x16] = 0xc0;
    t[0x18] = 0x01;
    t[0x19] = 0x70;
    t[0x1a] = 0xf0;
    // Colour registers have four bits, so a stored 0x06 reads back as 0xf6.
    for (int i = 0x20; i <= 0x2e; i++) {
        t[i] = 0xf0;
    }
    for (int i = 0x2f; i <= 0x3f; i++) {
        t[i] = 0xff;
    }
    return t;
}

constexpr std::array<BYTE, 0x40> unused_bits_in_registers = make_unused_bits();

// Stays set after the first warning, so a program that keeps overflowing the list doesn't flood
// the log.
bool idle_3fff_overflow_logged;

raster_sprite_status_t *sprite_status(void) {
    return vicii.raster.sprite_status;
}

// The raster change queue takes int pointers, while some colour fields are unsigned. Signed and
// unsigned forms of one type may alias, so the cast is legal; it would not be for a field of
// another size.
int *as_int(unsigned int *p) {
    return reinterpret_cast<int *>(p);
}

// The raster counter as the chip reports it: it moves to line 0 one cycle late.
unsigned int raster_counter_as_read(void) {
    const unsigned int line = vicii_raster_line();
    if (line == 0 && maincpu_clk == vicii.line_clk) {
        return vicii.screen_height - 1;
    }
    return line;
}

BYTE irq_flags_as_read(void) {
    // Once the alarm has run, raster_irq_clk lies a frame ahead and this test fails. Until then
    // the raster flag is only merged into the returned value; irq_status itself is left for the
    // alarm to change.
    if (raster_counter_as_read() == vicii.raster_irq_line && vicii.raster_irq_clk != CLOCK_MAX &&
        maincpu_clk >= vicii.raster_irq_clk) {
        // The compare has matched but the raster alarm has not run yet.
        if (vicii.regs[VICII_IRQ_ENABLE] & VICII_IRQ_RASTER) {
            // 0xf1 is the line bit, the three unused bits and the raster flag. Without the enable
            // bit the line bit is not added, which gives 0x71.
            return static_cast<BYTE>(vicii.irq_status | 0xf1);
        }
        return static_cast<BYTE>(vicii.irq_status | 0x71);
    }
    return static_cast<BYTE>(vicii.irq_status | 0x70);
}

// Redo the sprite DMA check one cycle late, for a write in the cycle after it.
void redo_sprite_dma_check(void) {
    vicii.fetch_idx = VICII_CHECK_SPRITE_DMA;
    // Both callers check that the line cycle is sprite_fetch_cycle + 1, so this is the current
    // clock. It replaces whatever fetch event was pending.
    vicii.fetch_clk = vicii_line_start(maincpu_clk) + vicii.sprite_fetch_cycle + 1;
    alarm_set(vicii.raster_fetch_alarm, vicii.fetch_clk);
}

void store_sprite_x(int n, int c) {
    // The ninth bit comes from the shared MSB register, so both registers must hold their new
    // values before this call. The last argument turns the cycle into a pixel position: cycle 13
    // is 0 and cycle 16 is 24.
    const int x = vicii.regs[2 * n] + ((vicii.regs[VICII_SPRITE_X_MSB] & (1 << n)) ? 256 : 0);
    vicii_sprites_set_x_position(static_cast<unsigned int>(n), x, 8 * c - 104);
}

void store_d011(BYTE v, int c) {
    raster_t *r = &vicii.raster;
    const unsigned int line = vicii_raster_line();

    vicii_irq_check_state(v, 1);

    // Kept from before the write, because the bad line check below needs to know whether bad lines
    // were already allowed when the write came.
    const int old_allow_bad_lines = vicii.allow_bad_lines;
    if (line == vicii.first_dma_line && (v & 0x10)) {
        vicii.allow_bad_lines = 1;
    }

    if (static_cast<int>(v & 7) != r->ysmooth && line >= vicii.first_dma_line &&
        line <= vicii.last_dma_line) {
        // Runs while r->ysmooth and the stored register still hold the old values; both are
        // replaced only afterwards.
        vicii_badline_check_state(v, c, line, old_allow_bad_lines);
    }
    r->ysmooth = v & 7;

    // The border compare of the old row setting may already have acted on this line.
    if ((v ^ vicii.regs[VICII_CTRL1]) & 0x08) {
        vicii_set_display_rows(v & 0x08);
        if (c > 0) {
            // With 25 rows now selected, it is the 24-row lines that may have acted already, and
            // the other way round below. r->blank still reflects the old bit 4 here, since it is
            // updated only after this block.
            if (v & 0x08) {
                if (line == vicii.row_24_stop_line) {
                    r->blank_enabled = 1;
                } else if (!r->blank && line == vicii.row_24_start_line) {
                    r->blank_enabled = 0;
                }
            } else {
                if (!r->blank && line == vicii.row_25_start_line) {
                    r->blank_enabled = 0;
                } else if (line == vicii.row_25_stop_line) {
                    r->blank_enabled = 1;
                }
            }
        }
    }

    vicii.regs[VICII_CTRL1] = v;
    r->blank = (v & 0x10) ? 0 : 1;
    vicii_update_video_mode(static_cast<unsigned int>(c));
}

void store_d015(BYTE v, int c) {
    raster_sprite_status_t *ss = sprite_status();
    // Only newly enabled sprites need the second check: a change from 0x01 to 0x03 leaves 0x02,
    // while clearing bits leaves 0.
    if (c == vicii.sprite_fetch_cycle + 1 && (v & ~vicii.regs[VICII_SPRITE_ENABLE])) {
        redo_sprite_dma_check();
    }
    if (!ss->visible_msk && !ss->dma_msk && v) {
        // The fetch alarm may be skipping lines that now need a sprite check.
        const unsigned int line = vicii_raster_line();
        if ((vicii.fetch_idx == VICII_FETCH_MATRIX && vicii.fetch_clk > maincpu_clk && c > 11 &&
             c <= vicii.sprite_fetch_cycle) ||
            line < vicii.first_dma_line || line > vicii.last_dma_line) {
            // The sprite check of this line or, if its cycle has passed, of the next one.
            CLOCK t = vicii_line_start(maincpu_clk) + vicii.sprite_fetch_cycle;
            if (c > vicii.sprite_fetch_cycle) {
                t += vicii.cycles_per_line;
            }
            // The pending event may only be moved forward in time, never delayed. This also keeps
            // a check just queued by redo_sprite_dma_check, as t is then on the next line.
            if (t < vicii.fetch_clk) {
                vicii.fetch_clk = t;
                vicii.fetch_idx = VICII_CHECK_SPRITE_DMA;
                alarm_set(vicii.raster_fetch_alarm, vicii.fetch_clk);
            }
        }
    }
    ss->visible_msk = v;
    vicii.regs[VICII_SPRITE_ENABLE] = v;
}

void store_d016(BYTE v, int c) {
    raster_t *r = &vicii.raster;
    const int old = vicii.regs[VICII_CTRL2];
    const int x = v & 7;
    const int old_x = old & 7;

    // A smaller scroll value moves the picture left and a larger one right; the difference is
    // queued for the gap this opens. Going from 7 to 3 queues a left shift of 4. Foreground
    // changes are placed by character column, background changes by pixel.
    if (x < old_x && c <= 55) {
        raster_changes_foreground_add_int(&vicii.raster, c - 17, &r->xsmooth_shift_left, old_x - x);
    } else if (x > old_x) {
        raster_changes_background_add_int(r, 8 * c - 104, &r->xsmooth_shift_right, x - old_x);
    }
    if (x != old_x) {
        raster_changes_foreground_add_int(&vicii.raster, c - 16, &r->xsmooth, x);
    }

    if ((v ^ old) & 0x08) {
        const bool csel = (v & 0x08) != 0;
        const int xstart = csel ? VICII_40COL_XSTART : VICII_38COL_XSTART;
        const int xstop = csel ? VICII_40COL_XSTOP : VICII_38COL_XSTOP;
        // Up to this cycle the new left edge can still count on the current line; later it has to
        // wait for the next. The right edge is handled the same way with cycle 56.
        if (c <= 17) {
            r->display_xstart = xstart;
        } else {
            raster_changes_next_line_add_int(r, &r->display_xstart, xstart);
        }
        if (c <= 56) {
            r->display_xstop = xstop;
        } else {
            raster_changes_next_line_add_int(r, &r->display_xstop, xstop);
        }
        // In cycle 17 the 40-column left edge has passed and the 38-column one has not yet opened
        // the border, so neither compare opens it on this line.
        if (csel && c == 17) {
            r->blank_this_line = 1;
        }
        if (!csel && c == 56 && (!r->blank_enabled || r->open_left_border)) {
            // The right border compare at 40 columns has passed: the border stays open.
            r->open_right_border = 1;
            // Colour 0 is a valid colour, so a negative value stands for no change of the strip.
            int strip = -1;
            if (vicii.video_mode == VICII_HIRES_BITMAP_MODE) {
                strip = vicii.background_color_source & 0x0f;
            } else if (vicii.video_mode == VICII_EXTENDED_TEXT_MODE) {
                // The top two bits of the source byte pick one of four background registers: 0x80
                // gives 2, which is $D023.
                strip = vicii.regs[VICII_BACKGROUND_0 + (vicii.background_color_source >> 6)];
            }
            if (strip >= 0) {
                // 344 is the pixel position of cycle 56, from 8 * 56 - 104.
                raster_changes_background_add_int(r, 344, &r->xsmooth_color, strip);
            }
        }
    }

    vicii.regs[VICII_CTRL2] = v;
    vicii_update_video_mode(static_cast<unsigned int>(c));
}

void store_d017(BYTE v, int c) {
    raster_sprite_status_t *ss = sprite_status();
    for (int n = 0; n < VICII_NUM_SPRITES; n++) {
        raster_sprite_t *s = &ss->sprites[n];
        const int bit = (v >> n) & 1;
        s->y_expanded = bit;
        if (!bit && !s->exp_flag) {
            // Clearing the expansion in the middle of a doubled row crunches the sprite.
            if (c == 15) {
                // A sprite row is three bytes, so the pointer normally advances by 3. In this one
                // cycle the step comes from the table instead, indexed by the pointer within the
                // 64-byte sprite block. After cycle 15 memptr_inc is left as it is.
                s->memptr_inc = vicii_sprites_crunch_table[s->memptr & 0x3f];
            } else if (c <= 14) {
                s->memptr_inc = 3;
            }
            // An unexpanded sprite keeps this flag set, so a further write with the bit clear
            // doesn't enter this branch again.
            s->exp_flag = 1;
        }
    }
    vicii.regs[VICII_SPRITE_Y_EXP] = v;
}

void store_d019(BYTE v) {
    if (maincpu_rmw_flag) {
        // The first write of a read-modify-write acknowledges what was read.
        vicii.irq_status &= ~((vicii.last_read & 0x0f) | 0x80);
        // A match older than the first write has been acknowledged even if its alarm has not run.
        // Without the move to the next frame the alarm would set the flag again.
        if (vicii.raster_irq_clk < maincpu_clk - 1 && vicii.raster_irq_line < vicii.screen_height) {
            vicii_irq_next_frame();
        }
    }
    // If the block above already moved the match, raster_irq_clk is now in the future and this
    // doesn't skip a second frame.
    if ((v & 1) && vicii.raster_irq_clk < maincpu_clk &&
        vicii.raster_irq_line < vicii.screen_height) {
        vicii_irq_next_frame();
    }
    // A 1 bit clears its flag and a 0 bit keeps it. The line bit is dropped as well, then set
    // again by vicii_irq_set_line if another enabled flag remains.
    vicii.irq_status &= ~((v & 0x0f) | 0x80);
    vicii_irq_set_line();
}

void store_d01d(BYTE v, int c) {
    raster_sprite_status_t *ss = sprite_status();
    const int p = 8 * c - 98;
    for (int n = 0; n < VICII_NUM_SPRITES; n++) {
        const int bit = (v >> n) & 1;
        if (bit == ((vicii.regs[0x1d] >> n) & 1)) {
            continue;
        }
        raster_sprite_t *s = &ss->sprites[n];
        raster_changes_sprites_add_int(&vicii.raster, p, &s->x_expanded, bit);
        // The beam is already inside the sprite, so the rest must continue from the data pixel
        // reached at p. With x 100 and p 120, expanding would place data pixel 20 at 140, hence a
        // shift of -20. Shrinking would place data pixel 10 at 110, hence +10. The sum collects
        // several changes on one line.
        if (p > s->x) {
            if (bit) {
                s->x_shift_sum += s->x - p;
            } else {
                s->x_shift_sum += (p - s->x) / 2;
            }
            raster_changes_sprites_add_int(&vicii.raster, p, &s->x_shift, s->x_shift_sum);
            vicii_sprites_xshift_changed();
        }
    }
    vicii.regs[0x1d] = v;
}

void store_d021(int v, int c) {
    raster_t *r = &vicii.raster;
    const int pos = 8 * c - 104;
    // With the overscan background forced to black, only the normal background colour follows the
    // register.
    if (!vicii.force_black_overscan_background_color) {
        raster_changes_background_add_int(r, pos, &r->idle_background_color, v);
        raster_changes_background_add_int(r, pos, &r->xsmooth_color, v);
    }
    raster_changes_background_add_int(r, pos, as_int(&r->background_color), v);
    vicii.regs[VICII_BACKGROUND_0] = v;
}

} // namespace

// Runs the fetch and draw events that were due before a RAM store lands, so that they still see
// the old byte. The store is dated one cycle back, or two for a read-modify-write. Each pass must
// move the due clocks beyond m, or the loop would not end.
[[gnu::noinline]] void vicii_catch_up_due_for_ram_store(WORD addr, BYTE value) {
    const CLOCK write_delay = static_cast<CLOCK>(maincpu_rmw_flag) + 1;
    bool ran;
    do {
        ran = false;
        CLOCK m = maincpu_clk - write_delay;
        if (m >= vicii.fetch_clk) {
            // A fetch in the very cycle of the store has to see the new byte, so it is written
            // before the handler runs.
            if (m == vicii.fetch_clk) {
                vicii.ram_base_phi2[addr] = value;
            }
            if (vicii.fetch_idx == VICII_CHECK_SPRITE_DMA) {
                // The pending store is published for the duration of the sprite check only;
                // CLOCK_MAX afterwards marks that there is none.
                vicii.store_clk = m;
                vicii.store_addr = addr;
                vicii.store_value = value;
            }
            vicii_fetch_alarm_handler(maincpu_clk - vicii.fetch_clk, nullptr);
            vicii.store_clk = CLOCK_MAX;
            // Worked out again because the fetch handler can take cycles from the CPU and so
            // advance maincpu_clk.
            m = maincpu_clk - write_delay;
            ran = true;
        }
        if (m >= vicii.draw_clk) {
            vicii_raster_draw_alarm_handler(0, nullptr);
            ran = true;
        }
    } while (ran);
}

namespace {

// A store to the idle-fetch byte while idle data is shown from it.
void idle_byte_store(BYTE value) {
    const int c = static_cast<int>(vicii_line_cycle());
    // Queued by column, so the part of the line before the store keeps the old byte.
    raster_changes_foreground_add_int(&vicii.raster, c - 15, &vicii.idle_data, value);
}

} // namespace

namespace {

// A register read with the chip brought up to the clock.
BYTE register_read(int r) {

    // The raster counter first: programs poll it in tight loops.
    if (r == VICII_RASTER) {
        // last_read is kept because the first write of a read-modify-write on $D019 acknowledges
        // by the value that was read.
        vicii.last_read = static_cast<BYTE>(raster_counter_as_read() & 0xff);
        return vicii.last_read;
    }
    if (r < 0x10) {
        if (r & 1) {
            // Undoes the offset that vicii_store adds to sprite Y, including the wrap. With an
            // offset of 3, a written 254 is held as 1 and reads back as 254.
            return static_cast<BYTE>((vicii.regs[r] - vicii.offset) & 0xff);
        }
        return static_cast<BYTE>(vicii.regs[r]);
    }

    switch (r) {
    case VICII_CTRL1: {
        const unsigned int line = raster_counter_as_read();
        vicii.last_read =
            static_cast<BYTE>((vicii.regs[VICII_CTRL1] & 0x7f) | ((line & 0x100) >> 1));
        return vicii.last_read;
    }
    case 0x13:
        return static_cast<BYTE>(vicii.light_pen.x & 0xff);
    case 0x14:
        return static_cast<BYTE>(vicii.light_pen.y & 0xff);
    case VICII_IRQ_FLAGS:
        vicii.last_read = irq_flags_as_read();
        return vicii.last_read;
    case 0x1e: {
        // Reading is destructive: it drops the interrupt flag and empties the latch, so a second
        // read returns 0 until sprites collide again. With the resource off the read gives 0, but
        // the latch is emptied all the same. $D01F below works alike.
        vicii_irq_sscoll_clear();
        BYTE value = 0;
        if (vicii_resources.sprite_sprite_collisions_enabled) {
            value = vicii.sprite_sprite_collisions;
            vicii.regs[0x1e] = value;
        }
        vicii.sprite_sprite_collisions = 0;
        return value;
    }
    case 0x1f: {
        vicii_irq_sbcoll_clear();
        BYTE value = 0;
        if (vicii_resources.sprite_background_collisions_enabled) {
            value = vicii.sprite_background_collisions;
            vicii.regs[0x1f] = value;
        }
        vicii.sprite_background_collisions = 0;
        return value;
    }
    case 0x2f:
    case 0x30:
        if (vicii.viciie) {
            return static_cast<BYTE>(vicii.regs[r]);
        }
        return 0xff;
    default:
        return static_cast<BYTE>(vicii.regs[r] | unused_bits_in_registers[r]);
    }
}

// Kept out of line so that the common path in vicii_read stays small.
[[gnu::noinline]] BYTE read_after_catch_up(int r) {
    vicii_handle_pending_alarms(0);
    return register_read(r);
}

} // namespace

BYTE vicii_read(WORD addr) {
    // Most reads come before the chip's next fetch and draw event.
    if (vicii.fetch_clk <= maincpu_clk || vicii.draw_clk <= maincpu_clk) [[unlikely]] {
        return read_after_catch_up(addr & 0x3f);
    }
    return register_read(addr & 0x3f);
}

// Reads without side effects: last_read, the collision latches and the interrupt flags stay as
// they are. Pending alarms are not run either, so the result can lag behind what vicii_read would
// give at the same clock.
BYTE vicii_peek(WORD addr) {
    const int r = addr & 0x3f;
    switch (r) {
    case VICII_CTRL1:
        return static_cast<BYTE>((vicii.regs[VICII_CTRL1] & 0x7f) |
                                 ((raster_counter_as_read() & 0x100) >> 1));
    case VICII_RASTER:
        return static_cast<BYTE>(raster_counter_as_read() & 0xff);
    case 0x13:
        return static_cast<BYTE>(vicii.light_pen.x & 0xff);
    case 0x14:
        return static_cast<BYTE>(vicii.light_pen.y & 0xff);
    case VICII_IRQ_FLAGS:
        return irq_flags_as_read();
    case 0x1e:
        return vicii.sprite_sprite_collisions;
    case 0x1f:
        return vicii.sprite_background_collisions;
    case 0x2f:
        if (vicii.viciie) {
            return static_cast<BYTE>(vicii.regs[r] | 0xf8);
        }
        return 0xff;
    default:
        return static_cast<BYTE>(vicii.regs[r] | unused_bits_in_registers[r]);
    }
}

void vicii_store(WORD addr, BYTE value) {
    vicii_handle_pending_alarms(maincpu_rmw_flag + 1);
    // Finish the drawing that is due before any register changes, or an earlier line would be
    // drawn with the new value.
    if (vicii.draw_clk <= maincpu_clk) {
        vicii_raster_draw_alarm_handler(maincpu_clk - vicii.draw_clk, nullptr);
    }

    const int r = addr & 0x3f;
    // Taken only after the alarms, since they can advance the clock and so change the cycle.
    const int c = static_cast<int>(vicii_line_cycle());
    raster_t *ras = &vicii.raster;
    raster_sprite_status_t *ss = sprite_status();

    if (r < 0x10) {
        const int n = r >> 1;
        if (!(r & 1)) {
            if (vicii.regs[r] == value) {
                return;
            }
            vicii.regs[r] = value;
            store_sprite_x(n, c);
            return;
        }
        const int y = (value + vicii.offset) & 0xff;
        if (y == vicii.regs[r]) {
            return;
        }
        // The sprite check of this line came one cycle before the write. If the new Y matches this
        // line, the check has to be repeated to start the sprite.
        if (c == vicii.sprite_fetch_cycle + 1 &&
            static_cast<unsigned int>(y) == (ras->current_line & 0xff)) {
            redo_sprite_dma_check();
        }
        ss->sprites[n].y = y;
        vicii_sprites_y_changed(static_cast<unsigned int>(n), y);
        vicii.regs[r] = y;
        return;
    }

    switch (r) {
    case VICII_SPRITE_X_MSB:
        if (vicii.regs[r] == value) {
            return;
        }
        vicii.regs[r] = value;
        // One write can move all eight sprites, so each position is rebuilt from its low byte and
        // its new high bit.
        for (int n = 0; n < VICII_NUM_SPRITES; n++) {
            store_sprite_x(n, c);
        }
        return;
    case VICII_CTRL1:
        store_d011(value, c);
        return;
    case VICII_RASTER:
        if (vicii.regs[r] == value) {
            return;
        }
        // The register keeps the low byte of the compare line, not the raster counter; reads take
        // the counter from the clock instead.
        vicii.regs[r] = value;
        vicii_irq_check_state(value, 0);
        return;
    // Light pen and collision registers are read-only, so stores to them are dropped.
    case 0x13:
    case 0x14:
    case 0x1e:
    case 0x1f:
        return;
    case VICII_SPRITE_ENABLE:
        store_d015(value, c);
        return;
    case VICII_CTRL2:
        store_d016(value, c);
        return;
    case VICII_SPRITE_Y_EXP:
        if (vicii.regs[r] == value) {
            return;
        }
        store_d017(value, c);
        return;
    case VICII_MEM_PTRS:
        if (vicii.regs[r] == value) {
            return;
        }
        vicii.regs[r] = value;
        vicii_update_memory_ptrs(static_cast<unsigned int>(c));
        return;
    case VICII_IRQ_FLAGS:
        store_d019(value);
        return;
    case VICII_IRQ_ENABLE:
        vicii.regs[r] = value & 0x0f;
        // Enabling a source whose flag is already set raises the line at once, and disabling the
        // last active one releases it.
        vicii_irq_set_line();
        return;
    case 0x1b:
        if (vicii.regs[r] == value) {
            return;
        }
        for (int n = 0; n < VICII_NUM_SPRITES; n++) {
            raster_sprite_t *s = &ss->sprites[n];
            const int bit = (value >> n) & 1;
            // A sprite the beam has not reached takes the new priority on this line. One that has
            // already started keeps the old priority until the next line.
            if (s->x >= 8 * c - 104) {
                s->in_background = bit;
            } else {
                raster_changes_next_line_add_int(ras, &s->in_background, bit);
            }
        }
        vicii.regs[r] = value;
        return;
    case 0x1c:
        if (vicii.regs[r] == value) {
            return;
        }
        for (int n = 0; n < VICII_NUM_SPRITES; n++) {
            raster_changes_sprites_add_int(ras, 8 * c - 98, &ss->sprites[n].multicolor,
                                           (value >> n) & 1);
        }
        vicii.regs[r] = value;
        return;
    case 0x1d:
        if (vicii.regs[r] == value) {
            return;
        }
        store_d01d(value, c);
        return;
    default:
        break;
    }

    if (r >= 0x20 && r <= 0x2e) {
        const int v = value & 0x0f;
        if (vicii.regs[r] == v) {
            return;
        }
        if (r == 0x20) {
            vicii.regs[r] = v;
            raster_changes_border_add_int(ras, 8 * c - 104, as_int(&ras->border_color), v);
        } else if (r == VICII_BACKGROUND_0) {
            store_d021(v, c);
        } else if (r <= 0x24) {
            vicii.regs[r] = v;
            // The strip colour follows the register picked by the last source byte. The new value
            // must already be in regs here, since that may be the register just written.
            if (vicii.video_mode == VICII_EXTENDED_TEXT_MODE) {
                raster_changes_background_add_int(
                    ras, 8 * c - 104, &ras->xsmooth_color,
                    vicii.regs[VICII_BACKGROUND_0 + (vicii.background_color_source >> 6)]);
            }
            raster_changes_foreground_add_int(ras, c - 16, &vicii.ext_background_color[r - 0x22],
                                              v);
        } else if (r == 0x25) {
            raster_changes_sprites_add_int(ras, 8 * c - 103, as_int(&ss->mc_sprite_color_1), v);
            vicii.regs[r] = v;
        } else if (r == 0x26) {
            raster_changes_sprites_add_int(ras, 8 * c - 103, as_int(&ss->mc_sprite_color_2), v);
            vicii.regs[r] = v;
        } else {
            // $D027 to $D02E map to sprites 0 to 7.
            raster_changes_sprites_add_int(ras, 8 * c - 103, as_int(&ss->sprites[r - 0x27].color),
                                           v);
            vicii.regs[r] = v;
        }
        return;
    }

    if (vicii.viciie) {
        if (r == 0x2f) {
            // The missing bits are stored as 1 because register_read returns these two registers
            // without the mask table. A value of 0x01 is held as 0xf9 here, and as 0xfd in the
            // register below.
            vicii.regs[r] = value | 0xf8;
        } else if (r == 0x30) {
            vicii.regs[r] = value | 0xfc;
        }
    }
}

void vicii_mem_vbank_store(WORD addr, BYTE value) {
    vicii_ram_store(addr, value, maincpu_clk, maincpu_rmw_flag);
}

void vicii_mem_vbank_39xx_store(WORD addr, BYTE value) {
    vicii_ram_store(addr, value, maincpu_clk, maincpu_rmw_flag);
    // The mask leaves the offset within a 16K bank, so $39FF, $79FF, $B9FF and $F9FF all match.
    if (vicii.idle_data_location == IDLE_39FF && (addr & 0x3fff) == 0x39ff) {
        idle_byte_store(value);
    }
}

void vicii_mem_vbank_3fxx_store(WORD addr, BYTE value) {
    vicii_ram_store(addr, value, maincpu_clk, maincpu_rmw_flag);
    if ((addr & 0x3fff) != 0x3fff) {
        return;
    }
    if (vicii.idle_data_location == IDLE_3FFF) {
        idle_byte_store(value);
    }
    const raster_sprite_status_t *ss = sprite_status();
    // Writes are recorded with their clock only while a sprite is enabled or fetching, so that a
    // later lookup can tell which value was valid in a given cycle.
    if ((ss->visible_msk || ss->dma_msk) && vicii.idle_3fff != nullptr) {
        if (vicii.num_idle_3fff >= VICII_IDLE_3FFF_MAX) {
            // Keep the newest writes: the oldest is the least likely to be looked up.
            if (!idle_3fff_overflow_logged) {
                log_warning(vicii.log, "Too many writes to $3FFF in one line; oldest dropped.");
                idle_3fff_overflow_logged = true;
            }
            // Entries stay in time order, oldest first. Moving them down by one frees the last
            // slot, which the new write then takes.
            for (unsigned int i = 1; i < VICII_IDLE_3FFF_MAX; i++) {
                vicii.idle_3fff[i - 1] = vicii.idle_3fff[i];
            }
            vicii.num_idle_3fff = VICII_IDLE_3FFF_MAX - 1;
        }
        vicii.idle_3fff[vicii.num_idle_3fff].cycle = maincpu_clk;
        vicii.idle_3fff[vicii.num_idle_3fff].value = value;
        vicii.num_idle_3fff++;
    }
}

// Works out the fetched byte from the line cycle alone: sprite pointers, refresh, graphics, then
// sprite pointers again. It runs no alarms, so the caller must have brought the chip up to the
// clock.
BYTE vicii_read_phi1_lowlevel(void) {
    const unsigned int c = vicii_line_cycle();
    const BYTE *bank = vicii.ram_base_phi1 + vicii.vbank_phi1;
    // The pointers are the last eight bytes of the 1K screen block. A register value of 0x14 gives
    // 0x400 + 0x3f8 = 0x7f8.
    const int sprite_ptrs = (((vicii.regs[VICII_MEM_PTRS] & 0xf0) << 6) + 0x3f8) & 0x3fff;

    if (c < 10) {
        if (c & 1) {
            return bank[0x3fff];
        }
        // Even cycles 0 to 8 fetch the pointers of sprites 3 to 7. Sprites 0 to 2 follow in cycles
        // 57, 59 and 61 at the end of the line.
        return bank[(sprite_ptrs + 3 + static_cast<int>(c / 2)) & 0x3fff];
    }
    if (c < 15) {
        const unsigned int n = c - 10;
        const unsigned int line = vicii_raster_line();
        return bank[0x3f00 + (0xff - ((5 * line + n) & 0xff))];
    }
    if (c < 55) {
        const int k = static_cast<int>(c) - 15;
        const unsigned int y = vicii.raster.ycounter;
        if (vicii.idle_state) {
            // Bit 2 of the video mode is the extended colour bit, which holds two address lines
            // low and turns 0x3fff into 0x39ff.
            return bank[(vicii.raster.video_mode & 4) ? 0x39ff : 0x3fff];
        }
        switch (vicii.raster.video_mode) {
        case 0:
        case 1:
            return vicii.chargen_ptr[8 * vicii.vbuf[k] + y];
        case 4:
        case 5:
            // Extended colour mode uses the top two bits of the character code to choose the
            // background, so only 64 characters can be addressed.
            return vicii.chargen_ptr[8 * (vicii.vbuf[k] & 0x3f) + y];
        case 2:
        case 3:
        case 6:
        case 7:
            return vicii_bitmap_byte(k, (vicii.raster.video_mode & 4) != 0);
        default:
            return bank[0x3fff];
        }
    }
    if (c < 57) {
        return bank[0x3fff];
    }
    if (c < 63) {
        if (c & 1) {
            return bank[(sprite_ptrs + static_cast<int>(c - 57) / 2) & 0x3fff];
        }
        return bank[0x3fff];
    }
    // Reached only on lines longer than 63 cycles.
    return 0x40;
}

BYTE vicii_read_phi1(void) {
    // Fetches that are due can change vbuf and the idle state, so they must run before the byte is
    // worked out.
    vicii_handle_pending_alarms(0);
    return vicii_read_phi1_lowlevel();
}
