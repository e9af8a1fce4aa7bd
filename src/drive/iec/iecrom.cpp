// The DOS ROMs of the IEC drives (1541, 1541-II, 1570, 1571, 1581): their name
// settings, loading along the system-file path, the 1541 sum check, placing an image
// in a unit, and the patches behind the idle traps; the family's per-unit settings.
#include <cstring>

#include "cmdline.h"
#include "drive/drive.h"
#include "drive/ieee/ieee.h"
#include "lib.h"
#include "log.h"
#include "resources.h"
#include "sysfile.h"
#include "util.h"

namespace {

// 32 KB, the whole of $8000-$FFFF in the drive. A ROM address becomes an image offset by
// subtracting 0x8000.
constexpr int IEC_ROM_SIZE = 0x8000;
constexpr int IEC_ROM_1541_MIN = 0x4000;
// Byte sum of the known 1541 image. A different sum only causes a warning.
constexpr unsigned long IEC_ROM_1541_SUM = 1988651;

// One DOS ROM: its name setting and the unpatched image. The units run from their own copies in
// drive_t, so traps never alter this one.
struct iec_rom_s {
    const char *model;
    unsigned int type;
    int minsize;
    // A 16 KB image occupies the upper half, from offset 0x4000; the sum, the copy into a unit and
    // iecrom_read all count on this.
    BYTE image[IEC_ROM_SIZE];
    int size;
    int loaded;
    char *name;
};

// The order matters: the iecrom_load_* functions and the name settings address entries by index,
// and entry 0 must stay the 1541, because the sum check uses it.
iec_rom_s iec_roms[5] = {
    {"1541", DRIVE_TYPE_1541, IEC_ROM_1541_MIN, {}, 0, 0, nullptr},
    {"1541-II", DRIVE_TYPE_1541II, IEC_ROM_1541_MIN, {}, 0, 0, nullptr},
    {"1570", DRIVE_TYPE_1570, IEC_ROM_SIZE, {}, 0, 0, nullptr},
    {"1571", DRIVE_TYPE_1571, IEC_ROM_SIZE, {}, 0, 0, nullptr},
    {"1581", DRIVE_TYPE_1581, IEC_ROM_SIZE, {}, 0, 0, nullptr},
};

// The 1541 image's sum, kept from the last check until the image is loaded again.
unsigned long iec_rom_1541_sum = 0;
bool iec_rom_1541_sum_valid = false;

log_t iecrom_log = LOG_DEFAULT;
log_t driverom_log = LOG_DEFAULT;
int romset_dos_name[10];

// Gives null for a type without its own entry, such as the 1571CR, so callers must test the
// result.
iec_rom_s *iec_rom_of(unsigned int type) {
    for (iec_rom_s &rom : iec_roms) {
        if (rom.type == type) {
            return &rom;
        }
    }
    return nullptr;
}

// Copies a newly loaded image into the units of that type. The traps come second because the copy
// overwrites any patches.
void iecrom_new_image_loaded(unsigned int type) {
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        if (drive_context[dnr] != nullptr && drive_context[dnr]->drive->type == type) {
            iecrom_setup_image(drive_context[dnr]->drive);
            driverom_initialize_traps(drive_context[dnr]->drive);
        }
    }
}

// Until drive_rom_load_ok is set this succeeds without reading a file, so names can be set before
// loading is allowed. A failed load marks the ROM as not loaded but leaves the units' own copies
// as they were.
int iecrom_load(iec_rom_s &rom) {
    if (!drive_rom_load_ok) {
        return 0;
    }
    if (iecrom_log == LOG_DEFAULT) {
        iecrom_log = log_open("IECDriveROM");
    }
    // Clears the full buffer, so no bytes of a larger earlier image remain below a smaller new
    // one.
    std::memset(rom.image, 0, sizeof(rom.image));
    if (&rom == &iec_roms[0]) {
        iec_rom_1541_sum_valid = false;
    }
    // A ROM without a name takes the same path as a file that fails to load.
    const int size =
        rom.name != nullptr ? sysfile_load(rom.name, rom.image, rom.minsize, IEC_ROM_SIZE) : -1;
    if (size < 0) {
        log_error(iecrom_log,
                  "%s ROM image not found.  Hardware-level %s emulation is not available.",
                  rom.model, rom.model);
        rom.size = 0;
        rom.loaded = 0;
        return -1;
    }
    // The sum starts at IEC_ROM_SIZE - size, so a larger size would make it index before the
    // buffer.
    rom.size = size > IEC_ROM_SIZE ? IEC_ROM_SIZE : size;
    rom.loaded = 1;
    if (rom.type == DRIVE_TYPE_1541) {
        iecrom_do_1541_checksum();
    }
    iecrom_new_image_loaded(rom.type);
    return 0;
}

