// The DOS ROMs of the IEEE-488 drives: one image each for the 2031, 2040, 3040 and
// 4040, one shared by the 1001, 8050 and 8250; their name settings, loading, placing
// an image at the top of a unit's ROM space, and byte reads for the virtual drive.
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

// What each image is: its models, size, place and the names of its setting and option.
struct ieee_rom_desc_s {
    const char *model;   // in the load message
    const char *models;  // the types it serves, in the load message
    unsigned int type;   // the image's own type
    // Passed as both the minimum and maximum length when loading, so a shorter or longer file is
    // refused. It may not exceed 0x4000, the size of the image and load buffers.
    int size;            // exact size of the image
    // Start plus size is 0x10000 in each entry, for example 0xd000 + 0x3000, so every image ends
    // at $FFFF.
    WORD start;          // where it sits in the drive's address space
    const char *setting; // "DosName2031" ...
    const char *factory; // "dos2031" ...
    const char *romset;  // "RomsetDosName2031" ...
    const char *option;  // "-dos2031" ...
    const char *help;
};

struct ieee_rom_s {
    const ieee_rom_desc_s *desc;
    // Holds the largest image; smaller ones fill it from offset 0 and leave the rest unused.
    BYTE image[0x4000];
    int loaded;
    // Owned by this record: replaced through util_string_set and freed at shutdown.
    char *name;
    int romset_value;
};

// The order is fixed: the load functions, the type lookup and the setting callbacks all address
// images by index, 0 for the 2031 up to 4 for the 1001 group.
constexpr ieee_rom_desc_s ieee_rom_desc[5] = {
    {"2031", "2031", DRIVE_TYPE_2031, 0x4000, 0xc000, "DosName2031", "dos2031", "RomsetDosName2031",
     "-dos2031", "Specify name of 2031 DOS ROM image"},
    {"2040", "2040", DRIVE_TYPE_2040, 0x2000, 0xe000, "DosName2040", "dos2040", "RomsetDosName2040",
     "-dos2040", "Specify name of 2040 DOS ROM image"},
    {"3040", "3040", DRIVE_TYPE_3040, 0x3000, 0xd000, "DosName3040", "dos3040", "RomsetDosName3040",
     "-dos3040", "Specify name of 3040 DOS ROM image"},
    {"4040", "4040", DRIVE_TYPE_4040, 0x3000, 0xd000, "DosName4040", "dos4040", "RomsetDosName4040",
     "-dos4040", "Specify name of 4040 DOS ROM image"},
    {"1001", "1001/8050/8250", DRIVE_TYPE_1001, 0x4000, 0xc000, "DosName1001", "dos1001",
     "RomsetDosName1001", "-dos1001", "Specify name of 1001/8050/8250 DOS ROM image"},
};

ieee_rom_s ieee_roms[5] = {{&ieee_rom_desc[0], {}, 0, nullptr, 0},
                           {&ieee_rom_desc[1], {}, 0, nullptr, 0},
                           {&ieee_rom_desc[2], {}, 0, nullptr, 0},
                           {&ieee_rom_desc[3], {}, 0, nullptr, 0},
                           {&ieee_rom_desc[4], {}, 0, nullptr, 0}};

log_t ieeerom_log = LOG_DEFAULT;

// The image that serves a drive type, or none.
ieee_rom_s *ieee_rom_of(unsigned int type) {
    switch (type) {
    case DRIVE_TYPE_2031:
        return &ieee_roms[0];
    case DRIVE_TYPE_2040:
        return &ieee_roms[1];
    case DRIVE_TYPE_3040:
        return &ieee_roms[2];
    case DRIVE_TYPE_4040:
        return &ieee_roms[3];
    case DRIVE_TYPE_1001:
    case DRIVE_TYPE_8050:
    case DRIVE_TYPE_8250:
        // Three types share one record, so a loaded 1001 image also answers for the 8050 and 8250.
        return &ieee_roms[4];
    default:
        return nullptr;
    }
}

