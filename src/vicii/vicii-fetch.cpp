// VIC-II bus fetches: the matrix check of every line with its bad-line steal, the
// sprite DMA check and the sprite pointer/data fetches, stolen from the 6510.
#include "vicii/viciitypes.h"

#include <array>
#include <cstring>

#include "alarm.h"
#include "interrupt.h"
#include "maincpu.h"
#include "mem.h"
#include "vicii/vicii-pixels.h"

namespace {

// Rows of the sprite DMA table follow one rule: sprites form a group while the next
// one is at most two above the group's last; a group steals 3 + 2 per sprite spanned.
constexpr vicii_sprites_fetch_table_t make_fetch_table() {
    vicii_sprites_fetch_table_t table{};
    for (unsigned int mask = 0; mask < 256; mask++) {
        unsigned int entry = 0;
        int first = -1;
        int last = -1;
        auto close_group = [&]() {
            if (first >= 0) {
                table[mask][entry++] = {2 * first, 3 + 2 * (last - first + 1),
                                        static_cast<unsigned int>(first),
                                        static_cast<unsigned int>(last)};
            }
        };
        for (int n = 0; n < 8; n++) {
            if (!(mask & (1u << n))) {
                continue;
            }
            if (first >= 0 && n - last <= 2) {
                last = n;
                continue;
            }
            close_group();
            first = n;
            last = n;
        }
        close_group();
        table[mask][entry] = {-1, -1, 0, 0};
    }
    return table;
}

// The write cycles of the instruction that just ran: the bus cannot be taken then.
struct write_window_s {
    bool valid;
    CLOCK first;
    CLOCK last;
};

write_window_s write_window_of_last_opcode(CLOCK offset) {
    write_window_s w{false, 0, 0};
    if (offset == 0) {
        return w;
    }
    const unsigned int opcode = last_opcode_info & 0xff;
    if (opcode == 0x00) {
        w = {true, maincpu_clk - 5, maincpu_clk - 3};
    } else if (opcode == 0x20) {
        w = {true, maincpu_clk - 3, maincpu_clk - 2};
    } else {
        const int wc = maincpu_opcode_write_cycles[opcode];
        if (wc > 0) {
            w = {true, maincpu_clk - static_cast<CLOCK>(wc), maincpu_clk - 1};
        }
    }
    return w;
}

CLOCK window_overlap(const write_window_s &w, CLOCK clk) {
    if (w.valid && clk >= w.first && clk <= w.last) {
        return w.last - clk + 1;
    }
    return 0;
}

void window_move(write_window_s &w, CLOCK amount) {
    w.first += amount;
    w.last += amount;
}

// The next event after the sprite work of a line: the next line's matrix check near
// the lines where bad lines can happen, the next sprite check elsewhere.
void schedule_after_sprites(void) {
    const unsigned int line = vicii.raster.current_line;
    if (line >= vicii.first_dma_line - 1 && line <= vicii.last_dma_line + 1) {
        vicii.fetch_idx = VICII_FETCH_MATRIX;
        vicii.fetch_clk =
            vicii.sprite_fetch_clk - vicii.sprite_fetch_cycle + vicii.cycles_per_line + 11;
    } else {
        vicii.fetch_idx = VICII_CHECK_SPRITE_DMA;
        vicii.fetch_clk = vicii.sprite_fetch_clk + vicii.cycles_per_line;
    }
}

// Where 64-byte sprite block p is read from in one phase.
const BYTE *sprite_source(BYTE p, int ultimax, const BYTE *ram_base, int vbank, WORD chargen_mask,
                          WORD chargen_value) {
    const int addr = 64 * p + vbank;
    if (!ultimax) {
        if ((addr & chargen_mask) == chargen_value) {
            return mem_chargen_rom_ptr + 64 * (p & 63);
        }
    } else if (p >= 192) {
        return vicii_romh_high_half() + 64 * (p - 192);
    }
    return ram_base + addr;
}

void fetch_sprite_group(const vicii_sprites_fetch_t &e) {
    raster_sprite_status_t *ss = vicii.raster.sprite_status;
    const int ultimax_phi1 = vicii_cart_ultimax_phi1();
    const int ultimax_phi2 = vicii_cart_ultimax_phi2();
    // Mostly both phases see the same memory: one look-up serves both.
    const bool same_view = ultimax_phi1 == ultimax_phi2 &&
                           vicii.ram_base_phi1 == vicii.ram_base_phi2 &&
                           vicii.vbank_phi1 == vicii.vbank_phi2 &&
                           vicii.vaddr_chargen_mask_phi1 == vicii.vaddr_chargen_mask_phi2 &&
                           vicii.vaddr_chargen_value_phi1 == vicii.vaddr_chargen_value_phi2;
    const unsigned int group = (2u << e.last) - (1u << e.first);
    for (unsigned int todo = vicii.sprite_fetch_msk & group; todo != 0; todo &= todo - 1) {
        const unsigned int n = static_cast<unsigned int>(__builtin_ctz(todo));
        const BYTE p = vicii.screen_base_phi1[0x3f8 + n];
        const BYTE *phi1 =
            sprite_source(p, ultimax_phi1, vicii.ram_base_phi1, vicii.vbank_phi1,
                          vicii.vaddr_chargen_mask_phi1, vicii.vaddr_chargen_value_phi1);
        const BYTE *phi2 =
            same_view ? phi1
                      : sprite_source(p, ultimax_phi2, vicii.ram_base_phi2, vicii.vbank_phi2,
                                      vicii.vaddr_chargen_mask_phi2, vicii.vaddr_chargen_value_phi2);
        const int m = ss->sprites[n].memptr;
        BYTE *data = reinterpret_cast<BYTE *>(&ss->new_sprite_data[n]);
        data[0] = phi2[m & 63];
        data[1] = phi1[(m + 1) & 63];
        data[2] = phi2[(m + 2) & 63];
    }
}

// The sprites whose Y byte in y_bytes equals line (bit n for byte n), without a branch.
unsigned int sprites_on_line(uint64_t y_bytes, unsigned int line) {
    const uint64_t zero = vicii_pixels8_zero_tops(y_bytes ^ (line * vicii_pixels8_ones));
    // Gather the top bits, byte n's to bit 56 + n.
    return static_cast<unsigned int>(((zero >> 7) * 0x0102040810204080ull) >> 56);
}

// The sprite DMA check at the sprite fetch cycle: which sprites are fetched next.
void check_sprite_dma(void) {
    raster_sprite_status_t *ss = vicii.raster.sprite_status;
    std::swap(ss->sprite_data, ss->new_sprite_data);

    if (!ss->visible_msk && !ss->dma_msk) {
        return;
    }
    ss->new_dma_msk = ss->dma_msk;
    // Only sprites with DMA on and those whose Y matches the line have work.
    const unsigned int starts =
        sprites_on_line(vicii.sprite_y_bytes, vicii.raster.current_line & 0xff) & ss->visible_msk;
    for (unsigned int todo = vicii.sprite_dma_on | starts; todo != 0; todo &= todo - 1) {
        const unsigned int n = static_cast<unsigned int>(__builtin_ctz(todo));
        raster_sprite_t *s = &ss->sprites[n];
        const BYTE b = static_cast<BYTE>(1u << n);
        if (s->dma_flag) {
            s->memptr = (s->memptr + s->memptr_inc) & 0x3f;
            if (s->y_expanded) {
                s->exp_flag = !s->exp_flag;
            }
            s->memptr_inc = s->exp_flag ? 3 : 0;
            if (s->memptr == 63) {
                s->dma_flag = 0;
                vicii.sprite_dma_on &= ~b;
                ss->new_dma_msk &= static_cast<BYTE>(~b);
            }
        }
        if (!s->dma_flag && (starts & b)) {
            ss->new_dma_msk |= b;
            s->memptr = 0;
            s->exp_flag = s->y_expanded ? 0 : 1;
            s->memptr_inc = s->exp_flag ? 3 : 0;
            s->dma_flag = 1;
            vicii.sprite_dma_on |= b;
        }
    }
    if (ss->dma_msk || ss->new_dma_msk) {
        vicii_sprites_reset_sprline();
    }
}

} // namespace

