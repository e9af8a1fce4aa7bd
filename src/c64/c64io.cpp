// The expansion I/O areas: every access to $DE00-$DFFF goes to the first enabled device
// in a fixed order; with nothing there, a read returns the VIC-II's last bus byte.
// The devices answering here so far: a second SID, the cartridge, the ACIA cartridge at
// I/O 1 and the identification area at the top of I/O 2. A cartridge answers reads only
// when its type drives the area; stores always reach it.

#include "c64/c64io.h"

#include "c64/c64-resources.h"
#include "c64/cart/c64cart.h"
#include "emuid.h"
#include "rs232drv/acia.h"
#include "sid/sid.h"
#include "vicii/vicii.h"

namespace {

// The second SID answers from its start address up to, not including, its end.
bool sid2_in_range(WORD addr) {
    return sid_stereo && addr >= sid_stereo_address_start && addr < sid_stereo_address_end;
}

} // namespace

BYTE io1_read(WORD addr) {
    if (sid2_in_range(addr)) {
        return sid2_read(addr);
    }
    if (mem_cartridge_type != CARTRIDGE_NONE && cartridge_answers_io1()) {
        return cartridge_read_io1(addr);
    }
    if (acia_de_enabled) {
        return acia1_read(addr & 3);
    }
    return vicii_read_phi1();
}

// A store reaches the second SID and then goes on down the chain.
void io1_store(WORD addr, BYTE value) {
    if (sid2_in_range(addr)) {
        sid2_store(addr, value);
    }
    if (mem_cartridge_type != CARTRIDGE_NONE) {
        cartridge_store_io1(addr, value);
    }
    if (acia_de_enabled) {
        acia1_store(addr & 3, value);
    }
}

BYTE io2_read(WORD addr) {
    if (sid2_in_range(addr)) {
        return sid2_read(addr);
    }
    if (mem_cartridge_type != CARTRIDGE_NONE && cartridge_answers_io2()) {
        return cartridge_read_io2(addr);
    }
    if (emu_id_enabled && addr >= 0xdfa0) {
        return emuid_read(static_cast<WORD>(addr - 0xdfa0));
    }
    return vicii_read_phi1();
}

void io2_store(WORD addr, BYTE value) {
    if (sid2_in_range(addr)) {
        sid2_store(addr, value);
    }
    if (mem_cartridge_type != CARTRIDGE_NONE) {
        cartridge_store_io2(addr, value);
    }
}

// None of the expansions with register ranges for the monitor (REU, GEORAM, RAMCART)
// is part of this build, so there is nothing to add.
void c64io_ioreg_add_list(struct mem_ioreg_list_s **mem_ioreg_list) {
    (void)mem_ioreg_list;
}
