// The cartridge's side of the memory map: the shared banks and lines, the port-state
// change by mode byte, the access hooks that dispatch on the attached type's row, and
// the bank-switched ROM types whose register logic the core keeps itself.
#include "c64/cart/c64cartmem.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "c64/c64mem.h"
#include "c64/cart/c64cart.h"
#include "c64/ramcart.h"
#include "log.h"
#include "util.h"
#include "machine.h"
#include "maincpu.h"
#include "mem.h"
#include "vicii/vicii.h"

export_t export_ = {0, 0};

BYTE roml_banks[C64CART_ROML_SIZE];
BYTE romh_banks[C64CART_ROMH_SIZE];
BYTE export_ram0[C64CART_RAM_SIZE];
int roml_bank = 0;
int romh_bank = 0;
int export_ram = 0;
unsigned int cart_ultimax_phi1 = 0;
unsigned int cart_ultimax_phi2 = 0;

namespace {

inline const c64cart_type_t &current(void) {
    return c64cart_type_row(mem_cartridge_type);
}

constexpr unsigned int roml_bank_mask = C64CART_ROML_SIZE / C64CART_BANK_SIZE - 1;
constexpr unsigned int romh_bank_mask = C64CART_ROMH_SIZE / C64CART_BANK_SIZE - 1;

} // namespace

// --- port state and banks ---
void cartridge_config_changed(BYTE mode_phi1, BYTE mode_phi2, unsigned int wflag) {
    // The VIC-II draws up to this cycle with the old mapping first.
    machine_handle_pending_alarms(wflag == CMODE_WRITE ? maincpu_rmw_flag + 1 : 0);
    export_.game = mode_phi2 & 1;
    export_.exrom = ((mode_phi2 >> 1) & 1) ^ 1;
    const unsigned int bank = (mode_phi2 >> CMODE_BANK_SHIFT) & 3;
    cartridge_romlbank_set(bank);
    cartridge_romhbank_set(bank);
    export_ram = (mode_phi2 & CMODE_EXPORT_RAM) ? 1 : 0;
    mem_pla_config_changed();
    if (mode_phi2 & CMODE_RELEASE_FREEZE) {
        cartridge_release_freeze();
    }
    cart_ultimax_phi1 = (mode_phi1 & 3) == 3 ? 1 : 0;
    cart_ultimax_phi2 = (export_.game && !export_.exrom) ? 1 : 0;
    machine_update_memory_ptrs();
}

void cartridge_romlbank_set(unsigned int bank) {
    roml_bank = static_cast<int>(bank);
}

void cartridge_romhbank_set(unsigned int bank) {
    romh_bank = static_cast<int>(bank);
}

// --- life cycle on the memory side ---
void cartridge_attach(int type, BYTE *rawcart) {
    mem_cartridge_type = type;
    cartridge_romlbank_set(0);
    cartridge_romhbank_set(0);
    const c64cart_type_t &row = c64cart_type_row(type);
    if (row.config_setup != nullptr && type != CARTRIDGE_NONE) {
        row.config_setup(rawcart);
    } else {
        mem_cartridge_type = CARTRIDGE_NONE;
    }
    // The map a type needs (the Expert's) is there at once, not only after a reset.
    mem_cartridge_map_changed();
    if (c64cartridge_reset) {
        machine_trigger_reset(MACHINE_RESET_MODE_HARD);
    }
}

void cartridge_detach(int type) {
    const c64cart_type_t &row = c64cart_type_row(type);
    if (row.detach != nullptr) {
        row.detach();
    }
    // Both lines released, bank 0.
    cartridge_config_changed(6, 6, CMODE_READ);
    mem_cartridge_type = CARTRIDGE_NONE;
    mem_cartridge_map_changed();
    if (c64cartridge_reset) {
        machine_trigger_reset(MACHINE_RESET_MODE_HARD);
    }
}

void cartridge_freeze(int type) {
    const c64cart_type_t &row = c64cart_type_row(type);
    if (row.freeze != nullptr) {
        row.freeze();
    }
}

void cartridge_decode_address(WORD addr) {
    (void)addr;
}

