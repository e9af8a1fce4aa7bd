// Structured Basic: address bits 1-0 of an I/O 1 access: 0 or 1 bank 0, 2 bank 1,
// 3 off.
#include "c64/cart/stb.h"

#include <cstring>

#include "c64/c64export.h"
#include "c64/cart/c64cartmem.h"
#include "c64/cart/crt.h"

namespace {

// Both attach paths fill a raw image and claim the port, and the setup copies 16 KB of it into two
// ROML banks. After that, one function turns the address of an I/O 1 access into a mode byte, for
// reads and writes alike.
const c64export_resource_t export_res = {"Structured Basic", 1, 0, 1, 0};

// Only the low two address bits count, so the choices repeat through the page: $DE02 and $DE06
// both give bank 1. A mode byte without bank bits stands for bank 0.
BYTE mode_of(WORD addr) {
    switch (addr & 3) {
    case 2:
        return CMODE_8KGAME | (1 << CMODE_BANK_SHIFT);
    case 3:
        return CMODE_RAM;
    default:
        return CMODE_8KGAME;
    }
}

} // namespace

// The raw image has no load address in front: exactly 16,384 bytes.
int stb_bin_attach(const char *filename, BYTE *rawcart) {
    if (cartridge_bin_load(filename, rawcart, 0x4000, 0) < 0) {
        return -1;
    }
    return c64export_add(&export_res);
}

int stb_crt_attach(FILE *fd, BYTE *rawcart) {
    if (crt_read_chips(fd, rawcart, {.count = 0, .max_bank = 1}) < 0) {
        return -1;
    }
    return c64export_add(&export_res);
}

void stb_config_setup(BYTE *rawcart) {
    std::memcpy(roml_banks, rawcart, 0x4000);
    cartridge_mode_set(CMODE_8KGAME, CMODE_READ);
}

void stb_config_init(void) {
    cartridge_mode_set(CMODE_8KGAME, CMODE_READ);
}

void stb_detach(void) {
    c64export_remove(&export_res);
}

BYTE stb_io1_read(WORD addr) {
    cartridge_mode_set(mode_of(addr), CMODE_READ);
    return 0;
}

void stb_io1_store(WORD addr, BYTE value) {
    (void)value;
    cartridge_mode_set(mode_of(addr), CMODE_WRITE);
}
