// The cartridge's side of the memory map: the ROM banks and cartridge RAM every type
// shares, the port-state change by mode byte, the access hooks the page tables install,
// and the record of operations through which a cartridge type plugs into the core.
#pragma once

#include <array>
#include <cstdio>

#include "mem.h"
#include "types.h"

constexpr unsigned int C64CART_ROML_SIZE = 0x80000; // 64 banks of 8 KB
constexpr unsigned int C64CART_ROMH_SIZE = 0x20000; // 16 banks of 8 KB
constexpr unsigned int C64CART_RAM_SIZE = 0x8000;
constexpr unsigned int C64CART_BANK_SIZE = 0x2000;
// The loading buffer a file is read into before the type's set-up copies it.
constexpr unsigned int C64CART_IMAGE_LIMIT = 0x88000; // 512 KB + 32 KB

// --- the banking state (c64cartmem.cpp) ---
extern BYTE roml_banks[C64CART_ROML_SIZE];
extern BYTE romh_banks[C64CART_ROMH_SIZE];
extern BYTE export_ram0[C64CART_RAM_SIZE];
extern int roml_bank;
extern int romh_bank;
extern int export_ram; // 1: the cartridge RAM replaces ROML at $8000-$9FFF
extern unsigned int cart_ultimax_phi1;
extern unsigned int cart_ultimax_phi2;

// The mode byte of cartridge_config_changed: bit 0 GAME asserted, bit 1 EXROM released,
// bits 3-4 the bank of ROML and ROMH, bit 5 cartridge RAM at $8000, bit 6 release of the
// freeze NMI. Modes 0-3: 8 KB, 16 KB, off, Ultimax.
enum {
    CMODE_8KGAME = 0,
    CMODE_16KGAME = 1,
    CMODE_RAM = 2,
    CMODE_ULTIMAX = 3,
    CMODE_BANK_SHIFT = 3,
    CMODE_EXPORT_RAM = 0x20,
    CMODE_RELEASE_FREEZE = 0x40,
};
// wflag of cartridge_config_changed: a change made by a store brings the VIC-II up to
// the store's write cycle first.
enum { CMODE_READ = 0, CMODE_WRITE = 1 };

// --- port state and banks (c64cartmem.cpp) ---
void cartridge_config_changed(BYTE mode_phi1, BYTE mode_phi2, unsigned int wflag);
void cartridge_romlbank_set(unsigned int bank);
void cartridge_romhbank_set(unsigned int bank);

// --- life cycle on the memory side (c64cartmem.cpp) ---
void cartridge_attach(int type, BYTE *rawcart);
void cartridge_detach(int type);
void cartridge_freeze(int type);
void cartridge_decode_address(WORD addr);

// --- the access hooks the page tables and the I/O dispatch call (c64cartmem.cpp) ---
BYTE roml_read(WORD addr);
// What roml_read would return, changing nothing.
BYTE roml_peek(WORD addr);
void roml_store(WORD addr, BYTE value);
BYTE romh_read(WORD addr);
void romh_store(WORD addr, BYTE value);
BYTE ultimax_1000_7fff_read(WORD addr);
void ultimax_1000_7fff_store(WORD addr, BYTE value);
BYTE ultimax_a000_bfff_read(WORD addr);
void ultimax_a000_bfff_store(WORD addr, BYTE value);
BYTE ultimax_c000_cfff_read(WORD addr);
void ultimax_c000_cfff_store(WORD addr, BYTE value);
BYTE ultimax_d000_dfff_read(WORD addr);
void ultimax_d000_dfff_store(WORD addr, BYTE value);

// --- what an empty port answers; types use them for the areas they leave alone ---
BYTE cartridge_open_bus_read(WORD addr);
// The open bus for a peek: the VIC-II's last byte without bringing the chip up to the clock.
BYTE cartridge_open_bus_peek(WORD addr);
void cartridge_ignore_store(WORD addr, BYTE value);
BYTE cartridge_default_roml_read(WORD addr);
void cartridge_default_roml_store(WORD addr, BYTE value);
BYTE cartridge_default_romh_read(WORD addr);

// --- for the type modules (c64cartmem.cpp) ---
// A raw image of exactly `size` bytes into rawcart (flags as util_file_load's: a load
// address skipped, a shorter file repeated); 0, or -1 with the file and size logged.
int cartridge_bin_load(const char *filename, BYTE *rawcart, unsigned int size, unsigned int flags);
// Logs why a raw image of `size` bytes was refused: missing, too long or too short (with
// its size), or unreadable.
void cartridge_bin_refused(const char *filename, unsigned int size, unsigned int flags);
// A mode as both phi1 and phi2 mode.
inline void cartridge_mode_set(BYTE mode, unsigned int wflag) {
    cartridge_config_changed(mode, mode, wflag);
}
// The byte of the current ROML bank at addr & $1FFF, whatever is mapped at $8000.
BYTE cartridge_roml_bank_byte(WORD addr);
// Copies 16 KB banks of the buffer: bank n's first 8 KB to ROML bank n, its second to
// ROMH bank n.
void cartridge_split_16kb_banks(const BYTE *rawcart, unsigned int banks);