// --- what an empty port answers ---
// An open expansion bus answers with what the VIC-II left on the data lines.
BYTE cartridge_open_bus_read(WORD addr) {
    (void)addr;
    return vicii_read_phi1();
}

BYTE cartridge_open_bus_peek(WORD addr) {
    (void)addr;
    return vicii_read_phi1_lowlevel();
}

void cartridge_ignore_store(WORD addr, BYTE value) {
    (void)addr;
    (void)value;
}

BYTE cartridge_default_roml_read(WORD addr) {
    if (export_ram) {
        return export_ram0[addr & 0x1fff];
    }
    return roml_banks[(static_cast<unsigned int>(roml_bank) & roml_bank_mask) * C64CART_BANK_SIZE +
                      (addr & 0x1fff)];
}

void cartridge_default_roml_store(WORD addr, BYTE value) {
    if (export_ram) {
        export_ram0[addr & 0x1fff] = value;
    }
}

BYTE cartridge_default_romh_read(WORD addr) {
    return romh_banks[(static_cast<unsigned int>(romh_bank) & romh_bank_mask) * C64CART_BANK_SIZE +
                      (addr & 0x1fff)];
}

// --- the hooks: one look-up of the attached type's row ---
BYTE cartridge_read_io1(WORD addr) {
    return current().io1_read(addr);
}

void cartridge_store_io1(WORD addr, BYTE value) {
    current().io1_store(addr, value);
}

BYTE cartridge_read_io2(WORD addr) {
    return current().io2_read(addr);
}

BYTE cartridge_peek_io1(WORD addr) {
    return current().io1_peek(addr);
}

BYTE cartridge_peek_io2(WORD addr) {
    return current().io2_peek(addr);
}

void cartridge_store_io2(WORD addr, BYTE value) {
    current().io2_store(addr, value);
}

int cartridge_answers_io1(void) {
    return current().answers_io1;
}

int cartridge_answers_io2(void) {
    return current().answers_io2;
}

// The RAMCART sees every ROML access first.
BYTE roml_read(WORD addr) {
    if (ramcart_enabled) {
        return ramcart_roml_read(addr);
    }
    return current().roml_read(addr);
}

BYTE roml_peek(WORD addr) {
    if (ramcart_enabled) {
        return ramcart_roml_read(addr);
    }
    return current().roml_peek(addr);
}

void roml_store(WORD addr, BYTE value) {
    if (ramcart_enabled) {
        ramcart_roml_store(addr, value);
        return;
    }
    current().roml_store(addr, value);
}

BYTE romh_read(WORD addr) {
    return current().romh_read(addr);
}

void romh_store(WORD addr, BYTE value) {
    current().romh_store(addr, value);
}

BYTE ultimax_1000_7fff_read(WORD addr) {
    return current().ultimax_1000_7fff_read(addr);
}

void ultimax_1000_7fff_store(WORD addr, BYTE value) {
    current().ultimax_1000_7fff_store(addr, value);
}

BYTE ultimax_a000_bfff_read(WORD addr) {
    return current().ultimax_a000_bfff_read(addr);
}

void ultimax_a000_bfff_store(WORD addr, BYTE value) {
    current().ultimax_a000_bfff_store(addr, value);
}

BYTE ultimax_c000_cfff_read(WORD addr) {
    return current().ultimax_c000_cfff_read(addr);
}

void ultimax_c000_cfff_store(WORD addr, BYTE value) {
    current().ultimax_c000_cfff_store(addr, value);
}

BYTE ultimax_d000_dfff_read(WORD addr) {
    return current().ultimax_d000_dfff_read(addr);
}

void ultimax_d000_dfff_store(WORD addr, BYTE value) {
    current().ultimax_d000_dfff_store(addr, value);
}

// --- the bank-switched ROM types ---
void cartridge_common_16kb_setup(BYTE *rawcart) {
    std::memcpy(roml_banks, rawcart, C64CART_ROML_SIZE);
    std::memcpy(romh_banks, rawcart + 0x20000, C64CART_ROMH_SIZE);
    cartridge_config_changed(CMODE_16KGAME, CMODE_16KGAME, CMODE_READ);
}

