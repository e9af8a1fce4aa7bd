// The Super Snapshot V5: $DE00 bit 0 releases the NMI and drops GAME, bit 1 clear maps
// the RAM (Ultimax), bits 2 and 4 the bank, bit 3 keeps the ROM at bank 0. The VIC-II
// never sees the Ultimax mapping.
#include "c64/cart/supersnapshot_v5.h"

#include "c64/c64export.h"
#include "c64/cart/c64cart.h"
#include "c64/cart/c64cartmem.h"
#include "c64/cart/crt.h"
#include "util.h"

namespace {

// Loads the cartridge image, splits it into ROM banks and serves the control register. Setup and
// init both store 2 through supersnapshot_v5_io1_store, so the register is decoded in one place;
// the freeze sets its own mode instead. The $8000 handlers reach the cartridge RAM while
// export_ram is set, in the bank that the last RAM-mapping store left in ram_bank.
const c64export_resource_t export_res = {"Super Snapshot V5", 1, 0, 1, 1};
// A store with bit 1 set leaves this alone, so a freeze shows the RAM bank chosen last.
unsigned int ram_bank = 0;

} // namespace

int supersnapshot_v5_bin_attach(const char *filename, BYTE *rawcart) {
    // The claim follows the load, so a failed load leaves no claim to release.
    if (cartridge_bin_load(filename, rawcart, 0x10000, UTIL_FILE_LOAD_SKIP_ADDRESS) < 0) {
        return -1;
    }
    return c64export_add(&export_res);
}

int supersnapshot_v5_crt_attach(FILE *fd, BYTE *rawcart) {
    if (crt_read_chips(
            fd, rawcart,
            {.count = 4, .max_bank = 3, .size = 0x4000, .load_high = 0x80, .size_high = 0x40}) <
        0) {
        return -1;
    }
    return c64export_add(&export_res);
}

void supersnapshot_v5_config_setup(BYTE *rawcart) {
    cartridge_split_16kb_banks(rawcart, 4);
    supersnapshot_v5_io1_store(0xde00, 2);
}

// 16 KB mode, bank 0.
void supersnapshot_v5_config_init(void) {
    supersnapshot_v5_io1_store(0xde00, 2);
}

void supersnapshot_v5_freeze(void) {
    cartridge_mode_set(CMODE_ULTIMAX | CMODE_EXPORT_RAM, CMODE_READ);
}

void supersnapshot_v5_detach(void) {
    c64export_remove(&export_res);
}

BYTE supersnapshot_v5_io1_read(WORD addr) {
    // $DE05 reads offset $1E05 of the current ROM bank, even while RAM is mapped at $8000.
    return cartridge_roml_bank_byte(static_cast<WORD>(0x1e00 | (addr & 0xff)));
}

void supersnapshot_v5_io1_store(WORD addr, BYTE value) {
    if ((addr & 0xff) > 1) {
        return;
    }
    if (value & 1) {
        cartridge_release_freeze();
    }
    // Bit 4 counts 2 and bit 2 counts 1: $16 gives ROM bank 3 without RAM, $14 gives bank 3 for
    // both ROM and RAM.
    const unsigned int bank = ((value >> 4) & 1) * 2 + ((value >> 2) & 1);
    unsigned int mode = 1 - (value & 1);
    if (!(value & 8)) {
        mode |= bank << CMODE_BANK_SHIFT;
    }
    if (!(value & 2)) {
        mode |= CMODE_EXPORT_RAM | CMODE_RAM;
        ram_bank = bank;
    }
    cartridge_config_changed(CMODE_16KGAME, static_cast<BYTE>(mode), CMODE_WRITE);
}

BYTE supersnapshot_v5_roml_read(WORD addr) {
    if (export_ram) {
        // RAM bank 3 read at $8123 is offset $6123.
        return export_ram0[(ram_bank & 3) * C64CART_BANK_SIZE + (addr & 0x1fff)];
    }
    return cartridge_roml_bank_byte(addr);
}

void supersnapshot_v5_roml_store(WORD addr, BYTE value) {
    if (export_ram) {
        export_ram0[(ram_bank & 3) * C64CART_BANK_SIZE + (addr & 0x1fff)] = value;
    }
}
