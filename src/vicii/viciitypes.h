// The VIC-II's record, its timing constants and the functions its files share.
// vicii.h is what the rest of the machine sees; this is the inside of the chip.
#pragma once

#include <array>

#include "types.h"
#include "raster/raster.h"
#include "vicii/vicii.h"

struct alarm_s;
struct video_chip_cap_s;

// Register numbers with a name of their own.
constexpr int VICII_SPRITE_X_MSB = 0x10;
constexpr int VICII_CTRL1 = 0x11;
constexpr int VICII_RASTER = 0x12;
constexpr int VICII_SPRITE_ENABLE = 0x15;
constexpr int VICII_CTRL2 = 0x16;
constexpr int VICII_SPRITE_Y_EXP = 0x17;
constexpr int VICII_MEM_PTRS = 0x18;
constexpr int VICII_IRQ_FLAGS = 0x19;
constexpr int VICII_IRQ_ENABLE = 0x1a;
constexpr int VICII_BACKGROUND_0 = 0x21;

// Interrupt flags ($D019) and the line bit.
constexpr int VICII_IRQ_RASTER = 0x01;
constexpr int VICII_IRQ_SBCOLL = 0x02;
constexpr int VICII_IRQ_SSCOLL = 0x04;
constexpr int VICII_IRQ_LIGHTPEN = 0x08;
constexpr int VICII_IRQ_LINE = 0x80;

constexpr int VICII_SCREEN_TEXTCOLS = 40;
constexpr int VICII_NUM_SPRITES = 8;
constexpr int VICII_NUM_VMODES = 9;
constexpr int VICII_IDLE_MODE = 8;
constexpr unsigned int VICII_IDLE_3FFF_MAX = 64;

// The display window's first pixel and the pixel where the right border starts, with
// 40 columns (CSEL set) and with 38.
constexpr int VICII_40COL_XSTART = 32;
constexpr int VICII_40COL_XSTOP = 352;
constexpr int VICII_38COL_XSTART = 39;
constexpr int VICII_38COL_XSTOP = 343;

// Display mode index: bit 2 ECM, bit 1 BMM, bit 0 MCM.
enum vicii_video_mode_e {
    VICII_NORMAL_TEXT_MODE = 0,
    VICII_MULTICOLOR_TEXT_MODE = 1,
    VICII_HIRES_BITMAP_MODE = 2,
    VICII_MULTICOLOR_BITMAP_MODE = 3,
    VICII_EXTENDED_TEXT_MODE = 4,
    VICII_ILLEGAL_TEXT_MODE = 5,
    VICII_ILLEGAL_BITMAP_MODE_1 = 6,
    VICII_ILLEGAL_BITMAP_MODE_2 = 7
};

enum vicii_fetch_idx_e {
    VICII_FETCH_MATRIX = 0,
    VICII_CHECK_SPRITE_DMA = 1,
    VICII_FETCH_SPRITE = 2
};
typedef enum vicii_fetch_idx_e vicii_fetch_idx_t;

enum vicii_idle_data_location_e { IDLE_NONE = 0, IDLE_3FFF = 1, IDLE_39FF = 2 };
typedef enum vicii_idle_data_location_e vicii_idle_data_location_t;

typedef struct vicii_light_pen_s {
    int triggered;
    int x;
    int y;
} vicii_light_pen_t;

// A CPU write to bank offset $3FFF during a line (sprite idle fetch data).
typedef struct idle_3fff_s {
    CLOCK cycle;
    BYTE value;
} idle_3fff_t;

