// The Final Cartridge III: both I/O areas show the last two pages of the current bank;
// $DFFF bits 0-1 bank, 4 EXROM released, 5 GAME released, 6 NMI released.
#include "c64/cart/final_v3.h"

#include "c64/c64export.h"
#include "c64/c64mem.h"
#include "c64/cart/c64cart.h"
#include "c64/cart/c64cartmem.h"
#include "c64/cart/crt.h"
#include "machine.h"
#include "maincpu.h"

namespace {

const c64export_resource_t export_res = {"Final V3", 1, 1, 1, 0};

} // namespace

int final_v3_crt_attach(FILE *fd, BYTE *rawcart) {
    if (crt_read_chips(fd, rawcart, {.count = 4, .max_bank = 3, .size = 0x4000}) < 0) {
        return -1;
    }
    return c64export_add(&export_res);
}

void final_v3_config_setup(BYTE *rawcart) {
    cartridge_split_16kb_banks(rawcart, 4);
    cartridge_mode_set(CMODE_16KGAME, CMODE_READ);
}

void final_v3_config_init(void) {
    cartridge_mode_set(CMODE_16KGAME, CMODE_READ);
}

void final_v3_freeze(void) {
    cartridge_mode_set(CMODE_ULTIMAX, CMODE_READ);
}

void final_v3_detach(void) {
    c64export_remove(&export_res);
}

BYTE final_v3_io1_read(WORD addr) {
    return cartridge_roml_bank_byte(static_cast<WORD>(0x1e00 | (addr & 0xff)));
}

BYTE final_v3_io2_read(WORD addr) {
    return cartridge_roml_bank_byte(static_cast<WORD>(0x1f00 | (addr & 0xff)));
}

void final_v3_io2_store(WORD addr, BYTE value) {
    if (addr != 0xdfff) {
        return;
    }
    // The VIC-II draws up to the write cycle with the old lines.
    machine_handle_pending_alarms(maincpu_rmw_flag + 1);
    cartridge_romlbank_set(value & 3);
    cartridge_romhbank_set(value & 3);
    export_.exrom = ((value >> 4) & 1) ^ 1;
    export_.game = ((value >> 5) & 1) ^ 1;
    mem_pla_config_changed();
    cart_ultimax_phi1 = cart_ultimax_phi2 = (export_.game && !export_.exrom) ? 1 : 0;
    machine_update_memory_ptrs();
    // Ultimax pulls the NMI without the freeze mapping.
    if ((value & 0x30) == 0x10) {
        cartridge_trigger_freeze_nmi_only();
    }
    if (value & 0x40) {
        cartridge_release_freeze();
    }
}
