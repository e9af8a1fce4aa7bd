// The Action Replay: every write to I/O 1 is a mode byte; bit 2 of it switches the
// cartridge dead until the next freeze or reset.
#include "c64/cart/actionreplay.h"

#include <cstring>

#include "c64/c64export.h"
#include "c64/cart/c64cartmem.h"
#include "c64/cart/crt.h"
#include "util.h"

namespace {

const c64export_resource_t export_res = {"Action Replay", 1, 1, 1, 1};
int ar_active = 0;

} // namespace

int actionreplay_bin_attach(const char *filename, BYTE *rawcart) {
    if (cartridge_bin_load(filename, rawcart, 0x8000, UTIL_FILE_LOAD_SKIP_ADDRESS) < 0) {
        return -1;
    }
    return c64export_add(&export_res);
}

int actionreplay_crt_attach(FILE *fd, BYTE *rawcart) {
    if (crt_read_chips(fd, rawcart, {.count = 4, .max_bank = 3, .size = 0x2000}) < 0) {
        return -1;
    }
    return c64export_add(&export_res);
}

void actionreplay_config_setup(BYTE *rawcart) {
    std::memcpy(roml_banks, rawcart, 0x8000);
    std::memcpy(romh_banks, rawcart, 0x8000);
    ar_active = 1;
    cartridge_mode_set(CMODE_8KGAME, CMODE_READ);
}

void actionreplay_config_init(void) {
    ar_active = 1;
    cartridge_mode_set(CMODE_8KGAME, CMODE_READ);
}

void actionreplay_reset(void) {
    ar_active = 1;
}

void actionreplay_freeze(void) {
    ar_active = 1;
    cartridge_mode_set(CMODE_ULTIMAX | CMODE_EXPORT_RAM, CMODE_READ);
}

void actionreplay_detach(void) {
    c64export_remove(&export_res);
}

void actionreplay_io1_store(WORD addr, BYTE value) {
    (void)addr;
    if (ar_active) {
        cartridge_mode_set(value, CMODE_WRITE);
        if (value & 4) {
            ar_active = 0;
        }
    }
}

// I/O 2 shows the last page of the RAM or of the current ROM bank.
BYTE actionreplay_io2_read(WORD addr) {
    if (!ar_active) {
        return cartridge_open_bus_read(addr);
    }
    if (export_ram) {
        return export_ram0[0x1f00 + (addr & 0xff)];
    }
    return roml_bank < 4 ? cartridge_roml_bank_byte(addr) : 0;
}

void actionreplay_io2_store(WORD addr, BYTE value) {
    if (ar_active && export_ram) {
        export_ram0[0x1f00 + (addr & 0xff)] = value;
    }
}
