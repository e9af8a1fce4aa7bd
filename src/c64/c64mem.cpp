// The C64 memory map: RAM, colour RAM, the processor-port page, configuration changes,
// the VIC-II bank, the I/O dispatcher and the monitor's views by bank.
#include "c64/c64mem.h"

#include <cstring>

#include "c64/c64meminit.h"
#include "c64/c64memrom.h"
#include "c64/c64pla.h"
#include "c64/cart/c64cart.h"
#include "c64/cart/c64cartmem.h"
#include "c64/c64cia.h"
#include "c64/c64io.h"
#include "c64/plus60k.h"
#include "c64/ramcart.h"
#include "c64/reu.h"
#include "machine.h"
#include "maincpu.h"
#include "monitor/monitor.h"
#include "ram.h"
#include "vicii/vicii.h"

// --- memory arrays ---
BYTE mem_ram[0x10000];
BYTE mem_chargen_rom[0x1000];
unsigned int mem_chargen_rom_generation = 0;
BYTE mem_color_ram[0x400];
BYTE *mem_chargen_rom_ptr = mem_chargen_rom;
BYTE *mem_color_ram_cpu = mem_color_ram;
BYTE *mem_color_ram_vicii = mem_color_ram;

pport_t pport;
int mem_config = 7;
int vbank = 0;
int tape_sense = 0;

// --- tables ---
read_func_ptr_t mem_read_tab[C64MEM_NUM_CONFIGS][C64MEM_ROW_SIZE];
store_func_ptr_t mem_write_tab[C64MEM_NUM_VBANKS][C64MEM_NUM_CONFIGS][C64MEM_ROW_SIZE];
BYTE *mem_read_base_tab[C64MEM_NUM_CONFIGS][C64MEM_ROW_SIZE];
int mem_read_limit_tab[C64MEM_NUM_CONFIGS][C64MEM_ROW_SIZE];
read_func_ptr_t mem_read_tab_watch[C64MEM_ROW_SIZE];
store_func_ptr_t mem_write_tab_watch[C64MEM_ROW_SIZE];

read_func_ptr_t *_mem_read_tab_ptr = mem_read_tab[7];
store_func_ptr_t *_mem_write_tab_ptr = mem_write_tab[0][7];
BYTE **_mem_read_base_tab_ptr = mem_read_base_tab[7];
int *mem_read_limit_tab_ptr = mem_read_limit_tab[7];

unsigned int mem_old_reg_pc = 0;

// The CPU's direct-fetch pointer and limit, once it has registered them.
static BYTE **bank_base = nullptr;
static int *bank_limit = nullptr;

// Nonzero while the monitor's watch tables are in force.
static int watchpoints_active = 0;

// The rows the CPU dispatches through: the watch tables while the monitor watches,
// else those of the configuration and VIC bank.
static void mem_select_tabs(void) {
    if (watchpoints_active) {
        _mem_read_tab_ptr = mem_read_tab_watch;
        _mem_write_tab_ptr = mem_write_tab_watch;
    } else {
        _mem_read_tab_ptr = mem_read_tab[mem_config];
        _mem_write_tab_ptr = mem_write_tab[vbank][mem_config];
    }
}

// --- default page handlers ---
BYTE ram_read(WORD addr) {
    return mem_ram[addr];
}

void ram_store(WORD addr, BYTE value) {
    mem_ram[addr] = value;
}

// Page $FF: in VIC bank 3 the VIC-II sees it, so the store goes through the chip. A
// store to $FF00 starts a REU transfer that waits for it.
void ram_hi_store(WORD addr, BYTE value) {
    if (vbank == 3) {
        vicii_mem_vbank_3fxx_store(addr, value);
    } else {
        mem_ram[addr] = value;
    }
    if (addr == 0xff00) {
        reu_dma(-1);
    }
}

BYTE chargen_read(WORD addr) {
    return mem_chargen_rom[addr & 0xfff];
}

// Colour RAM is four bits wide; the upper nibble of a read is whatever the VIC-II left on the bus.
BYTE colorram_read(WORD addr) {
    return static_cast<BYTE>(mem_color_ram[addr & 0x3ff] | (vicii_read_phi1() & 0xf0));
}

void colorram_store(WORD addr, BYTE value) {
    mem_color_ram[addr & 0x3ff] = value & 0x0f;
}

