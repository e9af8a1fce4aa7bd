// VIC-II memory view: the 16 KB bank with the character ROM and the Ultimax ROMH
// showing through, the drawing pointers from $D018, and the display-mode switch.
#include "vicii/viciitypes.h"

#include "c64/cart/c64cartmem.h"
#include "maincpu.h"
#include "mem.h"

namespace {

// Last values applied to the drawing pointers and the banks last seen.
BYTE *old_screen_ptr;
BYTE *old_bitmap_low_ptr;
BYTE *old_bitmap_high_ptr;
BYTE *old_chargen_ptr;
// A value of -1 matches no real bank, since banks are stored as multiples of 0x4000 from 0 up.
int old_vbank_p1 = -1;
// Starting at -1 makes the first pointer update see the second phase's bank as changed, so the
// idle byte is loaded then if idle data is in use.
int old_vbank_p2 = -1;

// The change queues keep the address of the field and write it later, so they need a pointer to
// the pointer in untyped form.
void **as_ptr(BYTE **p) {
    return reinterpret_cast<void **>(p);
}

// Reads the idle graphics byte straight from second-phase RAM at the moment of the call. With ECM
// set the offset is 0x39ff instead of 0x3fff, so bank 0xc000 gives 0xf9ff or 0xffff.
int idle_byte(int ecm) {
    const BYTE *bank = vicii.ram_base_phi2 + vicii.vbank_phi2;
    return bank[ecm ? 0x39ff : 0x3fff];
}

// Brings the chip up to the current store before a bank or RAM base changes. It has to run before
// the fields are written, otherwise lines already finished would be drawn from the new memory.
void catch_up_as_store(void) {
    vicii_handle_pending_alarms_external(maincpu_rmw_flag + 1);
    // Before initialization there is no raster to draw on. Afterwards a line that is due is drawn
    // here, with its lateness passed on as the alarm offset.
    if (vicii.initialized && vicii.draw_clk <= maincpu_clk) {
        vicii_raster_draw_alarm_handler(maincpu_clk - vicii.draw_clk, nullptr);
    }
}

// Where the video matrix at screen_addr is read from in one phase: in Ultimax mode
// ROMH shows at $3000-$3FFF of the bank, otherwise the character ROM where the machine
// maps it into the chip's view; RAM everywhere else.
BYTE *matrix_base(WORD screen_addr, int ultimax, BYTE *ram_base, WORD chargen_mask,
                  WORD chargen_value) {
    if (ultimax) {
        if ((screen_addr & 0x3fff) < 0x3000) {
            return ram_base + screen_addr;
        }
        // Only the low 12 bits count inside the 4 KB window: a matrix at 0x3400 of the bank is
        // read 0x400 into it.
        return vicii_romh_high_half() + (screen_addr & 0x0fff);
    }
    // With a mask of 0x7000 and a value of 0x1000, the address 0x1400 matches and is read at
    // offset 0x400 of the character ROM. The mask 0x0c00 keeps the matrix on a 1 KB step within
    // the 4 KB ROM.
    if ((screen_addr & chargen_mask) == chargen_value) {
        return mem_chargen_rom_ptr + (screen_addr & 0x0c00);
    }
    return ram_base + screen_addr;
}

} // namespace

int vicii_cart_ultimax_phi1(void) {
    return cart_ultimax_phi1;
}

int vicii_cart_ultimax_phi2(void) {
    return cart_ultimax_phi2;
}

BYTE *vicii_romh_high_half(void) {
    // A bank number past the ROMH image wraps instead of reading beyond it.
    constexpr int banks = static_cast<int>(C64CART_ROMH_SIZE / 0x2000);
    // The second modulo folds negative numbers too: with 64 banks, 65 gives 1 and -1 gives 63. An
    // image smaller than one 8 KB bank falls back to bank 0 and avoids a division by zero.
    const int bank = banks > 0 ? ((romh_bank % banks) + banks) % banks : 0;
    return romh_banks + bank * 0x2000 + 0x1000;
}

