// The C64's settings table and its set functions.
#include "c64/c64-resources.h"

#include "c64/c64.h"
#include "c64/c64export.h"
#include "c64/c64rom.h"
#include "c64/cart/c64cart.h"
#include "keyboard.h"
#include "lib.h"
#include "machine.h"
#include "resources.h"
#include "sid/sid.h"
#include "util.h"

// Holds the C64's settings and turns a change of one into its effect. c64_resources_init registers
// two tables that pair a name and a factory value with a variable and a set function. A change
// then runs through that function, which checks the value, reloads a ROM, retimes the machine or
// claims an I/O area as needed, and reports a refusal with a negative result. The video standard
// has a second way in for snapshots, which changes the timing without a reset.
// c64_resources_shutdown releases the strings at the end.
int emu_id_enabled = 0;
int acia_de_enabled = 0;

// 0 until the factory value is applied, so that the first setting runs the change.
static int sync_factor = 0;

// These strings are owned here: util_string_set replaces them and c64_resources_shutdown frees
// them.
static char *chargen_rom_name = nullptr;
static char *kernal_rom_name = nullptr;
static char *basic_rom_name = nullptr;
static char *kernal_revision = nullptr;
static int romset_chargen_name = 0;
static int romset_kernal_name = 0;
static int romset_basic_name = 0;

static const c64export_resource_t export_res_acia = {"ACIA", 1, 0, 0, 0};

static int set_sync_factor(resource_value_t v, void *param) {
    (void)param;
    int val = static_cast<int>(v);
    if (val != MACHINE_SYNC_PAL && val != MACHINE_SYNC_NTSC && val != MACHINE_SYNC_NTSCOLD) {
        return -1;
    }
    // Setting the current standard again must do nothing, because machine_change_timing
    // hard-resets a machine that has started.
    if (val == sync_factor) {
        return 0;
    }
    // Stored before the call, so code reached from the timing change already reads the new
    // standard.
    sync_factor = val;
    machine_change_timing(val);
    return 0;
}

// The snapshot's counterpart of set_sync_factor: same three values, same record in sync_factor,
// but through machine_change_timing_restore, which leaves out the reset. With PAL running and an
// NTSC snapshot, the timing is switched and the state being read survives; if both agree, nothing
// is applied again.
int machine_video_standard_restore(int value) {
    if (value != MACHINE_SYNC_PAL && value != MACHINE_SYNC_NTSC && value != MACHINE_SYNC_NTSCOLD) {
        return -1;
    }
    if (value != sync_factor) {
        sync_factor = value;
        machine_change_timing_restore(value);
    }
    return 0;
}

// A ROM name reloads its image only when the name actually changed.
static int set_chargen_rom_name(resource_value_t v, void *param) {
    (void)param;
    if (util_string_set(&chargen_rom_name, reinterpret_cast<const char *>(v)) < 0) {
        return 0;
    }
    return c64rom_load_chargen(chargen_rom_name);
}

static int set_kernal_rom_name(resource_value_t v, void *param) {
    (void)param;
    if (util_string_set(&kernal_rom_name, reinterpret_cast<const char *>(v)) < 0) {
        return 0;
    }
    return c64rom_load_kernal(kernal_rom_name);
}

static int set_basic_rom_name(resource_value_t v, void *param) {
    (void)param;
    if (util_string_set(&basic_rom_name, reinterpret_cast<const char *>(v)) < 0) {
        return 0;
    }
    return c64rom_load_basic(basic_rom_name);
}

// Serves all three romset flags. The variable to write arrives as param, so a table row has to
// name the same variable as its storage and as its last column.
static int set_romset_flag(resource_value_t v, void *param) {
    *static_cast<int *>(param) = static_cast<int>(v);
    return 0;
}

// The identification area would hide a cartridge's own I/O 2 contents.
static int set_emu_id_enabled(resource_value_t v, void *param) {
    (void)param;
    int val = static_cast<int>(v);
    if (!val) {
        emu_id_enabled = 0;
        return 0;
    }
    if (mem_cartridge_type != -1) {
        return -1;
    }
    emu_id_enabled = 1;
    return 0;
}

static int set_kernal_revision(resource_value_t v, void *param) {
    (void)param;
    util_string_set(&kernal_revision, reinterpret_cast<const char *>(v));
    return 0;
}

static int set_acia_de_enabled(resource_value_t v, void *param) {
    (void)param;
    int val = static_cast<int>(v);
    if (val == 1) {
        // The claim is made only on the step from off to on, so setting 1 twice does not add it
        // twice. A failed claim returns before the flag changes, and the ACIA stays off.
        if (!acia_de_enabled && c64export_add(&export_res_acia) < 0) {
            return -1;
        }
    } else if (acia_de_enabled) {
        c64export_remove(&export_res_acia);
    }
    // Only 1 holds the claim, so only 1 may leave the ACIA answering at I/O 1.
    acia_de_enabled = (val == 1) ? 1 : 0;
    return 0;
}

