// The Retro Replay: $DE00 is a mode byte with bank bit 2 in bit 7 and the kill bit in
// bit 2; $DE01, written once, allows RAM banking, disables the freeze button and swaps
// the I/O layout so that I/O 2 belongs to a RAM expansion.
#include "c64/cart/retroreplay.h"

#include <cstring>

#include "c64/c64export.h"
#include "c64/cart/c64cartmem.h"
#include "c64/reu.h"
#include "util.h"

namespace {

const c64export_resource_t export_res = {"Retro Replay", 1, 0, 1, 1};

int rr_active = 0;
int reu_mapping = 0;
int write_once = 0;
int allow_bank = 0;
int no_freeze = 0;

void set_bank(BYTE value) {
    const unsigned int bank = ((value >> 7) & 1) * 4 + ((value >> 3) & 3);
    cartridge_romlbank_set(bank);
    cartridge_romhbank_set(bank);
}

// The RAM behind an I/O page: with banking allowed the RAM bank follows the ROM bank.
unsigned int io_ram_offset(WORD addr, unsigned int page) {
    const unsigned int bank = allow_bank ? (static_cast<unsigned int>(roml_bank) & 3) : 0;
    return bank * C64CART_BANK_SIZE + page + (addr & 0xff);
}

} // namespace

int retroreplay_bin_attach(const char *filename, BYTE *rawcart) {
    if (cartridge_bin_load(filename, rawcart, 0x10000,
                           UTIL_FILE_LOAD_SKIP_ADDRESS | UTIL_FILE_LOAD_FILL) < 0) {
        return -1;
    }
    return c64export_add(&export_res);
}

void retroreplay_config_setup(BYTE *rawcart) {
    std::memcpy(roml_banks, rawcart, 0x10000);
    std::memcpy(romh_banks, rawcart, 0x10000);
    retroreplay_config_init();
}

// Active, 8 KB mode, the extra register not yet written.
void retroreplay_config_init(void) {
    rr_active = 1;
    reu_mapping = 0;
    write_once = 0;
    allow_bank = 0;
    no_freeze = 0;
    cartridge_mode_set(CMODE_8KGAME, CMODE_READ);
}

void retroreplay_reset(void) {
    rr_active = 1;
}

void retroreplay_freeze(void) {
    rr_active = 1;
    cartridge_mode_set(CMODE_ULTIMAX | CMODE_EXPORT_RAM, CMODE_READ);
}

int retroreplay_freeze_allowed(void) {
    return no_freeze ? 0 : 1;
}

void retroreplay_detach(void) {
    c64export_remove(&export_res);
}

BYTE retroreplay_io1_read(WORD addr) {
    if (!rr_active) {
        return cartridge_open_bus_read(addr);
    }
    if ((addr & 0xff) <= 1) {
        const unsigned int bank = static_cast<unsigned int>(roml_bank);
        return static_cast<BYTE>(((bank >> 2) & 1) * 0x80 + (bank & 3) * 8 + (allow_bank ? 2 : 0) +
                                 (reu_mapping ? 0x40 : 0));
    }
    if (!reu_mapping) {
        return 0;
    }
    if (export_ram) {
        return export_ram0[io_ram_offset(addr, 0x1e00)];
    }
    return cartridge_roml_bank_byte(addr);
}

void retroreplay_io1_store(WORD addr, BYTE value) {
    if (!rr_active) {
        return;
    }
    switch (addr & 0xff) {
    case 0:
        cartridge_config_changed(value & 0xfc, value, CMODE_WRITE);
        set_bank(value);
        if (value & 4) {
            rr_active = 0;
        }
        break;
    case 1:
        if (!write_once) {
            set_bank(value);
            allow_bank = (value >> 1) & 1;
            no_freeze = (value >> 2) & 1;
            reu_mapping = (value >> 6) & 1;
            write_once = 1;
        }
        break;
    default:
        if (reu_mapping && export_ram) {
            export_ram0[io_ram_offset(addr, 0x1e00)] = value;
        }
        break;
    }
}

// With the swapped layout I/O 2 holds the RAM expansion's registers, mirrored every 16
// bytes across $DF00-$DFFF; without an enabled REU it reads 0 and ignores writes.
BYTE retroreplay_io2_read(WORD addr) {
    if (!rr_active || reu_mapping) {
        if (rr_active && reu_enabled) {
            return reu_read(static_cast<WORD>(addr & 0xf));
        }
        return rr_active ? 0 : cartridge_open_bus_read(addr);
    }
    if (export_ram) {
        return export_ram0[io_ram_offset(addr, 0x1f00)];
    }
    return cartridge_roml_bank_byte(addr);
}

BYTE retroreplay_io2_peek(WORD addr) {
    if (!rr_active || reu_mapping) {
        if (rr_active && reu_enabled && (addr & 0xff) < 0x10) {
            return reu_peek(static_cast<WORD>(addr & 0xf));
        }
        return rr_active ? 0 : cartridge_open_bus_peek(addr);
    }
    return retroreplay_io2_read(addr);
}

void retroreplay_io2_store(WORD addr, BYTE value) {
    if (rr_active && reu_mapping && reu_enabled) {
        reu_store(static_cast<WORD>(addr & 0xf), value);
        return;
    }
    if (rr_active && !reu_mapping && export_ram) {
        export_ram0[io_ram_offset(addr, 0x1f00)] = value;
    }
}

BYTE retroreplay_roml_read(WORD addr) {
    if (export_ram) {
        return export_ram0[(static_cast<unsigned int>(roml_bank) & 3) * C64CART_BANK_SIZE +
                           (addr & 0x1fff)];
    }
    return cartridge_roml_bank_byte(addr);
}

void retroreplay_roml_store(WORD addr, BYTE value) {
    if (export_ram) {
        export_ram0[(static_cast<unsigned int>(roml_bank) & 3) * C64CART_BANK_SIZE +
                    (addr & 0x1fff)] = value;
    }
}
