// The "C64MEM" module (processor port, cartridge lines, RAM) and the optional
// "C64ROM" module (Kernal, BASIC and character ROM images).
#include <array>
#include <cstring>

#include "c64/c64-resources.h"
#include "c64/c64mem.h"
#include "c64/c64memrom.h"
#include "c64/c64rom.h"
#include "c64/georam.h"
#include "c64/reu.h"
#include "c64/cart/c64cart.h"
#include "log.h"
#include "resources.h"
#include "rs232drv/acia.h"
#include "snapshot.h"
#include "ui.h"

// A module is read only when both numbers match exactly, so raising either one makes this reader
// refuse every snapshot written before the change. The three pin levels at the end of C64MEM need
// no new number, because the reader accepts a module that stops before them.
static constexpr BYTE SNAP_MEM_MAJOR = 0;
static constexpr BYTE SNAP_MEM_MINOR = 0;
static constexpr BYTE SNAP_ROM_MAJOR = 0;
static constexpr BYTE SNAP_ROM_MINOR = 0;
static const char snap_mem_module_name[] = "C64MEM";
static const char snap_rom_module_name[] = "C64ROM";

// Writes Kernal, BASIC and character ROM back to back with no tags or lengths, 0x2000 + 0x2000 +
// 0x1000 = 0x5000 bytes. The reader depends on that order and those sizes, so the two functions
// must change together.
static int mem_write_rom_snapshot_module(snapshot_t *s) {
    snapshot_module_t *m =
        snapshot_module_create(s, snap_rom_module_name, SNAP_ROM_MAJOR, SNAP_ROM_MINOR);
    if (m == nullptr) {
        return -1;
    }

    // The old setting has to be handed back on every path below, or the user's "VirtualDevices"
    // would stay at 0 after a save. A saved value of 0 leaves the setting alone, but the serial
    // traps are still checked against the Kernal.
    int trapfl = c64rom_virtual_devices_off();
    if (snapshot_module_write_byte_array(m, c64memrom_kernal64_rom, C64_KERNAL_ROM_SIZE) < 0 ||
        snapshot_module_write_byte_array(m, c64memrom_basic64_rom, C64_BASIC_ROM_SIZE) < 0 ||
        snapshot_module_write_byte_array(m, mem_chargen_rom, C64_CHARGEN_ROM_SIZE) < 0) {
        snapshot_module_close(m);
        c64rom_virtual_devices_restore(trapfl);
        return -1;
    }
    ui_update_menus();
    // The result is held back so that a failing close still passes through the restore before it
    // is reported.
    int result = snapshot_module_close(m);
    c64rom_virtual_devices_restore(trapfl);
    return result < 0 ? -1 : 0;
}

static int mem_read_rom_snapshot_module(snapshot_t *s) {
    BYTE major_version;
    BYTE minor_version;
    snapshot_module_t *m =
        snapshot_module_open(s, snap_rom_module_name, &major_version, &minor_version);
    if (m == nullptr) {
        return 0; // the ROMs are optional
    }
    if (major_version != SNAP_ROM_MAJOR || minor_version != SNAP_ROM_MINOR) {
        log_error(LOG_DEFAULT, "Snapshot module version (%d.%d) newer than %d.%d.", major_version,
                  minor_version, SNAP_ROM_MAJOR, SNAP_ROM_MINOR);
        snapshot_module_close(m);
        return -1;
    }

    // Read everything first so that a truncated module leaves the loaded ROMs intact.
    std::array<BYTE, C64_KERNAL_ROM_SIZE> kernal;
    std::array<BYTE, C64_BASIC_ROM_SIZE> basic;
    std::array<BYTE, C64_CHARGEN_ROM_SIZE> chargen;
    // The traps come out while the old execution copy is still in place, and go back in only once
    // the new one has been taken. The early return below restores them over the unchanged Kernal.
    int trapfl = c64rom_virtual_devices_off();
    if (snapshot_module_read_byte_array(m, kernal.data(), C64_KERNAL_ROM_SIZE) < 0 ||
        snapshot_module_read_byte_array(m, basic.data(), C64_BASIC_ROM_SIZE) < 0 ||
        snapshot_module_read_byte_array(m, chargen.data(), C64_CHARGEN_ROM_SIZE) < 0) {
        snapshot_module_close(m);
        c64rom_virtual_devices_restore(trapfl);
        return -1;
    }
    std::memcpy(c64memrom_kernal64_rom, kernal.data(), kernal.size());
    std::memcpy(c64memrom_basic64_rom, basic.data(), basic.size());
    std::memcpy(mem_chargen_rom, chargen.data(), chargen.size());
    // The copy above bypasses c64memrom_rom64_store, which counts each character ROM write, so the
    // change has to be counted here. One step covers the whole image.
    mem_chargen_rom_generation++;

    // Identify (and patch) before taking the execution copy, as a ROM load does.
    c64rom_get_kernal_checksum();
    // Both results are dropped: an unknown image only logs a warning, and a KernalRev patch that
    // fails does not stop the restore.
    c64rom_get_basic_checksum();
    std::memcpy(c64memrom_kernal64_trap_rom, c64memrom_kernal64_rom, C64_KERNAL_ROM_SIZE);

    snapshot_module_close(m);
    c64rom_virtual_devices_restore(trapfl);
    return 0;
}

