// The expansion I/O areas: every access to $DE00-$DFFF goes to the first enabled device
// in a fixed order; with nothing there, a read returns the VIC-II's last bus byte.
// The devices: a second SID, the RAM expansions (GEORAM, RAMCART, REU), the cartridge,
// the ACIA cartridge at I/O 1 and the identification area at the top of I/O 2. A
// cartridge answers reads only when its type drives the area; stores always reach it.
// The Retro Replay comes before the REU in I/O 2: it passes the REU's registers on itself.

#include "c64/c64io.h"

#include "c64/c64-resources.h"
#include "c64/cart/c64cart.h"
#include "c64/georam.h"
#include "c64/ramcart.h"
#include "c64/reu.h"
#include "emuid.h"
#include "monitor/monitor.h"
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
    if (georam_enabled) {
        return georam_window_read(addr & 0xff);
    }
    if (ramcart_enabled) {
        return ramcart_reg_read(addr & 1);
    }
    if (mem_cartridge_type != CARTRIDGE_NONE && cartridge_answers_io1()) {
        return cartridge_read_io1(addr);
    }
    if (acia_de_enabled) {
        return acia1_read(addr & 3);
    }
    return vicii_read_phi1();
}

// The same chain for a peek, changing nothing.
BYTE io1_peek(WORD addr) {
    if (sid2_in_range(addr)) {
        return sid2_peek(addr);
    }
    if (georam_enabled) {
        return georam_window_read(addr & 0xff);
    }
    if (ramcart_enabled) {
        return ramcart_reg_read(addr & 1);
    }
    if (mem_cartridge_type != CARTRIDGE_NONE && cartridge_answers_io1()) {
        return cartridge_peek_io1(addr);
    }
    if (acia_de_enabled) {
        return acia1_peek(addr & 3);
    }
    return vicii_read_phi1_lowlevel();
}

// A store reaches the second SID and then goes on down the chain.
void io1_store(WORD addr, BYTE value) {
    if (sid2_in_range(addr)) {
        sid2_store(addr, value);
    }
    if (georam_enabled) {
        georam_window_store(addr & 0xff, value);
        return;
    }
    if (ramcart_enabled) {
        ramcart_reg_store(addr & 1, value);
        return;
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
    if (ramcart_enabled) {
        return ramcart_window_read(addr);
    }
    if (mem_cartridge_type == CARTRIDGE_RETRO_REPLAY) {
        return cartridge_read_io2(addr);
    }
    if (reu_enabled) {
        return reu_read(addr & 0xf);
    }
    if (georam_enabled && addr >= 0xdf80) {
        return georam_reg_read(addr & 1);
    }
    if (mem_cartridge_type != CARTRIDGE_NONE && cartridge_answers_io2()) {
        return cartridge_read_io2(addr);
    }
    if (emu_id_enabled && addr >= 0xdfa0) {
        return emuid_read(static_cast<WORD>(addr - 0xdfa0));
    }
    return vicii_read_phi1();
}

BYTE io2_peek(WORD addr) {
    if (sid2_in_range(addr)) {
        return sid2_peek(addr);
    }
    if (ramcart_enabled) {
        return ramcart_window_read(addr);
    }
    if (mem_cartridge_type == CARTRIDGE_RETRO_REPLAY) {
        return cartridge_peek_io2(addr);
    }
    if (reu_enabled) {
        return reu_peek(addr & 0xf);
    }
    if (georam_enabled && addr >= 0xdf80) {
        return georam_reg_read(addr & 1);
    }
    if (mem_cartridge_type != CARTRIDGE_NONE && cartridge_answers_io2()) {
        return cartridge_peek_io2(addr);
    }
    if (emu_id_enabled && addr >= 0xdfa0) {
        return emuid_peek(static_cast<WORD>(addr - 0xdfa0));
    }
    return vicii_read_phi1_lowlevel();
}

// RAMCART comes after the REU and the GEORAM here, though first when I/O 2 is read.
void io2_store(WORD addr, BYTE value) {
    if (sid2_in_range(addr)) {
        sid2_store(addr, value);
    }
    if (mem_cartridge_type == CARTRIDGE_RETRO_REPLAY) {
        cartridge_store_io2(addr, value);
        return;
    }
    if (reu_enabled) {
        reu_store(addr & 0xf, value);
        return;
    }
    if (georam_enabled && addr >= 0xdf80) {
        georam_reg_store(addr & 1, value);
        return;
    }
    if (ramcart_enabled) {
        ramcart_window_store(addr, value);
        return;
    }
    if (mem_cartridge_type != CARTRIDGE_NONE) {
        cartridge_store_io2(addr, value);
    }
}

void c64io_ioreg_add_list(struct mem_ioreg_list_s **mem_ioreg_list) {
    if (reu_enabled) {
        mon_ioreg_add_list(mem_ioreg_list, "REU", 0xdf00, 0xdf0f);
    }
    if (georam_enabled) {
        mon_ioreg_add_list(mem_ioreg_list, "GEORAM", 0xde00, 0xdeff);
        mon_ioreg_add_list(mem_ioreg_list, "GEORAM", 0xdffe, 0xdfff);
    }
    if (ramcart_enabled) {
        mon_ioreg_add_list(mem_ioreg_list, "RAMCART", 0xde00, 0xde01);
        mon_ioreg_add_list(mem_ioreg_list, "RAMCART", 0xdf00, 0xdfff);
    }
}