typedef struct vicii_s {
    int initialized;
    raster_t raster;
    int regs[0x40];
    int irq_status;
    unsigned int raster_irq_line;

    BYTE *ram_base_phi1;
    BYTE *ram_base_phi2;
    WORD vaddr_mask_phi1;
    WORD vaddr_mask_phi2;
    WORD vaddr_offset_phi1;
    WORD vaddr_offset_phi2;
    WORD vaddr_chargen_mask_phi1;
    WORD vaddr_chargen_mask_phi2;
    WORD vaddr_chargen_value_phi1;
    WORD vaddr_chargen_value_phi2;

    BYTE *screen_ptr;
    BYTE *chargen_ptr;
    BYTE *bitmap_low_ptr;
    BYTE *bitmap_high_ptr;
    BYTE *screen_base_phi1;
    BYTE *screen_base_phi2;

    int buf_offset;
    BYTE vbuf[VICII_SCREEN_TEXTCOLS];
    BYTE cbuf[VICII_SCREEN_TEXTCOLS];
    int allow_bad_lines;
    BYTE sprite_sprite_collisions;
    BYTE sprite_background_collisions;
    int ext_background_color[3];
    int video_mode;
    int idle_state;
    int force_display_state;
    int memory_fetch_done;
    int memptr;
    int mem_counter;
    int mem_counter_inc;
    int bad_line;
    int ycounter_reset_checked;
    int force_black_overscan_background_color;
    int background_color_source;
    vicii_light_pen_t light_pen;
    int vbank_phi1;
    int vbank_phi2;
    int idle_data;
    vicii_idle_data_location_t idle_data_location;
    int log;

    struct alarm_s *raster_fetch_alarm;
    struct alarm_s *raster_draw_alarm;
    struct alarm_s *raster_irq_alarm;
    vicii_fetch_idx_t fetch_idx;
    unsigned int sprite_fetch_idx;
    unsigned int sprite_fetch_msk;
    CLOCK fetch_clk;
    CLOCK draw_clk;
    CLOCK raster_irq_clk;
    CLOCK last_emulate_line_clk;
    CLOCK sprite_fetch_clk;
    // The raster line the main clock was last found in: its first clock and number.
    CLOCK line_clk;
    unsigned int line_num;
    // The sprites' DMA flags (bit n) and Y positions (byte n), copied for the DMA check
    // of every line; vicii_sprites_copy_dma_state takes them from the sprite records.
    unsigned int sprite_dma_on;
    uint64_t sprite_y_bytes;

    unsigned int screen_height;
    int first_displayed_line;
    int last_displayed_line;
    unsigned int row_25_start_line;
    unsigned int row_25_stop_line;
    unsigned int row_24_start_line;
    unsigned int row_24_stop_line;
    int screen_borderwidth;
    int screen_borderheight;
    int cycles_per_line;
    int draw_cycle;
    int sprite_fetch_cycle;
    int sprite_wrap_x;
    unsigned int first_dma_line;
    unsigned int last_dma_line;
    int offset;
    int get_background_from_vbuf;

    CLOCK store_clk;
    WORD store_addr;
    BYTE store_value;
    unsigned int num_idle_3fff;
    idle_3fff_t *idle_3fff;
    unsigned int num_idle_3fff_old;
    idle_3fff_t *idle_3fff_old;

    unsigned int viciie;
    unsigned int fastmode;
    BYTE last_read;
    struct video_chip_cap_s *video_chip_cap;
    unsigned int int_num;
} vicii_t;

extern vicii_t vicii;

typedef struct vicii_resources_s {
    int new_luminances;
    int sprite_sprite_collisions_enabled;
    int sprite_background_collisions_enabled;
} vicii_resources_t;

extern vicii_resources_t vicii_resources;

// One group of sprite fetches: cycles from the DMA check, cycles stolen, sprites.
typedef struct vicii_sprites_fetch_s {
    int cycle;
    int num;
    unsigned int first;
    unsigned int last;
} vicii_sprites_fetch_t;

// Row = mask of the sprites fetched; groups in ascending order, ended by cycle -1.
typedef std::array<std::array<vicii_sprites_fetch_t, 4>, 256> vicii_sprites_fetch_table_t;
extern const vicii_sprites_fetch_table_t vicii_sprites_fetch_table;
extern const int vicii_sprites_crunch_table[64];

// The bitmap byte of text column `column` on this line: 8 bytes per matrix cell, in the
// two 4 KB halves the bitmap pointers select. With ECM set the chip drives address bits
// 9 and 10 low, so an ECM bitmap mode reads from the first 512 bytes of each 2 KB.
// Here from the two pointers and the row's first address (8 x memptr + ycounter), which
// a line drawer takes once per line.
inline BYTE vicii_bitmap_byte_of(const BYTE *low, const BYTE *high, unsigned int row_base,
                                 int column, bool ecm) {
    const unsigned int a = (row_base + 8u * column) & 0x1fff;
    const unsigned int m = ecm ? 0x9ff : 0xfff;
    if (a & 0x1000) {
        return high[a & m];
    }
    return low[a & m];
}

// The same from the chip's current pointers and counters.
inline BYTE vicii_bitmap_byte(int column, bool ecm) {
    return vicii_bitmap_byte_of(vicii.bitmap_low_ptr, vicii.bitmap_high_ptr,
                                static_cast<unsigned int>(vicii.memptr) * 8 + vicii.raster.ycounter,
                                column, ecm);
}

extern CLOCK maincpu_clk;

// Positions within a line, from the main clock. The chip keeps the line the clock was
// last found in; the clock mostly stays there or moves on by one line, which needs no
// division.
void vicii_line_find(void);

