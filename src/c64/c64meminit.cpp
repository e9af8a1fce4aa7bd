// The ROM, I/O, cartridge and Ultimax entries of the 32 configurations, the fetch
// limits per area and the chips behind each I/O page.
#include "c64/c64meminit.h"

#include "c64/c64mem.h"
#include "c64/c64memrom.h"
#include "c64/c64cia.h"
#include "c64/c64io.h"
#include "c64/cart/c64cartmem.h"
#include "sid/sid.h"
#include "vicii/vicii.h"

// The tables here are indexed by the configuration number that mem_pla_config_changed computes:
// port bits in 0-2, plus 8 when EXROM is asserted and 16 when GAME is. Configuration 7 therefore
// shows I/O, 3 does not because bit 2 is clear, and 16-23, with GAME alone asserted, get the
// Ultimax handlers.
const std::array<unsigned int, 32> c64meminit_io_config = {
    0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0, 0, 0, 0, 1, 1, 1};
// Outside Ultimax, ROML needs EXROM and both low port bits: 11 = 8 + 3 shows it, 10 = 8 + 2 does
// not.
const std::array<unsigned int, 32> c64meminit_roml_config = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
// Outside Ultimax, ROMH needs both cartridge lines and port bit 1 only, so 26 = 16 + 8 + 2 shows
// ROMH without ROML.
const std::array<unsigned int, 32> c64meminit_romh_config = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1};
// A 0 here is a filler, not page 0; the value counts only where c64meminit_romh_config is nonzero.
const std::array<unsigned int, 32> c64meminit_romh_mapping = {
    0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0,    0,    0, 0, 0,    0,
    0xe0, 0xe0, 0xe0, 0xe0, 0xe0, 0xe0, 0xe0, 0xe0, 0, 0, 0xa0, 0xa0, 0, 0, 0xa0, 0xa0};

// Indexed by page minus $D0, so $DD00 selects entry 13. The page tables and the dispatcher in
// c64mem.cpp both use these entries, which keeps the CPU and monitor views in step.
const std::array<c64meminit_io_page_t, 16> c64meminit_io_pages = {{
    {vicii_read, vicii_store, vicii_peek},          // $D0 VIC-II
    {vicii_read, vicii_store, vicii_peek},          // $D1
    {vicii_read, vicii_store, vicii_peek},          // $D2
    {vicii_read, vicii_store, vicii_peek},          // $D3
    {sid_read, sid_store, sid_peek},                // $D4 SID
    {sid_read, sid_store, sid_peek},                // $D5
    {sid_read, sid_store, sid_peek},                // $D6
    {sid_read, sid_store, sid_peek},                // $D7
    {colorram_read, colorram_store, colorram_read}, // $D8 colour RAM
    {colorram_read, colorram_store, colorram_read}, // $D9
    {colorram_read, colorram_store, colorram_read}, // $DA
    {colorram_read, colorram_store, colorram_read}, // $DB
    {cia1_read, cia1_store, cia1_peek},             // $DC CIA 1
    {cia2_read, cia2_store, cia2_peek},             // $DD CIA 2
    {io1_read, io1_store, io1_peek},                // $DE I/O 1
    {io2_read, io2_store, io2_peek},                // $DF I/O 2
}};

// Fetch limits per area and configuration: the last address of the directly fetchable
// window minus 2, or -1 where opcodes must go through the read handlers.
static constexpr int mstart[8] = {0x00, 0x01, 0x10, 0x80, 0xa0, 0xc0, 0xd0, 0xe0};
// Last page of each area, inclusive; together with mstart it must cover pages $00-$FF without
// gaps, or mem_limit_init leaves entries unset.
static constexpr int mend[8] = {0x00, 0x0f, 0x7f, 0x9f, 0xbf, 0xcf, 0xdf, 0xff};