void ieeerom_new_image_loaded(unsigned int type) {
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        if (drive_context[dnr] != nullptr && drive_context[dnr]->drive->type == type) {
            ieeerom_setup_image(drive_context[dnr]->drive);
        }
    }
}

// Loads one image by its current name. Returns 0 on success or while loading is not yet allowed,
// and -1 when there is no name or no file of the right size.
int ieeerom_load(ieee_rom_s &rom) {
    // Until loading is enabled, setting a name just records it; the later load of all images picks
    // it up.
    if (!drive_rom_load_ok) {
        return 0;
    }
    // A changed name can bring us here before any unit is initialised, so the log is opened on
    // demand.
    ieeerom_init();
    // Reading into a local buffer keeps a failed load from overwriting the bytes of the previous
    // image.
    BYTE buffer[0x4000];
    const int size =
        rom.name != nullptr ? sysfile_load(rom.name, buffer, rom.desc->size, rom.desc->size) : -1;
    if (size < 0) {
        log_error(ieeerom_log,
                  "%s ROM image not found.  Hardware-level %s emulation is not available.",
                  rom.desc->model, rom.desc->models);
        rom.loaded = 0;
        return -1;
    }
    std::memcpy(rom.image, buffer, static_cast<size_t>(rom.desc->size));
    rom.loaded = 1;
    ieeerom_new_image_loaded(rom.desc->type);
    return 0;
}

int set_dos_rom_name(resource_value_t v, void *param) {
    // The parameter is the array index cast to a pointer, not an address: 2 means ieee_roms[2],
    // the 3040.
    ieee_rom_s &rom = ieee_roms[reinterpret_cast<intptr_t>(param)];
    const char *name = reinterpret_cast<const char *>(v);
    // A non-zero result ends the call as a success without loading. Otherwise the new name is
    // already stored when the load starts, and stays stored even if that load fails and -1 is
    // returned.
    if (util_string_set(&rom.name, name) != 0) {
        return 0;
    }
    return ieeerom_load(rom);
}

int set_romset_dos_name(resource_value_t v, void *param) {
    // Only stores the number; no image is loaded or replaced by it.
    ieee_roms[reinterpret_cast<intptr_t>(param)].romset_value = static_cast<int>(v);
    return 0;
}

} // namespace

void ieeerom_init(void) {
    // LOG_DEFAULT marks a channel not yet opened, which makes repeated calls harmless.
    if (ieeerom_log == LOG_DEFAULT) {
        ieeerom_log = log_open("IEEEDriveROM");
    }
}

int ieeerom_load_2031(void) {
    return ieeerom_load(ieee_roms[0]);
}
int ieeerom_load_2040(void) {
    return ieeerom_load(ieee_roms[1]);
}
int ieeerom_load_3040(void) {
    return ieeerom_load(ieee_roms[2]);
}
int ieeerom_load_4040(void) {
    return ieeerom_load(ieee_roms[3]);
}
int ieeerom_load_1001(void) {
    return ieeerom_load(ieee_roms[4]);
}

// Copies the image serving this drive's type into the unit's own ROM space. Nothing is copied
// before the ROMs count as loaded, or when the type has no loaded image here, and the unit's ROM
// bytes then stay as they were.
void ieeerom_setup_image(drive_t *drive) {
    if (!rom_loaded) {
        return;
    }
    const ieee_rom_s *rom = ieee_rom_of(drive->type);
    if (rom == nullptr || !rom->loaded) {
        return;
    }
    // The unit's ROM array begins at $8000. A 4040 image goes to offset 0xd000 - 0x8000 = 0x5000
    // and its 0x3000 bytes end at 0x8000.
    std::memcpy(drive->rom + (rom->desc->start - 0x8000), rom->image,
                static_cast<size_t>(rom->desc->size));
}