// param is the index into iec_roms. A nonzero result from the string update returns success
// without reloading the image.
int set_dos_rom_name(resource_value_t v, void *param) {
    iec_rom_s &rom = iec_roms[reinterpret_cast<intptr_t>(param)];
    const char *name = reinterpret_cast<const char *>(v);
    if (util_string_set(&rom.name, name) != 0) {
        return 0;
    }
    return iecrom_load(rom);
}

int set_romset_dos_name(resource_value_t v, void *param) {
    romset_dos_name[reinterpret_cast<intptr_t>(param)] = static_cast<int>(v);
    return 0;
}

// Storage behind the settings. The setters write the same value here and into the unit's drive_t,
// so both must be changed together.
int drive_idle_setting[DRIVE_NUM];
int drive_parallel_setting[DRIVE_NUM];
int drive_ram_setting[DRIVE_NUM][5];

// Accepts methods 0 to 2. The unit's drive context must exist, because the value goes straight
// into its drive_t. With ROMs loaded, a 1541 or 1541-II is patched or restored at once, without
// copying the whole image again.
int set_drive_idling_method(resource_value_t v, void *param) {
    const int dnr = static_cast<int>(reinterpret_cast<intptr_t>(param));
    if (v < 0 || v > 2) {
        return -1;
    }
    drive_t *drive = drive_context[dnr]->drive;
    // Stored before the patching below, because driverom_initialize_traps reads it to decide
    // whether to patch.
    drive->idling_method = static_cast<int>(v);
    drive_idle_setting[dnr] = static_cast<int>(v);
    if (rom_loaded && (drive->type == DRIVE_TYPE_1541 || drive->type == DRIVE_TYPE_1541II)) {
        if (v == DRIVE_IDLE_TRAP_IDLE) {
            driverom_initialize_traps(drive);
        } else {
            // Leaving trap idle puts back the original bytes. They are the ones
            // driverom_initialize_traps saved for this unit, so it must have run for the current
            // ROM.
            drive->rom[0xeae4 - 0x8000] = drive->rom_checksum[0];
            drive->rom[0xeae5 - 0x8000] = drive->rom_checksum[1];
            drive->rom[0xeae8 - 0x8000] = drive->rom_checksum[2];
            drive->rom[0xeae9 - 0x8000] = drive->rom_checksum[3];
            drive->rom[0xec9b - 0x8000] = drive->rom_idle_trap[0];
        }
    }
    return 0;
}

int set_drive_parallel_cable(resource_value_t v, void *param) {
    const int dnr = static_cast<int>(reinterpret_cast<intptr_t>(param));
    drive_context[dnr]->drive->parallel_cable_enabled = v != 0;
    drive_parallel_setting[dnr] = v != 0;
    return 0;
}

// param packs the unit and the 8 KB block as dnr * 5 + block. Index 13 gives unit 2 (device 10)
// and block 3, the RAM at $8000.
int set_drive_ram(resource_value_t v, void *param) {
    const int index = static_cast<int>(reinterpret_cast<intptr_t>(param));
    const int dnr = index / 5;
    const int block = index % 5;
    drive_t *drive = drive_context[dnr]->drive;
    int *flags[5] = {&drive->drive_ram2_enabled, &drive->drive_ram4_enabled,
                     &drive->drive_ram6_enabled, &drive->drive_ram8_enabled,
                     &drive->drive_rama_enabled};
    *flags[block] = v != 0;
    drive_ram_setting[dnr][block] = v != 0;
    // The memory set-up depends on the RAM flags, so it is done again after a change. A unit
    // without a drive type just keeps the flag.
    if (drive->type != DRIVE_TYPE_NONE) {
        drivemem_init(drive_context[dnr], drive->type);
    }
    return 0;
}

} // namespace

