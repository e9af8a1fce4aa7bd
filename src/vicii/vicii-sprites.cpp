// VIC-II sprites: drawing the eight sprites of a line (or a pixel range of it) with
// priority, multicolour, expansion and collisions, the cut at the fetch position,
// the idle data of a sprite whose DMA has just started, and the X position rule.
#include "vicii/viciitypes.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <cstddef>
#include <vector>

#include "raster/raster.h"
#include "vicii/vicii-pixels.h"

const int vicii_sprites_crunch_table[64] = {
    1, 4, 3, 4, 1, 0, -1, 0, 1, 4, 3, 4, 1, 8,   7,   8,  //
    1, 4, 3, 4, 1, 0, -1, 0, 1, 4, 3, 4, 1, -8,  -9,  -8, //
    1, 4, 3, 4, 1, 0, -1, 0, 1, 4, 3, 4, 1, 8,   7,   8,  //
    1, 4, 3, 4, 1, 0, -1, 0, 1, 4, 3, 4, 1, -40, -41, 0,  //
};

namespace {

// Bits of the sprites already drawn at each pixel of the line (index pixel + 104).
std::vector<BYTE> sprline;

// The shifts are only ever set by a change of X expansion: its sum at once, and the
// shift itself by the line's change lists, which the next line's drawing applies (or
// the one after, for a change that lands on the next line). Two resets after such a
// change bring both back to 0; without one they are 0 already.
int xshift_resets_due;

constexpr int SPRITE_MAX_PIXELS = 48 + 7;
constexpr BYTE TRANSPARENT = 0xff;

// The last row built for each sprite and what it was built from (the row's bits,
// modes and colours): sprite rows often repeat from line to line.
struct sprite_row_t {
    uint64_t key = ~uint64_t{0}; // no row gives this key
    BYTE pix[SPRITE_MAX_PIXELS]; // colours, TRANSPARENT where clear
    BYTE opq[SPRITE_MAX_PIXELS]; // 0xff at each opaque pixel
    uint64_t opq_bits;           // bit 63 - i set where pixel i is opaque
};
sprite_row_t sprite_rows[VICII_NUM_SPRITES];

BYTE foreground_at(const BYTE *gfx_msk, int pixel) {
    const int idx = pixel + 168 - vicii.raster.xsmooth;
    if (idx < 0 || idx >= 256 * 8) {
        return 0;
    }
    return (gfx_msk[idx >> 3] >> (7 - (idx & 7))) & 1;
}

// 24 bits, each doubled: bit i of v becomes bits 2i and 2i + 1.
constexpr uint64_t double_bits(uint32_t v) {
    uint64_t x = v;
    x = (x | x << 16) & 0x0000ffff0000ffffull;
    x = (x | x << 8) & 0x00ff00ff00ff00ffull;
    x = (x | x << 4) & 0x0f0f0f0f0f0f0f0full;
    x = (x | x << 2) & 0x3333333333333333ull;
    x = (x | x << 1) & 0x5555555555555555ull;
    return x | x << 1;
}

// The opaque pixels of a row as bits, the first pixel's the highest (bit 63).
constexpr uint64_t row_opaque_bits(DWORD row, bool multicolor, bool x_expanded) {
    DWORD v = row;
    if (multicolor) {
        const DWORD pairs = (row | row >> 1) & 0x555555; // low bit of each non-zero pair
        v = pairs | pairs << 1;
    }
    return x_expanded ? double_bits(v) << 16 : static_cast<uint64_t>(v) << 40;
}

// 64 foreground bits from bit `bit` of the mask on, that bit the highest; bits past the
// mask's 2048 read as 0.
uint64_t foreground_bits(const BYTE *gfx_msk, int bit) {
    const int first = bit >> 3;
    uint64_t w = 0;
    if (first + 8 <= 256) {
        std::memcpy(&w, gfx_msk + first, 8);
        if constexpr (std::endian::native == std::endian::little) {
            w = __builtin_bswap64(w);
        }
    } else {
        for (int k = 0; k < 8; k++) {
            w = w << 8 | (first + k < 256 ? gfx_msk[first + k] : 0);
        }
    }
    return w << (bit & 7);
}

// `count` groups of eight pixels of an uncut row: per byte, the sprite's pixel where it
// is opaque, no sprite was drawn before and (for a sprite behind) no foreground is. fg
// holds the foreground from the first of them on (bit 63 first). Returns the sprite
// bits already drawn under its opaque pixels.
template <bool behind>
uint64_t draw_groups(BYTE *__restrict out, BYTE *__restrict slot, const BYTE *__restrict pix,
                     const BYTE *__restrict opq, int count, uint64_t fg, uint64_t sprite_bit) {
    uint64_t met = 0;
    for (int g = 0; g < count; g++, out += 8, slot += 8, pix += 8, opq += 8, fg <<= 8) {
        const uint64_t opaque = vicii_pixels8_load(opq);
        if (opaque == 0) {
            continue;
        }
        const uint64_t drawn = vicii_pixels8_load(slot);
        uint64_t draw = opaque;
        if (drawn != 0) {
            met |= drawn & opaque;
            draw &= vicii_pixels8_zero_bytes(drawn);
        }
        if constexpr (behind) {
            draw &= ~vicii_hires_expand[fg >> 56];
        }
        const uint64_t under = vicii_pixels8_load(out);
        vicii_pixels8_store(out, vicii_pixels8_select(draw, vicii_pixels8_load(pix), under));
        vicii_pixels8_store(slot, drawn | (opaque & sprite_bit));
    }
    return met;
}

// The line's value of the idle byte at the cycle of sprite n's first data access.
BYTE idle_byte_for_sprite(unsigned int n) {
    const CLOCK cpl = static_cast<CLOCK>(vicii.cycles_per_line);
    const CLOCK cycle = (2 * n + 57) % cpl;
    const unsigned int line = vicii.raster.current_line;
    auto newest = [&](const idle_3fff_t *rec, unsigned int num, BYTE *value) {
        for (unsigned int i = num; i-- > 0;) {
            const unsigned int rec_line = (rec[i].cycle / cpl) % vicii.screen_height;
            if (rec_line <= line && rec[i].cycle % cpl <= cycle) {
                *value = rec[i].value;
                return true;
            }
        }
        return false;
    };
    BYTE value;
    if (vicii.idle_3fff != nullptr && newest(vicii.idle_3fff, vicii.num_idle_3fff, &value)) {
        return value;
    }
    if (vicii.idle_3fff_old != nullptr &&
        newest(vicii.idle_3fff_old, vicii.num_idle_3fff_old, &value)) {
        return value;
    }
    return vicii.ram_base_phi2[vicii.vbank_phi2 + 0x3fff];
}

void calculate_idle_sprite_data(DWORD *data, unsigned int n) {
    BYTE *b = reinterpret_cast<BYTE *>(data);
    b[0] = 0xff;
    b[1] = idle_byte_for_sprite(n);
    b[2] = 0xff;
}

// Builds the row's colours and opaque pixels eight at a time: a byte of the row (a
// nibble when X-expanded) per word, with the colours spread once.
[[gnu::noinline]] void build_row(sprite_row_t &built, uint64_t key, DWORD row,
                                 const raster_sprite_t *s, const raster_sprite_status_t *ss) {
    built.key = key;
    built.opq_bits = row_opaque_bits(row, s->multicolor != 0, s->x_expanded != 0);
    BYTE *const bpix = built.pix;
    BYTE *const opq = built.opq;
    const vicii_pixels8_t none = vicii_pixels8_spread(TRANSPARENT);
    const int unit = s->x_expanded ? 4 : 8;
    const DWORD unit_mask = (1u << unit) - 1;
    const int words = 24 / unit;
    const vicii_pixels8_t own = vicii_pixels8_spread(static_cast<BYTE>(s->color));
    if (s->multicolor) {
        const vicii_pixels8_t c1 = vicii_pixels8_spread(static_cast<BYTE>(ss->mc_sprite_color_1));
        const vicii_pixels8_t c3 = vicii_pixels8_spread(static_cast<BYTE>(ss->mc_sprite_color_2));
        const auto &t = s->x_expanded ? vicii_mc_expand_x2 : vicii_mc_expand;
        for (int w = 0; w < words; w++) {
            const unsigned int v = (row >> (24 - unit * (w + 1))) & unit_mask;
            vicii_pixels8_t px = vicii_pixels8_select(t[0][v], c1, none);
            px = vicii_pixels8_select(t[1][v], own, px);
            vicii_pixels8_store(bpix + 8 * w, vicii_pixels8_select(t[2][v], c3, px));
            vicii_pixels8_store(opq + 8 * w, t[0][v] | t[1][v] | t[2][v]);
        }
    } else {
        const auto &t = s->x_expanded ? vicii_hires_expand_x2 : vicii_hires_expand;
        for (int w = 0; w < words; w++) {
            const unsigned int v = (row >> (24 - unit * (w + 1))) & unit_mask;
            vicii_pixels8_store(bpix + 8 * w, vicii_pixels8_select(t[v], own, none));
            vicii_pixels8_store(opq + 8 * w, t[v]);
        }
    }
}

// Sprite n has drawn its pixels: it collides with the foreground, and with the sprites
// already drawn where it was opaque (their bits in `collected`).
inline void record_collisions(raster_sprite_status_t *ss, BYTE sbit, BYTE collected,
                              bool background_collision) {
    if (background_collision) {
        ss->sprite_background_collisions |= sbit;
    }
    collected &= static_cast<BYTE>(~sbit);
    if (collected) {
        ss->sprite_sprite_collisions |= collected | sbit;
    }
}

// A sprite cut by the fetch of its next row, P pixels into the row: the pixels from the
// cut on repeat the last ones shown, drawn in a second pass wherever no sprite is,
// foreground or not.
[[gnu::noinline]] void draw_cut_sprite(BYTE *line_ptr, const BYTE *gfx_msk_ptr, int sprite_xs,
                                       int sprite_xe, raster_sprite_status_t *ss, int n,
                                       int sprite_offset, DWORD row, const sprite_row_t &built,
                                       int P) {
    const raster_sprite_t *s = &ss->sprites[n];
    const BYTE sbit = static_cast<BYTE>(1u << n);
    auto pair_color = [&](int v) -> BYTE {
        switch (v) {
        case 1:
            return static_cast<BYTE>(ss->mc_sprite_color_1);
        case 2:
            return static_cast<BYTE>(s->color);
        case 3:
            return static_cast<BYTE>(ss->mc_sprite_color_2);
        default:
            return TRANSPARENT;
        }
    };
    // The sprite's displayed pixels as colours, and which of them only repeat, in a copy
    // of the row filled past its end as far as the repeat reaches.
    BYTE pix[SPRITE_MAX_PIXELS];
    bool repeat_pass[SPRITE_MAX_PIXELS];
    const int scale = s->x_expanded ? 2 : 1;
    const int npix = 24 * scale;
    std::memcpy(pix, built.pix, static_cast<size_t>(npix));
    std::memset(pix + npix, TRANSPARENT, sizeof pix - static_cast<size_t>(npix));
    std::memset(repeat_pass, 0, sizeof repeat_pass);
    const int end = P + 7 < SPRITE_MAX_PIXELS ? P + 7 : SPRITE_MAX_PIXELS;
    if (!s->multicolor) {
        const BYTE c = pix[P - 1];
        for (int i = P; i < end; i++) {
            pix[i] = c;
        }
    } else {
        const int px = 2 * scale; // pixels per pair
        const int kept_pairs = (P + px - 1) / px;
        const int last = kept_pairs - 1;
        int covered = kept_pairs * px;
        int last_value = (row >> (22 - 2 * last)) & 3;
        if (P % px != 0) {
            // The pair cut by the fetch repeats with its right bit cleared.
            last_value &= 2;
        }
        if (s->x_expanded ? (P % 4 == 1) : (P % 2 == 1)) {
            // A pair cut after its first half keeps only its left bit, on 2 pixels.
            const BYTE c = pair_color(last_value);
            covered = s->x_expanded ? last * px + 2 : covered;
            for (int k = last * px; k < covered; k++) {
                pix[k] = c;
            }
        }
        for (int i = covered; i < SPRITE_MAX_PIXELS; i++) {
            pix[i] = TRANSPARENT;
        }
        const BYTE rc = pair_color(last_value);
        for (int i = covered; i < end; i++) {
            pix[i] = rc;
            repeat_pass[i] = true;
        }
    }

    const int first = sprite_xs > 0 ? sprite_xs : 0;
    const int lastpix = sprite_xe < end - 1 ? sprite_xe : end - 1;
    const int wrap = vicii.sprite_wrap_x;
    BYTE collected = 0;
    bool background_collision = false;
    for (int pass = 0; pass < 2; pass++) {
        for (int i = first; i <= lastpix; i++) {
            if (pix[i] == TRANSPARENT || repeat_pass[i] != (pass == 1)) {
                continue;
            }
            const int p = sprite_offset + i;
            const int li = p + 104;
            if (li < 0 || li >= wrap || li >= static_cast<int>(sprline.size())) {
                continue;
            }
            const BYTE sb = sprline[static_cast<size_t>(li)];
            collected |= sb;
            if (pass == 0) {
                const BYTE fg = foreground_at(gfx_msk_ptr, p);
                if (fg) {
                    background_collision = true;
                }
                if (!sb && !(s->in_background && fg)) {
                    line_ptr[p] = pix[i];
                }
            } else if (!sb) {
                line_ptr[p] = pix[i];
            }
            sprline[static_cast<size_t>(li)] = sb | sbit;
        }
    }
    record_collisions(ss, sbit, collected, background_collision);
}

// The row's three bytes, the first the highest.
inline DWORD row_of(DWORD data) {
    const BYTE *bytes = reinterpret_cast<const BYTE *>(&data);
    return (static_cast<DWORD>(bytes[0]) << 16) | (static_cast<DWORD>(bytes[1]) << 8) | bytes[2];
}

// The data drawn for sprite n past pixel 363, where the DMA of the next line may have
// started: false when the sprite shows nothing there.
[[gnu::noinline]] bool data_past_line_end(raster_sprite_status_t *ss, int n, int sprite_offset,
                                          DWORD *data) {
    const BYTE sbit = static_cast<BYTE>(1u << n);
    if (!(ss->new_dma_msk & sbit) || sprite_offset <= 363) {
        return false;
    }
    if (!(ss->dma_msk & sbit)) {
        calculate_idle_sprite_data(&ss->sprite_data[n], static_cast<unsigned int>(n));
    }
    *data = ss->sprite_data[n];
    if (sprite_offset > 16 * n + 374) {
        *data = ss->new_sprite_data[n];
    }
    return true;
}

// What the sprites drawn over one pixel range of a line share.
struct sprite_line_t {
    BYTE *line_ptr;
    const BYTE *gfx_msk_ptr;
    BYTE *sprline; // sprline's data
    // The line's pixels (sprline index - 104) that lie both on the line (sprline and the
    // wrap) and over the foreground mask: lo_bound..hi_bound.
    int lo_bound;
    int hi_bound;
    int fg_base; // the foreground bit of the line's pixel 0
};

sprite_line_t sprite_line_for(BYTE *line_ptr, const BYTE *gfx_msk_ptr) {
    const int line_end = std::min(vicii.sprite_wrap_x, static_cast<int>(sprline.size()));
    const int fg_base = 168 - vicii.raster.xsmooth;
    return {line_ptr,
            gfx_msk_ptr,
            sprline.data(),
            std::max(-104, -fg_base),
            std::min(line_end - 1 - 104, 256 * 8 - 1 - fg_base),
            fg_base};
}

[[gnu::always_inline]] inline void draw_sprite(const sprite_line_t &ln, int sprite_xs,
                                               int sprite_xe, raster_sprite_status_t *ss, int n,
                                               int sprite_offset) {
    BYTE *const line_ptr = ln.line_ptr;
    const BYTE *const gfx_msk_ptr = ln.gfx_msk_ptr;
    const raster_sprite_t *s = &ss->sprites[n];
    const BYTE sbit = static_cast<BYTE>(1u << n);
    const bool dma = (ss->dma_msk & sbit) != 0;

    DWORD data;
    if (sprite_offset <= 363 && dma) [[likely]] {
        data = ss->sprite_data[n];
    } else if (!data_past_line_end(ss, n, sprite_offset, &data)) {
        return;
    }

    // Sprite rows often repeat from line to line: the last one built is kept. The key
    // holds the row's bytes as stored (a fourth byte would only make it stricter).
    const uint64_t key = data | static_cast<uint64_t>(s->multicolor ? 1 : 0) << 32 |
                         static_cast<uint64_t>(s->x_expanded ? 1 : 0) << 33 |
                         static_cast<uint64_t>(static_cast<BYTE>(s->color)) << 34 |
                         static_cast<uint64_t>(static_cast<BYTE>(ss->mc_sprite_color_1)) << 42 |
                         static_cast<uint64_t>(static_cast<BYTE>(ss->mc_sprite_color_2)) << 50;
    sprite_row_t &built = sprite_rows[n];
    if (built.key != key) {
        build_row(built, key, row_of(data), s, ss);
    }

    // The fetch of the next row at about pixel 352 + 16n cuts a sprite shown there.
    const int cut_low = s->x_expanded ? 16 * n + 314 : 16 * n + 338;
    if (s->x > cut_low && s->x < 16 * n + 375) {
        const int P = 16 * n + 363 - s->x;
        if (P > 0) {
            draw_cut_sprite(line_ptr, gfx_msk_ptr, sprite_xs, sprite_xe, ss, n, sprite_offset,
                            row_of(data), built, P);
        }
        return;
    }

    // One pass: no pixel repeats after a cut. The range is clipped to the line once.
    const int npix = s->x_expanded ? 48 : 24;
    const int first = sprite_xs > 0 ? sprite_xs : 0;
    const int lastpix = sprite_xe < npix - 1 ? sprite_xe : npix - 1;
    const int li0 = sprite_offset + 104;        // sprline index of pixel 0
    const int fg0 = sprite_offset + ln.fg_base; // foreground bit of pixel 0
    const int lo = std::max(first, ln.lo_bound - sprite_offset);
    const int hi = std::min(lastpix, ln.hi_bound - sprite_offset);
    if (lo > hi) {
        return;
    }
    const bool behind = s->in_background != 0;
    // The foreground from pixel lo on; the sprite collides with it where an opaque pixel
    // of the range lies over it.
    const uint64_t fg = foreground_bits(gfx_msk_ptr, fg0 + lo);
    const uint64_t range = ~uint64_t{0} << (63 - (hi - lo));
    const bool background_collision = ((built.opq_bits << lo) & fg & range) != 0;
    const int groups = (hi - lo + 1) / 8;
    BYTE *const line = ln.sprline;
    const uint64_t sprite_bit = static_cast<uint64_t>(sbit) * vicii_pixels8_ones;
    uint64_t met = behind
                       ? draw_groups<true>(line_ptr + sprite_offset + lo, line + li0 + lo,
                                           built.pix + lo, built.opq + lo, groups, fg, sprite_bit)
                       : draw_groups<false>(line_ptr + sprite_offset + lo, line + li0 + lo,
                                            built.pix + lo, built.opq + lo, groups, fg, sprite_bit);
    met |= met >> 32;
    met |= met >> 16;
    met |= met >> 8;
    BYTE collected = static_cast<BYTE>(met);
    // The pixels after the last whole group, one at a time.
    for (int i = lo + 8 * groups; i <= hi; i++) {
        const BYTE c = built.pix[i];
        if (c == TRANSPARENT) {
            continue;
        }
        BYTE &slot = line[li0 + i];
        const BYTE sb = slot;
        collected |= sb;
        const bool over_fg = ((fg << (i - lo)) >> 63) != 0;
        if (!sb && !(behind && over_fg)) {
            line_ptr[sprite_offset + i] = c;
        }
        slot = sb | sbit;
    }
    record_collisions(ss, sbit, collected, background_collision);
}

// The part of a sprite that wraps around the end of the line.
[[gnu::noinline]] void draw_sprite_partial(const sprite_line_t &ln, int sprite_xs, int sprite_xe,
                                           raster_sprite_status_t *ss, int n, int sprite_offset) {
    draw_sprite(ln, sprite_xs, sprite_xe, ss, n, sprite_offset);
}

// The sprites of `shown` over the pixel range xs..xe of the line.
[[gnu::noinline]] void draw_shown_sprites(BYTE *line_ptr, BYTE *gfx_msk_ptr, int xs, int xe,
                                          raster_sprite_status_t *ss, unsigned int shown) {
    const int wrap = vicii.sprite_wrap_x;
    const sprite_line_t ln = sprite_line_for(line_ptr, gfx_msk_ptr);
    // In priority order: the lowest sprite number first.
    for (unsigned int todo = shown; todo != 0; todo &= todo - 1) {
        const int n = std::countr_zero(todo);
        const raster_sprite_t *s = &ss->sprites[n];
        if (s->x >= wrap) {
            continue;
        }
        const int limit = s->x_expanded ? 55 : 31;
        int offset = s->x + s->x_shift;
        int sxs = xs - offset;
        int sxe = xe - offset;
        if (sxe >= 0 && sxs < limit) {
            draw_sprite(ln, sxs, sxe, ss, n, offset);
        }
        // A sprite that wraps around the end of the line.
        sxs += wrap;
        sxe += wrap;
        offset -= wrap;
        if (sxe >= 0 && sxs < limit) {
            draw_sprite_partial(ln, sxs, sxe, ss, n, offset);
        }
    }
}

void draw_all_sprites_partial(BYTE *line_ptr, BYTE *gfx_msk_ptr, int xs, int xe) {
    raster_sprite_status_t *ss = vicii.raster.sprite_status;
    // A sprite neither displayed on this line nor starting its DMA draws nothing.
    const unsigned int shown = ss->dma_msk | ss->new_dma_msk;
    if (!shown) {
        return;
    }
    draw_shown_sprites(line_ptr, gfx_msk_ptr, xs, xe, ss, shown);
    vicii.sprite_sprite_collisions |= ss->sprite_sprite_collisions;
    vicii.sprite_background_collisions |= ss->sprite_background_collisions;
}

void draw_all_sprites(BYTE *line_ptr, BYTE *gfx_msk_ptr) {
    draw_all_sprites_partial(line_ptr, gfx_msk_ptr, -104, 8 * vicii.cycles_per_line - 105);
}

void update_cached_sprite_collisions(raster_cache_t *cache) {
    vicii.sprite_sprite_collisions |= cache->sprite_sprite_collisions;
    vicii.sprite_background_collisions |= cache->sprite_background_collisions;
}

} // namespace