// Reads from the stored image rather than from a unit's copy, so no drive of that type needs to
// exist. Returns -1 without touching the result for an unserved type, a null target or an address
// below a 12 KB image.
int ieeerom_read(unsigned int type, WORD addr, BYTE *data) {
    const ieee_rom_s *rom = ieee_rom_of(type);
    if (rom == nullptr || data == nullptr) {
        return -1;
    }
    switch (type) {
    // The 8 KB image repeats every 0x2000 bytes: $E000 and $C000 both give offset 0.
    case DRIVE_TYPE_2040:
        *data = rom->image[addr & 0x1fff];
        return 0;
    case DRIVE_TYPE_3040:
    case DRIVE_TYPE_4040:
        // The 12 KB image starts at $D000: nothing of it lies below.
        if (addr < 0xd000) {
            return -1;
        }
        *data = rom->image[addr - 0xd000];
        return 0;
    // The 16 KB images repeat every 0x4000 bytes, so $C000 gives offset 0 and $FFFF gives 0x3fff.
    default:
        *data = rom->image[addr & 0x3fff];
        return 0;
    }
}

// Returns 0 for yes and -1 for no. No drive at all needs no image and is a yes; a type outside
// this family is a no.
int ieeerom_check_loaded(unsigned int type) {
    bool usable;
    if (type == DRIVE_TYPE_NONE) {
        return 0;
    }
    if (type == DRIVE_TYPE_ANY) {
        // For any type, one loaded image of the five is enough.
        usable = false;
        for (const ieee_rom_s &rom : ieee_roms) {
            usable = usable || rom.loaded;
        }
        // While the images are being loaded the answer must already be true.
        if (!usable && drive_rom_load_ok) {
            return -1;
        }
    } else {
        const ieee_rom_s *rom = ieee_rom_of(type);
        if (rom == nullptr) {
            return -1;
        }
        usable = rom->loaded != 0;
    }
    if (usable) {
        return 0;
    }
    // Before the ROMs count as loaded, a missing image is no reason to refuse a type, so a drive
    // type can be set before its ROM is read.
    return rom_loaded ? -1 : 0;
}

int ieee_drive_rom_resources_init(void) {
    // The index goes along as the callback parameter, so one pair of callbacks serves all five
    // images. The first failed registration ends the loop with -1, and earlier ones stay
    // registered.
    for (intptr_t i = 0; i < 5; i++) {
        ieee_rom_s &rom = ieee_roms[i];
        const resource_t res[] = {{rom.desc->setting, RES_STRING,
                                   reinterpret_cast<resource_value_t>(rom.desc->factory), &rom.name,
                                   set_dos_rom_name, reinterpret_cast<void *>(i)},
                                  {rom.desc->romset, RES_INTEGER, 0, &rom.romset_value,
                                   set_romset_dos_name, reinterpret_cast<void *>(i)},
                                  RESOURCE_LIST_END};
        if (resources_register(res) < 0) {
            return -1;
        }
    }
    return 0;
}

int ieee_drive_rom_cmdline_options_init(void) {
    for (const ieee_rom_s &rom : ieee_roms) {
        // Each option takes one argument and sets the matching name setting, so it ends up in
        // set_dos_rom_name like any other change of the name.
        const cmdline_option_t opts[] = {{rom.desc->option, SET_RESOURCE, 1, nullptr, nullptr,
                                          rom.desc->setting, 0, "<name>", rom.desc->help},
                                         CMDLINE_LIST_END};
        if (cmdline_register_options(opts) < 0) {
            return -1;
        }
    }
    return 0;
}

void ieee_drive_rom_shutdown(void) {
    for (ieee_rom_s &rom : ieee_roms) {
        lib_free(rom.name);
        rom.name = nullptr;
        // Clearing the flag stops the image from being placed in a unit until it is loaded again;
        // its bytes are not erased.
        rom.loaded = 0;
    }
}