// Gate for iecrom_load: set by driverom_load_images and cleared by iec_drive_rom_shutdown.
int drive_rom_load_ok = 0;

// Warns about an unknown image but returns 0 in either case, so a modified DOS still runs. The
// warning is repeated on each call, even when the sum is cached.
int iecrom_do_1541_checksum(void) {
    const iec_rom_s &rom = iec_roms[0];
    // The sum changes only when the image is loaded again; a snapshot read asks for it
    // at every load.
    if (!iec_rom_1541_sum_valid) {
        iec_rom_1541_sum = 0;
        // Starts at the image's first byte: offset 0x4000 for 16 KB, 0 for 32 KB. With size 0 the
        // loop does not run and the sum stays 0.
        for (int i = IEC_ROM_SIZE - rom.size; i < IEC_ROM_SIZE; i++) {
            // The largest sum is 32768 * 255 = 8355840, so the mask never changes it.
            iec_rom_1541_sum = (iec_rom_1541_sum + rom.image[i]) & 0xffffffffUL;
        }
        iec_rom_1541_sum_valid = true;
    }
    const unsigned long sum = iec_rom_1541_sum;
    if (rom.size == 0 || sum != IEC_ROM_1541_SUM) {
        log_warning(iecrom_log, "Unknown 1541 ROM image.  Sum: %lu.", sum);
    }
    return 0;
}

// Like the four loaders below, returns 0 without loading anything while drive_rom_load_ok is
// clear.
int iecrom_load_1541(void) {
    return iecrom_load(iec_roms[0]);
}
int iecrom_load_1541ii(void) {
    return iecrom_load(iec_roms[1]);
}
int iecrom_load_1570(void) {
    return iecrom_load(iec_roms[2]);
}
int iecrom_load_1571(void) {
    return iecrom_load(iec_roms[3]);
}
int iecrom_load_1581(void) {
    return iecrom_load(iec_roms[4]);
}

// Replaces the unit's whole ROM, patches included, so driverom_initialize_traps has to follow it.
// If ROMs are not ready, or the type has no loaded image here, the unit's ROM is left alone.
void iecrom_setup_image(drive_t *drive) {
    if (!rom_loaded) {
        return;
    }
    const iec_rom_s *rom = iec_rom_of(drive->type);
    if (rom == nullptr || !rom->loaded) {
        return;
    }
    if ((drive->type == DRIVE_TYPE_1541 || drive->type == DRIVE_TYPE_1541II) &&
        rom->size <= IEC_ROM_1541_MIN) {
        // A 16 KB DOS appears twice, at $8000-$BFFF and again at $C000-$FFFF, so the upper half of
        // the image is copied to both.
        std::memcpy(drive->rom, rom->image + 0x4000, 0x4000);
        std::memcpy(drive->rom + 0x4000, rom->image + 0x4000, 0x4000);
    } else {
        std::memcpy(drive->rom, rom->image, IEC_ROM_SIZE);
    }
}

// 0 means the type may be used. Before rom_loaded is set, a missing ROM of a known type also gives
// 0, so a type can be chosen before the images are loaded.
int iecrom_check_loaded(unsigned int type) {
    if (type == DRIVE_TYPE_NONE) {
        return 0;
    }
    if (type == DRIVE_TYPE_ANY) {
        for (const iec_rom_s &rom : iec_roms) {
            if (rom.loaded) {
                return 0;
            }
        }
        // With no image loaded, this fails as soon as loading has been allowed, even if rom_loaded
        // is not yet set.
        return rom_loaded || drive_rom_load_ok ? -1 : 0;
    }
    const iec_rom_s *rom = iec_rom_of(type);
    if (rom == nullptr) {
        // 1571CR: no DOS exists for it; others belong to other families.
        if (type == DRIVE_TYPE_1571CR) {
            return rom_loaded ? -1 : 0;
        }
        return -1;
    }
    if (rom->loaded) {
        return 0;
    }
    return rom_loaded ? -1 : 0;
}