void vicii_sprites_set_x_position(unsigned int num, int new_x, int raster_x) {
    raster_sprite_t *s = &vicii.raster.sprite_status->sprites[num];
    const int wrap = vicii.sprite_wrap_x;
    int x = new_x + 8;
    if (x >= wrap - 104) {
        x = (x >= 512) ? wrap : x - wrap;
    }

    const int beam = raster_x + 8;
    const int old = s->x;
    if (x < old) {
        if (x >= beam) {
            s->x = x;
        } else if (old > beam) {
            // Moved behind the beam from ahead of it: not shown again on this line.
            s->x = wrap;
        }
    } else if (old > beam) {
        s->x = x;
    }
    raster_changes_next_line_add_int(&vicii.raster, &s->x, x);
}

void vicii_sprites_xshift_changed(void) {
    xshift_resets_due = 2;
}

void vicii_sprites_reset_xshift(void) {
    raster_sprite_status_t *ss = vicii.raster.sprite_status;
    if (xshift_resets_due > 0) {
        xshift_resets_due--;
        for (unsigned int n = 0; n < ss->num_sprites; n++) {
            ss->sprites[n].x_shift = 0;
            ss->sprites[n].x_shift_sum = 0;
        }
    }
    ss->sprite_sprite_collisions = 0;
    ss->sprite_background_collisions = 0;
}

void vicii_sprites_reset_sprline(void) {
    std::fill(sprline.begin(), sprline.end(), 0);
}

void vicii_sprites_init_sprline(void) {
    sprline.assign(static_cast<size_t>(vicii.sprite_wrap_x), 0);
}

void vicii_sprites_shutdown(void) {
    sprline.clear();
    sprline.shrink_to_fit();
}

void vicii_sprites_init(void) {
    raster_sprite_status_t *ss = vicii.raster.sprite_status;
    raster_sprite_status_set_draw_function(ss, draw_all_sprites);
    raster_sprite_status_set_cache_function(ss, update_cached_sprite_collisions);
    raster_sprite_status_set_draw_partial_function(ss, draw_all_sprites_partial);
}
