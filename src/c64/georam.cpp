// The GEORAM: page and block registers, the window, the settings, the image file and the
// snapshot module.
#include "c64/georam.h"

#include <array>
#include <cstring>
#include <vector>

#include "c64/c64export.h"
#include "c64/ramimage.h"
#include "cmdline.h"
#include "lib.h"
#include "log.h"
#include "resources.h"
#include "snapshot.h"
#include "util.h"

// Keeps the expansion RAM, its two registers and the tie to an image file. The setters go through
// the shared ramimage helpers; georam_activate allocates and fills the RAM, georam_deactivate
// saves and frees it. The window handlers turn the registers into an offset without a range check,
// so whatever sets the registers has to keep them inside georam_size. A snapshot is restored
// through the same settings before its registers and RAM are copied in.
int georam_enabled = 0;
BYTE *georam_ram = nullptr;
unsigned int georam_size = 0;
int georam_size_kb = 0;

namespace {

// The sizes are powers of two, which the block mask in georam_reg_store depends on.
constexpr std::array<int, 6> georam_sizes = {128, 256, 512, 1024, 2048, 4096};

BYTE georam[2]; // page (0-63), block of 16 KB
// Set only when the image was loaded or created; otherwise georam_deactivate writes no file.
bool image_bound = false;
log_t georam_log = LOG_DEFAULT;
char *georam_filename = nullptr;
std::vector<BYTE> georam_ram_block;

const c64export_resource_t export_res = {"GEORAM", 1, 1, 0, 0};

bool size_known(long kb) {
    for (int s : georam_sizes) {
        if (s == kb) {
            return true;
        }
    }
    return false;
}

unsigned int blocks(void) {
    return georam_size / 0x4000;
}

// clear() alone would keep the capacity, so shrink_to_fit asks for the memory back. With the
// pointer null the window reads 0 and drops stores.
void georam_release_ram(void) {
    georam_ram_block.clear();
    georam_ram_block.shrink_to_fit();
    georam_ram = nullptr;
    image_bound = false;
}

// Ties the unit's state, claim and callbacks together for the ramimage calls in the three setters
// below.
const ramimage_unit_s unit = {&georam_enabled, &export_res, &georam_ram, georam_activate,
                              georam_deactivate, georam_release_ram, nullptr};

int set_georam_enabled(resource_value_t v, void *param) {
    (void)param;
    return ramimage_set_enabled(unit, v);
}

int set_georam_size(resource_value_t v, void *param) {
    (void)param;
    return ramimage_set_size(unit, v, &georam_size_kb, &georam_size, size_known, georam_log,
                             "GEORAM");
}

int set_georam_filename(resource_value_t v, void *param) {
    (void)param;
    return ramimage_set_filename(unit, &georam_filename, v);
}

const resource_t resources[] = {
    {"GEORAM", RES_INTEGER, 0, &georam_enabled, set_georam_enabled, nullptr},
    {"GEORAMsize", RES_INTEGER, 512, &georam_size_kb, set_georam_size, nullptr},
    {"GEORAMfilename", RES_STRING, reinterpret_cast<resource_value_t>(""), &georam_filename,
     set_georam_filename, nullptr},
    RESOURCE_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-georam", SET_RESOURCE, 0, nullptr, nullptr, "GEORAM", 1, nullptr,
     "Enable the GEORAM expansion unit"},
    {"+georam", SET_RESOURCE, 0, nullptr, nullptr, "GEORAM", 0, nullptr,
     "Disable the GEORAM expansion unit"},
    {"-georamimage", SET_RESOURCE, 1, nullptr, nullptr, "GEORAMfilename", 0, "<name>",
     "Specify name of GEORAM image"},
    {"-georamsize", SET_RESOURCE, 1, nullptr, nullptr, "GEORAMsize", 0, "<size in KB>",
     "Size of the GEORAM expansion unit"},
    CMDLINE_LIST_END};

constexpr BYTE SNAP_MAJOR = 0;
constexpr BYTE SNAP_MINOR = 0;
const char snap_module_name[] = "GEORAM";

} // namespace

int georam_resources_init(void) {
    return resources_register(resources);
}

void georam_resources_shutdown(void) {
    lib_free(georam_filename);
    georam_filename = nullptr;
}

int georam_cmdline_options_init(void) {
    return cmdline_register_options(cmdline_options);
}

void georam_init(void) {
    georam_log = log_open("GEORAM");
}

void georam_reset(void) {
    georam[0] = 0;
    georam[1] = 0;
}

// Has to run before georam_resources_shutdown, which frees the name the image is saved under.
void georam_shutdown(void) {
    georam_deactivate();
}

