// The RAMCART: page and bank registers, the window, the read-only mirror at $8000, its
// EXROM line, the settings and the image file.
#include "c64/ramcart.h"

#include <cstring>
#include <vector>

#include "c64/c64export.h"
#include "c64/c64mem.h"
#include "c64/cart/c64cart.h"
#include "c64/plus60k.h"
#include "c64/ramimage.h"
#include "cmdline.h"
#include "lib.h"
#include "log.h"
#include "resources.h"
#include "util.h"

// Serves a cartridge RAM to the CPU one 256-byte page at a time: stores to the two registers
// choose the page, and window accesses combine them with the low address byte into an offset.
// Settings go through the shared ramimage functions, which call back into the activate,
// deactivate, release and EXROM functions listed in one table. Activation allocates the RAM and
// connects it to the image file, and deactivation writes it back before freeing it. The size must
// be set before activation, which otherwise allocates nothing.
int ramcart_enabled = 0;
int ramcart_readonly = 0;
// Points into ramcart_ram_block, so it has to be renewed or cleared whenever that block changes.
BYTE *ramcart_ram = nullptr;
unsigned int ramcart_size = 0;
int ramcart_size_kb = 0;

namespace {

BYTE ramcart[2]; // page, bank (bit 0)
// True only when the image was loaded or created. A file that could not be used leaves it false,
// so deactivation does not overwrite that file.
bool image_bound = false;
log_t ramcart_log = LOG_DEFAULT;
char *ramcart_filename = nullptr;
std::vector<BYTE> ramcart_ram_block;

const c64export_resource_t export_res = {"RAMCART", 1, 1, 1, 0};

void ramcart_set_exrom(int asserted) {
    export_.exrom = asserted ? 1 : 0;
    // The line takes part in the memory configuration, so the map has to follow every change.
    mem_pla_config_changed();
}

// Frees the RAM without saving it. Clearing image_bound as well keeps a stale connection from
// reaching the next activation.
void ramcart_release_ram(void) {
    ramcart_ram_block.clear();
    ramcart_ram_block.shrink_to_fit();
    ramcart_ram = nullptr;
    image_bound = false;
}

// Bank 1, page $12 and address $DF34 give $10000 + $1200 + $34 = $11234. Only bit 0 of the bank
// register counts.
unsigned int window_offset(WORD addr) {
    return (ramcart[1] & 1u) * 0x10000u + ramcart[0] * 0x100u + (addr & 0xffu);
}

const ramimage_unit_s unit = {&ramcart_enabled,    &export_res,          &ramcart_ram,
                              ramcart_activate,    ramcart_deactivate,   ramcart_release_ram,
                              ramcart_set_exrom};

int set_ramcart_enabled(resource_value_t v, void *param) {
    (void)param;
    return ramimage_set_enabled(unit, v);
}

int set_ramcart_readonly(resource_value_t v, void *param) {
    (void)param;
    ramcart_readonly = v ? 1 : 0;
    return 0;
}

// Both sizes are powers of two in bytes, which the window functions need for masking with size -
// 1.
bool size_known(long kb) {
    return kb == 64 || kb == 128;
}

int set_ramcart_size(resource_value_t v, void *param) {
    (void)param;
    return ramimage_set_size(unit, v, &ramcart_size_kb, &ramcart_size, size_known, ramcart_log,
                             "RAMCART");
}

int set_ramcart_filename(resource_value_t v, void *param) {
    (void)param;
    return ramimage_set_filename(unit, &ramcart_filename, v);
}

// The two size variables start at 0 and are set together by the RAMCARTsize setter, so the
// kilobyte and byte values agree.
const resource_t resources[] = {
    {"RAMCART", RES_INTEGER, 0, &ramcart_enabled, set_ramcart_enabled, nullptr},
    {"RAMCART_RO", RES_INTEGER, 0, &ramcart_readonly, set_ramcart_readonly, nullptr},
    {"RAMCARTsize", RES_INTEGER, 128, &ramcart_size_kb, set_ramcart_size, nullptr},
    {"RAMCARTfilename", RES_STRING, reinterpret_cast<resource_value_t>(""), &ramcart_filename,
     set_ramcart_filename, nullptr},
    RESOURCE_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-ramcart", SET_RESOURCE, 0, nullptr, nullptr, "RAMCART", 1, nullptr,
     "Enable the RAMCART expansion"},
    {"+ramcart", SET_RESOURCE, 0, nullptr, nullptr, "RAMCART", 0, nullptr,
     "Disable the RAMCART expansion"},
    {"-ramcartimage", SET_RESOURCE, 1, nullptr, nullptr, "RAMCARTfilename", 0, "<name>",
     "Specify name of RAMCART image"},
    {"-ramcartsize", SET_RESOURCE, 1, nullptr, nullptr, "RAMCARTsize", 0, "<size in KB>",
     "Size of the RAMCART expansion"},
    CMDLINE_LIST_END};

} // namespace

