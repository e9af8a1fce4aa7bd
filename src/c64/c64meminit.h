// Which configurations show I/O, ROML and ROMH, and the ROM, I/O and cartridge
// entries of the page tables.
#pragma once

#include <array>

#include "mem.h"
#include "types.h"

// 1 = I/O, 2 = Ultimax I/O.
extern const std::array<unsigned int, 32> c64meminit_io_config;
extern const std::array<unsigned int, 32> c64meminit_roml_config;
extern const std::array<unsigned int, 32> c64meminit_romh_config;
// First page of ROMH per configuration.
extern const std::array<unsigned int, 32> c64meminit_romh_mapping;

// Fills the ROM, I/O, cartridge and Ultimax entries of configurations base..base+31.
void c64meminit(unsigned int base);

// The handlers of one I/O page at $D000-$DFFF.
struct c64meminit_io_page_s {
    read_func_t *read;
    store_func_t *store;
    read_func_t *peek; // what a read would return, changing nothing (the monitor)
};
typedef struct c64meminit_io_page_s c64meminit_io_page_t;

// Pages $D0-$DF: VIC-II, SID, colour RAM, CIA 1, CIA 2, I/O 1 and I/O 2.
extern const std::array<c64meminit_io_page_t, 16> c64meminit_io_pages;
