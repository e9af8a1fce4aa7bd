// The Atomic Power: writes to I/O 1 are mode bytes, except $22, which gives Ultimax
// mode with the cartridge RAM at $A000-$BFFF.
#include "c64/cart/atomicpower.h"

#include <cstring>

#include "c64/c64export.h"
#include "c64/cart/c64cartmem.h"
#include "c64/cart/crt.h"
#include "util.h"

namespace {

const c64export_resource_t export_res = {"Action Power", 1, 1, 1, 1};
// Nonzero after a $22 write to I/O 1, until another mode byte or atomicpower_config_init clears
// it. While set, the $A000-$BFFF and ROMH handlers use export_ram0.
int export_ram_at_a000 = 0;

} // namespace

int atomicpower_bin_attach(const char *filename, BYTE *rawcart) {
    if (cartridge_bin_load(filename, rawcart, 0x8000, UTIL_FILE_LOAD_SKIP_ADDRESS) < 0) {
        return -1;
    }
    return c64export_add(&export_res);
}

int atomicpower_crt_attach(FILE *fd, BYTE *rawcart) {
    // Four chips of 0x2000 bytes in banks 0 to 3 make up the 0x8000 bytes that
    // atomicpower_config_setup copies.
    if (crt_read_chips(fd, rawcart, {.count = 4, .max_bank = 3, .size = 0x2000}) < 0) {
        return -1;
    }
    return c64export_add(&export_res);
}

// The same 32 KB fills both bank arrays, so a bank holds the same bytes in the ROML and ROMH
// windows.
void atomicpower_config_setup(BYTE *rawcart) {
    std::memcpy(roml_banks, rawcart, 0x8000);
    std::memcpy(romh_banks, rawcart, 0x8000);
    cartridge_mode_set(CMODE_8KGAME, CMODE_READ);
}

void atomicpower_config_init(void) {
    export_ram_at_a000 = 0;
    cartridge_mode_set(CMODE_8KGAME, CMODE_READ);
}

void atomicpower_freeze(void) {
    cartridge_mode_set(CMODE_ULTIMAX | CMODE_EXPORT_RAM, CMODE_READ);
}

void atomicpower_detach(void) {
    c64export_remove(&export_res);
}

void atomicpower_io1_store(WORD addr, BYTE value) {
    (void)addr;
    // $22 itself is not passed on as a mode; plain Ultimax is set in its place.
    if (value == 0x22) {
        cartridge_mode_set(CMODE_ULTIMAX, CMODE_WRITE);
        export_ram_at_a000 = 1;
    } else {
        cartridge_mode_set(value, CMODE_WRITE);
        export_ram_at_a000 = 0;
    }
}

BYTE atomicpower_io2_read(WORD addr) {
    if (export_ram) {
        // The low address byte picks from the RAM's last page: $DF12 gives offset 0x1f12.
        return export_ram0[0x1f00 + (addr & 0xff)];
    }
    // Only banks 0 to 3 hold image data; a higher bank reads 0.
    return roml_bank < 4 ? cartridge_roml_bank_byte(addr) : 0;
}

void atomicpower_io2_store(WORD addr, BYTE value) {
    if (export_ram) {
        export_ram0[0x1f00 + (addr & 0xff)] = value;
    }
}

BYTE atomicpower_romh_read(WORD addr) {
    if (export_ram_at_a000) {
        // The mask folds addresses onto the 8 KB RAM, so $A123 and $E123 both give offset 0x0123.
        return export_ram0[addr & 0x1fff];
    }
    return cartridge_default_romh_read(addr);
}

// In Ultimax mode the hidden RAM reads as $55.
BYTE atomicpower_a000_bfff_read(WORD addr) {
    return export_ram_at_a000 ? export_ram0[addr & 0x1fff] : 0x55;
}

// Without the RAM mapped here, the write is dropped.
void atomicpower_a000_bfff_store(WORD addr, BYTE value) {
    if (export_ram_at_a000) {
        export_ram0[addr & 0x1fff] = value;
    }
}
