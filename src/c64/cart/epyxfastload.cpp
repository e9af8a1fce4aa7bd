// The Epyx FastLoad: reading $DF18 shows the ROM, reading $DF38 hides it.
#include "c64/cart/epyxfastload.h"

#include <cstring>

#include "c64/c64export.h"
#include "c64/cart/c64cartmem.h"
#include "c64/cart/crt.h"
#include "util.h"

namespace {

const c64export_resource_t export_res = {"Epyx Fastload", 0, 1, 0, 0};

} // namespace

int epyxfastload_crt_read_chip(FILE *fd, BYTE *rawcart) {
    return crt_read_chips(fd, rawcart, {.count = 1, .by_bank = false});
}

// The raw image claims the cartridge's own record, as the CRT loader does, so that its
// detach releases what it holds.
int epyxfastload_bin_attach(const char *filename, BYTE *rawcart) {
    if (cartridge_bin_load(filename, rawcart, 0x2000, UTIL_FILE_LOAD_SKIP_ADDRESS) < 0) {
        return -1;
    }
    return c64export_add(&export_res);
}

int epyxfastload_crt_attach(FILE *fd, BYTE *rawcart) {
    if (epyxfastload_crt_read_chip(fd, rawcart) < 0) {
        return -1;
    }
    return c64export_add(&export_res);
}

void epyxfastload_config_setup(BYTE *rawcart) {
    std::memcpy(roml_banks, rawcart, C64CART_BANK_SIZE);
    cartridge_mode_set(CMODE_8KGAME, CMODE_READ);
}

void epyxfastload_config_init(void) {
    cartridge_mode_set(CMODE_8KGAME, CMODE_READ);
}

void epyxfastload_detach(void) {
    c64export_remove(&export_res);
}

BYTE epyxfastload_io2_read(WORD addr) {
    if ((addr & 0xff) == 0x18) {
        cartridge_mode_set(CMODE_8KGAME, CMODE_READ);
    } else if ((addr & 0xff) == 0x38) {
        cartridge_mode_set(CMODE_RAM, CMODE_READ);
    }
    return roml_banks[0x1f00 + (addr & 0xff)];
}