int ramcart_resources_init(void) {
    return resources_register(resources);
}

void ramcart_resources_shutdown(void) {
    lib_free(ramcart_filename);
    ramcart_filename = nullptr;
}

int ramcart_cmdline_options_init(void) {
    return cmdline_register_options(cmdline_options);
}

void ramcart_init(void) {
    ramcart_log = log_open("RAMCART");
}

void ramcart_reset(void) {
    ramcart[0] = 0;
    ramcart[1] = 0;
}

void ramcart_shutdown(void) {
    ramcart_deactivate();
}

// Returns 0 or -1. With no size set yet it succeeds without RAM, and the window then reads as 0.
int ramcart_activate(void) {
    if (ramcart_size == 0) {
        return 0;
    }
    ramcart_ram_block.assign(ramcart_size, 0);
    ramcart_ram = ramcart_ram_block.data();
    image_bound = false;
    log_message(ramcart_log, "%dKB unit installed.", ramcart_size_kb);
    if (ramimage_has_name(ramcart_filename)) {
        const int r =
            ramimage_load(ramcart_log, "RAMCART", ramcart_filename, ramcart_ram, ramcart_size);
        // The RAM is still allocated here; ramimage_set_enabled releases it when activation fails.
        if (r == RAMIMAGE_FAILED) {
            return -1;
        }
        image_bound = r == RAMIMAGE_LOADED || r == RAMIMAGE_CREATED;
        if (r == RAMIMAGE_CREATED) {
            return 0;
        }
    }
    ramcart_reset();
    return 0;
}

// A failed write-back returns -1 and keeps the RAM, so its contents are not lost and the caller
// can leave the unit switched on.
int ramcart_deactivate(void) {
    if (ramcart_ram == nullptr) {
        return 0;
    }
    if (image_bound && ramimage_has_name(ramcart_filename) &&
        ramimage_save(ramcart_log, "RAMCART", ramcart_filename, ramcart_ram, ramcart_size) < 0) {
        return -1;
    }
    ramcart_release_ram();
    return 0;
}

// The enabled flag decides, so a unit that is being switched off must clear it before its lines
// are changed.
void ramcart_init_config(void) {
    if (ramcart_enabled) {
        ramcart_set_exrom(1);
    }
}

BYTE ramcart_reg_read(WORD addr) {
    return ramcart[addr & 1];
}

// The bank register exists only on a 128 KB unit.
void ramcart_reg_store(WORD addr, BYTE value) {
    if ((addr & 1) == 0) {
        ramcart[0] = value;
    } else if (ramcart_size_kb == 128) {
        ramcart[1] = value;
    }
}

BYTE ramcart_window_read(WORD addr) {
    if (ramcart_ram == nullptr) {
        return 0;
    }
    // The mask keeps the offset inside the RAM: on a 64 KB unit it drops the bank bit, so $11234
    // becomes $1234.
    return ramcart_ram[window_offset(addr) & (ramcart_size - 1)];
}

void ramcart_window_store(WORD addr, BYTE value) {
    if (ramcart_ram != nullptr) {
        ramcart_ram[window_offset(addr) & (ramcart_size - 1)] = value;
    }
}

BYTE ramcart_roml_read(WORD addr) {
    // The mirror shows the page that the registers select at the moment. Other addresses, 64 KB
    // units and units not set to read-only see the CPU's RAM.
    if (ramcart_readonly && ramcart_size_kb == 128 && addr >= 0x8000 && addr <= 0x80ff) {
        return ramcart_window_read(addr);
    }
    return plus60k_ram_read(addr);
}

void ramcart_roml_store(WORD addr, BYTE value) {
    // Stores go to the CPU's RAM even at $8000-$80FF, which is what makes the mirror read-only.
    plus60k_ram_store(addr, value);
}