// --- processor-port page ---
BYTE zero_read(WORD addr) {
    addr &= 0xff;
    switch (addr) {
    case 0:
        return pport.dir_read;
    case 1:
        return pport.data_read;
    default:
        return mem_ram[addr];
    }
}

void zero_store(WORD addr, BYTE value) {
    addr &= 0xff;
    if (addr > 1) {
        if (vbank == 0) {
            vicii_mem_vbank_store(addr, value);
        } else {
            mem_ram[addr] = value;
        }
        return;
    }

    // The port registers are inside the 6510; the RAM cell underneath receives
    // whatever the VIC-II drove onto the bus in phi1.
    BYTE phi1 = vicii_read_phi1_lowlevel();
    if (vbank == 0) {
        vicii_mem_vbank_store(addr, phi1);
    } else {
        mem_ram[addr] = phi1;
        machine_handle_pending_alarms(1 + maincpu_rmw_flag);
    }

    if (addr == 0) {
        if (pport.dir != value) {
            pport.dir = value;
            mem_pla_config_changed();
        }
    } else {
        if (pport.data != value) {
            pport.data = value;
            mem_pla_config_changed();
        }
    }
}

// --- access through the current configuration ---
BYTE mem_read(WORD addr) {
    return _mem_read_tab_ptr[addr >> 8](addr);
}

void mem_store(WORD addr, BYTE value) {
    _mem_write_tab_ptr[addr >> 8](addr, value);
}

BYTE mem_read_without_ultimax(WORD addr) {
    return mem_read_tab[mem_config & 7][addr >> 8](addr);
}

void mem_store_without_ultimax(WORD addr, BYTE value) {
    mem_write_tab[vbank][mem_config & 7][addr >> 8](addr, value);
}

BYTE read_watch(WORD addr) {
    monitor_watch_push_load_addr(addr, e_comp_space);
    return mem_read_tab[mem_config][addr >> 8](addr);
}

void store_watch(WORD addr, BYTE value) {
    monitor_watch_push_store_addr(addr, e_comp_space);
    mem_write_tab[vbank][mem_config][addr >> 8](addr, value);
}

// --- state changes ---
void mem_pla_config_changed(void) {
    mem_config =
        (((~pport.dir | pport.data) & 7) | (export_.exrom ? 8 : 0) | (export_.game ? 16 : 0));

    // Caps line released; LORAM, HIRAM, CHAREN and cassette sense are pulled up.
    c64pla_config_changed(tape_sense, 1, 0x17);

    mem_select_tabs();
    _mem_read_base_tab_ptr = mem_read_base_tab[mem_config];
    mem_read_limit_tab_ptr = mem_read_limit_tab[mem_config];

    // An instruction that banks ROM in or out under itself continues from the new contents.
    if (bank_base != nullptr) {
        unsigned int pc = mem_old_reg_pc & 0xffff;
        BYTE *base = _mem_read_base_tab_ptr[pc >> 8];
        *bank_base = (base != nullptr) ? base - (pc & 0xff00) : nullptr;
        *bank_limit = mem_read_limit_tab_ptr[pc >> 8];
    }
}

void mem_set_vbank(int new_vbank) {
    vbank = new_vbank & 3;
    mem_select_tabs();
    vicii_set_vbank(new_vbank);
}

void mem_set_tape_sense(int sense) {
    tape_sense = sense;
    mem_pla_config_changed();
}

// The line is active low: a level of 0 means the cartridge asserts EXROM.
void mem_set_exrom(int level) {
    export_.exrom = level ? 0 : 1;
    mem_pla_config_changed();
}

void mem_set_bank_pointer(BYTE **base, int *limit) {
    bank_base = base;
    bank_limit = limit;
}

void mem_powerup(void) {
    ram_init(mem_ram, 0x10000);
    std::memset(export_ram0, 0xff, sizeof export_ram0);
}

void mem_toggle_watchpoints(int flag, void *context) {
    (void)context;
    watchpoints_active = flag ? 1 : 0;
    mem_select_tabs();
}

// Traps live in the Kernal: configurations 2, 3, 6, 7, 10, 11, 14, 15, 26, 27, 30 and 31.
int mem_rom_trap_allowed(WORD addr) {
    return addr >= 0xe000 && ((0xcc00ccccu >> mem_config) & 1u);
}