// Works out where matrix, characters and bitmap halves are read from, then hands the four drawing
// pointers to the raster at once, from a column of this line, or from the next line, depending on
// the cycle.
void vicii_update_memory_ptrs(unsigned int cycle) {
    const int d = vicii.regs[VICII_MEM_PTRS];

    // Bits 1 to 3 of $D018 select a 2 KB step. A register value of 0x14 in bank 0xc000, with a
    // full mask and no offset, gives 0xd000 here and 0xc400 for the matrix below.
    const WORD char_base = static_cast<WORD>(
        ((vicii.vbank_phi1 + (d & 0x0e) * 1024) & vicii.vaddr_mask_phi1) | vicii.vaddr_offset_phi1);
    // Just the 8 KB step of the address matters to a bitmap. It is handled as two 4 KB halves
    // because ROM can cover the upper half while the lower one stays RAM.
    BYTE *bitmap_low_base = vicii.ram_base_phi1 + (char_base & 0xe000);
    BYTE *bitmap_high_base = bitmap_low_base + 0x1000;
    const WORD screen_addr = static_cast<WORD>(
        vicii.vaddr_offset_phi2 | (vicii.vaddr_mask_phi2 & (vicii.vbank_phi2 + (d & 0xf0) * 64)));

    // Both phases use the same matrix address and differ in the memory behind it. These bases
    // change immediately, while the pointer used for drawing may have to wait in a queue.
    vicii.screen_base_phi2 =
        matrix_base(screen_addr, vicii_cart_ultimax_phi2(), vicii.ram_base_phi2,
                    vicii.vaddr_chargen_mask_phi2, vicii.vaddr_chargen_value_phi2);
    vicii.screen_base_phi1 =
        matrix_base(screen_addr, vicii_cart_ultimax_phi1(), vicii.ram_base_phi1,
                    vicii.vaddr_chargen_mask_phi1, vicii.vaddr_chargen_value_phi1);

    BYTE *char_ptr;
    if (vicii_cart_ultimax_phi1()) {
        if ((char_base & 0x3fff) < 0x3000) {
            char_ptr = vicii.ram_base_phi1 + char_base;
        } else {
            char_ptr = vicii_romh_high_half() + (char_base & 0x0fff);
        }
        // The upper bitmap half starts at 0x1000 or 0x3000 of the bank, so ROMH replaces it just
        // for the bitmap at 0x2000. The lower half ends before the ROMH window in either case.
        if ((((char_base & 0xe000) | 0x1000) & 0x3fff) >= 0x3000) {
            bitmap_high_base = vicii_romh_high_half();
        }
    } else {
        if ((char_base & vicii.vaddr_chargen_mask_phi1) == vicii.vaddr_chargen_value_phi1) {
            // Bit 11 picks one of the two 2 KB character sets in the ROM.
            char_ptr = mem_chargen_rom_ptr + (char_base & 0x0800);
        } else {
            char_ptr = vicii.ram_base_phi1 + char_base;
        }
        if ((((char_base & 0xe000) | 0x1000) & vicii.vaddr_chargen_mask_phi1) ==
            vicii.vaddr_chargen_value_phi1) {
            bitmap_high_base = mem_chargen_rom_ptr;
        }
    }

    BYTE *screen_ptr = vicii.screen_base_phi2;
    // Cycle 15 is text column 0, so cycle 30 gives column 15. Zero or less means that no column
    // has been passed yet.
    const int col = static_cast<int>(cycle) - 15;

    // The idle byte depends on the bank, so it is read again when the second phase's bank moves,
    // and takes effect from the same column as the pointers.
    if (vicii.idle_data_location != IDLE_NONE && old_vbank_p2 != vicii.vbank_phi2) {
        raster_changes_foreground_add_int(&vicii.raster, col, &vicii.idle_data,
                                          idle_byte(vicii.idle_data_location == IDLE_39FF));
    }

    // Direct writes are allowed only if no text column has been passed and no line is waiting to
    // be drawn; a waiting line would otherwise pick up the new pointers.
    if (col <= 0 && vicii.draw_clk > maincpu_clk) {
        vicii.screen_ptr = screen_ptr;
        vicii.chargen_ptr = char_ptr;
        vicii.bitmap_low_ptr = bitmap_low_base;
        vicii.bitmap_high_ptr = bitmap_high_base;
    } else if (col >= VICII_SCREEN_TEXTCOLS) {
        // The last text column is over, so the change belongs to the next line. Comparing with the
        // last requested value keeps unchanged pointers out of the queue.
        if (screen_ptr != old_screen_ptr) {
            raster_changes_next_line_add_ptr(&vicii.raster, as_ptr(&vicii.screen_ptr), screen_ptr);
        }
        if (bitmap_low_base != old_bitmap_low_ptr) {
            raster_changes_next_line_add_ptr(&vicii.raster, as_ptr(&vicii.bitmap_low_ptr),
                                             bitmap_low_base);
        }
        if (bitmap_high_base != old_bitmap_high_ptr) {
            raster_changes_next_line_add_ptr(&vicii.raster, as_ptr(&vicii.bitmap_high_ptr),
                                             bitmap_high_base);
        }
        if (char_ptr != old_chargen_ptr) {
            raster_changes_next_line_add_ptr(&vicii.raster, as_ptr(&vicii.chargen_ptr), char_ptr);
        }
    } else {
        // In the middle of a line the columns left of col keep the old pointer, which is how a
        // split within one line is drawn.
        if (screen_ptr != old_screen_ptr) {
            raster_changes_foreground_add_ptr(&vicii.raster, col, as_ptr(&vicii.screen_ptr),
                                              screen_ptr);
        }
        if (bitmap_low_base != old_bitmap_low_ptr) {
            raster_changes_foreground_add_ptr(&vicii.raster, col, as_ptr(&vicii.bitmap_low_ptr),
                                              bitmap_low_base);
        }
        if (bitmap_high_base != old_bitmap_high_ptr) {
            raster_changes_foreground_add_ptr(&vicii.raster, col, as_ptr(&vicii.bitmap_high_ptr),
                                              bitmap_high_base);
        }
        if (char_ptr != old_chargen_ptr) {
            raster_changes_foreground_add_ptr(&vicii.raster, col, as_ptr(&vicii.chargen_ptr),
                                              char_ptr);
        }
    }

    // These hold what was last requested, not what is in effect: a queued change may not have
    // reached vicii.screen_ptr and its fellows yet.
    old_screen_ptr = screen_ptr;
    old_bitmap_low_ptr = bitmap_low_base;
    old_bitmap_high_ptr = bitmap_high_base;
    old_chargen_ptr = char_ptr;
    old_vbank_p1 = vicii.vbank_phi1;
    old_vbank_p2 = vicii.vbank_phi2;
}

