// The Super Snapshot V4: $DF00 picks the ROM mode, $DF01 switches the RAM and Ultimax
// in or out by counting its value one down or one up.
#include "c64/cart/supersnapshot_v4.h"

#include "c64/c64export.h"
#include "c64/cart/c64cartmem.h"
#include "util.h"

namespace {

// Loads a 32 KB image, splits it into two 16 KB banks and then follows two registers in I/O 2. A
// write to $DF00 computes a mode byte, keeps it in romconfig and applies it; a write to $DF01 can
// alter that kept byte and applies it again. I/O 1 is a window on one page of the export RAM.
const c64export_resource_t export_res = {"Super Snapshot V4", 1, 1, 1, 1};
// The last mode byte and the RAM-control byte; a reset keeps them.
BYTE romconfig = 9;
BYTE ramconfig = 0xff;

} // namespace

int supersnapshot_v4_bin_attach(const char *filename, BYTE *rawcart) {
    if (cartridge_bin_load(filename, rawcart, 0x8000, UTIL_FILE_LOAD_SKIP_ADDRESS) < 0) {
        return -1;
    }
    return c64export_add(&export_res);
}

void supersnapshot_v4_config_setup(BYTE *rawcart) {
    cartridge_split_16kb_banks(rawcart, 2);
    cartridge_mode_set(9, CMODE_READ);
}

// 16 KB mode, bank 1.
void supersnapshot_v4_config_init(void) {
    cartridge_mode_set(9, CMODE_READ);
}

void supersnapshot_v4_freeze(void) {
    // romconfig is left alone here, so the next write to $DF01 replaces the freeze mode with the
    // kept one.
    cartridge_mode_set(CMODE_ULTIMAX | CMODE_EXPORT_RAM, CMODE_READ);
}

void supersnapshot_v4_detach(void) {
    c64export_remove(&export_res);
}

BYTE supersnapshot_v4_io1_read(WORD addr) {
    return export_ram0[0x1e00 + (addr & 0xff)];
}

void supersnapshot_v4_io1_store(WORD addr, BYTE value) {
    export_ram0[0x1e00 + (addr & 0xff)] = value;
}

BYTE supersnapshot_v4_io2_read(WORD addr) {
    if ((addr & 0xff) == 1) {
        return ramconfig;
    }
    return cartridge_roml_bank_byte(addr);
}

void supersnapshot_v4_io2_store(WORD addr, BYTE value) {
    if ((addr & 0xff) == 0) {
        // This mode stands when no case below matches, as with value 2. The RAM is added only if
        // ramconfig has been counted to exactly 0.
        BYTE mode =
            static_cast<BYTE>((ramconfig == 0 ? CMODE_EXPORT_RAM : 0) | (value == 2 ? 1 : 9));
        switch (value & 0x7f) {
        case 0:
            mode = CMODE_ULTIMAX | CMODE_EXPORT_RAM;
            break;
        case 1:
        case 3:
            mode = CMODE_8KGAME;
            break;
        case 6:
            mode = 9 | CMODE_RELEASE_FREEZE;
            break;
        case 9:
            mode = 6;
            break;
        default:
            break;
        }
        romconfig = mode;
        cartridge_mode_set(romconfig, CMODE_WRITE);
    } else if ((addr & 0xff) == 1) {
        // The casts make the count wrap within a byte: at 0 the step down is $FF, where the plain
        // int would be -1 and never match. From the initial $FF, $FE is the step down and $00 the
        // step up.
        if (value == static_cast<BYTE>(ramconfig - 1)) {
            ramconfig = value;
            romconfig |= 0x23;
        } else if (value == static_cast<BYTE>(ramconfig + 1)) {
            ramconfig = value;
            romconfig &= static_cast<BYTE>(~0x22);
        }
        cartridge_mode_set(romconfig, CMODE_WRITE);
    }
}
