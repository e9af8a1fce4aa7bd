// Comal-80: values $80-$83 written to I/O 1 select the bank; others do nothing.
#include "c64/cart/comal80.h"

#include "c64/c64export.h"
#include "c64/cart/c64cartmem.h"
#include "c64/cart/supergames.h"

namespace {

const c64export_resource_t export_res = {"Comal-80", 1, 0, 1, 1};

} // namespace

int comal80_crt_attach(FILE *fd, BYTE *rawcart) {
    // The port lines are claimed only after the chips are read, so a file that fails here leaves
    // no claim behind.
    if (supergames_crt_read_chips(fd, rawcart) < 0) {
        return -1;
    }
    return c64export_add(&export_res);
}

void comal80_config_setup(BYTE *rawcart) {
    cartridge_split_16kb_banks(rawcart, 4);
    cartridge_mode_set(CMODE_8KGAME, CMODE_READ);
}

void comal80_config_init(void) {
    cartridge_mode_set(CMODE_16KGAME, CMODE_READ);
}

void comal80_detach(void) {
    c64export_remove(&export_res);
}

void comal80_io1_store(WORD addr, BYTE value) {
    (void)addr;
    // Both halves move together: $82 & 3 = 2 puts bank 2 in ROML and in ROMH, while $84 changes
    // neither.
    if (value >= 0x80 && value <= 0x83) {
        cartridge_romlbank_set(value & 3);
        cartridge_romhbank_set(value & 3);
    }
}
