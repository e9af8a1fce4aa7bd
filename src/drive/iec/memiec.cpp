// The drive memory maps: the page tables of the IEC types (RAM, its mirrors, VIA1, VIA2, the
// ROM and the 1541 RAM expansions), the plain and watchpoint table pairs, and one
// access through the active tables.
#include <cstring>

#include "drive/drive.h"
#include "drive/iec/ciad.h"
#include "drive/iec/wd1770.h"
#include "drive/ieee/ieee.h"
#include "lib.h"
#include "monitor/monitor.h"

// Dispatches a drive memory access by the high byte of its address to a handler that also gets the
// full address and does its own masking. drivemem_init builds the plain tables in layers, first
// unmapped pages, then the map of the drive type, and copies them to the active tables that
// drive_read and drive_store use. drivecpu_toggle_watchpoints later swaps the active set, while
// the watch handlers still end in the plain tables. The order matters: a later layer overwrites an
// earlier one, and the copies and the peek table are taken only once the plain tables are
// complete.
static BYTE drive_read_free(drive_context_t *, WORD addr) {
    // An unmapped page reads as the high byte of its own address: $1234 gives $12.
    return static_cast<BYTE>(addr >> 8);
}
static void drive_store_free(drive_context_t *, WORD, BYTE) {}
static BYTE drive_read_rom(drive_context_t *drv, WORD addr) {
    // The mask makes $8000 offset 0 of the ROM array and $C000 offset $4000.
    return drv->drive->rom[addr & 0x7fff];
}
static BYTE drive_read_ram(drive_context_t *drv, WORD addr) {
    // Masking to 2 KB is what makes the mirrors work: $2345 and $0345 both reach offset $345.
    return drv->cpud->drive_ram[addr & 0x7ff];
}
static void drive_store_ram(drive_context_t *drv, WORD addr, BYTE value) {
    drv->cpud->drive_ram[addr & 0x7ff] = value;
}
static BYTE drive_read_zero(drive_context_t *drv, WORD addr) {
    return drv->cpud->drive_ram[addr & 0xff];
}
static void drive_store_zero(drive_context_t *drv, WORD addr, BYTE value) {
    drv->cpud->drive_ram[addr & 0xff] = value;
}
static BYTE drive_read_1581ram(drive_context_t *drv, WORD addr) {
    return drv->cpud->drive_ram[addr & 0x1fff];
}
static void drive_store_1581ram(drive_context_t *drv, WORD addr, BYTE value) {
    drv->cpud->drive_ram[addr & 0x1fff] = value;
}

// Each expansion is an 8 KB block based at a multiple of $2000, so the low 13 bits are the offset:
// $A123 is offset $0123 of block a.
#define DRIVE_RAM_EXPANSION(x)                                                                     \
    static BYTE drive_read_ram##x(drive_context_t *drv, WORD addr) {                               \
        return drv->drive->drive_ram_expand##x[addr & 0x1fff];                                     \
    }                                                                                              \
    static void drive_store_ram##x(drive_context_t *drv, WORD addr, BYTE value) {                  \
        drv->drive->drive_ram_expand##x[addr & 0x1fff] = value;                                    \
    }
DRIVE_RAM_EXPANSION(2)
DRIVE_RAM_EXPANSION(4)
DRIVE_RAM_EXPANSION(6)
DRIVE_RAM_EXPANSION(8)
DRIVE_RAM_EXPANSION(a)

static BYTE drive_read_watch(drive_context_t *drv, WORD addr) {
    monitor_watch_push_load_addr(addr, static_cast<MEMSPACE>(drv->cpu->monspace));
    // The plain table is used on purpose: while watchpoints are on, read_func holds this very
    // function, and going through it would recurse without end.
    return drv->cpud->read_func_nowatch[addr >> 8](drv, addr);
}
static void drive_store_watch(drive_context_t *drv, WORD addr, BYTE value) {
    monitor_watch_push_store_addr(addr, static_cast<MEMSPACE>(drv->cpu->monspace));
    drv->cpud->store_func_nowatch[addr >> 8](drv, addr, value);
}

// Both ends of the page range are inclusive. Only the plain tables change, so a call made after
// drivemem_init has copied them does not reach the active tables.
static void drivemem_set(drive_context_t *drv, unsigned int first, unsigned int last,
                         drive_read_func_t *read, drive_store_func_t *store) {
    for (unsigned int page = first; page <= last; page++) {
        drv->cpud->read_func_nowatch[page] = read;
        drv->cpud->store_func_nowatch[page] = store;
    }
}