// Reads the unpatched image, not a unit's copy. On failure *data is left untouched, and
// driverom_initialize_traps relies on that for its fallback byte.
int iecrom_read(unsigned int type, WORD addr, BYTE *data) {
    const iec_rom_s *rom = iec_rom_of(type);
    if (rom == nullptr || data == nullptr || !rom->loaded) {
        return -1;
    }
    // For a 16 KB image both halves of the address space map to the upper half of the buffer:
    // $9000 gives 0x4000 + 0x1000 = 0x5000, the same byte as $D000.
    if ((type == DRIVE_TYPE_1541 || type == DRIVE_TYPE_1541II) && rom->size <= IEC_ROM_1541_MIN) {
        *data = rom->image[0x4000 + (addr & 0x3fff)];
    } else {
        *data = rom->image[addr & 0x7fff];
    }
    return 0;
}

// Tries all the ROMs and ignores single failures. It succeeds if at least one IEC image was loaded
// or the IEEE family reports one.
int driverom_load_images(void) {
    if (driverom_log == LOG_DEFAULT) {
        driverom_log = log_open("DriveROM");
    }
    // Must come before the loop, since iecrom_load returns early while this is 0.
    drive_rom_load_ok = 1;
    for (iec_rom_s &rom : iec_roms) {
        iecrom_load(rom);
    }
    ieee_drive_rom_load();
    for (const iec_rom_s &rom : iec_roms) {
        if (rom.loaded) {
            return 0;
        }
    }
    if (ieee_drive_rom_check_loaded(DRIVE_TYPE_ANY) == 0) {
        return 0;
    }
    log_error(driverom_log,
              "No ROM image found at all!  Hardware-level emulation is not available.");
    return -1;
}

// Patches the unit's ROM copy for its type. On a 1541 or 1541-II the original bytes are saved
// whatever the idling method, so set_drive_idling_method can restore them later; the patch itself
// goes in only for trap idle.
void driverom_initialize_traps(drive_t *drive) {
    BYTE *rom = drive->rom;
    if (drive->type == DRIVE_TYPE_1541 || drive->type == DRIVE_TYPE_1541II) {
        const iec_rom_s *src = iec_rom_of(drive->type);
        // The saved bytes come from the unpatched image, so patching twice keeps them.
        BYTE pristine[5];
        const WORD at[5] = {0xeae4, 0xeae5, 0xeae8, 0xeae9, 0xec9b};
        for (int i = 0; i < 5; i++) {
            // Falls back to the unit's current byte when no image is loaded for the type.
            BYTE b = rom[at[i] - 0x8000];
            if (src != nullptr && src->loaded) {
                iecrom_read(drive->type, at[i], &b);
            }
            pristine[i] = b;
        }
        // The first four bytes go with $EAE4, $EAE5, $EAE8 and $EAE9, the fifth with $EC9B.
        // set_drive_idling_method restores them in this order, so the address list must keep it.
        std::memcpy(drive->rom_checksum, pristine, 4);
        drive->rom_idle_trap[0] = pristine[4];
        if (drive->idling_method == DRIVE_IDLE_TRAP_IDLE) {
            // 0xEA is the 6502 NOP, so the code at these four addresses does nothing. It has to be
            // neutralised because the patched ROM no longer matches its own checksum.
            rom[0xeae4 - 0x8000] = 0xea;
            rom[0xeae5 - 0x8000] = 0xea;
            rom[0xeae8 - 0x8000] = 0xea;
            rom[0xeae9 - 0x8000] = 0xea;
            rom[0xec9b - 0x8000] = 0x00;
        }
    }
    if (drive->type == DRIVE_TYPE_1581) {
        // The bytes 4C CA AF form the 6502 instruction JMP $AFCA, low address byte first. The 1581
        // patches go in whatever the idling method, and the bytes they replace are not saved.
        rom[0xaf6f - 0x8000] = 0x4c;
        rom[0xaf70 - 0x8000] = 0xca;
        rom[0xaf71 - 0x8000] = 0xaf;
        rom[0xdaee - 0x8000] = 0x00;
    }
}

