// The memory maps of the IEEE-488 drives: the 2031 (RAM, VIA1, VIA2, ROM) and the old
// drives (zero page, the two RIOTs, the four 1 KB buffers shared with the disk
// controller, ROM).
#include "drive/drive.h"
#include "drive/ieee/ieee.h"

namespace {

// The low 15 bits index the image, so $C000 reads rom[0x4000], $E000 rom[0x6000] and $FFFF
// rom[0x7fff]. A shorter ROM therefore has to lie at the end of the array.
BYTE drive_read_rom(drive_context_t *drv, WORD addr) {
    return drv->drive->rom[addr & 0x7fff];
}
BYTE drive_read_ram(drive_context_t *drv, WORD addr) {
    return drv->cpud->drive_ram[addr & 0x7ff];
}
void drive_store_ram(drive_context_t *drv, WORD addr, BYTE value) {
    drv->cpud->drive_ram[addr & 0x7ff] = value;
}
// Gives the ROM pages a store function that drops the write.
void drive_store_free(drive_context_t *, WORD, BYTE) {}

// Pages 0 and 1 fold onto the same 256 bytes: $01FF and $00FF both reach drive_ram[0xff].
BYTE drive_read_1001zero_ram(drive_context_t *drv, WORD addr) {
    return drv->cpud->drive_ram[addr & 0xff];
}
void drive_store_1001zero_ram(drive_context_t *drv, WORD addr, BYTE value) {
    drv->cpud->drive_ram[addr & 0xff] = value;
}

void drive_store_1001_io(drive_context_t *drv, WORD addr, BYTE value) {
    if (addr & 0x80) {
        riot2_store(drv, addr, value);
    } else {
        riot1_store(drv, addr, value);
    }
}

// $1000-$4FFF: four 1 KB windows, each repeated four times, onto the RAM from $0100.
unsigned int buffer_offset(WORD addr) {
    // Bits 12-14 choose the window, and bits 10-11 are dropped, which makes the repeats. $1000
    // gives 0x400 - 0x300 = 0x100, $2400 gives 0x800 - 0x300 = 0x500 and $4FFF gives 0x13ff -
    // 0x300 = 0x10ff.
    return ((((addr >> 12) << 10) & 0x1fff) | (addr & 0x3ff)) - 0x300;
}
BYTE drive_read_1001buffer_ram(drive_context_t *drv, WORD addr) {
    return drv->cpud->drive_ram[buffer_offset(addr)];
}
void drive_store_1001buffer_ram(drive_context_t *drv, WORD addr, BYTE value) {
    drv->cpud->drive_ram[buffer_offset(addr)] = value;
}

// Both ends are inclusive. A page that no call covers keeps the entry it had before.
void set_pages(drive_context_t *drv, unsigned int first, unsigned int last, drive_read_func_t *read,
               drive_store_func_t *store) {
    for (unsigned int page = first; page <= last; page++) {
        drv->cpud->read_func_nowatch[page] = read;
        drv->cpud->store_func_nowatch[page] = store;
    }
}

} // namespace

BYTE memieee_read_1001_io(drive_context_t *drv, WORD addr) {
    return (addr & 0x80) ? riot2_read(drv, addr) : riot1_read(drv, addr);
}

BYTE memieee_peek_1001_io(drive_context_t *drv, WORD addr) {
    return (addr & 0x80) ? riot2_peek(drv, addr) : riot1_peek(drv, addr);
}

void memieee_init(drive_context_t *drv, unsigned int type) {
    if (type == DRIVE_TYPE_2031) {
        // The 2031 has a separate page one, so the stack starts 0x100 bytes into the RAM.
        drv->cpu->pageone = drv->cpud->drive_ram + 0x100;
        // The 2 KB of RAM appear at $0000, $2000, $4000 and $6000; drive_read_ram masks the
        // address down to them.
        for (unsigned int base = 0; base < 0x80; base += 0x20) {
            set_pages(drv, base, base + 0x07, drive_read_ram, drive_store_ram);
        }
        set_pages(drv, 0x18, 0x1b, via1d2031_read, via1d2031_store);
        set_pages(drv, 0x1c, 0x1f, via2d_read, via2d_store);
        set_pages(drv, 0xc0, 0xff, drive_read_rom, drive_store_free);
        return;
    }
    // Any other drive type leaves the tables and pageone untouched.
    if (!drive_check_old(type)) {
        return;
    }
    // The stack shares its bytes with the zero page here, matching the 0xff mask in
    // drive_read_1001zero_ram.
    drv->cpu->pageone = drv->cpud->drive_ram;
    // The 1 KB pattern of two RAM pages and two RIOT pages repeats four times, up to $0FFF.
    for (unsigned int base = 0; base < 0x10; base += 4) {
        set_pages(drv, base, base + 1, drive_read_1001zero_ram, drive_store_1001zero_ram);
        set_pages(drv, base + 2, base + 3, memieee_read_1001_io, drive_store_1001_io);
    }
    set_pages(drv, 0x10, 0x4f, drive_read_1001buffer_ram, drive_store_1001buffer_ram);
    const unsigned int rom_page = (type == DRIVE_TYPE_2040)                              ? 0xe0
                                  : (type == DRIVE_TYPE_3040 || type == DRIVE_TYPE_4040) ? 0xd0
                                                                                         : 0xc0;
    set_pages(drv, rom_page, 0xff, drive_read_rom, drive_store_free);
}
