// The +60K: its register in a VIC-II mirror page, the handlers that put its RAM under
// $1000-$FFFF for the CPU (the VIC-II always sees the C64's RAM), the settings and the
// image file.
#include "c64/plus60k.h"

#include <cstring>

#include "c64/c64mem.h"
#include "c64/ramimage.h"
#include "c64/reu.h"
#include "cmdline.h"
#include "lib.h"
#include "log.h"
#include "machine.h"
#include "resources.h"
#include "util.h"
#include "vicii/vicii.h"

// Swaps 60 KB of extra RAM in and out under the CPU by replacing entries in the C64's memory
// tables. plus60k_init_config goes over tables that are already filled and exchanges the RAM and
// VIC-II handlers for ones that test plus60k_reg on each access, so a store to the register takes
// effect without new tables. The setters start and stop the unit, which loads and saves the image,
// and a change of the enable setting also resets a running machine. Addresses from $1000 up map to
// plus60k_ram at the address less $1000.
int plus60k_enabled = 0;
int plus60k_base = 0xd100;
// 1 sends the CPU's RAM accesses from $1000 up to plus60k_ram, 0 to the C64's own RAM.
BYTE plus60k_reg = 0;
BYTE plus60k_ram[PLUS60K_RAM_SIZE];

namespace {

// Follows the RAM and its image, while plus60k_enabled follows the setting: a change of base or
// file name stops and restarts the unit with the setting still at 1.
bool active = false;
// Set only when the image was loaded or created; otherwise plus60k_deactivate writes no file.
bool image_bound = false;
bool started = false; // the machine exists: enabling and disabling rebuild it
log_t plus60k_log = LOG_DEFAULT;
char *plus60k_filename = nullptr;

// --- page handlers ---
void plus60k_memory_store(WORD addr, BYTE value) {
    // There is no range check: the handlers that call this are installed from page $10 up, so
    // $1000 lands at offset 0 and $FFFF at $EFFF.
    plus60k_ram[addr - 0x1000] = value;
}

// This and the next two wrappers differ only in the VIC-II handler they fall back on, which has to
// be the one they replaced. Stores to the expansion bypass that handler, because the VIC-II does
// not see this RAM.
void plus60k_vicii_mem_vbank_store(WORD addr, BYTE value) {
    if (plus60k_reg) {
        plus60k_memory_store(addr, value);
    } else {
        vicii_mem_vbank_store(addr, value);
    }
}

void plus60k_vicii_mem_vbank_39xx_store(WORD addr, BYTE value) {
    if (plus60k_reg) {
        plus60k_memory_store(addr, value);
    } else {
        vicii_mem_vbank_39xx_store(addr, value);
    }
}

void plus60k_vicii_mem_vbank_3fxx_store(WORD addr, BYTE value) {
    if (plus60k_reg) {
        plus60k_memory_store(addr, value);
    } else {
        vicii_mem_vbank_3fxx_store(addr, value);
    }
}

// The REU watches the bus for a store to $FF00, whichever RAM takes it.
void plus60k_ram_hi_store(WORD addr, BYTE value) {
    if (plus60k_reg) {
        plus60k_memory_store(addr, value);
        if (addr == 0xff00) {
            // This path bypasses ram_hi_store, so the trigger has to be raised here.
            reu_dma(-1);
        }
    } else {
        ram_hi_store(addr, value);
    }
}

// The register page: any store sets the register from bit 7; reads give $FF.
BYTE plus60k_vicii_read(WORD addr) {
    (void)addr;
    return 0xff;
}

void plus60k_vicii_store(WORD addr, BYTE value) {
    (void)addr;
    plus60k_reg = (value & 0x80) ? 1 : 0;
}

// The other VIC-II mirror pages read as their address's high byte and ignore stores.
BYTE plus60k_vicii_read0(WORD addr) {
    return static_cast<BYTE>(addr >> 8);
}

void plus60k_vicii_store0(WORD addr, BYTE value) {
    (void)addr;
    (void)value;
}

// Base $D040: the page $D0 handlers choose from four entries (the VIC-II, the register,
// two mirrors), and this system always takes the first, the VIC-II, so the register
// cannot be reached there.
read_func_t *const plus60k_vicii_read_old_tab[4] = {vicii_read, plus60k_vicii_read,
                                                    plus60k_vicii_read0, plus60k_vicii_read0};
store_func_t *const plus60k_vicii_store_old_tab[4] = {vicii_store, plus60k_vicii_store,
                                                      plus60k_vicii_store0, plus60k_vicii_store0};

BYTE plus60k_vicii_read_old(WORD addr) {
    return plus60k_vicii_read_old_tab[0](addr);
}

void plus60k_vicii_store_old(WORD addr, BYTE value) {
    plus60k_vicii_store_old_tab[0](addr, value);
}

// Chooses by the handler found in the table, not by the page alone, so ROM and other I/O entries
// come back unchanged. With base $D100, page $D0 keeps the VIC-II, $D1 becomes the register and a
// mirror at $D2 reads as $D2.
read_func_t *swapped_read(read_func_t *f, int page) {
    if (f == ram_read) {
        return plus60k_ram_read;
    }
    if (f == vicii_read) {
        if (page == 0xd0) {
            return plus60k_base == 0xd040 ? plus60k_vicii_read_old : f;
        }
        if (page == 0xd1 && plus60k_base == 0xd100) {
            return plus60k_vicii_read;
        }
        return plus60k_vicii_read0;
    }
    return f;
}

// The counterpart of swapped_read for stores. RAM has several store handlers, and each gets its
// own replacement so that its side effects remain while the register is 0.
store_func_t *swapped_store(store_func_t *f, int page) {
    if (f == ram_store) {
        return plus60k_ram_store;
    }
    if (f == ram_hi_store) {
        return plus60k_ram_hi_store;
    }
    if (f == vicii_mem_vbank_store) {
        return plus60k_vicii_mem_vbank_store;
    }
    if (f == vicii_mem_vbank_39xx_store) {
        return plus60k_vicii_mem_vbank_39xx_store;
    }
    if (f == vicii_mem_vbank_3fxx_store) {
        return plus60k_vicii_mem_vbank_3fxx_store;
    }
    if (f == vicii_store) {
        if (page == 0xd0) {
            return plus60k_base == 0xd040 ? plus60k_vicii_store_old : f;
        }
        if (page == 0xd1 && plus60k_base == 0xd100) {
            return plus60k_vicii_store;
        }
        return plus60k_vicii_store0;
    }
    return f;
}

// --- the RAM and its image ---
void plus60k_reset_machine(void) {
    if (started) {
        machine_trigger_reset(MACHINE_RESET_MODE_HARD);
    }
}

int set_plus60k_enabled(resource_value_t v, void *param) {
    (void)param;
    const int val = v ? 1 : 0;
    if (val == plus60k_enabled) {
        return 0;
    }
    if (val) {
        if (!active && plus60k_activate() < 0) {
            return -1;
        }
        // Set only after activation has succeeded, so a failure leaves the setting at 0.
        plus60k_enabled = 1;
    } else {
        // If the image cannot be saved, the unit stays enabled with its RAM intact.
        if (plus60k_deactivate() < 0) {
            return -1;
        }
        plus60k_enabled = 0;
        // Several store handlers test the register but not the setting, so it is cleared to send
        // their stores back to the C64's RAM.
        plus60k_reg = 0;
    }
    plus60k_reset_machine();
    return 0;
}

int set_plus60k_base(resource_value_t v, void *param) {
    (void)param;
    const int val = static_cast<int>(v);
    if (val == plus60k_base) {
        return 0;
    }
    if (val != 0xd040 && val != 0xd100) {
        log_error(plus60k_log, "Unknown +60K base address $%X.", static_cast<unsigned int>(val));
        return -1;
    }
    // The restart zeroes the RAM, so its contents survive a change of base only through a bound
    // image, saved here and loaded again below.
    if (plus60k_enabled && plus60k_deactivate() < 0) {
        return -1;
    }
    plus60k_base = val;
    if (plus60k_enabled && plus60k_activate() < 0) {
        return -1;
    }
    return 0;
}

int set_plus60k_filename(resource_value_t v, void *param) {
    (void)param;
    const char *name = reinterpret_cast<const char *>(v);
    if (name == nullptr) {
        name = "";
    }
    // The pointer is null until the first call, so even an empty name gets stored then.
    if (plus60k_filename != nullptr && std::strcmp(name, plus60k_filename) == 0) {
        return 0;
    }
    // Stopping comes before the name changes, so the old contents are saved under the old name and
    // the restart loads from the new one.
    if (plus60k_enabled && plus60k_deactivate() < 0) {
        return -1;
    }
    util_string_set(&plus60k_filename, name);
    if (plus60k_enabled && plus60k_activate() < 0) {
        return -1;
    }
    return 0;
}

const resource_t resources[] = {
    {"PLUS60K", RES_INTEGER, 0, &plus60k_enabled, set_plus60k_enabled, nullptr},
    {"PLUS60Kbase", RES_INTEGER, 0xd100, &plus60k_base, set_plus60k_base, nullptr},
    {"PLUS60Kfilename", RES_STRING, reinterpret_cast<resource_value_t>(""), &plus60k_filename,
     set_plus60k_filename, nullptr},
    RESOURCE_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-60k", SET_RESOURCE, 0, nullptr, nullptr, "PLUS60K", 1, nullptr,
     "Enable the +60K RAM expansion"},
    {"+60k", SET_RESOURCE, 0, nullptr, nullptr, "PLUS60K", 0, nullptr,
     "Disable the +60K RAM expansion"},
    {"-60kimage", SET_RESOURCE, 1, nullptr, nullptr, "PLUS60Kfilename", 0, "<name>",
     "Specify name of +60K image"},
    {"-60kbase", SET_RESOURCE, 1, nullptr, nullptr, "PLUS60Kbase", 0, "<base address>",
     "Base address of the +60K expansion"},
    CMDLINE_LIST_END};

} // namespace

