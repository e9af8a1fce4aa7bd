// Super Games: bits 0-1 the bank, bit 2 the 8 KB lines instead of 16 KB, $0C off.
#include "c64/cart/supergames.h"

#include "c64/c64export.h"
#include "c64/c64mem.h"
#include "c64/cart/c64cart.h"
#include "c64/cart/c64cartmem.h"
#include "c64/cart/crt.h"

namespace {

// Reads 16 KB packets for banks 0 to 3, claims the port and starts with the 8 KB lines; afterwards
// a single byte written to I/O 2 sets both the bank and the lines.
const c64export_resource_t export_res = {"Super Games", 0, 1, 1, 1};

} // namespace

int supergames_crt_read_chips(FILE *fd, BYTE *rawcart) {
    return crt_read_chips(fd, rawcart, {.count = 0, .max_bank = 3, .size = 0x4000});
}

int supergames_crt_attach(FILE *fd, BYTE *rawcart) {
    if (supergames_crt_read_chips(fd, rawcart) < 0) {
        return -1;
    }
    return c64export_add(&export_res);
}

void supergames_config_setup(BYTE *rawcart) {
    cartridge_split_16kb_banks(rawcart, 4);
    cartridge_mode_set(CMODE_8KGAME, CMODE_READ);
}

void supergames_config_init(void) {
    cartridge_mode_set(CMODE_8KGAME, CMODE_READ);
}

void supergames_detach(void) {
    c64export_remove(&export_res);
}

void supergames_io2_store(WORD addr, BYTE value) {
    (void)addr;
    cartridge_romlbank_set(value & 3);
    cartridge_romhbank_set(value & 3);
    // The whole byte is compared: $0C releases both lines, but $0D has bit 2 set and gives the 8
    // KB lines with bank 1.
    if (value == 0x0c) {
        export_.exrom = 0;
        export_.game = 0;
    } else {
        export_.exrom = 1;
        export_.game = (value & 4) ? 0 : 1;
    }
    // The lines were written straight into export_, so the memory map has to be told after both
    // are set; otherwise it would still follow the old ones.
    mem_pla_config_changed();
}