// A RAM expansion whose module the snapshot lacks is switched off, as disabling it does,
// before any unit is read, so that its claim does not stand in the way of another.
static int ramexp_switch_off_absent(snapshot_t *s) {
    // Ties each unit's snapshot module to its live enable flag and to the setting that turns it
    // off. The module names must match those the units' own readers open.
    const struct {
        const char *module;
        const int *enabled;
        const char *setting;
    } units[] = {{"REU1764", &reu_enabled, "REU"}, {"GEORAM", &georam_enabled, "GEORAM"}};
    // With both units on and a snapshot that holds only GEORAM, the first pass sets "REU" to 0 and
    // the second leaves GEORAM on for its reader.
    for (const auto &unit : units) {
        if (!*unit.enabled) {
            continue;
        }
        BYTE major_version;
        BYTE minor_version;
        // This open only tests for presence. The version is ignored and the module closed again.
        snapshot_module_t *m = snapshot_module_open(s, unit.module, &major_version, &minor_version);
        if (m != nullptr) {
            snapshot_module_close(m);
        } else if (resources_set_value(unit.setting, 0) < 0) {
            return -1;
        }
    }
    return 0;
}

// C64MEM is always written, the ROMs only on request, and each expansion only while it is enabled.
// A missing expansion module is therefore how the reader learns that the unit was off. The first
// failure ends the save with -1, leaving earlier modules in the snapshot.
int c64_snapshot_write_module(snapshot_t *s, int save_roms) {
    snapshot_module_t *m =
        snapshot_module_create(s, snap_mem_module_name, SNAP_MEM_MAJOR, SNAP_MEM_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // The order of these writes is the file format: four bytes, 65536 bytes of RAM, then three
    // pin-level bytes, 65543 in all. The pin levels must stay last, since the reader treats just
    // those as optional.
    if (snapshot_module_write_byte(m, pport.data) < 0 ||
        snapshot_module_write_byte(m, pport.dir) < 0 ||
        snapshot_module_write_byte(m, export_.exrom) < 0 ||
        snapshot_module_write_byte(m, export_.game) < 0 ||
        snapshot_module_write_byte_array(m, mem_ram, 0x10000) < 0 ||
        snapshot_module_write_byte(m, pport.data_out) < 0 ||
        snapshot_module_write_byte(m, pport.data_read) < 0 ||
        snapshot_module_write_byte(m, pport.dir_read) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    if (snapshot_module_close(m) < 0) {
        return -1;
    }

    if (save_roms && mem_write_rom_snapshot_module(s) < 0) {
        return -1;
    }

    if (reu_enabled && reu_write_snapshot_module(s) < 0) {
        return -1;
    }
    if (georam_enabled && georam_write_snapshot_module(s) < 0) {
        return -1;
    }
    if (acia_de_enabled && acia1_snapshot_write_module(s) < 0) {
        return -1;
    }
    return 0;
}

int c64_snapshot_read_module(snapshot_t *s) {
    BYTE major_version;
    BYTE minor_version;
    snapshot_module_t *m =
        snapshot_module_open(s, snap_mem_module_name, &major_version, &minor_version);
    if (m == nullptr) {
        return -1;
    }
    if (major_version != SNAP_MEM_MAJOR || minor_version != SNAP_MEM_MINOR) {
        log_error(LOG_DEFAULT, "Snapshot module version (%d.%d) newer than %d.%d.", major_version,
                  minor_version, SNAP_MEM_MAJOR, SNAP_MEM_MINOR);
        snapshot_module_close(m);
        return -1;
    }

    // Read into temporaries so that a truncated module changes nothing.
    BYTE data;
    BYTE dir;
    BYTE exrom;
    BYTE game;
    // Static to keep 64 KB off the stack; the buffer is shared between calls, so this function
    // must not be entered twice at once.
    static std::array<BYTE, 0x10000> ram;
    if (snapshot_module_read_byte(m, &data) < 0 || snapshot_module_read_byte(m, &dir) < 0 ||
        snapshot_module_read_byte(m, &exrom) < 0 || snapshot_module_read_byte(m, &game) < 0 ||
        snapshot_module_read_byte_array(m, ram.data(), 0x10000) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    pport.data = data;
    pport.dir = dir;
    // Any nonzero byte counts as 1, so a stored $FF still gives a plain 0 or 1 line.
    export_.exrom = exrom ? 1 : 0;
    export_.game = game ? 1 : 0;
    std::memcpy(mem_ram, ram.data(), ram.size());

    // Older writers stop before the pin levels; those keep their current values.
    snapshot_module_read_byte(m, &pport.data_out);
    snapshot_module_read_byte(m, &pport.data_read);
    snapshot_module_read_byte(m, &pport.dir_read);

    // Runs only after the port registers and both cartridge lines are in place, so that it works
    // from the restored set and not from a mix of old and new.
    mem_pla_config_changed();
    snapshot_module_close(m);

    if (mem_read_rom_snapshot_module(s) < 0) {
        return -1;
    }

    // The order matters: absent units are switched off before either reader runs, and a failure
    // skips the steps after it.
    if (ramexp_switch_off_absent(s) < 0 || reu_read_snapshot_module(s) < 0 ||
        georam_read_snapshot_module(s) < 0) {
        return -1;
    }

    // The module's reader restores the ACIA; without a module the ACIA is off and
    // gives up its channel and its request.
    if (acia1_snapshot_read_module(s) < 0) {
        acia1_reset();
        acia_de_enabled = 0;
    } else {
        // The flag follows what was restored, so the next save writes the ACIA module again.
        acia_de_enabled = 1;
    }

    ui_update_menus();
    return 0;
}