int plus60k_resources_init(void) {
    return resources_register(resources);
}

void plus60k_resources_shutdown(void) {
    lib_free(plus60k_filename);
    plus60k_filename = nullptr;
}

int plus60k_cmdline_options_init(void) {
    return cmdline_register_options(cmdline_options);
}

void plus60k_init(void) {
    plus60k_log = log_open("PLUS60");
    started = true;
}

void plus60k_reset(void) {
    plus60k_reg = 0;
}

// Has to run before plus60k_resources_shutdown, which frees the name the image is saved under.
void plus60k_shutdown(void) {
    if (plus60k_enabled) {
        plus60k_deactivate();
    }
    started = false;
}

int plus60k_activate(void) {
    // The array is static and still holds the previous session's bytes, so it is zeroed before an
    // image is loaded.
    std::memset(plus60k_ram, 0, sizeof plus60k_ram);
    active = true;
    image_bound = false;
    log_message(plus60k_log, "+60K hack installed.");
    if (ramimage_has_name(plus60k_filename)) {
        const int r =
            ramimage_load(plus60k_log, "+60K", plus60k_filename, plus60k_ram, sizeof plus60k_ram);
        if (r == RAMIMAGE_FAILED) {
            return -1;
        }
        image_bound = r == RAMIMAGE_LOADED || r == RAMIMAGE_CREATED;
        if (r == RAMIMAGE_CREATED) {
            return 0;
        }
    }
    plus60k_reset();
    return 0;
}

