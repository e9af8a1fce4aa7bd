// The plain ROM cartridges: an 8 KB ROM at $8000 (EXROM), 16 KB at $8000-$BFFF (EXROM
// and GAME), or an Ultimax ROM at $E000-$FFFF with an optional ROML chip (GAME only).
#include "c64/cart/generic.h"

#include <cstring>

#include "c64/c64export.h"
#include "c64/cart/c64cart.h"
#include "c64/cart/c64cartmem.h"
#include "c64/cart/crt.h"
#include "lib.h"
#include "log.h"
#include "util.h"

c64export_resource_t generic_ultimax_export_res = {"Generic Ultimax", 0, 0, 0, 1};

namespace {

const c64export_resource_t export_res_8kb = {"Generic 8KB", 0, 0, 1, 0};
const c64export_resource_t export_res_16kb = {"Generic 16KB", 0, 0, 1, 1};

// A raw image of exactly `size` bytes, a two-byte load address in front skipped.
int generic_bin_attach(const char *filename, BYTE *rawcart, unsigned int size,
                       const c64export_resource_t *export_res) {
    if (cartridge_bin_load(filename, rawcart, size, UTIL_FILE_LOAD_SKIP_ADDRESS) < 0) {
        return -1;
    }
    return c64export_add(export_res);
}

} // namespace

int generic_8kb_bin_attach(const char *filename, BYTE *rawcart) {
    return generic_bin_attach(filename, rawcart, 0x2000, &export_res_8kb);
}

int generic_16kb_bin_attach(const char *filename, BYTE *rawcart) {
    return generic_bin_attach(filename, rawcart, 0x4000, &export_res_16kb);
}

// One chip at $8000 of up to 16 KB, possibly followed by one ending at $FFFF; or only the
// chip ending at $FFFF. Only the high bytes of address and size are read, so sizes are
// whole pages.
int generic_crt_attach(FILE *fd, BYTE *rawcart) {
    generic_ultimax_export_res.use_roml = 0;

    crt_chip_header_t chip;
    int got = crt_read_chip_header(&chip, fd);
    if (got == 0) {
        crt_refuse("no chip packet");
    }
    if (got <= 0) {
        return -1;
    }
    if (chip.load_high() == 0x80 && chip.size_high() >= 1 && chip.size_high() <= 0x40) {
        if (crt_read_chip(rawcart, chip.size_high() * 0x100, &chip, fd) < 0) {
            return -1;
        }
        crttype = chip.size_high() > 0x20 ? CARTRIDGE_GENERIC_16KB : CARTRIDGE_GENERIC_8KB;
        got = crt_read_chip_header(&chip, fd);
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            return c64export_add(crttype == CARTRIDGE_GENERIC_8KB ? &export_res_8kb
                                                                  : &export_res_16kb);
        }
        generic_ultimax_export_res.use_roml = 1;
    }
    const unsigned int high = chip.load_high();
    const unsigned int pages = chip.size_high();
    if (high < 0xe0 || pages == 0 || high + pages != 0x100) {
        char *reason = lib_msprintf("a chip of $%02X00 bytes at $%02X00 neither fits $8000-$BFFF "
                                    "nor ends at $FFFF",
                                    pages, high);
        crt_refuse_chip(&chip, reason);
        lib_free(reason);
        return -1;
    }
    if (crt_read_chip(rawcart + ((high * 0x100) & 0x3fff), pages * 0x100, &chip, fd) < 0) {
        return -1;
    }
    crttype = CARTRIDGE_ULTIMAX;
    return c64export_add(&generic_ultimax_export_res);
}

// --- set-up: ROML from the buffer's first 8 KB, ROMH from its second ---
void generic_8kb_config_setup(BYTE *rawcart) {
    std::memcpy(roml_banks, rawcart, C64CART_BANK_SIZE);
    cartridge_config_changed(CMODE_8KGAME, CMODE_8KGAME, CMODE_READ);
}

void generic_16kb_config_setup(BYTE *rawcart) {
    std::memcpy(roml_banks, rawcart, C64CART_BANK_SIZE);
    std::memcpy(romh_banks, rawcart + C64CART_BANK_SIZE, C64CART_BANK_SIZE);
    cartridge_config_changed(CMODE_16KGAME, CMODE_16KGAME, CMODE_READ);
}

void generic_ultimax_config_setup(BYTE *rawcart) {
    std::memcpy(roml_banks, rawcart, C64CART_BANK_SIZE);
    std::memcpy(romh_banks, rawcart + C64CART_BANK_SIZE, C64CART_BANK_SIZE);
    cartridge_config_changed(CMODE_ULTIMAX, CMODE_ULTIMAX, CMODE_READ);
}

// --- reset states ---
void generic_8kb_config_init(void) {
    cartridge_config_changed(CMODE_8KGAME, CMODE_8KGAME, CMODE_READ);
}

void generic_16kb_config_init(void) {
    cartridge_config_changed(CMODE_16KGAME, CMODE_16KGAME, CMODE_READ);
}

void generic_ultimax_config_init(void) {
    cartridge_config_changed(CMODE_ULTIMAX, CMODE_ULTIMAX, CMODE_READ);
}

// --- detach: the claims go ---
void generic_8kb_detach(void) {
    c64export_remove(&export_res_8kb);
}

void generic_16kb_detach(void) {
    c64export_remove(&export_res_16kb);
}

void generic_ultimax_detach(void) {
    c64export_remove(&generic_ultimax_export_res);
}
