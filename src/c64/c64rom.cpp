// Loading the Kernal, BASIC and character ROMs along the system-file path, and
// identifying the Kernal by its revision byte and 16-bit sum.
#include "c64/c64rom.h"

#include <array>
#include <cstring>

#include "c64/c64memrom.h"
#include "c64/patchrom.h"
#include "log.h"
#include "mem.h"
#include "resources.h"
#include "serial.h"
#include "sysfile.h"

static log_t c64rom_log = LOG_ERR;

// Until the machine loads its ROMs the name settings only record the names.
static int rom_loaded = 0;

// Reads a ROM of exactly `size` bytes into `dest`, keeping the old contents when
// the file cannot be loaded.
template <size_t N> static int c64rom_load_image(const char *rom_name, BYTE (&dest)[N]) {
    std::array<BYTE, N> image;
    std::memcpy(image.data(), dest, N);
    if (sysfile_load(rom_name, image.data(), static_cast<int>(N), static_cast<int>(N)) < 0) {
        return -1;
    }
    std::memcpy(dest, image.data(), N);
    return 0;
}

int c64rom_virtual_devices_off(void) {
    int trapfl = 0;
    if (resources_get_value("VirtualDevices", &trapfl) < 0) {
        return 0;
    }
    resources_set_value("VirtualDevices", 0);
    return trapfl;
}

// Called once the Kernal image may have changed: the traps go back in, and whether the
// new Kernal takes the serial traps at all is found again.
void c64rom_virtual_devices_restore(int trapfl) {
    if (trapfl) {
        resources_set_value("VirtualDevices", trapfl);
    }
    serial_traps_check_kernal();
}

static WORD c64rom_sum(const BYTE *image, size_t size) {
    WORD sum = 0;
    for (size_t i = 0; i < size; i++) {
        sum = static_cast<WORD>(sum + image[i]);
    }
    return sum;
}

int c64rom_get_kernal_checksum(void) {
    WORD sum = c64rom_sum(c64memrom_kernal64_rom, C64_KERNAL_ROM_SIZE);
    int id = c64memrom_rom64_read(0xff80);

    log_message(c64rom_log, "Kernal rev #%d.", id);

    if ((id == 0 && sum != 50955) || (id == 3 && sum != 50954 && sum != 50633) ||
        (id == 67 && sum != 50955) || (id == 100 && sum != 49680)) {
        log_warning(c64rom_log, "Unknown Kernal image.  Sum: %d ($%04X).", sum, sum);
        return 0;
    }

    const char *rev = nullptr;
    if (resources_get_value("KernalRev", &rev) >= 0 && rev != nullptr && *rev != '\0') {
        if (patch_rom(rev) < 0) {
            return -1;
        }
    }
    return 0;
}

int c64rom_get_basic_checksum(void) {
    WORD sum = c64rom_sum(c64memrom_basic64_rom, C64_BASIC_ROM_SIZE);
    if (sum != 15702) {
        log_warning(c64rom_log, "Unknown Basic image.  Sum: %d ($%04X).", sum, sum);
    }
    return 0;
}

int c64rom_load_kernal(const char *rom_name) {
    if (!rom_loaded) {
        return 0;
    }

    // Take the old traps out of the execution copy before it is replaced.
    int trapfl = c64rom_virtual_devices_off();

    if (c64rom_load_image(rom_name, c64memrom_kernal64_rom) < 0) {
        log_error(c64rom_log, "Couldn't load kernal ROM `%s'.", rom_name ? rom_name : "");
        c64rom_virtual_devices_restore(trapfl);
        return -1;
    }

    // Identify and patch first, then take the execution copy, so that instruction
    // fetches run the patched revision too.
    c64rom_get_kernal_checksum();
    std::memcpy(c64memrom_kernal64_trap_rom, c64memrom_kernal64_rom, C64_KERNAL_ROM_SIZE);

    c64rom_virtual_devices_restore(trapfl);
    return 0;
}

int c64rom_load_basic(const char *rom_name) {
    if (!rom_loaded) {
        return 0;
    }
    if (c64rom_load_image(rom_name, c64memrom_basic64_rom) < 0) {
        log_error(c64rom_log, "Couldn't load basic ROM `%s'.", rom_name ? rom_name : "");
        return -1;
    }
    return c64rom_get_basic_checksum();
}

int c64rom_load_chargen(const char *rom_name) {
    if (!rom_loaded) {
        return 0;
    }
    mem_chargen_rom_generation++;
    if (c64rom_load_image(rom_name, mem_chargen_rom) < 0) {
        log_error(c64rom_log, "Couldn't load character ROM `%s'.", rom_name ? rom_name : "");
        return -1;
    }
    return 0;
}

int mem_load(void) {
    const char *rom_name = nullptr;

    mem_powerup();

    if (c64rom_log == LOG_ERR) {
        c64rom_log = log_open("C64MEM");
    }
    rom_loaded = 1;

    if (resources_get_value("KernalName", &rom_name) < 0 || c64rom_load_kernal(rom_name) < 0) {
        return -1;
    }
    if (resources_get_value("BasicName", &rom_name) < 0 || c64rom_load_basic(rom_name) < 0) {
        return -1;
    }
    if (resources_get_value("ChargenName", &rom_name) < 0 || c64rom_load_chargen(rom_name) < 0) {
        return -1;
    }
    return 0;
}