// --- building the tables ---
void mem_set_write_hook(int config, int page, store_func_t *f) {
    if (config < 0 || config >= C64MEM_NUM_CONFIGS || page < 0 || page >= C64MEM_ROW_SIZE) {
        return;
    }
    for (int bank = 0; bank < C64MEM_NUM_VBANKS; bank++) {
        mem_write_tab[bank][config][page] = f;
    }
}

void mem_read_tab_set(unsigned int config, unsigned int page, read_func_t *f) {
    if (config < C64MEM_NUM_CONFIGS && page < C64MEM_ROW_SIZE) {
        mem_read_tab[config][page] = f;
    }
}

void mem_read_base_set(unsigned int config, unsigned int page, BYTE *base) {
    if (config < C64MEM_NUM_CONFIGS && page < C64MEM_ROW_SIZE) {
        mem_read_base_tab[config][page] = base;
    }
}

namespace {

// The read, write and limit tables of every configuration for the cartridge now
// attached; the processor port and the expansion lines are left as they are.
void mem_build_tables(void) {
    mem_chargen_rom_ptr = mem_chargen_rom;
    mem_color_ram_cpu = mem_color_ram;
    mem_color_ram_vicii = mem_color_ram;

    mem_limit_init(mem_read_limit_tab);

    for (int i = 0; i < C64MEM_ROW_SIZE; i++) {
        mem_read_tab_watch[i] = read_watch;
        mem_write_tab_watch[i] = store_watch;
    }

    // RAM everywhere; in each VIC-bank row the pages of that bank go through the VIC-II.
    for (int j = 0; j < C64MEM_NUM_CONFIGS; j++) {
        mem_read_tab[j][0] = zero_read;
        mem_read_base_tab[j][0] = mem_ram;
        for (int bank = 0; bank < C64MEM_NUM_VBANKS; bank++) {
            mem_write_tab[bank][j][0] = zero_store;
        }
        for (int i = 1; i <= 0xfe; i++) {
            mem_read_tab[j][i] = ram_read;
            mem_read_base_tab[j][i] = mem_ram + (i << 8);
            for (int bank = 0; bank < C64MEM_NUM_VBANKS; bank++) {
                store_func_ptr_t f = ram_store;
                if ((i >> 6) == bank) {
                    switch (i & 0x3f) {
                    case 0x39:
                        f = vicii_mem_vbank_39xx_store;
                        break;
                    case 0x3f:
                        f = vicii_mem_vbank_3fxx_store;
                        break;
                    default:
                        f = vicii_mem_vbank_store;
                        break;
                    }
                }
                mem_write_tab[bank][j][i] = f;
            }
        }
        mem_read_tab[j][0xff] = ram_read;
        mem_read_base_tab[j][0xff] = mem_ram + 0xff00;
        for (int bank = 0; bank < C64MEM_NUM_VBANKS; bank++) {
            mem_write_tab[bank][j][0xff] = ram_hi_store;
        }
    }

    // Character ROM at $D000-$DFFF; stores still reach the RAM underneath.
    static constexpr int chargen_configs[] = {1, 2, 3, 9, 10, 11, 25, 26, 27};
    for (int j : chargen_configs) {
        for (int i = 0xd0; i <= 0xdf; i++) {
            mem_read_tab[j][i] = chargen_read;
            mem_read_base_tab[j][i] = mem_chargen_rom + ((i & 0x0f) << 8);
        }
    }

    c64meminit(0);

    // Page 256 (an address formed past $FFFF) acts as page 0.
    for (int j = 0; j < C64MEM_NUM_CONFIGS; j++) {
        mem_read_tab[j][0x100] = mem_read_tab[j][0];
        mem_read_base_tab[j][0x100] = mem_read_base_tab[j][0];
        for (int bank = 0; bank < C64MEM_NUM_VBANKS; bank++) {
            mem_write_tab[bank][j][0x100] = mem_write_tab[bank][j][0];
        }
    }

    _mem_read_tab_ptr = mem_read_tab[7];
    _mem_write_tab_ptr = mem_write_tab[vbank][7];
    _mem_read_base_tab_ptr = mem_read_base_tab[7];
    mem_read_limit_tab_ptr = mem_read_limit_tab[7];

    // The Expert cartridge keeps its RAM at $8000 writable and mirrors the normal map
    // into its Ultimax configurations.
    if (mem_cartridge_type == 6) {
        for (int j = 0; j < C64MEM_NUM_CONFIGS; j++) {
            if (c64meminit_roml_config[j]) {
                for (int i = 0x80; i <= 0x9f; i++) {
                    mem_set_write_hook(j, i, roml_store);
                }
            }
        }
        for (int j = 8; j < 16; j++) {
            for (int i = 0x80; i <= 0x9f; i++) {
                mem_read_tab[j][i] = roml_read;
                mem_read_base_tab[j][i] = nullptr;
                mem_read_limit_tab[j][i] = -1;
                mem_set_write_hook(j, i, roml_store);
            }
            // A direct fetch from below must stop before $8000, which is no longer RAM.
            for (int i = 0x01; i <= 0x7f; i++) {
                if (mem_read_limit_tab[j][i] > 0x7ffd) {
                    mem_read_limit_tab[j][i] = 0x7ffd;
                }
            }
        }
        for (int n = 0; n < 8; n++) {
            for (int i = 0x10; i <= 0xcf; i++) {
                if (i >= 0x80 && i <= 0x9f) {
                    continue;
                }
                mem_read_tab[16 + n][i] = mem_read_tab[n][i];
                mem_set_write_hook(16 + n, i, mem_write_tab[0][n][i]);
                mem_read_base_tab[16 + n][i] =
                    (i >= 0xa0 && i <= 0xbf) ? nullptr : mem_read_base_tab[n][i];
            }
        }
    }

    // The VIC-II sees the character ROM at $1000-$1FFF of banks 0 and 2.
    vicii_set_chargen_addr_options(0x7000, 0x1000);
}

} // namespace

