// The Final Cartridge I: the switch follows the I/O area touched, reads or writes.
#include "c64/cart/final_v1.h"

#include <cstring>

#include "c64/c64export.h"
#include "c64/cart/c64cartmem.h"
#include "c64/cart/westermann.h"

namespace {

const c64export_resource_t export_res = {"Final V1", 1, 1, 1, 0};

// Off, and the freeze NMI released.
constexpr BYTE mode_off = CMODE_RAM | CMODE_RELEASE_FREEZE;

} // namespace

// The image is read before the claim is made, so a file that cannot be read leaves no claim
// behind.
int final_v1_crt_attach(FILE *fd, BYTE *rawcart) {
    if (westermann_crt_read_chip(fd, rawcart) < 0) {
        return -1;
    }
    return c64export_add(&export_res);
}

void final_v1_config_setup(BYTE *rawcart) {
    // The image's first 8 KB go to ROML and its second 8 KB to ROMH.
    std::memcpy(roml_banks, rawcart, C64CART_BANK_SIZE);
    std::memcpy(romh_banks, rawcart + C64CART_BANK_SIZE, C64CART_BANK_SIZE);
    cartridge_mode_set(CMODE_16KGAME, CMODE_READ);
}

void final_v1_config_init(void) {
    cartridge_mode_set(CMODE_16KGAME, CMODE_READ);
}

void final_v1_freeze(void) {
    cartridge_mode_set(CMODE_ULTIMAX, CMODE_READ);
}

void final_v1_detach(void) {
    c64export_remove(&export_res);
}

BYTE final_v1_io1_read(WORD addr) {
    // The byte below is taken from the bank array and not through the memory map, so the read that
    // switches the ROM off still returns ROM data: $DE12 gives offset $1E12.
    cartridge_mode_set(mode_off, CMODE_READ);
    return roml_banks[0x1e00 + (addr & 0xff)];
}

void final_v1_io1_store(WORD addr, BYTE value) {
    (void)addr;
    (void)value;
    cartridge_mode_set(mode_off, CMODE_WRITE);
}

BYTE final_v1_io2_read(WORD addr) {
    cartridge_mode_set(CMODE_16KGAME, CMODE_READ);
    return roml_banks[0x1f00 + (addr & 0xff)];
}

void final_v1_io2_store(WORD addr, BYTE value) {
    (void)addr;
    (void)value;
    // CMODE_WRITE marks a change made by a store; the read handlers pass CMODE_READ.
    cartridge_mode_set(CMODE_16KGAME, CMODE_WRITE);
}