namespace {

// A limit may lie far beyond its own area, because neighbouring RAM areas form one window. The
// margin of 2 lets a three-byte instruction starting at the limit end on the window's last byte.
struct limit_row_s {
    int area[7]; // areas $01-$0F, $10-$7F, $80-$9F, $A0-$BF, $C0-$CF, $D0-$DF, $E0-$FF
};

constexpr limit_row_s L_RAM = {{0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd}};
constexpr limit_row_s L_CHR = {{0xcffd, 0xcffd, 0xcffd, 0xcffd, 0xcffd, 0xdffd, 0xfffd}};
constexpr limit_row_s L_BAS_CHR = {{0x9ffd, 0x9ffd, 0x9ffd, 0xbffd, 0xcffd, 0xdffd, 0xfffd}};
constexpr limit_row_s L_IO = {{0xcffd, 0xcffd, 0xcffd, 0xcffd, 0xcffd, -1, 0xfffd}};
// Used by configuration 7: RAM runs up to $9FFF, so the first three areas share $9FFD. BASIC is a
// separate array and needs its own window ending at $BFFF, and I/O has no memory to fetch from.
constexpr limit_row_s L_BAS_IO = {{0x9ffd, 0x9ffd, 0x9ffd, 0xbffd, 0xcffd, -1, 0xfffd}};
constexpr limit_row_s L_HI_CHR = {{0x9ffd, 0x9ffd, 0x9ffd, -1, 0xcffd, 0xdffd, 0xfffd}};
constexpr limit_row_s L_LOHI_CHR = {{0x7ffd, 0x7ffd, -1, -1, 0xcffd, 0xdffd, 0xfffd}};
constexpr limit_row_s L_HI_IO = {{0x9ffd, 0x9ffd, 0x9ffd, -1, 0xcffd, -1, 0xfffd}};
constexpr limit_row_s L_LOHI_IO = {{0x7ffd, 0x7ffd, -1, -1, 0xcffd, -1, 0xfffd}};
constexpr limit_row_s L_ULTIMAX = {{0x0ffd, -1, -1, -1, -1, -1, -1}};

constexpr limit_row_s limit_rows[32] = {
    L_RAM,     L_CHR,     L_CHR,     L_BAS_CHR,  L_RAM,     L_IO,      L_IO,      L_BAS_IO,
    L_RAM,     L_CHR,     L_HI_CHR,  L_LOHI_CHR, L_RAM,     L_IO,      L_HI_IO,   L_LOHI_IO,
    L_ULTIMAX, L_ULTIMAX, L_ULTIMAX, L_ULTIMAX,  L_ULTIMAX, L_ULTIMAX, L_ULTIMAX, L_ULTIMAX,
    L_RAM,     L_CHR,     L_HI_CHR,  L_LOHI_CHR, L_RAM,     L_IO,      L_HI_IO,   L_LOHI_IO};

// limit_tab[area][configuration]; area $00 never allows a direct fetch.
constexpr auto make_limit_tab() {
    std::array<std::array<int, 32>, 8> tab{};
    for (int j = 0; j < 32; j++) {
        tab[0][j] = -1;
        // Area 0 has no column in limit_row_s, hence the shift by one: area 4 ($A0-$BF) of
        // configuration 7 takes area[3], $BFFD.
        for (int a = 1; a < 8; a++) {
            tab[a][j] = limit_rows[j].area[a - 1];
        }
    }
    return tab;
}

constexpr auto limit_tab = make_limit_tab();

// One bit per configuration, the same mask as in mem_rom_trap_allowed; the two must agree, since
// traps are only in the Kernal's execution copy. Bit 7 is set, while bits 16-23 are clear because
// Ultimax maps ROMH at $E000 instead.
bool is_kernal_config(unsigned int j) {
    return (0xcc00ccccu >> j) & 1u;
}

} // namespace

// Spreads the area limits over single pages. Page 0 gets -1 because $00 and $01 are port registers
// that a direct fetch from RAM would miss, and page 256 gets the same as its mirror.
void mem_limit_init(int tab[C64MEM_NUM_CONFIGS][C64MEM_ROW_SIZE]) {
    for (int j = 0; j < C64MEM_NUM_CONFIGS; j++) {
        for (int a = 0; a < 8; a++) {
            for (int i = mstart[a]; i <= mend[a]; i++) {
                tab[j][i] = limit_tab[a][j];
            }
        }
        tab[j][0x100] = -1;
    }
}