// Clears each name after freeing it, so a second call is harmless. With the gate closed again,
// later load requests do nothing.
void iec_drive_rom_shutdown(void) {

    for (iec_rom_s &rom : iec_roms) {
        lib_free(rom.name);
        rom.name = nullptr;
        rom.loaded = 0;
        rom.size = 0;
    }
    drive_rom_load_ok = 0;
}

// Registers the ROM names, then the settings of each unit. The unit setters write into
// drive_context, so the drive contexts have to exist first.
int iec_drive_resources_init(void) {
    static const char *const names[5][3] = {
        {"DosName1541", "dos1541", "RomsetDosName1541"},
        {"DosName1541ii", "d1541II", "RomsetDosName1541ii"},
        {"DosName1570", "dos1570", "RomsetDosName1570"},
        {"DosName1571", "dos1571", "RomsetDosName1571"},
        {"DosName1581", "dos1581", "RomsetDosName1581"},
    };
    // i is both the row in names and the index the setters use for iec_roms, so the two tables
    // must keep the same order.
    for (intptr_t i = 0; i < 5; i++) {
        const resource_t res[] = {
            {names[i][0], RES_STRING, reinterpret_cast<resource_value_t>(names[i][1]),
             &iec_roms[i].name, set_dos_rom_name, reinterpret_cast<void *>(i)},
            {names[i][2], RES_INTEGER, 0, &romset_dos_name[i], set_romset_dos_name,
             reinterpret_cast<void *>(i)},
            RESOURCE_LIST_END};
        if (resources_register(res) < 0) {
            return -1;
        }
    }
    static const char *const ram_names[5] = {"RAM2000", "RAM4000", "RAM6000", "RAM8000", "RAMA000"};
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        char *idle = lib_msprintf("Drive%iIdleMethod", dnr + 8);
        char *cable = lib_msprintf("Drive%iParallelCable", dnr + 8);
        void *param = reinterpret_cast<void *>(static_cast<intptr_t>(dnr));
        const resource_t res[] = {
            {idle, RES_INTEGER, DRIVE_IDLE_TRAP_IDLE, &drive_idle_setting[dnr],
             set_drive_idling_method, param},
            {cable, RES_INTEGER, 0, &drive_parallel_setting[dnr], set_drive_parallel_cable, param},
            RESOURCE_LIST_END};
        int rc = resources_register(res);
        // Freed before rc is tested, so a failed registration leaks neither name.
        lib_free(idle);
        lib_free(cable);
        // A failure ends this loop, and the test after it then reports the error for both
        // registrations.
        for (int block = 0; block < 5 && rc == 0; block++) {
            char *name = lib_msprintf("Drive%i%s", dnr + 8, ram_names[block]);
            const resource_t ram[] = {
                {name, RES_INTEGER, 0, &drive_ram_setting[dnr][block], set_drive_ram,
                 reinterpret_cast<void *>(static_cast<intptr_t>(dnr * 5 + block))},
                RESOURCE_LIST_END};
            rc = resources_register(ram);
            lib_free(name);
        }
        if (rc < 0) {
            return -1;
        }
    }
    return 0;
}

void iec_drive_resources_shutdown(void) {
    iec_drive_rom_shutdown();
}