extern const vicii_sprites_fetch_table_t vicii_sprites_fetch_table = make_fetch_table();

void vicii_sprites_copy_dma_state(void) {
    const raster_sprite_status_t *ss = vicii.raster.sprite_status;
    vicii.sprite_dma_on = 0;
    vicii.sprite_y_bytes = 0;
    if (ss == nullptr || ss->sprites == nullptr) {
        return;
    }
    for (unsigned int n = 0; n < VICII_NUM_SPRITES; n++) {
        if (ss->sprites[n].dma_flag) {
            vicii.sprite_dma_on |= 1u << n;
        }
        vicii_sprites_y_changed(n, ss->sprites[n].y);
    }
}

void vicii_fetch_matrix(int offs, int num, int num_0xff) {
    if (num_0xff > 0) {
        // The 6510 still owns the bus: the matrix reads $FF, the colour nibbles see
        // the byte at its program counter.
        const int n = num_0xff < num ? num_0xff : num;
        std::memset(vicii.vbuf + offs, 0xff, static_cast<size_t>(n));
        std::memset(vicii.cbuf + offs, vicii.ram_base_phi2[reg_pc & 0xffff] & 0x0f,
                    static_cast<size_t>(n));
        if (num_0xff >= num) {
            vicii.background_color_source = 0xff;
            return;
        }
        offs += num_0xff;
        num -= num_0xff;
    }

    const int first = (vicii.mem_counter + offs) & 0x3ff;
    if (num > 0 && first + num <= 0x400) {
        // The common case: the columns do not wrap at the end of the matrix.
        std::memcpy(vicii.vbuf + offs, vicii.screen_base_phi2 + first, static_cast<size_t>(num));
        const BYTE *colors = mem_color_ram_vicii + first;
        for (int i = 0; i < num; i++) {
            vicii.cbuf[offs + i] = colors[i] & 0x0f;
        }
    } else {
        for (int i = 0; i < num; i++) {
            const int column = offs + i;
            const int index = (vicii.mem_counter + column) & 0x3ff;
            vicii.vbuf[column] = vicii.screen_base_phi2[index];
            vicii.cbuf[column] = mem_color_ram_vicii[index] & 0x0f;
        }
    }
    vicii.background_color_source = vicii.vbuf[VICII_SCREEN_TEXTCOLS - 1];

    if (offs + num >= VICII_SCREEN_TEXTCOLS) {
        if (vicii.get_background_from_vbuf == 2) {
            raster_changes_next_line_add_int(&vicii.raster, &vicii.raster.xsmooth_color,
                                             vicii.background_color_source & 0x0f);
        } else if (vicii.get_background_from_vbuf == 4) {
            raster_changes_next_line_add_int(
                &vicii.raster, &vicii.raster.xsmooth_color,
                vicii.regs[VICII_BACKGROUND_0 + (vicii.background_color_source >> 6)]);
        }
    }
}