static void memiec_expansion(drive_context_t *drv, int enabled, BYTE **block, unsigned int page,
                             drive_read_func_t *read, drive_store_func_t *store) {
    // A disabled expansion leaves the pages as the base map set them, and its block is neither
    // freed nor cleared.
    if (!enabled) {
        return;
    }
    // Every init with the expansion enabled replaces the block with a zeroed one, so its contents
    // do not survive a rebuild of the map.
    lib_free(*block);
    *block = static_cast<BYTE *>(lib_calloc(1, 0x2000));
    drivemem_set(drv, page, page + 0x1f, read, store);
}

static void memiec_init(drive_context_t *drv, unsigned int type) {
    drive_t *drive = drv->drive;
    switch (type) {
    case DRIVE_TYPE_1541:
    case DRIVE_TYPE_1541II:
        drv->cpu->pageone = drv->cpud->drive_ram + 0x100;
        // The low 32 KB repeat every 8 KB, so VIA1 answers at $1800, $3800, $5800 and $7800. Pages
        // base+$08 to base+$17 are not set here and stay unmapped.
        for (unsigned int base = 0; base < 0x80; base += 0x20) {
            drivemem_set(drv, base, base + 0x07, drive_read_ram, drive_store_ram);
            drivemem_set(drv, base + 0x18, base + 0x1b, via1d1541_read, via1d1541_store);
            drivemem_set(drv, base + 0x1c, base + 0x1f, via2d_read, via2d_store);
        }
        break;
    case DRIVE_TYPE_1570:
    case DRIVE_TYPE_1571:
    case DRIVE_TYPE_1571CR:
        drv->cpu->pageone = drv->cpud->drive_ram + 0x100;
        // Sixteen pages over 2 KB of RAM: $0800-$0FFF mirrors $0000-$07FF.
        drivemem_set(drv, 0x00, 0x0f, drive_read_ram, drive_store_ram);
        drivemem_set(drv, 0x18, 0x1b, via1d1541_read, via1d1541_store);
        drivemem_set(drv, 0x1c, 0x1f, via2d_read, via2d_store);
        drivemem_set(drv, 0x20, 0x2f, wd1770d_read, wd1770d_store);
        drivemem_set(drv, 0x40, 0x7f, cia1571_read, cia1571_store);
        break;
    case DRIVE_TYPE_1581:
        drv->cpu->pageone = drv->cpud->drive_ram + 0x100;
        drivemem_set(drv, 0x00, 0x1f, drive_read_1581ram, drive_store_1581ram);
        drivemem_set(drv, 0x40, 0x5f, cia1581_read, cia1581_store);
        drivemem_set(drv, 0x60, 0x7f, wd1770d_read, wd1770d_store);
        break;
    default:
        // Other types leave before the zero page and ROM are mapped, so the tables reach
        // ieee_drive_mem_init still unmapped.
        return;
    }
    drivemem_set(drv, 0x00, 0x00, drive_read_zero, drive_store_zero);
    // Stores to ROM pages are dropped.
    drivemem_set(drv, 0x80, 0xff, drive_read_rom, drive_store_free);
    // Expansions come last because they replace pages mapped above: the one at $20 covers the RAM
    // and VIA mirrors of $2000-$3FFF, those at $80 and $A0 cover ROM.
    if (rom_loaded && (type == DRIVE_TYPE_1541 || type == DRIVE_TYPE_1541II)) {
        memiec_expansion(drv, drive->drive_ram2_enabled, &drive->drive_ram_expand2, 0x20,
                         drive_read_ram2, drive_store_ram2);
        memiec_expansion(drv, drive->drive_ram4_enabled, &drive->drive_ram_expand4, 0x40,
                         drive_read_ram4, drive_store_ram4);
        memiec_expansion(drv, drive->drive_ram6_enabled, &drive->drive_ram_expand6, 0x60,
                         drive_read_ram6, drive_store_ram6);
        memiec_expansion(drv, drive->drive_ram8_enabled, &drive->drive_ram_expand8, 0x80,
                         drive_read_ram8, drive_store_ram8);
        memiec_expansion(drv, drive->drive_rama_enabled, &drive->drive_ram_expanda, 0xa0,
                         drive_read_rama, drive_store_rama);
    }
}

// The chips' peeks by their read handlers; every other page is memory, whose read is its peek.
struct drivemem_peek_s {
    drive_read_func_t *read;
    drive_read_func_t *peek;
};
static const drivemem_peek_s drivemem_peeks[] = {
    {via1d1541_read, via1d1541_peek},
    {via2d_read, via2d_peek},
    {cia1571_read, cia1571_peek},
    {cia1581_read, cia1581_peek},
    {wd1770d_read, wd1770d_peek},
    {via1d2031_read, via1d2031_peek},
    {memieee_read_1001_io, memieee_peek_1001_io},
};