// The options set resources by name, so the names built here must match those of
// iec_drive_resources_init.
int iec_drive_cmdline_options_init(void) {
    static const char *const models[5][2] = {{"-dos1541", "DosName1541"},
                                             {"-dos1541II", "DosName1541ii"},
                                             {"-dos1570", "DosName1570"},
                                             {"-dos1571", "DosName1571"},
                                             {"-dos1581", "DosName1581"}};
    static const char *const helps[5] = {
        "Specify name of 1541 DOS ROM image", "Specify name of 1541-II DOS ROM image",
        "Specify name of 1570 DOS ROM image", "Specify name of 1571 DOS ROM image",
        "Specify name of 1581 DOS ROM image"};
    for (int i = 0; i < 5; i++) {
        const cmdline_option_t opts[] = {
            {models[i][0], SET_RESOURCE, 1, nullptr, nullptr, models[i][1], 0, "<name>", helps[i]},
            CMDLINE_LIST_END};
        if (cmdline_register_options(opts) < 0) {
            return -1;
        }
    }
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        // Columns: option suffix, resource suffix, help for on, help for off. The suffixes differ
        // only in the last row, where -drive9rama000 sets Drive9RAMA000.
        static const char *const ram_rows[5][4] = {
            {"2000", "2000", "Enable 8KB RAM expansion at $2000-$3FFF",
             "Disable 8KB RAM expansion at $2000-$3FFF"},
            {"4000", "4000", "Enable 8KB RAM expansion at $4000-$5FFF",
             "Disable 8KB RAM expansion at $4000-$5FFF"},
            {"6000", "6000", "Enable 8KB RAM expansion at $6000-$7FFF",
             "Disable 8KB RAM expansion at $6000-$7FFF"},
            {"8000", "8000", "Enable 8KB RAM expansion at $8000-$9FFF",
             "Disable 8KB RAM expansion at $8000-$9FFF"},
            {"a000", "A000", "Enable 8KB RAM expansion at $A000-$BFFF",
             "Disable 8KB RAM expansion at $A000-$BFFF"}};
        for (const auto &ram : ram_rows) {
            char *on = lib_msprintf("-drive%iram%s", dnr + 8, ram[0]);
            char *off = lib_msprintf("+drive%iram%s", dnr + 8, ram[0]);
            char *res = lib_msprintf("Drive%iRAM%s", dnr + 8, ram[1]);
            // The - form stores 1 and the + form 0 in the same resource; neither takes an
            // argument.
            const cmdline_option_t opts[] = {
                {on, SET_RESOURCE, 0, nullptr, nullptr, res, 1, nullptr, ram[2]},
                {off, SET_RESOURCE, 0, nullptr, nullptr, res, 0, nullptr, ram[3]},
                CMDLINE_LIST_END};
            const int rc = cmdline_register_options(opts);
            lib_free(on);
            lib_free(off);
            lib_free(res);
            if (rc < 0) {
                return -1;
            }
        }
        char *idle_opt = lib_msprintf("-drive%iidle", dnr + 8);
        char *idle_res = lib_msprintf("Drive%iIdleMethod", dnr + 8);
        char *par_on = lib_msprintf("-parallel%i", dnr + 8);
        char *par_off = lib_msprintf("+parallel%i", dnr + 8);
        char *par_res = lib_msprintf("Drive%iParallelCable", dnr + 8);
        // The idle option passes its argument on to the resource, whose setter rejects values
        // outside 0 to 2. The cable pair stores a fixed 1 or 0.
        const cmdline_option_t opts[] = {
            {idle_opt, SET_RESOURCE, 1, nullptr, nullptr, idle_res, 0, "<method>",
             "Set drive idling method (0: no traps, 1: skip cycles, 2: trap idle)"},
            {par_on, SET_RESOURCE, 0, nullptr, nullptr, par_res, 1, nullptr,
             "Enable SpeedDOS-compatible parallel cable"},
            {par_off, SET_RESOURCE, 0, nullptr, nullptr, par_res, 0, nullptr,
             "Disable SpeedDOS-compatible parallel cable"},
            CMDLINE_LIST_END};
        const int rc = cmdline_register_options(opts);
        // All five strings are released before the result is tested, so the error return leaks
        // nothing.
        lib_free(idle_opt);
        lib_free(idle_res);
        lib_free(par_on);
        lib_free(par_off);
        lib_free(par_res);
        if (rc < 0) {
            return -1;
        }
    }
    return 0;
}