// Overlays the RAM and character ROM defaults, so it must run after they are filled in and before
// page 0 is copied to page 256. The steps below touch separate entries and do not depend on each
// other's order. The setters drop configurations above 31, so a nonzero base loses its upper part.
void c64meminit(unsigned int base) {
    // BASIC at $A000-$BFFF; stores keep the RAM handlers.
    for (unsigned int j : {3u, 7u, 11u, 15u}) {
        for (unsigned int i = 0xa0; i <= 0xbf; i++) {
            mem_read_tab_set(base + j, i, c64memrom_basic64_read);
            // The base is the start of this page within the image: page $A3 gives offset $300.
            // mem_pla_config_changed then subtracts the page address so that the full PC can index
            // it.
            mem_read_base_set(base + j, i, c64memrom_basic64_rom + ((i & 0x1f) << 8));
        }
    }

    for (unsigned int j = 0; j < 32; j++) {
        if (c64meminit_io_config[j] == 1) {
            for (unsigned int i = 0xd0; i <= 0xdf; i++) {
                mem_read_tab_set(base + j, i, c64meminit_io_pages[i - 0xd0].read);
                // Replaces the store handler in all four VIC-bank tables, including the VIC-II
                // handlers that bank 3 had on these pages.
                mem_set_write_hook(static_cast<int>(base + j), static_cast<int>(i),
                                   c64meminit_io_pages[i - 0xd0].store);
                // A null base goes with the limit of -1 for these pages: reads here must reach the
                // chip handlers.
                mem_read_base_set(base + j, i, nullptr);
            }
        } else if (c64meminit_io_config[j] == 2) {
            for (unsigned int i = 0xd0; i <= 0xdf; i++) {
                mem_read_tab_set(base + j, i, ultimax_d000_dfff_read);
                mem_set_write_hook(static_cast<int>(base + j), static_cast<int>(i),
                                   ultimax_d000_dfff_store);
                mem_read_base_set(base + j, i, nullptr);
            }
        }
    }

    // Kernal: data reads see the image, direct fetches the execution copy with its traps.
    for (unsigned int j = 0; j < 32; j++) {
        if (!is_kernal_config(j)) {
            continue;
        }
        for (unsigned int i = 0xe0; i <= 0xff; i++) {
            mem_read_tab_set(base + j, i, c64memrom_kernal64_read);
            mem_read_base_set(base + j, i, c64memrom_kernal64_trap_rom + ((i & 0x1f) << 8));
        }
    }

    for (unsigned int j = 0; j < 32; j++) {
        // Only reads change here; outside Ultimax a store to $8000-$9FFF keeps its RAM handler and
        // lands underneath the cartridge ROM.
        if (c64meminit_roml_config[j]) {
            for (unsigned int i = 0x80; i <= 0x9f; i++) {
                mem_read_tab_set(base + j, i, roml_read);
                mem_read_base_set(base + j, i, nullptr);
            }
        }
    }

    for (unsigned int j = 0; j < 32; j++) {
        if (c64meminit_romh_config[j]) {
            unsigned int first = c64meminit_romh_mapping[j];
            // Covers 8K from the mapped page: $A0-$BF, or $E0-$FF in Ultimax, which stops short of
            // the mirror at page 256.
            for (unsigned int i = first; i < first + 0x20; i++) {
                mem_read_tab_set(base + j, i, romh_read);
                mem_read_base_set(base + j, i, nullptr);
            }
        }
    }

    // Ultimax: only $0000-$0FFF RAM, ROML, I/O and ROMH are decoded; the rest is open.
    for (unsigned int j = 16; j < 24; j++) {
        int config = static_cast<int>(base + j);
        for (unsigned int i = 0x10; i <= 0x7f; i++) {
            mem_read_tab_set(base + j, i, ultimax_1000_7fff_read);
            mem_set_write_hook(config, static_cast<int>(i), ultimax_1000_7fff_store);
            mem_read_base_set(base + j, i, nullptr);
        }
        for (unsigned int i = 0x80; i <= 0x9f; i++) {
            mem_set_write_hook(config, static_cast<int>(i), roml_store);
        }
        for (unsigned int i = 0xa0; i <= 0xbf; i++) {
            mem_read_tab_set(base + j, i, ultimax_a000_bfff_read);
            mem_set_write_hook(config, static_cast<int>(i), ultimax_a000_bfff_store);
            mem_read_base_set(base + j, i, nullptr);
        }
        for (unsigned int i = 0xc0; i <= 0xcf; i++) {
            mem_read_tab_set(base + j, i, ultimax_c000_cfff_read);
            mem_set_write_hook(config, static_cast<int>(i), ultimax_c000_cfff_store);
            mem_read_base_set(base + j, i, nullptr);
        }
        for (unsigned int i = 0xe0; i <= 0xff; i++) {
            // On page $FF this also displaces ram_hi_store, so in Ultimax a store to $FF00 goes to
            // romh_store and not through the REU trigger there.
            mem_set_write_hook(config, static_cast<int>(i), romh_store);
        }
    }
}