void mem_cartridge_map_changed(void) {
    mem_build_tables();
    if (plus60k_enabled) {
        plus60k_init_config();
    }
    mem_pla_config_changed();
}

void mem_initialize_memory(void) {
    mem_build_tables();

    c64pla_pport_reset();
    export_.exrom = 0;
    export_.game = 0;
    mem_pla_config_changed();

    cartridge_init_config();
    ramcart_init_config();

    if (plus60k_enabled) {
        plus60k_init_config();
        mem_pla_config_changed();
    }
}

// --- I/O dispatcher ---
BYTE read_bank_io(WORD addr) {
    unsigned int page = addr >> 8;
    if (page < 0xd0 || page > 0xdf) {
        return 0xff;
    }
    return c64meminit_io_pages[page - 0xd0].read(addr);
}

void store_bank_io(WORD addr, BYTE value) {
    unsigned int page = addr >> 8;
    if (page < 0xd0 || page > 0xdf) {
        return;
    }
    c64meminit_io_pages[page - 0xd0].store(addr, value);
}

// The dispatcher with the chips' side-effect-free peeks for the monitor.
static BYTE peek_bank_io(WORD addr) {
    unsigned int page = addr >> 8;
    if (page < 0xd0 || page > 0xdf) {
        return 0xff;
    }
    return c64meminit_io_pages[page - 0xd0].peek(addr);
}

// --- BASIC, screen and colour-RAM services ---
void mem_get_basic_text(WORD *start, WORD *end) {
    if (start != nullptr) {
        *start = static_cast<WORD>(mem_ram[0x2b] | (mem_ram[0x2c] << 8));
    }
    if (end != nullptr) {
        *end = static_cast<WORD>(mem_ram[0x2d] | (mem_ram[0x2e] << 8));
    }
}

void mem_set_basic_text(WORD start, WORD end) {
    mem_ram[0x2b] = mem_ram[0xac] = static_cast<BYTE>(start & 0xff);
    mem_ram[0x2c] = mem_ram[0xad] = static_cast<BYTE>(start >> 8);
    mem_ram[0x2d] = mem_ram[0x2f] = mem_ram[0x31] = mem_ram[0xae] = static_cast<BYTE>(end & 0xff);
    mem_ram[0x2e] = mem_ram[0x30] = mem_ram[0x32] = mem_ram[0xaf] = static_cast<BYTE>(end >> 8);
}