// Looks a handler up by its function pointer. A chip handler without a row in the table would be
// peeked through its real read, with the side effects: wd1770d_read, for one, takes a byte out of
// the transfer buffer.
static drive_read_func_t *drivemem_peek_of(drive_read_func_t *read) {
    for (const drivemem_peek_s &p : drivemem_peeks) {
        if (p.read == read) {
            return p.peek;
        }
    }
    return read;
}

BYTE drive_peek(drive_context_t *drv, WORD addr) {
    return drv->cpud->peek_func[addr >> 8](drv, addr);
}

void drivemem_init(drive_context_t *drv, unsigned int type) {
    drivecpud_context_t *cpud = drv->cpud;
    // The tables have $101 entries, hence the inclusive bound.
    for (int i = 0; i <= 0x100; i++) {
        cpud->read_func_watch[i] = drive_read_watch;
        cpud->store_func_watch[i] = drive_store_watch;
        cpud->read_func_nowatch[i] = drive_read_free;
        cpud->store_func_nowatch[i] = drive_store_free;
    }
    memiec_init(drv, type);
    ieee_drive_mem_init(drv, type);
    // Entry $100 repeats page 0, so an index one past $FF wraps to the zero page. It must be
    // copied after both map builders have run.
    cpud->read_func_nowatch[0x100] = cpud->read_func_nowatch[0];
    cpud->store_func_nowatch[0x100] = cpud->store_func_nowatch[0];
    // The active tables start out plain, whatever was set before; watching begins with the next
    // call of drivecpu_toggle_watchpoints.
    std::memcpy(cpud->read_func, cpud->read_func_nowatch, sizeof(cpud->read_func));
    std::memcpy(cpud->store_func, cpud->store_func_nowatch, sizeof(cpud->store_func));
    // Peeks derive from the plain handlers, so drive_peek records no watchpoint hit even while
    // watching is on.
    for (int i = 0; i <= 0x100; i++) {
        cpud->peek_func[i] = drivemem_peek_of(cpud->read_func_nowatch[i]);
    }
    // This only records the start address; the page tables are already final. An unlisted type
    // keeps the previous value.
    switch (type) {
    case DRIVE_TYPE_1541:
    case DRIVE_TYPE_1570:
    case DRIVE_TYPE_1571:
    case DRIVE_TYPE_1571CR:
    case DRIVE_TYPE_1581:
        drv->drive->rom_start = 0x8000;
        break;
    case DRIVE_TYPE_1541II:
    case DRIVE_TYPE_1551:
    case DRIVE_TYPE_2031:
    case DRIVE_TYPE_1001:
    case DRIVE_TYPE_8050:
    case DRIVE_TYPE_8250:
        drv->drive->rom_start = 0xc000;
        break;
    case DRIVE_TYPE_3040:
    case DRIVE_TYPE_4040:
        drv->drive->rom_start = 0xd000;
        break;
    case DRIVE_TYPE_2040:
        drv->drive->rom_start = 0xe000;
        break;
    default:
        break;
    }
    // Overrides any pageone set by the map builders: for these types it points at the start of
    // drive_ram instead of $100 bytes in.
    if (drive_check_old(type)) {
        drv->cpu->pageone = drv->cpud->drive_ram;
    }
    drivecpu_set_bank_base(drv);
}

// The context must be the drive_context_t of the drive. Both directions copy whole tables, so no
// page is left in the other mode.
void drivecpu_toggle_watchpoints(int flag, void *context) {
    drive_context_t *drv = static_cast<drive_context_t *>(context);
    drivecpud_context_t *cpud = drv->cpud;
    if (flag) {
        std::memcpy(cpud->read_func, cpud->read_func_watch, sizeof(cpud->read_func));
        std::memcpy(cpud->store_func, cpud->store_func_watch, sizeof(cpud->store_func));
    } else {
        std::memcpy(cpud->read_func, cpud->read_func_nowatch, sizeof(cpud->read_func));
        std::memcpy(cpud->store_func, cpud->store_func_nowatch, sizeof(cpud->store_func));
    }
}

// A real access, with the chip's side effects and any watchpoint record; drive_peek is the variant
// for looking only.
BYTE drive_read(drive_context_t *drv, WORD addr) {
    return drv->cpud->read_func[addr >> 8](drv, addr);
}

void drive_store(drive_context_t *drv, WORD addr, BYTE value) {
    drv->cpud->store_func[addr >> 8](drv, addr, value);
}