// Lets the setters run before the chip is initialized: they store their values, and the pointers
// are worked out by a later update.
void vicii_update_memory_ptrs_external(void) {
    if (vicii.initialized) {
        vicii_update_memory_ptrs(vicii_line_cycle());
    }
}

void vicii_update_video_mode(unsigned int cycle) {
    // The result has ECM as 4, BMM as 2 and MCM as 1: control values 0x3b and 0x18 leave 0x30,
    // which gives mode 3.
    const int m = ((vicii.regs[VICII_CTRL1] & 0x60) | (vicii.regs[VICII_CTRL2] & 0x10)) >> 4;
    if (m == vicii.video_mode) {
        return;
    }

    // A cycle is eight pixels wide and cycle 13 is pixel 0, so cycle 20 gives 56. The second
    // position uses the chip's present cycle, which can differ from the argument.
    const int pos = 8 * static_cast<int>(cycle) - 104;
    const int q = 8 * static_cast<int>(vicii_line_cycle()) - 104;
    const int d021 = vicii.regs[VICII_BACKGROUND_0];
    raster_t *r = &vicii.raster;

    switch (m) {
    case VICII_NORMAL_TEXT_MODE:
    case VICII_MULTICOLOR_TEXT_MODE:
    case VICII_MULTICOLOR_BITMAP_MODE:
        raster_changes_background_add_int(r, pos, &r->idle_background_color, d021);
        raster_changes_background_add_int(r, q, &r->xsmooth_color, d021);
        vicii.get_background_from_vbuf = 0;
        vicii.force_black_overscan_background_color = 0;
        break;
    case VICII_HIRES_BITMAP_MODE:
        raster_changes_background_add_int(r, pos, &r->idle_background_color, 0);
        raster_changes_background_add_int(r, q, &r->xsmooth_color,
                                          vicii.background_color_source & 0x0f);
        // Hires bitmap takes its background from the low nibble of the matrix byte, not from a
        // register, and its idle area is black.
        vicii.get_background_from_vbuf = 2;
        vicii.force_black_overscan_background_color = 1;
        break;
    case VICII_EXTENDED_TEXT_MODE:
        raster_changes_background_add_int(r, pos, &r->idle_background_color, d021);
        // The top two bits of the source byte choose among four background registers: 0x80 picks
        // the third one.
        raster_changes_background_add_int(
            r, q, &r->xsmooth_color,
            vicii.regs[VICII_BACKGROUND_0 + (vicii.background_color_source >> 6)]);
        vicii.get_background_from_vbuf = 4;
        vicii.force_black_overscan_background_color = 0;
        break;
    // What remains is ECM combined with BMM or MCM, modes 5 to 7, which show black.
    default:
        raster_changes_background_add_int(r, pos, &r->idle_background_color, 0);
        raster_changes_background_add_int(r, q, &r->xsmooth_color, 0);
        vicii.get_background_from_vbuf = 0;
        vicii.force_black_overscan_background_color = 1;
        break;
    }

    raster_changes_background_add_int(r, pos, &r->video_mode, m);

    int f;
    // A change of the multicolour bit reaches the foreground one column earlier: at cycle 30,
    // going from mode 0 to 1 applies at column 14, while 0 to 2 applies at 15.
    if (vicii.video_mode >= 0 && ((m ^ vicii.video_mode) & 1) && cycle != 0) {
        f = static_cast<int>(cycle) - 16;
    } else {
        f = static_cast<int>(cycle) - 15;
    }
    raster_changes_foreground_add_int(&vicii.raster, f, &r->video_mode, m);

    if (vicii.idle_data_location != IDLE_NONE) {
        raster_changes_foreground_add_int(&vicii.raster, f, &vicii.idle_data,
                                          idle_byte(vicii.regs[VICII_CTRL1] & 0x40));
    }

    // Stored at once so that the next call compares with the newest mode; the raster's own copy
    // follows through the queues.
    vicii.video_mode = m;
}