// --- the bank-switched ROM types the core serves itself (c64cartmem.cpp) ---
// Set-up of a 16 KB type: the first 512 KB of the buffer to ROML, the 128 KB from
// 128 KB on to ROMH, mode 1. Of an 8 KB type: ROML only, mode 0.
void cartridge_common_16kb_setup(BYTE *rawcart);
void cartridge_common_8kb_setup(BYTE *rawcart);
void cartridge_banked_16kb_config_init(void);
void cartridge_banked_8kb_config_init(void);
void cartridge_ocean_io1_store(WORD addr, BYTE value);
BYTE cartridge_ocean_romh_read(WORD addr);
void cartridge_funplay_io1_store(WORD addr, BYTE value);
BYTE cartridge_gs_io1_read(WORD addr);
void cartridge_gs_io1_store(WORD addr, BYTE value);
void cartridge_dinamic_config_init(void);
BYTE cartridge_dinamic_io1_read(WORD addr);
void cartridge_magicdesk_io1_store(WORD addr, BYTE value);
// The I/O of Simon's Basic (4), Westermann (11), REX (12) and Warpspeed (16).
BYTE cartridge_simon_io1_read(WORD addr);
void cartridge_simon_io1_store(WORD addr, BYTE value);
BYTE cartridge_westermann_io2_read(WORD addr);
BYTE cartridge_rex_io2_read(WORD addr);
BYTE cartridge_warpspeed_io1_read(WORD addr);
void cartridge_warpspeed_io1_store(WORD addr, BYTE value);
BYTE cartridge_warpspeed_io2_read(WORD addr);
void cartridge_warpspeed_io2_store(WORD addr, BYTE value);

// One cartridge type: what the core calls for it. A type module fills one row of the
// table in c64carttypes.cpp; every field it leaves null takes the core's default.
//   bin_attach   loads a raw image into the loading buffer and claims the port; 0 or -1
//   crt_attach   reads the CRT packets after the header (the file is positioned there)
//                into the loading buffer and claims the port; 0 or -1
//   config_setup copies the loaded image into the banks and sets the first port state;
//                without it the type cannot be attached
//   config_init  the port state after every machine reset (null: mode 2, nothing mapped)
//   reset        extra work of a machine reset (after config_init)
//   freeze       the freeze mapping; null: the freeze button does nothing
//   freeze_allowed  asked before a freeze; null: always allowed
//   detach       releases the claim and whatever the type holds
//   mode_changed the "CartridgeMode" switch was changed while the type is attached
//   the access hooks: null reads give the open bus (ROML and ROMH the current bank) and
//   null stores do nothing; io1_read and io2_read also decide whether the cartridge
//   answers reads of its I/O area before the ACIA and the identification area.
struct c64cart_type_s {
    int type = 0;
    int (*bin_attach)(const char *filename, BYTE *rawcart) = nullptr;
    int (*crt_attach)(FILE *fd, BYTE *rawcart) = nullptr;
    void (*config_setup)(BYTE *rawcart) = nullptr;
    void (*config_init)(void) = nullptr;
    void (*reset)(void) = nullptr;
    void (*freeze)(void) = nullptr;
    int (*freeze_allowed)(void) = nullptr;
    void (*detach)(void) = nullptr;
    void (*mode_changed)(int mode) = nullptr;
    read_func_t *io1_read = nullptr;
    store_func_t *io1_store = nullptr;
    read_func_t *io2_read = nullptr;
    store_func_t *io2_store = nullptr;
    // What io1_read and io2_read would return, changing nothing (the monitor); a row
    // whose reads change nothing leaves them empty and its reads serve.
    read_func_t *io1_peek = nullptr;
    read_func_t *io2_peek = nullptr;
    read_func_t *roml_read = nullptr;
    store_func_t *roml_store = nullptr;
    read_func_t *romh_read = nullptr;
    store_func_t *romh_store = nullptr;
    read_func_t *ultimax_1000_7fff_read = nullptr;
    store_func_t *ultimax_1000_7fff_store = nullptr;
    read_func_t *ultimax_a000_bfff_read = nullptr;
    store_func_t *ultimax_a000_bfff_store = nullptr;
    read_func_t *ultimax_c000_cfff_read = nullptr;
    store_func_t *ultimax_c000_cfff_store = nullptr;
    read_func_t *ultimax_d000_dfff_read = nullptr;
    store_func_t *ultimax_d000_dfff_store = nullptr;
    // What roml_read would return, changing nothing, for the types whose ROML reads
    // switch a bank; empty, roml_read serves.
    read_func_t *roml_peek = nullptr;
    // Filled in by the table: 1 when the row has its own io1_read or io2_read.
    int answers_io1 = 0;
    int answers_io2 = 0;
};
typedef struct c64cart_type_s c64cart_type_t;

// The type numbers the table spans, -11 to 23.
constexpr int C64CART_TYPE_FIRST = -11;
constexpr int C64CART_TYPE_LAST = 23;
constexpr int C64CART_TYPE_COUNT = C64CART_TYPE_LAST - C64CART_TYPE_FIRST + 1;

// --- the type table (c64carttypes.cpp): one row per number, the defaults filled in ---
extern const std::array<c64cart_type_t, C64CART_TYPE_COUNT> c64cart_types;
// The row of a type number; numbers without a row (and -1) give the empty port's row.
inline const c64cart_type_t &c64cart_type_row(int type) {
    const unsigned int i = static_cast<unsigned int>(type - C64CART_TYPE_FIRST);
    return c64cart_types[i < static_cast<unsigned int>(C64CART_TYPE_COUNT)
                             ? i
                             : static_cast<unsigned int>(-1 - C64CART_TYPE_FIRST)];
}