static int sid_stereo_address_start_value = 0xde00;

// The setting reads back the address the second chip took.
static int set_sid_stereo_address_start(resource_value_t v, void *param) {
    (void)param;
    // The chip is asked first; a refused address leaves the stored value as it was.
    if (sid_set_sid_stereo_address(static_cast<int>(v)) < 0) {
        return -1;
    }
    sid_stereo_address_start_value = static_cast<int>(v);
    return 0;
}

static const resource_t resources_int[] = {
    {"MachineVideoStandard", RES_INTEGER, MACHINE_SYNC_PAL, &sync_factor, set_sync_factor, nullptr},
    {"RomsetChargenName", RES_INTEGER, 0, &romset_chargen_name, set_romset_flag,
     &romset_chargen_name},
    {"RomsetKernalName", RES_INTEGER, 1, &romset_kernal_name, set_romset_flag, &romset_kernal_name},
    {"RomsetBasicName", RES_INTEGER, 0, &romset_basic_name, set_romset_flag, &romset_basic_name},
    {"EmuID", RES_INTEGER, 0, &emu_id_enabled, set_emu_id_enabled, nullptr},
    {"Acia1Enable", RES_INTEGER, 0, &acia_de_enabled, set_acia_de_enabled, nullptr},
    {"KeymapIndex", RES_INTEGER, 0, &machine_keymap_index, keyboard_set_keymap_index, nullptr},
    {"SidStereoAddressStart", RES_INTEGER, 0xde00, &sid_stereo_address_start_value,
     set_sid_stereo_address_start, nullptr},
    RESOURCE_LIST_END};

// In the keymap rows the last column is the slot number handed over as param. It must agree with
// the machine_keymap_file_list entry in the same row.
static const resource_t resources_string[] = {
    {"ChargenName", RES_STRING, reinterpret_cast<resource_value_t>("chargen"), &chargen_rom_name,
     set_chargen_rom_name, nullptr},
    {"KernalName", RES_STRING, reinterpret_cast<resource_value_t>("kernal"), &kernal_rom_name,
     set_kernal_rom_name, nullptr},
    {"BasicName", RES_STRING, reinterpret_cast<resource_value_t>("basic"), &basic_rom_name,
     set_basic_rom_name, nullptr},
    {"KernalRev", RES_STRING, reinterpret_cast<resource_value_t>(""), &kernal_revision,
     set_kernal_revision, nullptr},
    {"KeymapSymFile", RES_STRING, reinterpret_cast<resource_value_t>("x11_sym.zbd"),
     &machine_keymap_file_list[0], keyboard_set_keymap_file, reinterpret_cast<void *>(0)},
    {"KeymapSymDeFile", RES_STRING, reinterpret_cast<resource_value_t>("x11_sym.zbd"),
     &machine_keymap_file_list[1], keyboard_set_keymap_file, reinterpret_cast<void *>(1)},
    {"KeymapPosFile", RES_STRING, reinterpret_cast<resource_value_t>("x11_pos.zbd"),
     &machine_keymap_file_list[2], keyboard_set_keymap_file, reinterpret_cast<void *>(2)},
    RESOURCE_LIST_END};

// -1 PAL, -2 NTSC, -3 old NTSC ("KeymapIndex" says its own range when it refuses).
static const int video_standards[] = {MACHINE_SYNC_PAL, MACHINE_SYNC_NTSC, MACHINE_SYNC_NTSCOLD};
// The 3 is the length of video_standards. A further standard needs the array, this count and the
// checks in set_sync_factor and machine_video_standard_restore changed together.
static const resource_value_set_t value_sets[] = {
    {"MachineVideoStandard", 0, 0, video_standards, 3}, RESOURCE_VALUE_SET_END};

int c64_resources_init(void) {
    if (resources_register(resources_string) < 0 || resources_register(resources_int) < 0) {
        return -1;
    }
    return resources_register_value_sets(value_sets);
}

void c64_resources_shutdown(void) {
    lib_free(chargen_rom_name);
    lib_free(kernal_rom_name);
    lib_free(basic_rom_name);
    lib_free(kernal_revision);
    chargen_rom_name = kernal_rom_name = basic_rom_name = kernal_revision = nullptr;
    // The loop variable is a reference to the pointer, so the null lands in the shared array
    // itself and not in a copy.
    for (char *&name : machine_keymap_file_list) {
        lib_free(name);
        name = nullptr;
    }
}
