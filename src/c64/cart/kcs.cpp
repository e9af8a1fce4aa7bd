// KCS Power: reading I/O 1 gives the 8 KB lines, writing it the 16 KB lines; reading
// $DF80-$DFFF enters Ultimax mode and releases the freeze NMI.
#include "c64/cart/kcs.h"

#include <cstring>

#include "c64/c64export.h"
#include "c64/cart/c64cartmem.h"
#include "c64/cart/crt.h"
#include "lib.h"

namespace {

// Reads two 8 KB packets into a raw image, claims the port, and then changes the memory mode as a
// side effect of I/O accesses. The setup copies the lower half of the image to the ROML bank and
// the upper half to the ROMH bank. I/O 1 reads then return ROML bytes, while I/O 2 reads and
// writes one page of the export RAM.
const c64export_resource_t export_res = {"KCS Power", 1, 1, 1, 1};

} // namespace

int kcs_crt_read_chips(FILE *fd, BYTE *rawcart) {
    crt_chip_header_t chip;
    for (unsigned int n = 0; n < 2; n++) {
        if (crt_read_required_chip_header(&chip, fd, 2) < 0) {
            return -1;
        }
        if (chip.load_high() != 0x80 && chip.load_high() != 0xa0) {
            char *reason = lib_msprintf("the load address $%02X00 is neither $8000 nor $A000",
                                        chip.load_high());
            // The message is allocated, so it is freed only after the refusal has used it.
            crt_refuse_chip(&chip, reason);
            lib_free(reason);
            return -1;
        }
        // The high byte of the load address gives the place: $80 goes to offset 0, $A0 to (0xA0 -
        // 0x80) * 0x100 = 0x2000. The check above keeps the offset to these two values.
        if (crt_read_chip(rawcart + (chip.load_high() - 0x80) * 0x100, C64CART_BANK_SIZE, &chip,
                          fd) < 0) {
            return -1;
        }
    }
    return 0;
}

int kcs_crt_attach(FILE *fd, BYTE *rawcart) {
    if (kcs_crt_read_chips(fd, rawcart) < 0) {
        return -1;
    }
    return c64export_add(&export_res);
}

void kcs_config_setup(BYTE *rawcart) {
    std::memcpy(roml_banks, rawcart, C64CART_BANK_SIZE);
    std::memcpy(romh_banks, rawcart + C64CART_BANK_SIZE, C64CART_BANK_SIZE);
    cartridge_mode_set(CMODE_8KGAME, CMODE_READ);
}

void kcs_config_init(void) {
    cartridge_mode_set(CMODE_8KGAME, CMODE_READ);
}

void kcs_freeze(void) {
    cartridge_mode_set(CMODE_ULTIMAX, CMODE_READ);
}

void kcs_detach(void) {
    c64export_remove(&export_res);
}

BYTE kcs_io1_read(WORD addr) {
    cartridge_mode_set(CMODE_8KGAME, CMODE_READ);
    return roml_banks[0x1e00 + (addr & 0xff)];
}

void kcs_io1_store(WORD addr, BYTE value) {
    (void)addr;
    (void)value;
    cartridge_mode_set(CMODE_16KGAME, CMODE_WRITE);
}

BYTE kcs_io2_read(WORD addr) {
    if (addr & 0x80) {
        cartridge_mode_set(CMODE_ULTIMAX | CMODE_RELEASE_FREEZE, CMODE_READ);
    }
    return export_ram0[0x1f00 + (addr & 0xff)];
}

// A write outside Ultimax mode also gives the 16 KB lines.
void kcs_io2_store(WORD addr, BYTE value) {
    // In Ultimax mode the store leaves the lines alone, so writing this RAM does not end the mode
    // a freeze has set; the byte is stored either way.
    if (!cart_ultimax_phi2) {
        cartridge_mode_set(CMODE_16KGAME, CMODE_WRITE);
    }
    export_ram0[0x1f00 + (addr & 0xff)] = value;
}