void cartridge_common_8kb_setup(BYTE *rawcart) {
    std::memcpy(roml_banks, rawcart, C64CART_ROML_SIZE);
    cartridge_config_changed(CMODE_8KGAME, CMODE_8KGAME, CMODE_READ);
}

namespace {

// A bank register in I/O 1 with the 16 KB lines: both banks follow it and the VIC-II
// never sees the Ultimax mapping.
void banked_16kb_select(unsigned int bank) {
    cartridge_romlbank_set(bank);
    cartridge_romhbank_set(bank);
    export_.game = 1;
    export_.exrom = 1;
    mem_pla_config_changed();
    cart_ultimax_phi1 = 0;
    cart_ultimax_phi2 = 0;
}

} // namespace

// Reset states of types 5 and 7 (16 KB lines, bank 0) and of 15 and 19 (8 KB, bank 0):
// the mode, then a store of 0 to the bank register.
void cartridge_banked_16kb_config_init(void) {
    cartridge_config_changed(CMODE_16KGAME, CMODE_16KGAME, CMODE_READ);
    cartridge_store_io1(0xde00, 0);
}

void cartridge_banked_8kb_config_init(void) {
    cartridge_config_changed(CMODE_8KGAME, CMODE_8KGAME, CMODE_READ);
    cartridge_store_io1(0xde00, 0);
}

// Type 5: the written value is the bank of both areas, and ROMH shows the same ROML
// bank, so one 8 KB bank appears at $8000 and at $A000.

void cartridge_ocean_io1_store(WORD addr, BYTE value) {
    (void)addr;
    banked_16kb_select(value & 0x3f);
}

BYTE cartridge_ocean_romh_read(WORD addr) {
    return roml_banks[(static_cast<unsigned int>(romh_bank) & roml_bank_mask) * C64CART_BANK_SIZE +
                      (addr & 0x1fff)];
}

// Type 7: the bank number is folded from bits 0 and 2-5 of the value.
void cartridge_funplay_io1_store(WORD addr, BYTE value) {
    (void)addr;
    banked_16kb_select(static_cast<unsigned int>((value >> 2) | (value & 1)) & 15);
}

// Type 15: the address written to selects the ROML bank; a read selects bank 0.

BYTE cartridge_gs_io1_read(WORD addr) {
    cartridge_config_changed(CMODE_8KGAME, CMODE_8KGAME, CMODE_READ);
    return cartridge_open_bus_read(addr);
}

// The reset state has the 8 KB configuration in force already, so the lines are set
// without recomputing it.
void cartridge_gs_io1_store(WORD addr, BYTE value) {
    (void)value;
    cartridge_romlbank_set(addr & 0x3f);
    export_.game = 0;
    export_.exrom = 1;
}

// Type 17: the address read selects the ROML bank.
void cartridge_dinamic_config_init(void) {
    cartridge_config_changed(CMODE_8KGAME, CMODE_8KGAME, CMODE_READ);
    cartridge_read_io1(0xde00);
}

BYTE cartridge_dinamic_io1_read(WORD addr) {
    cartridge_romlbank_set(addr & 0x0f);
    return cartridge_open_bus_read(addr);
}

// Type 19: bits 0-5 select the ROML bank, bit 7 switches the cartridge off.
void cartridge_magicdesk_io1_store(WORD addr, BYTE value) {
    (void)addr;
    cartridge_romlbank_set(value & 0x3f);
    export_.game = 0;
    export_.exrom = (value & 0x80) ? 0 : 1;
    mem_pla_config_changed();
}

// --- the I/O of types 4, 11, 12 and 16 ---
// Simon's Basic: reading I/O 1 gives the 8 KB lines, writing it the 16 KB lines.
BYTE cartridge_simon_io1_read(WORD addr) {
    cartridge_mode_set(CMODE_8KGAME, CMODE_READ);
    return cartridge_open_bus_read(addr);
}

void cartridge_simon_io1_store(WORD addr, BYTE value) {
    (void)addr;
    (void)value;
    cartridge_mode_set(CMODE_16KGAME, CMODE_WRITE);
}