int georam_activate(void) {
    // Without a size this succeeds but leaves georam_ram null, so a caller that needs the RAM has
    // to test the pointer too.
    if (georam_size == 0) {
        return 0;
    }
    // The assignment zeroes the block and may move it, so the pointer is taken afterwards.
    georam_ram_block.assign(georam_size, 0);
    georam_ram = georam_ram_block.data();
    image_bound = false;
    log_message(georam_log, "%dKB unit installed.", georam_size_kb);
    if (ramimage_has_name(georam_filename)) {
        const int r = ramimage_load(georam_log, "GEORAM", georam_filename, georam_ram, georam_size);
        if (r == RAMIMAGE_FAILED) {
            return -1;
        }
        image_bound = r == RAMIMAGE_LOADED || r == RAMIMAGE_CREATED;
        if (r == RAMIMAGE_CREATED) {
            return 0;
        }
    }
    georam_reset();
    return 0;
}

int georam_deactivate(void) {
    if (georam_ram == nullptr) {
        return 0;
    }
    // Saving comes before the release: if it fails, the RAM and its binding stay as they were and
    // the contents are not lost.
    if (image_bound && ramimage_has_name(georam_filename) &&
        ramimage_save(georam_log, "GEORAM", georam_filename, georam_ram, georam_size) < 0) {
        return -1;
    }
    georam_release_ram();
    return 0;
}

BYTE georam_reg_read(WORD addr) {
    return georam[addr & 1];
}

void georam_reg_store(WORD addr, BYTE value) {
    if (addr & 1) {
        // At 512 KB there are 32 blocks, so the mask is 31 and a store of $25 selects block 5. At
        // 4096 KB the mask is 255, which still fits the byte.
        georam[1] = static_cast<BYTE>(value & (blocks() - 1));
    } else {
        georam[0] = value & 63;
    }
}

BYTE georam_window_read(WORD addr) {
    if (georam_ram == nullptr) {
        return 0;
    }
    // Block 5, page 3 and $DE10 give $14000 + $300 + $10 = $14310. At 512 KB the highest block and
    // page, 31 and 63, end at $7FFFF, the last byte.
    return georam_ram[georam[1] * 0x4000u + georam[0] * 0x100u + (addr & 0xff)];
}

void georam_window_store(WORD addr, BYTE value) {
    if (georam_ram != nullptr) {
        georam_ram[georam[1] * 0x4000u + georam[0] * 0x100u + (addr & 0xff)] = value;
    }
}

// Writes the size in KB, the two registers and the whole RAM, in the order the reader takes them.
// The unit has to be active, because georam_size bytes are taken from georam_ram.
int georam_write_snapshot_module(snapshot_t *s) {
    snapshot_module_t *m = snapshot_module_create(s, snap_module_name, SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_write_dword(m, static_cast<DWORD>(georam_size_kb)) < 0 ||
        snapshot_module_write_byte_array(m, georam, sizeof georam) < 0 ||
        snapshot_module_write_byte_array(m, georam_ram, georam_size) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m) < 0 ? -1 : 0;
}

int georam_read_snapshot_module(snapshot_t *s) {
    BYTE major_version;
    BYTE minor_version;
    snapshot_module_t *m =
        snapshot_module_open(s, snap_module_name, &major_version, &minor_version);
    if (m == nullptr) {
        return 0; // the memory module's reader has switched the unit off
    }
    if (major_version != SNAP_MAJOR) {
        log_error(georam_log, "Major version %d not valid; should be %d.", major_version,
                  SNAP_MAJOR);
        snapshot_module_close(m);
        return -1;
    }
    DWORD size_kb;
    if (snapshot_module_read_dword(m, &size_kb) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    if (!size_known(static_cast<long>(size_kb))) {
        log_error(georam_log, "Size %ld in snapshot not supported.", static_cast<long>(size_kb));
        snapshot_module_close(m);
        return -1;
    }
    // Everything is read into temporaries first, so a module that ends early fails before the
    // running unit is changed.
    BYTE regs[2];
    std::vector<BYTE> ram(static_cast<size_t>(size_kb) << 10);
    if (snapshot_module_read_byte_array(m, regs, sizeof regs) < 0 ||
        snapshot_module_read_byte_array(m, ram.data(), static_cast<unsigned int>(ram.size())) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    snapshot_module_close(m);
    // The window does not check its offset, so the registers are bounded here: 512 KB allows
    // blocks 0 to 31.
    if (regs[0] >= 64 || regs[1] >= size_kb / 16) {
        log_error(georam_log, "Page %d, block %d in snapshot not valid for %ldKB.", regs[0],
                  regs[1], static_cast<long>(size_kb));
        return -1;
    }
    // The query is needed only when the unit is off and would have to take a new claim.
    if (!georam_enabled && c64export_query(&export_res) < 0) {
        return -1;
    }
    // The size is set first, so that enabling the unit allocates the amount the module holds.
    if (resources_set_value("GEORAMsize", static_cast<int>(size_kb)) < 0 ||
        resources_set_value("GEORAM", 1) < 0 || georam_ram == nullptr) {
        return -1;
    }
    // Copied in last, because activation zeroes the RAM, may load an image over it and can clear
    // the registers.
    georam[0] = regs[0];
    georam[1] = regs[1];
    std::memcpy(georam_ram, ram.data(), ram.size());
    return 0;
}