void mem_get_screen_parameter(WORD *base, BYTE *rows, BYTE *columns) {
    *base =
        static_cast<WORD>(((~cia2_peek(0xdd00)) & 3) * 0x4000 + (vicii_peek(0xd018) & 0xf0) * 64);
    *rows = 25;
    *columns = 40;
}

void mem_color_ram_to_snapshot(BYTE *color_ram) {
    std::memcpy(color_ram, mem_color_ram, sizeof mem_color_ram);
}

void mem_color_ram_from_snapshot(const BYTE *color_ram) {
    for (unsigned int i = 0; i < sizeof mem_color_ram; i++) {
        mem_color_ram[i] = color_ram[i] & 0x0f;
    }
}

// --- monitor banks ---
static const char *banknames[] = {"default", "cpu", "ram", "rom", "io", "cart", nullptr};
static const int banknums[] = {1, 0, 1, 2, 3, 4};

const char **mem_bank_list(void) {
    return banknames;
}

int mem_bank_from_name(const char *name) {
    if (name == nullptr) {
        return -1;
    }
    for (int i = 0; banknames[i] != nullptr; i++) {
        if (std::strcmp(name, banknames[i]) == 0) {
            return banknums[i];
        }
    }
    return -1;
}

// Bank 3 (io) falls through to the cart view, the cart view to the ROM view, the ROM
// view to RAM.
static BYTE bank_read_from_rom(WORD addr) {
    if ((addr >= 0xa000 && addr <= 0xbfff) || addr >= 0xd000) {
        return c64memrom_rom64_read(addr);
    }
    return mem_ram[addr];
}

static BYTE bank_read_from_cart(WORD addr) {
    if (addr >= 0x8000 && addr <= 0x9fff) {
        return roml_banks[addr & 0x1fff];
    }
    if (addr >= 0xa000 && addr <= 0xbfff) {
        return romh_banks[addr & 0x1fff];
    }
    return bank_read_from_rom(addr);
}

BYTE mem_bank_read(int bank, WORD addr, void *context) {
    (void)context;
    switch (bank) {
    case 0:
        return mem_read(addr);
    case 3:
        if (addr >= 0xd000 && addr <= 0xdfff) {
            return read_bank_io(addr);
        }
        return bank_read_from_cart(addr);
    case 4:
        return bank_read_from_cart(addr);
    case 2:
        return bank_read_from_rom(addr);
    default:
        return mem_ram[addr];
    }
}

BYTE mem_bank_peek(int bank, WORD addr, void *context) {
    if (addr >= 0xd000 && addr <= 0xdfff) {
        // The CPU's view has I/O there in the configurations that map it.
        if (bank == 3 || (bank == 0 && c64meminit_io_config[mem_config & 31] != 0)) {
            return peek_bank_io(addr);
        }
    }
    if (bank == 0) {
        // Past the monitor's own watch handlers; a cartridge's ROML by its peek.
        read_func_ptr_t read = mem_read_tab[mem_config][addr >> 8];
        return read == roml_read ? roml_peek(addr) : read(addr);
    }
    return mem_bank_read(bank, addr, context);
}

void mem_bank_write(int bank, WORD addr, BYTE value, void *context) {
    (void)context;
    switch (bank) {
    case 0:
        mem_store(addr, value);
        return;
    case 3:
        if (addr >= 0xd000 && addr <= 0xdfff) {
            store_bank_io(addr, value);
            return;
        }
        [[fallthrough]];
    case 2:
        if ((addr >= 0xa000 && addr <= 0xbfff) || addr >= 0xd000) {
            return;
        }
        mem_ram[addr] = value;
        return;
    default:
        mem_ram[addr] = value;
        return;
    }
}

struct mem_ioreg_list_s *mem_ioreg_list_get(void *context) {
    (void)context;
    mem_ioreg_list_t *list = nullptr;
    mon_ioreg_add_list(&list, "VIC-II", 0xd000, 0xd02e);
    mon_ioreg_add_list(&list, "SID", 0xd400, 0xd41f);
    mon_ioreg_add_list(&list, "CIA1", 0xdc00, 0xdc0f);
    mon_ioreg_add_list(&list, "CIA2", 0xdd00, 0xdd0f);
    c64io_ioreg_add_list(&list);
    return list;
}