// Westermann: a read of I/O 2 leaves the 8 KB lines.
BYTE cartridge_westermann_io2_read(WORD addr) {
    cartridge_mode_set(CMODE_8KGAME, CMODE_READ);
    return cartridge_open_bus_read(addr);
}

// REX: reads of $DF00-$DFBF hide the ROM, reads of $DFC0-$DFFF show it.
BYTE cartridge_rex_io2_read(WORD addr) {
    cartridge_mode_set((addr & 0xff) < 0xc0 ? CMODE_RAM : CMODE_8KGAME, CMODE_READ);
    return 0;
}

// Warpspeed: both I/O areas read the last two ROM pages; writing I/O 1 switches the
// cartridge on (16 KB), writing I/O 2 off.
BYTE cartridge_warpspeed_io1_read(WORD addr) {
    return roml_banks[0x1e00 + (addr & 0xff)];
}

void cartridge_warpspeed_io1_store(WORD addr, BYTE value) {
    (void)addr;
    (void)value;
    cartridge_mode_set(CMODE_16KGAME, CMODE_WRITE);
}

BYTE cartridge_warpspeed_io2_read(WORD addr) {
    return roml_banks[0x1f00 + (addr & 0xff)];
}

void cartridge_warpspeed_io2_store(WORD addr, BYTE value) {
    (void)addr;
    (void)value;
    cartridge_mode_set(CMODE_RAM, CMODE_WRITE);
}

// --- for the type modules ---
void cartridge_bin_refused(const char *filename, unsigned int size, unsigned int flags) {
    const char *name = filename != nullptr ? filename : "";
    struct stat st;
    if (filename == nullptr || stat(filename, &st) != 0) {
        log_error(LOG_DEFAULT, "Cartridge image `%s' refused: missing (%s).", name,
                  filename == nullptr ? "no name" : strerror(errno));
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        log_error(LOG_DEFAULT, "Cartridge image `%s' refused: not a file.", name);
        return;
    }
    // The length as the loader counts it: a load address in front is not part of it.
    unsigned long length = static_cast<unsigned long>(st.st_size);
    if ((flags & UTIL_FILE_LOAD_SKIP_ADDRESS) && (length & 2)) {
        length -= 2;
    }
    const bool fill = (flags & UTIL_FILE_LOAD_FILL) != 0;
    if (length > size) {
        log_error(LOG_DEFAULT,
                  "Cartridge image `%s' refused: too long (%lu bytes, %u bytes (%u KB) wanted).",
                  name, static_cast<unsigned long>(st.st_size), size, size / 1024);
    } else if (length == 0 || (length < size && !fill)) {
        log_error(LOG_DEFAULT,
                  "Cartridge image `%s' refused: too short (%lu bytes, %u bytes (%u KB) wanted).",
                  name, static_cast<unsigned long>(st.st_size), size, size / 1024);
    } else {
        log_error(LOG_DEFAULT, "Cartridge image `%s' refused: cannot read %u bytes (%u KB).", name,
                  size, size / 1024);
    }
}

int cartridge_bin_load(const char *filename, BYTE *rawcart, unsigned int size, unsigned int flags) {
    if (util_file_load(filename, rawcart, size, flags) < 0) {
        cartridge_bin_refused(filename, size, flags);
        return -1;
    }
    return 0;
}

BYTE cartridge_roml_bank_byte(WORD addr) {
    return roml_banks[(static_cast<unsigned int>(roml_bank) & roml_bank_mask) * C64CART_BANK_SIZE +
                      (addr & 0x1fff)];
}

void cartridge_split_16kb_banks(const BYTE *rawcart, unsigned int banks) {
    for (unsigned int n = 0; n < banks; n++) {
        std::memcpy(roml_banks + n * C64CART_BANK_SIZE, rawcart + n * 0x4000, C64CART_BANK_SIZE);
        std::memcpy(romh_banks + n * C64CART_BANK_SIZE, rawcart + n * 0x4000 + C64CART_BANK_SIZE,
                    C64CART_BANK_SIZE);
    }
}
