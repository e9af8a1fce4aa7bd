// Zaxxon: a 4 KB ROML chip is mirrored to fill 8 KB; reads of $8000-$8FFF select ROMH
// bank 0, reads of $9000-$9FFF bank 1, before the byte is returned.
#include "c64/cart/zaxxon.h"

#include <cstring>

#include "c64/c64export.h"
#include "c64/cart/c64cartmem.h"
#include "c64/cart/crt.h"
#include "lib.h"

namespace {

// Reads three chips into one raw buffer, copies them to the bank arrays and serves the ROML reads
// that switch the ROMH bank. The attach puts ROML at offset 0, ROMH bank 0 at $2000 and bank 1 at
// $4000. zaxxon_config_setup relies on that layout, so it has to follow a successful attach.
const c64export_resource_t export_res = {"Zaxxon", 0, 0, 1, 1};

void refuse(const crt_chip_header_t *chip, const char *what) {
    // lib_msprintf allocates the text, so it is freed here after the refusal.
    char *reason =
        lib_msprintf("%s (load $%02X00, size $%02X00)", what, chip->load_high(), chip->size_high());
    crt_refuse_chip(chip, reason);
    lib_free(reason);
}

} // namespace

int zaxxon_crt_attach(FILE *fd, BYTE *rawcart) {
    crt_chip_header_t chip;
    if (crt_read_required_chip_header(&chip, fd, 3) < 0) {
        return -1;
    }
    const unsigned int first = chip.size_high();
    if (chip.load_high() != 0x80 || (first != 0x10 && first != 0x20)) {
        refuse(&chip, "the first chip must be 4 or 8 KB at $8000");
        return -1;
    }
    if (crt_read_chip(rawcart, first * 0x100, &chip, fd) < 0) {
        return -1;
    }
    if (first == 0x10) {
        // zaxxon_roml_read indexes a full 8 KB, so a read of $9000 must find the 4 KB chip's first
        // byte at offset $1000.
        std::memcpy(rawcart + 0x1000, rawcart, 0x1000);
    }
    for (unsigned int n = 0; n < 2; n++) {
        if (crt_read_required_chip_header(&chip, fd, 3) < 0) {
            return -1;
        }
        if (chip.load_high() != 0xa0 || chip.size_high() != 0x20 || chip.bank() > 1) {
            refuse(&chip, "the ROMH chips must be 8 KB at $A000 in bank 0 or 1");
            return -1;
        }
        // The chip's own bank number picks its place, so the two may come in either order.
        if (crt_read_chip(rawcart + C64CART_BANK_SIZE + chip.bank() * C64CART_BANK_SIZE,
                          C64CART_BANK_SIZE, &chip, fd) < 0) {
            return -1;
        }
    }
    return c64export_add(&export_res);
}

void zaxxon_config_setup(BYTE *rawcart) {
    std::memcpy(roml_banks, rawcart, C64CART_BANK_SIZE);
    std::memcpy(romh_banks, rawcart + C64CART_BANK_SIZE, 2 * C64CART_BANK_SIZE);
    cartridge_mode_set(CMODE_16KGAME, CMODE_READ);
}

void zaxxon_config_init(void) {
    cartridge_mode_set(CMODE_16KGAME, CMODE_READ);
}

void zaxxon_detach(void) {
    c64export_remove(&export_res);
}

BYTE zaxxon_roml_read(WORD addr) {
    // $8123 selects bank 0 and $9123 bank 1, whichever size the ROML chip had.
    cartridge_romhbank_set((addr >> 12) & 1);
    return roml_banks[addr & 0x1fff];
}