inline void vicii_line_sync(void) {
    if (maincpu_clk - vicii.line_clk >= static_cast<CLOCK>(vicii.cycles_per_line)) [[unlikely]] {
        vicii_line_find();
    }
}

inline unsigned int vicii_line_cycle(void) {
    vicii_line_sync();
    return maincpu_clk - vicii.line_clk;
}

inline unsigned int vicii_raster_line(void) {
    vicii_line_sync();
    return vicii.line_num;
}

// Cycle 0 of the line containing clk.
inline CLOCK vicii_line_start(CLOCK clk) {
    const CLOCK cpl = static_cast<CLOCK>(vicii.cycles_per_line);
    if (clk - vicii.line_clk < cpl) {
        return vicii.line_clk;
    }
    return clk - clk % cpl;
}

// registers and RAM stores (vicii-mem.cpp)
// Runs the fetch and draw events due by the clock of a RAM store, in clock order.
void vicii_catch_up_due_for_ram_store(WORD addr, BYTE value);

// A store into the chip's bank, brought up to the clock of the store where the chip
// might fetch the byte in the same cycle. Most stores come before the next fetch and
// draw event and land at once; the memory map's zero-page store comes here inline.
inline void vicii_ram_store(WORD addr, BYTE value, CLOCK clk, int rmw_flag) {
    const CLOCK write_delay = static_cast<CLOCK>(rmw_flag) + 1;
    if (clk >= write_delay) {
        const CLOCK m = clk - write_delay;
        if (m >= vicii.fetch_clk || m >= vicii.draw_clk) [[unlikely]] {
            vicii_catch_up_due_for_ram_store(addr, value);
        }
    }
    vicii.ram_base_phi2[addr] = value;
}

// core (vicii.cpp)
void vicii_handle_pending_alarms(int num_write_cycles);
void vicii_raster_draw_alarm_handler(CLOCK offset, void *data);
void vicii_powerup(void);
void vicii_set_geometry(void);
// The lines where the vertical border opens and closes: 25 rows (RSEL set) or 24.
void vicii_set_display_rows(int rows_25);

// memory view and display-mode switch (vicii-memview.cpp)
void vicii_update_memory_ptrs(unsigned int cycle);
void vicii_update_video_mode(unsigned int cycle);
// The cartridge's view of the chip's two phases (Ultimax puts ROMH at $3000-$3FFF).
int vicii_cart_ultimax_phi1(void);
int vicii_cart_ultimax_phi2(void);
BYTE *vicii_romh_high_half(void);

// fetches and bad lines (vicii-fetch.cpp, vicii-badline.cpp)
void vicii_fetch_init(void);
void vicii_fetch_alarm_handler(CLOCK offset, void *data);
void vicii_fetch_matrix(int offs, int num, int num_0xff);
void vicii_sprites_copy_dma_state(void);
// A store has moved sprite n to line y.
inline void vicii_sprites_y_changed(unsigned int n, int y) {
    const unsigned int shift = 8 * n;
    vicii.sprite_y_bytes = (vicii.sprite_y_bytes & ~(uint64_t{0xff} << shift)) |
                           (static_cast<uint64_t>(y & 0xff) << shift);
}
void vicii_badline_check_state(BYTE value, int cycle, unsigned int line, int old_allow_bad_lines);

// interrupts (vicii-irq.cpp)
void vicii_irq_init(void);
void vicii_irq_alarm_handler(CLOCK offset, void *data);
void vicii_irq_set_raster_line(unsigned int line);
void vicii_irq_check_state(BYTE value, unsigned int high);
void vicii_irq_next_frame(void);
void vicii_irq_set_line(void);
void vicii_irq_set_line_clk(CLOCK clk);
void vicii_irq_raster_set(CLOCK clk);
void vicii_irq_raster_clear(CLOCK clk);
void vicii_irq_lightpen_set(CLOCK clk);
void vicii_irq_lightpen_clear(CLOCK clk);
void vicii_irq_sscoll_set(void);
void vicii_irq_sscoll_clear(void);
void vicii_irq_sbcoll_set(void);
void vicii_irq_sbcoll_clear(void);

// display modes (vicii-draw.cpp)
void vicii_draw_init(void);

// sprites (vicii-sprites.cpp)
void vicii_sprites_init(void);
void vicii_sprites_set_x_position(unsigned int num, int new_x, int raster_x);
void vicii_sprites_reset_xshift(void);
// A store has changed a sprite's X shift (the X expansion register mid-line).
void vicii_sprites_xshift_changed(void);
void vicii_sprites_reset_sprline(void);
void vicii_sprites_init_sprline(void);
void vicii_sprites_shutdown(void);