// Moves both phases together; bank 3 becomes the address 0xc000.
void vicii_set_vbank(int num_vbank) {
    catch_up_as_store();
    vicii.vbank_phi1 = num_vbank * 0x4000;
    vicii.vbank_phi2 = num_vbank * 0x4000;
    vicii_update_memory_ptrs_external();
}

void vicii_set_phi1_vbank(int num_vbank) {
    catch_up_as_store();
    vicii.vbank_phi1 = num_vbank * 0x4000;
    vicii_update_memory_ptrs_external();
}

void vicii_set_phi2_vbank(int num_vbank) {
    catch_up_as_store();
    vicii.vbank_phi2 = num_vbank * 0x4000;
    vicii_update_memory_ptrs_external();
}

// The pointer is kept, not the contents, so the memory has to stay valid while the chip reads from
// it.
void vicii_set_ram_base(BYTE *base) {
    catch_up_as_store();
    vicii.ram_base_phi1 = base;
    vicii.ram_base_phi2 = base;
    vicii_update_memory_ptrs_external();
}

void vicii_set_phi1_ram_base(BYTE *base) {
    catch_up_as_store();
    vicii.ram_base_phi1 = base;
    vicii_update_memory_ptrs_external();
}

void vicii_set_phi2_ram_base(BYTE *base) {
    catch_up_as_store();
    vicii.ram_base_phi2 = base;
    vicii_update_memory_ptrs_external();
}

// The character ROM shows where an address ANDed with the mask equals the value. A mask of 0 with
// a nonzero value can never match and hides the ROM.
void vicii_set_chargen_addr_options(WORD mask, WORD value) {
    vicii.vaddr_chargen_mask_phi1 = mask;
    vicii.vaddr_chargen_value_phi1 = value;
    vicii.vaddr_chargen_mask_phi2 = mask;
    vicii.vaddr_chargen_value_phi2 = value;
    vicii_update_memory_ptrs_external();
}

void vicii_set_phi1_chargen_addr_options(WORD mask, WORD value) {
    vicii.vaddr_chargen_mask_phi1 = mask;
    vicii.vaddr_chargen_value_phi1 = value;
    vicii_update_memory_ptrs_external();
}

void vicii_set_phi2_chargen_addr_options(WORD mask, WORD value) {
    vicii.vaddr_chargen_mask_phi2 = mask;
    vicii.vaddr_chargen_value_phi2 = value;
    vicii_update_memory_ptrs_external();
}

// The offset is ORed in after masking, so its bits win: mask 0x3fff and offset 0x8000 turn 0xc400
// into 0x8400.
void vicii_set_phi1_addr_options(WORD mask, WORD offset) {
    vicii.vaddr_mask_phi1 = mask;
    vicii.vaddr_offset_phi1 = offset;
    vicii_update_memory_ptrs_external();
}

void vicii_set_phi2_addr_options(WORD mask, WORD offset) {
    vicii.vaddr_mask_phi2 = mask;
    vicii.vaddr_offset_phi2 = offset;
    vicii_update_memory_ptrs_external();
}