int plus60k_deactivate(void) {
    if (!active) {
        return 0;
    }
    // A failed save returns with the unit still active and bound, so a later call can try again.
    if (image_bound && ramimage_has_name(plus60k_filename) &&
        ramimage_save(plus60k_log, "+60K", plus60k_filename, plus60k_ram, sizeof plus60k_ram) < 0) {
        return -1;
    }
    active = false;
    image_bound = false;
    return 0;
}

BYTE plus60k_ram_read(WORD addr) {
    // Below $1000 the C64's RAM is used whatever the register says; the subtraction would give a
    // negative index there.
    if (plus60k_enabled && plus60k_reg && addr >= 0x1000) {
        return plus60k_ram[addr - 0x1000];
    }
    return mem_ram[addr];
}

void plus60k_ram_store(WORD addr, BYTE value) {
    if (plus60k_enabled && plus60k_reg && addr >= 0x1000) {
        plus60k_ram[addr - 0x1000] = value;
    } else {
        mem_ram[addr] = value;
    }
}

// Pages whose RAM the register can swap lose their direct-fetch base, so that the CPU
// fetches its opcodes from the RAM it reads; fetch windows below them end before them.
void plus60k_init_config(void) {
    for (int j = 0; j < C64MEM_NUM_CONFIGS; j++) {
        // Pages $00 to $0F are left out, since the register does not affect them.
        for (int i = 0x10; i <= 0xff; i++) {
            read_func_t *r = swapped_read(mem_read_tab[j][i], i);
            if (r == plus60k_ram_read) {
                mem_read_base_tab[j][i] = nullptr;
                mem_read_limit_tab[j][i] = -1;
            }
            mem_read_tab[j][i] = r;
            // Store handlers also depend on the VIC-II bank, so the swap is made in each bank's
            // table.
            for (int bank = 0; bank < C64MEM_NUM_VBANKS; bank++) {
                mem_write_tab[bank][j][i] = swapped_store(mem_write_tab[bank][j][i], i);
            }
        }
        // A second pass, because it needs the cleared bases of all later pages in this
        // configuration.
        for (int i = 0x01; i <= 0xff; i++) {
            const int limit = mem_read_limit_tab[j][i];
            if (mem_read_base_tab[j][i] == nullptr || limit < 0) {
                continue;
            }
            // The limit is the last address from which three bytes still lie in the window, hence
            // limit + 2 for its last page. If a window from page $08 has limit $9FFD and page $10
            // has lost its base, the limit becomes $0FFD, whose third byte is $0FFF.
            for (int q = i + 1; q <= ((limit + 2) >> 8) && q <= 0xff; q++) {
                if (mem_read_base_tab[j][q] == nullptr) {
                    mem_read_limit_tab[j][i] = (q << 8) - 3;
                    break;
                }
            }
        }
    }
}