namespace {

// The events of the fetch alarm, one step each. sub: the cycles at the step's clock the
// last opcode's writes still hold the bus. A step returns true when it has set the
// alarm for the next event itself; otherwise *moved gives the cycles it stole at once,
// by which the write window moves when the next event is due at once as well.

[[gnu::always_inline]] inline bool step_matrix(CLOCK sub, CLOCK *moved) {
    raster_sprite_status_t *ss = vicii.raster.sprite_status;
    const unsigned int line = vicii.raster.current_line;
    if (!vicii.memory_fetch_done) {
        vicii.mem_counter = vicii.memptr;
        vicii.memory_fetch_done = 1;
        if ((line & 7) == static_cast<unsigned int>(vicii.raster.ysmooth) &&
            vicii.allow_bad_lines && line >= vicii.first_dma_line && line <= vicii.last_dma_line) {
            vicii_fetch_matrix(0, VICII_SCREEN_TEXTCOLS, 0);
            vicii.idle_data_location = IDLE_NONE;
            vicii.memory_fetch_done = 2;
            vicii.raster.draw_idle_state = 0;
            vicii.raster.ycounter = 0;
            vicii.idle_state = 0;
            vicii.ycounter_reset_checked = 1;
            dma_maincpu_steal_cycles(vicii.fetch_clk, 43 - static_cast<int>(sub), sub);
            vicii.bad_line = 1;
            if (sub == 0) {
                *moved = 43;
            }
        }
    }

    if (!ss->visible_msk && !ss->dma_msk) {
        // Nothing happens on the bus until the next line that can be bad.
        const CLOCK cpl = static_cast<CLOCK>(vicii.cycles_per_line);
        if (line < vicii.first_dma_line) {
            vicii.fetch_clk += cpl * (vicii.first_dma_line - line);
        } else if (line < vicii.last_dma_line) {
            vicii.fetch_clk += cpl;
        } else {
            vicii.fetch_clk += cpl * (vicii.first_dma_line + vicii.screen_height - line);
        }
        alarm_set(vicii.raster_fetch_alarm, vicii.fetch_clk);
        return true;
    }

    vicii.fetch_idx = VICII_CHECK_SPRITE_DMA;
    vicii.fetch_clk = vicii_line_start(maincpu_clk) + vicii.sprite_fetch_cycle;
    return false;
}

[[gnu::always_inline]] inline void step_check_sprite_dma(CLOCK offset) {
    raster_sprite_status_t *ss = vicii.raster.sprite_status;
    check_sprite_dma();

    vicii.sprite_fetch_clk = vicii_line_start(maincpu_clk) + vicii.sprite_fetch_cycle;
    vicii.sprite_fetch_msk = ss->new_dma_msk;
    const vicii_sprites_fetch_t *row = vicii_sprites_fetch_table[vicii.sprite_fetch_msk].data();
    if (row[0].cycle == -1) {
        schedule_after_sprites();
    } else {
        vicii.fetch_idx = VICII_FETCH_SPRITE;
        vicii.sprite_fetch_idx = 0;
        vicii.fetch_clk = vicii.sprite_fetch_clk + row[0].cycle;
    }

    // A store held back across the check lands now unless the fetch of its
    // cycle has to see the old byte.
    if (vicii.store_clk != CLOCK_MAX) {
        if (vicii.store_clk + offset - 3 < vicii.fetch_clk) {
            vicii.ram_base_phi2[vicii.store_addr] = vicii.store_value;
        }
        vicii.store_clk = CLOCK_MAX;
    }

    vicii.num_idle_3fff_old = vicii.num_idle_3fff;
    if (vicii.num_idle_3fff > 0) {
        std::memcpy(vicii.idle_3fff_old, vicii.idle_3fff,
                    vicii.num_idle_3fff * sizeof(idle_3fff_t));
    }
    vicii.num_idle_3fff = 0;
}

[[gnu::always_inline]] inline bool step_fetch_sprite(CLOCK sub, CLOCK *moved) {
    const vicii_sprites_fetch_t *row = vicii_sprites_fetch_table[vicii.sprite_fetch_msk].data();
    const vicii_sprites_fetch_t &e = row[vicii.sprite_fetch_idx];
    if (e.cycle == -1) {
        // Past the last group of the row: nothing left to fetch on this line.
        schedule_after_sprites();
        alarm_set(vicii.raster_fetch_alarm, vicii.fetch_clk);
        return true;
    }
    fetch_sprite_group(e);
    dma_maincpu_steal_cycles(vicii.fetch_clk, e.num - static_cast<int>(sub), sub);
    vicii.sprite_fetch_idx++;

    const vicii_sprites_fetch_t &next = row[vicii.sprite_fetch_idx];
    if (next.cycle != -1) {
        vicii.fetch_clk = vicii.sprite_fetch_clk + next.cycle;
    } else {
        schedule_after_sprites();
    }

    if (vicii.draw_clk <= maincpu_clk) {
        vicii_raster_draw_alarm_handler(maincpu_clk - vicii.draw_clk, nullptr);
    }
    if (sub == 0) {
        *moved = static_cast<CLOCK>(e.num);
    }
    return false;
}

// The event due now, by vicii.fetch_idx; offset: how late the alarm runs.
[[gnu::always_inline]] inline bool step(CLOCK sub, CLOCK offset, CLOCK *moved) {
    switch (vicii.fetch_idx) {
    case VICII_FETCH_MATRIX:
        return step_matrix(sub, moved);
    case VICII_CHECK_SPRITE_DMA:
        step_check_sprite_dma(offset);
        return false;
    case VICII_FETCH_SPRITE:
        return step_fetch_sprite(sub, moved);
    }
    return false;
}

// The events due by a clock past the alarm's: the write cycles of the opcode that
// just ran can hold the bus, and several events may be due at once.
[[gnu::noinline]] void run_late_events(CLOCK offset) {
    write_window_s window = write_window_of_last_opcode(offset);
    for (;;) {
        const CLOCK sub = window_overlap(window, vicii.fetch_clk);
        const vicii_fetch_idx_t idx = vicii.fetch_idx;
        CLOCK moved = 0;
        if (step(sub, offset, &moved)) {
            return;
        }
        if (vicii.fetch_clk > maincpu_clk) {
            alarm_set(vicii.raster_fetch_alarm, vicii.fetch_clk);
            return;
        }
        if (idx == VICII_FETCH_SPRITE && vicii.raster_irq_clk <= maincpu_clk) {
            vicii_irq_alarm_handler(maincpu_clk - vicii.raster_irq_clk, nullptr);
        }
        window_move(window, moved);
    }
}

} // namespace

void vicii_fetch_alarm_handler(CLOCK offset, void *) {
    if (offset != 0) {
        run_late_events(offset);
        return;
    }
    // Run at its own clock: one event, with the bus free of the CPU's writes.
    CLOCK moved = 0;
    if (!step(0, 0, &moved)) {
        alarm_set(vicii.raster_fetch_alarm, vicii.fetch_clk);
    }
}

void vicii_fetch_init(void) {
    vicii.raster_fetch_alarm =
        alarm_new(maincpu_alarm_context, "VicIIRasterFetch", vicii_fetch_alarm_handler, nullptr);
}
