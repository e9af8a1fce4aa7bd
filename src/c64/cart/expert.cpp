// The Expert: its RAM lives in ROML bank 0. While on, the CPU's NMI maps it in Ultimax
// mode so the vector comes from the RAM, and a reset restarts from it.
#include "c64/cart/expert.h"

#include <cstring>

#include "c64/c64export.h"
#include "c64/cart/c64cart.h"
#include "c64/cart/c64cartmem.h"
#include "c64/cart/crt.h"
#include "interrupt.h"
#include "maincpu.h"
#include "mem.h"
#include "resources.h"

namespace {

const c64export_resource_t export_res = {"Expert", 1, 1, 1, 1};
int ack_reset = 0;

enum { EXPERT_MODE_OFF = 0, EXPERT_MODE_PRG = 1, EXPERT_MODE_ON = 2 };

// Program mode shows the RAM at $8000 for loading; off and on leave the port empty
// until the NMI.
void apply_mode(int mode) {
    cartridge_mode_set(mode == EXPERT_MODE_PRG ? CMODE_8KGAME : CMODE_RAM, CMODE_READ);
}

void set_traps(bool on) {
    if (maincpu_int_status != nullptr) {
        interrupt_set_nmi_trap_func(maincpu_int_status, on ? expert_ack_nmi : nullptr);
        interrupt_set_reset_trap_func(maincpu_int_status, on ? expert_ack_reset : nullptr);
    }
}

} // namespace

// The raw Expert takes no file: its RAM starts cleared, in program mode.
int expert_bin_attach(const char *filename, BYTE *rawcart) {
    (void)filename;
    if (c64export_add(&export_res) < 0) {
        return -1;
    }
    std::memset(rawcart, 0, C64CART_BANK_SIZE);
    resources_set_value("CartridgeMode", EXPERT_MODE_PRG);
    return 0;
}

int expert_crt_attach(FILE *fd, BYTE *rawcart) {
    if (crt_read_chips(fd, rawcart, {.count = 1, .by_bank = false}) < 0 ||
        c64export_add(&export_res) < 0) {
        return -1;
    }
    resources_set_value("CartridgeMode", EXPERT_MODE_ON);
    return 0;
}

void expert_config_setup(BYTE *rawcart) {
    std::memcpy(roml_banks, rawcart, C64CART_BANK_SIZE);
    ack_reset = 0;
    set_traps(true);
    apply_mode(cartmode);
}

void expert_config_init(void) {
    set_traps(true);
    if (ack_reset) {
        ack_reset = 0;
        cartridge_mode_set(CMODE_ULTIMAX, CMODE_READ);
    } else {
        apply_mode(cartmode);
    }
}

// The freeze button does nothing for the Expert.
void expert_freeze(void) {}

// The traps go with the cartridge, so RESTORE afterwards maps nothing.
void expert_detach(void) {
    set_traps(false);
    ack_reset = 0;
    c64export_remove(&export_res);
}

void expert_mode_changed(int mode) {
    apply_mode(mode);
    mem_cartridge_map_changed();
}

void expert_ack_nmi(void) {
    if (cartmode == EXPERT_MODE_ON) {
        cartridge_mode_set(CMODE_ULTIMAX, CMODE_READ);
    }
}

void expert_ack_reset(void) {
    if (cartmode == EXPERT_MODE_ON) {
        ack_reset = 1;
    }
}

BYTE expert_io1_read(WORD addr) {
    (void)addr;
    if (cartmode == EXPERT_MODE_ON) {
        cartridge_mode_set(CMODE_RAM, CMODE_READ);
    }
    return 0;
}

void expert_io1_store(WORD addr, BYTE value) {
    (void)addr;
    (void)value;
    if (cartmode == EXPERT_MODE_ON) {
        cartridge_mode_set(CMODE_RAM, CMODE_WRITE);
    }
}

BYTE expert_roml_read(WORD addr) {
    return roml_banks[addr & 0x1fff];
}

void expert_roml_store(WORD addr, BYTE value) {
    roml_banks[addr & 0x1fff] = value;
}

BYTE expert_romh_read(WORD addr) {
    return roml_banks[addr & 0x1fff];
}
