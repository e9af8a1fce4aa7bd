// Magic Formel: writing $DF00-$DF07 picks the ROMH bank, $DF11 switches the cartridge
// off and $DF80-$DFFF picks the RAM page of I/O 1. Only $E000-$FFFF comes from the
// cartridge; everything else reads and writes what the C64 has without it.
#include "c64/cart/magicformel.h"

#include <cstring>

#include "c64/c64export.h"
#include "c64/cart/c64cartmem.h"
#include "c64/cart/crt.h"
#include "c64/c64mem.h"

namespace {

const c64export_resource_t export_res = {"Magic Formel", 1, 1, 1, 1};
unsigned int ram_page = 0;

} // namespace

int magicformel_crt_attach(FILE *fd, BYTE *rawcart) {
    if (crt_read_chips(fd, rawcart, {.count = 8, .max_bank = 7}) < 0) {
        return -1;
    }
    return c64export_add(&export_res);
}

// The CPU sees Ultimax, the VIC-II no cartridge.
void magicformel_config_setup(BYTE *rawcart) {
    std::memcpy(roml_banks, rawcart, 0x10000);
    std::memcpy(romh_banks, rawcart, 0x10000);
    ram_page = 0;
    cartridge_config_changed(CMODE_RAM, CMODE_ULTIMAX, CMODE_READ);
}

void magicformel_config_init(void) {
    ram_page = 0;
    cartridge_config_changed(CMODE_RAM, CMODE_ULTIMAX, CMODE_READ);
}

// The freeze button and a reset do nothing more for this cartridge.
void magicformel_freeze(void) {}
void magicformel_reset(void) {}

void magicformel_detach(void) {
    c64export_remove(&export_res);
}

BYTE magicformel_io1_read(WORD addr) {
    return export_ram0[ram_page * 0x100 + (addr & 0xff)];
}

void magicformel_io1_store(WORD addr, BYTE value) {
    export_ram0[ram_page * 0x100 + (addr & 0xff)] = value;
}

void magicformel_io2_store(WORD addr, BYTE value) {
    (void)value;
    const unsigned int reg = addr & 0xff;
    if (reg < 8) {
        cartridge_romhbank_set(reg & 7);
    } else if (reg == 0x11) {
        cartridge_mode_set(CMODE_RAM, CMODE_WRITE);
    } else if (reg >= 0x80) {
        ram_page = reg & 0x1f;
    }
}

BYTE magicformel_roml_read(WORD addr) {
    return mem_read_without_ultimax(addr);
}

void magicformel_roml_store(WORD addr, BYTE value) {
    mem_store_without_ultimax(addr, value);
}

void magicformel_romh_store(WORD addr, BYTE value) {
    export_ram0[addr & 0x1fff] = value;
}

BYTE magicformel_1000_7fff_read(WORD addr) {
    return mem_read_without_ultimax(addr);
}

void magicformel_1000_7fff_store(WORD addr, BYTE value) {
    mem_store_without_ultimax(addr, value);
}

BYTE magicformel_a000_bfff_read(WORD addr) {
    return mem_read_without_ultimax(addr);
}

void magicformel_a000_bfff_store(WORD addr, BYTE value) {
    mem_store_without_ultimax(addr, value);
}

BYTE magicformel_c000_cfff_read(WORD addr) {
    return mem_read_without_ultimax(addr);
}

void magicformel_c000_cfff_store(WORD addr, BYTE value) {
    mem_store_without_ultimax(addr, value);
}

BYTE magicformel_d000_dfff_read(WORD addr) {
    return mem_read_without_ultimax(addr);
}

void magicformel_d000_dfff_store(WORD addr, BYTE value) {
    mem_store_without_ultimax(addr, value);
}
