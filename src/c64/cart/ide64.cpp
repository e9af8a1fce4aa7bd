// The IDE64 interface: its settings and options (the image name and the clock chip's
// RAM take part in the cartridge settings' toggle mask), the registers of I/O 1, the ATA
// commands on the image file, the clock chip's serial protocol and the geometry found
// in a formatted image.
// Sector offsets reach past 4 GB: the image is positioned with 64-bit offsets.
#define _FILE_OFFSET_BITS 64

#include "c64/cart/ide64.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/types.h>

#include "c64/c64export.h"
#include "c64/cart/c64cart.h"
#include "c64/cart/c64cartmem.h"
#include "log.h"
#include "cmdline.h"
#include "lib.h"
#include "resources.h"
#include "util.h"

// Both strings are owned here: their setters replace them and ide64_resources_shutdown frees them.
// Either may be null, so open_disk and the clock code test for that.
char *ide64_image_file = nullptr;
char *ide64_DS1302 = nullptr;
int ide64_cylinders = 256;
int ide64_heads = 4;
int ide64_sectors = 16;
int ide64_autodetect_size = 1;
// Not just the answer to the identify command: ide_seek_sector checks addresses against words
// 54-58 of this table, so changing them changes which sectors can be reached.
BYTE ide_identify[IDE64_IDENTIFY_SIZE];

namespace {

void identify_word_set(unsigned int word, unsigned int value) {
    // Words are stored low byte first whatever the host's byte order, and bits above 15 are
    // dropped.
    ide_identify[2 * word] = static_cast<BYTE>(value & 0xff);
    ide_identify[2 * word + 1] = static_cast<BYTE>((value >> 8) & 0xff);
}

// ATA text fields hold the first character of each pair in the word's high byte.
void identify_text_set(unsigned int first_word, unsigned int words, const char *text) {
    std::string s(text);
    // Short text is padded with spaces and long text cut, so the loop fills exactly the words
    // given. "ZE" becomes the word $5A45 and lies in memory as $45 $5A.
    s.resize(2 * words, ' ');
    for (unsigned int i = 0; i < words; i++) {
        identify_word_set(first_word + i, (static_cast<unsigned char>(s[2 * i]) << 8) |
                                              static_cast<unsigned char>(s[2 * i + 1]));
    }
}

unsigned int identify_word(unsigned int word) {
    return ide_identify[2 * word] | (ide_identify[2 * word + 1] << 8);
}

// The identify data of the default 8 MB disk: 256 cylinders, 4 heads, 16 sectors.
void identify_init(void) {
    for (BYTE &b : ide_identify) {
        b = 0;
    }
    identify_word_set(0, 0x0040);
    identify_word_set(1, 256);
    identify_word_set(3, 4);
    identify_word_set(6, 16);
    identify_text_set(10, 10, "ZELM0000000000000001");
    identify_text_set(23, 4, "ZELM 1.0");
    identify_text_set(27, 20, "ZELM EMULATED IDE64 DISK");
    identify_word_set(47, 1);
    identify_word_set(49, 0x0200);
    identify_word_set(53, 1);
    identify_word_set(54, 256);
    identify_word_set(55, 4);
    identify_word_set(56, 16);
    // 16384 is 256 * 4 * 16, which at 512 bytes a sector makes 8 MB. It fits the low word, so the
    // high word is 0.
    identify_word_set(57, 16384 & 0xffff);
    identify_word_set(58, 16384 >> 16);
    identify_word_set(60, 16384 & 0xffff);
    identify_word_set(61, 16384 >> 16);
}

void ide64_image_changed(void);

// An attached IDE64 changes to the new image at once, so the option naming the image
// may follow the one attaching the cartridge.
int set_ide64_image_file(resource_value_t v, void *param) {
    (void)param;
    // The name is stored first because ide64_image_changed opens whatever ide64_image_file holds.
    util_string_set(&ide64_image_file, reinterpret_cast<const char *>(v));
    if (mem_cartridge_type == CARTRIDGE_IDE64) {
        ide64_image_changed();
    }
    return try_cartridge_init(CARTRIDGE_SETTING_IDE64_IMAGE);
}

// The RAM text is always 64 characters: a shorter value is padded with '@' ($40, the
// pair of a zero nibble), a longer one cut.
int set_ide64_config(resource_value_t v, void *param) {
    (void)param;
    const char *value = reinterpret_cast<const char *>(v);
    std::string text(value != nullptr ? value : "");
    // The fixed length is what keeps the clock's RAM access in bounds: register 31 uses characters
    // 62 and 63.
    text.resize(IDE64_DS1302_TEXT_SIZE, '@');
    util_string_set(&ide64_DS1302, text.c_str());
    return try_cartridge_init(CARTRIDGE_SETTING_IDE64_CONFIG);
}

// The geometry settings change the current geometry words only. A disk has at least one
// cylinder, head and sector.
int set_geometry(int *var, unsigned int word, int limit, resource_value_t v) {
    const int val = static_cast<int>(v);
    // A value out of range is refused before anything changes, so the setting and the identify
    // word stay in step.
    if (val < 1 || val > limit) {
        return -1;
    }
    *var = val;
    identify_word_set(word, static_cast<unsigned int>(val));
    return 0;
}

int set_ide64_cylinders(resource_value_t v, void *param) {
    (void)param;
    return set_geometry(&ide64_cylinders, 54, 1024, v);
}

int set_ide64_heads(resource_value_t v, void *param) {
    (void)param;
    return set_geometry(&ide64_heads, 55, 16, v);
}

int set_ide64_sectors(resource_value_t v, void *param) {
    (void)param;
    return set_geometry(&ide64_sectors, 56, 63, v);
}

int set_ide64_autodetect_size(resource_value_t v, void *param) {
    (void)param;
    ide64_autodetect_size = static_cast<int>(v) ? 1 : 0;
    return 0;
}

const resource_t resources_string[] = {
    {"IDE64Image", RES_STRING, reinterpret_cast<resource_value_t>("ide.hdd"), &ide64_image_file,
     set_ide64_image_file, nullptr},
    {"IDE64Config", RES_STRING, reinterpret_cast<resource_value_t>(""), &ide64_DS1302,
     set_ide64_config, nullptr},
    RESOURCE_LIST_END};

const resource_t resources_int[] = {
    {"IDE64Cylinders", RES_INTEGER, 256, &ide64_cylinders, set_ide64_cylinders, nullptr},
    {"IDE64Heads", RES_INTEGER, 4, &ide64_heads, set_ide64_heads, nullptr},
    {"IDE64Sectors", RES_INTEGER, 16, &ide64_sectors, set_ide64_sectors, nullptr},
    {"IDE64AutodetectSize", RES_INTEGER, 1, &ide64_autodetect_size, set_ide64_autodetect_size,
     nullptr},
    RESOURCE_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-IDE64image", SET_RESOURCE, 1, nullptr, nullptr, "IDE64Image", 0, "<name>",
     "Specify name of IDE64 image file"},
    {"-IDE64cyl", SET_RESOURCE, 1, nullptr, nullptr, "IDE64Cylinders", 0, "<value>",
     "Set number of cylinders for the IDE64 emulation"},
    {"-IDE64hds", SET_RESOURCE, 1, nullptr, nullptr, "IDE64Heads", 0, "<value>",
     "Set number of heads for the IDE64 emulation"},
    {"-IDE64sec", SET_RESOURCE, 1, nullptr, nullptr, "IDE64Sectors", 0, "<value>",
     "Set number of sectors for the IDE64 emulation"},
    {"-IDE64autosize", SET_RESOURCE, 0, nullptr, nullptr, "IDE64AutodetectSize", 1, nullptr,
     "Autodetect geometry of formatted images"},
    {"+IDE64autosize", SET_RESOURCE, 0, nullptr, nullptr, "IDE64AutodetectSize", 0, nullptr,
     "Do not autodetect geometry of formatted images"},
    CMDLINE_LIST_END};

} // namespace

void ide64_identify_reset(void) {
    identify_init();
}

int ide64_resources_init(void) {
    // The table is filled before the settings are registered, so a geometry setter that runs later
    // changes a complete table and its word is not overwritten.
    identify_init();
    if (resources_register(resources_string) < 0) {
        return -1;
    }
    return resources_register(resources_int);
}

void ide64_resources_shutdown(void) {
    lib_free(ide64_image_file);
    ide64_image_file = nullptr;
    lib_free(ide64_DS1302);
    ide64_DS1302 = nullptr;
}

int ide64_cmdline_options_init(void) {
    return cmdline_register_options(cmdline_options);
}

// --- the cartridge ---
namespace {

const c64export_resource_t export_res = {"IDE64", 1, 0, 1, 1};

constexpr unsigned int sector_size = 512;
// The parts of the cartridge RAM the C64 never maps: the clock registers and the
// sector buffer.
constexpr unsigned int clock_regs = 0x0000;
constexpr unsigned int clock_reg_count = 7;
constexpr unsigned int sector_buffer = 0x0200;

// Bank and configuration are each 0-3 and are combined by apply_config. In kill_port, bit 0 hides
// the registers above $DE5E and bit 1 enables the clock chip.
unsigned int current_bank = 0;
unsigned int current_cfg = 0;
BYTE kill_port = 0;

BYTE ide_error = 1;
BYTE ide_features = 0;
BYTE ide_sector_count = 1;
BYTE ide_sector = 1;
BYTE ide_cylinder_low = 0;
BYTE ide_cylinder_high = 0;
BYTE ide_head = 0;
BYTE ide_status = 0x50;
BYTE ide_control = 0;
BYTE ide_cmd = 0;
// Sectors left in the running transfer, 1-256. It is kept apart from ide_sector_count so that the
// register still reads back what the program wrote.
unsigned int ide_sector_count_internal = 0;
// Byte offset of the next word in the sector buffer, even and at most 510. It rests at 510 when no
// transfer runs.
unsigned int ide_bufp = 510;
// The drive's registers are 16 bits wide and the CPU's accesses 8, so data passes through these
// latches: a read of $DE20-$DE2F fills in_d030 for $DE30/$DE31, and out_d030 is loaded there
// before a store to $DE20-$DE27 uses it.
WORD in_d030 = 0;
WORD out_d030 = 0;

// Bits counted on the clock's serial line: 0-7 while the command byte comes in, from 8 on for data
// bytes.
unsigned int clock_tick = 0;
BYTE clock_address = 0;
unsigned int clock_burst = 0; // bits 0-4 the register, bit 5 burst mode
BYTE clock_data = 0;

FILE *ide_disk = nullptr;

BYTE *buffer(void) {
    return export_ram0 + sector_buffer;
}

// The CPU sees the configuration asked for, the VIC-II never the Ultimax mapping.
void apply_config(unsigned int wflag) {
    // The configuration takes bits 0-1 and the bank starts at bit 3: bank 2 with configuration 3
    // gives 19.
    cartridge_config_changed(1, static_cast<BYTE>(current_cfg + current_bank * 8), wflag);
}

// --- ATA ---
void ide_fail(BYTE code) {
    // Ends a command with an error. The mask drops the data request, and ready and error are set,
    // so $58 becomes $51. Clearing ide_cmd makes the data port ignore further transfers.
    ide_error = code;
    ide_status = static_cast<BYTE>((ide_status & 0x57) | 0x41);
    ide_bufp = 510;
    ide_cmd = 0;
}

unsigned long capacity_words(unsigned int low_word) {
    // The low word comes first. Words 57-58 hold the capacity of the current geometry, words 60-61
    // that of the whole disk.
    return identify_word(low_word) |
           (static_cast<unsigned long>(identify_word(low_word + 1)) << 16);
}

int read_sector(void) {
    // Clearing first means that a short read leaves zeros and not bytes of the sector before. The
    // read also moves the file on, so the sectors of one command follow each other without a new
    // seek.
    std::memset(buffer(), 0, sector_size);
    return std::fread(buffer(), 1, sector_size, ide_disk) == sector_size ? 0 : -1;
}

void ide_command(BYTE cmd) {
    // Bit 4 of the head register selects the second drive, which does not exist. Its commands,
    // like those without an image, are dropped with no error set.
    if ((ide_head & 0x10) || ide_disk == nullptr) {
        return;
    }
    if (cmd != 0xec) {
        // Clears the error and data request of the command before: $51 becomes $50. Identify sets
        // its own status below.
        ide_status = static_cast<BYTE>((ide_status & 0x56) | 0x40);
    }
    // In ATA a sector count of 0 asks for 256 sectors.
    const unsigned int count = ide_sector_count != 0 ? ide_sector_count : 256;
    switch (cmd) {
    case 0x20:
    case 0x21:
        // The first sector is fetched at once, so the data request is only raised when the buffer
        // holds valid data. Error $10 means that the address was not found, $44 that the data
        // could not be read.
        if (ide_seek_sector() < 0) {
            ide_fail(0x10);
        } else if (read_sector() < 0) {
            ide_fail(0x44);
        } else {
            ide_bufp = 0;
            ide_status |= 8;
            ide_sector_count_internal = count;
            ide_cmd = 0x20;
        }
        break;
    case 0x30:
    case 0x31:
        // Only the position is set here. The file is written by data_write each time 512 bytes
        // have come in.
        if (ide_seek_sector() < 0) {
            ide_fail(0x10);
        } else {
            ide_bufp = 0;
            ide_status |= 8;
            ide_sector_count_internal = count;
            ide_cmd = 0x30;
        }
        break;
    case 0xec:
        ide_status = static_cast<BYTE>((ide_status & 0x5e) | 0x48);
        // The buffer is cleared first so that whatever the identify data does not cover reads as
        // zero.
        std::memset(buffer(), 0, sector_size);
        std::memcpy(buffer(), ide_identify, IDE64_IDENTIFY_SIZE);
        ide_bufp = 0;
        ide_cmd = 0xec;
        ide_sector_count_internal = 1;
        break;
    case 0x91: {
        // Sets heads and sectors per track for later CHS addresses, keeping the cylinders of word
        // 54. Head 3 and count 16 with 256 cylinders give 4 * 256 * 16 = 16384 sectors, which the
        // default disk holds; count 17 gives 17408 and is refused. A count of 0 is refused too and
        // does not stand for 256.
        const unsigned long heads = (ide_head & 15) + 1;
        const unsigned long size = heads * identify_word(54) * ide_sector_count;
        if (size != 0 && size <= capacity_words(60)) {
            // The current capacity in words 57-58 also limits LBA addresses in ide_seek_sector.
            identify_word_set(57, static_cast<unsigned int>(size & 0xffff));
            identify_word_set(58, static_cast<unsigned int>(size >> 16));
            identify_word_set(55, static_cast<unsigned int>(heads));
            identify_word_set(56, ide_sector_count);
        } else {
            ide_fail(4);
        }
        break;
    }
    default:
        ide_fail(4);
        break;
    }
}

// The end of one sector of a transfer: the next one, or the end of the command.
void sector_done(void) {
    // Called only while a transfer runs, so the count is at least 1 and cannot wrap.
    if (--ide_sector_count_internal == 0) {
        ide_cmd = 0;
        ide_status &= static_cast<BYTE>(~8);
        return;
    }
    // A read needs its next sector in the buffer before the pointer goes back to 0; a write only
    // needs the buffer free again.
    if (ide_cmd == 0x20 && read_sector() < 0) {
        ide_fail(0x44);
        return;
    }
    ide_bufp = 0;
    ide_status |= 8;
}

void data_read(void) {
    if (ide_cmd != 0x20 && ide_cmd != 0xec) {
        in_d030 = cartridge_open_bus_read(0xde20);
        return;
    }
    // The word is latched before sector_done runs, because that may refill the buffer with the
    // next sector. The 256th read, at offset 510, ends the sector.
    in_d030 = static_cast<WORD>(buffer()[ide_bufp] | (buffer()[ide_bufp + 1] << 8));
    if (ide_bufp < 510) {
        ide_bufp += 2;
    } else {
        sector_done();
    }
}

void data_write(void) {
    if (ide_cmd != 0x30) {
        return;
    }
    buffer()[ide_bufp] = static_cast<BYTE>(out_d030 & 0xff);
    buffer()[ide_bufp + 1] = static_cast<BYTE>(out_d030 >> 8);
    if (ide_bufp < 510) {
        ide_bufp += 2;
        return;
    }
    // Nothing reaches the file until the sector is complete, so a write broken off by a reset
    // loses its partial sector. An image opened read-only fails here and the program sees error
    // $44.
    if (std::fwrite(buffer(), 1, sector_size, ide_disk) != sector_size ||
        std::fflush(ide_disk) != 0) {
        ide_fail(0x44);
        return;
    }
    sector_done();
}

// --- the DS1302 clock chip ---
// The register the command addresses: a RAM byte (kept as a character pair of the
// settings text) or a clock register. The index never leaves the 32 RAM pairs or the
// seven clock registers.
BYTE clock_register_read(void) {
    const unsigned int index = clock_burst & 0x1f;
    // Bit 6 of the command chooses RAM over clock registers.
    if (clock_address & 0x40) {
        if (ide64_DS1302 == nullptr) {
            return 0;
        }
        // Each character carries one nibble above $40, the high one first: "AB" is $41 $42 and
        // reads as $12.
        return static_cast<BYTE>((((ide64_DS1302[2 * index] - 0x40) & 15) << 4) |
                                 ((ide64_DS1302[2 * index + 1] - 0x40) & 15));
    }
    return index < clock_reg_count ? export_ram0[clock_regs + index] : 0;
}

void clock_register_write(BYTE value) {
    const unsigned int index = clock_burst & 0x1f;
    if (clock_address & 0x40) {
        if (ide64_DS1302 != nullptr) {
            // The inverse of the read, made in the settings text itself: $3F is stored as "CO". No
            // other copy of the clock's RAM exists.
            ide64_DS1302[2 * index] = static_cast<char>(0x40 + (value >> 4));
            ide64_DS1302[2 * index + 1] = static_cast<char>(0x40 + (value & 15));
        }
    } else if (index < clock_reg_count) {
        export_ram0[clock_regs + index] = value;
    }
}

void clock_burst_advance(void) {
    if (clock_burst & 0x20) {
        // The register number wraps from 31 to 0 while the burst flag stays set: $3F becomes $20.
        clock_burst = 0x20 | ((clock_burst + 1) & 0x1f);
    }
}

void clock_write(BYTE value) {
    // Bits come in lowest first. Each enters at bit 7 and moves down, so after eight the first one
    // is at bit 0.
    clock_data = static_cast<BYTE>((clock_data >> 1) | ((value & 1) << 7));
    clock_tick++;
    if (clock_tick == 8) {
        // The command byte is complete: bit 0 means read, bits 1-5 give the register, and register
        // 31 asks for a burst from register 0. $C5 reads RAM byte 2.
        clock_address = clock_data;
        const unsigned int reg = (clock_data >> 1) & 0x1f;
        clock_burst = reg == 31 ? 0x20 : reg;
        if (clock_data & 1) {
            // One step short of a full byte, so the very next clock_read loads the register and
            // does not hand out the command's own bits.
            clock_tick = 15;
        }
    } else if (clock_tick >= 16) {
        // Eight data bits have arrived. They are stored only if the command was a write, and the
        // count returns to 8 so that another byte can follow without a new command.
        if (!(clock_address & 1)) {
            clock_register_write(clock_data);
            clock_burst_advance();
        }
        clock_tick = 8;
    }
}

BYTE clock_read(void) {
    if ((clock_address & 1) && clock_tick >= 8) {
        // The count reaches 16 on the first read after a command and on every eighth read after
        // that, which is when the next byte is loaded. Outside a burst the same register is loaded
        // again.
        if (++clock_tick >= 16) {
            clock_data = clock_register_read();
            clock_burst_advance();
            clock_tick = 8;
        }
    }
    // The next bit is bit 0 of the result; the bits above it are those still to come.
    const BYTE value = clock_data;
    clock_data >>= 1;
    return value;
}

void clock_reset(void) {
    static constexpr BYTE reset_regs[clock_reg_count] = {0x80, 0x00, 0x00, 0x21, 0x08, 0x06, 0x03};
    // Sets the clock registers only; the RAM kept in the settings text survives a reset.
    std::memcpy(export_ram0 + clock_regs, reset_regs, clock_reg_count);
}

// --- the image ---
void close_disk(void) {
    if (ide_disk != nullptr) {
        std::fclose(ide_disk);
        ide_disk = nullptr;
    }
}

// The image opens for reading and writing, else read-only; a missing file is never
// created.
void open_disk(void) {
    // The old file is closed first, so if the new one cannot be opened there is no drive, and not
    // the former image under a new name.
    close_disk();
    const char *name = ide64_image_file != nullptr ? ide64_image_file : "";
    if (name[0] != '\0') {
        ide_disk = std::fopen(name, "r+b");
        if (ide_disk == nullptr) {
            ide_disk = std::fopen(name, "rb");
        }
    }
    if (ide_disk == nullptr) {
        log_message(LOG_DEFAULT, "IDE64: Cannot use image file `%s'. NO DRIVE EMULATION!", name);
    } else {
        log_message(LOG_DEFAULT, "IDE64: Using imagefile `%s'.", name);
    }
}

void settings_geometry(void) {
    // The product is computed as unsigned long. The settings' limits allow at most 1024 * 16 * 63
    // = 1032192 sectors.
    geometry_update(static_cast<unsigned int>(ide64_cylinders),
                    static_cast<unsigned int>(ide64_heads),
                    static_cast<unsigned int>(ide64_sectors),
                    static_cast<unsigned long>(ide64_cylinders) * ide64_heads * ide64_sectors);
}

// A formatted image names its geometry in its first 24 bytes. What a header gives is
// checked: a disk of no sectors, or of more cylinders than the identify data holds,
// gets the default geometry.
void detect_geometry(void) {
    // The settings are applied first, so each early return below leaves a complete geometry in
    // force.
    settings_geometry();
    if (!ide64_autodetect_size || ide_disk == nullptr) {
        return;
    }
    BYTE header[24];
    std::rewind(ide_disk);
    if (std::fread(header, 1, sizeof header, ide_disk) != sizeof header) {
        log_message(LOG_DEFAULT,
                    "IDE64: Couldn't read disk geometry from image, using default 8MB.");
        return;
    }
    unsigned long cylinders = 0;
    unsigned long heads = 0;
    unsigned long sectors = 0;
    if (std::memcmp(header, "C64-IDE V", 9) == 0) {
        // The header holds the highest cylinder and head numbers, high byte first, hence the + 1:
        // $00 $FF means 256 cylinders and a head nibble of 3 means 4 heads. The sector count is
        // taken as it is.
        cylinders = (header[16] * 256ul + header[17]) + 1;
        heads = (header[18] & 15u) + 1;
        sectors = header[19];
    } else if (std::memcmp(header + 8, "C64 CFS V", 9) == 0) {
        if (header[4] & 0x40) {
            // Bit 6 marks a 28-bit sector total whose top four bits share its byte: $40 $00 $40
            // $00 gives 16384.
            const unsigned long total = ((header[4] & 15ul) << 24) | (header[5] * 65536ul) |
                                        (header[6] * 256ul) | header[7];
            if (total == 0) {
                log_warning(LOG_DEFAULT, "IDE64: The image's header gives 0 sectors, using "
                                         "default 8MB.");
                return;
            }
            log_message(LOG_DEFAULT, "IDE64: LBA geometry, %lu sectors total.", total);
            // With a geometry of 1/1/1 a CHS address reaches only the first sector, while LBA
            // addresses reach the whole total.
            geometry_update(1, 1, 1, total);
            return;
        }
        cylinders = (header[5] * 256ul + header[6]) + 1;
        heads = (header[4] & 15u) + 1;
        sectors = header[7];
    } else {
        log_message(LOG_DEFAULT, "IDE64: Disk is not formatted, using default 8MB.");
        return;
    }
    // The header can give 65536 cylinders, which would be stored as 0 in a 16-bit identify word.
    // Heads cannot be 0 because 1 was added.
    if (sectors == 0 || cylinders > 65535) {
        log_warning(LOG_DEFAULT,
                    "IDE64: The image's header gives %lu/%lu/%lu CHS geometry, which no disk "
                    "has, using default 8MB.",
                    cylinders, heads, sectors);
        return;
    }
    const unsigned long total = cylinders * heads * sectors;
    log_message(LOG_DEFAULT, "IDE64: using %i/%i/%i CHS geometry, %lu sectors total.",
                static_cast<int>(cylinders), static_cast<int>(heads), static_cast<int>(sectors),
                total);
    geometry_update(static_cast<unsigned int>(cylinders), static_cast<unsigned int>(heads),
                    static_cast<unsigned int>(sectors), total);
}

} // namespace

namespace {

void ide64_image_changed(void) {
    // The order matters: detect_geometry reads the header from the file that open_disk has just
    // opened.
    open_disk();
    detect_geometry();
}

} // namespace

void geometry_update(unsigned int cylinders, unsigned int heads, unsigned int sectors,
                     unsigned long capacity) {
    // Default and current geometry, and both capacities, are set alike. Command $91 later changes
    // only the current words, so words 60-61 remain its upper limit.
    identify_word_set(1, cylinders);
    identify_word_set(3, heads);
    identify_word_set(6, sectors);
    identify_word_set(54, cylinders);
    identify_word_set(55, heads);
    identify_word_set(56, sectors);
    identify_word_set(57, static_cast<unsigned int>(capacity & 0xffff));
    identify_word_set(58, static_cast<unsigned int>((capacity >> 16) & 0xffff));
    identify_word_set(60, static_cast<unsigned int>(capacity & 0xffff));
    identify_word_set(61, static_cast<unsigned int>((capacity >> 16) & 0xffff));
}

int ide_seek_sector(void) {
    if (ide_disk == nullptr) {
        return -1;
    }
    unsigned long long number = 0;
    // Bit 6 selects LBA: the head nibble is the top of a 28-bit number that starts at 0. Cylinder
    // low 1 and sector 2 give sector 258, at offset 132096.
    if (ide_head & 0x40) {
        number = (static_cast<unsigned long long>(ide_head & 15) << 24) |
                 (static_cast<unsigned long long>(ide_cylinder_high) << 16) |
                 (static_cast<unsigned long long>(ide_cylinder_low) << 8) | ide_sector;
        if (number >= capacity_words(57)) {
            return -1;
        }
    } else {
        const unsigned int sectors = identify_word(56);
        const unsigned int heads = identify_word(55);
        const unsigned int head = ide_head & 15;
        const unsigned int cylinder = ide_cylinder_high * 256u + ide_cylinder_low;
        // Sectors count from 1, heads and cylinders from 0. With 4 heads and 16 sectors, cylinder
        // 1, head 2, sector 3 is (1 * 4 + 2) * 16 + 3 - 1 = 98, at offset 50176.
        if (ide_sector < 1 || ide_sector > sectors || head >= heads ||
            cylinder >= identify_word(54)) {
            return -1;
        }
        number =
            (static_cast<unsigned long long>(cylinder) * heads + head) * sectors + ide_sector - 1;
    }
    const off_t offset = static_cast<off_t>(number * sector_size);
    // A failed transfer leaves the stream's error flag set; it is cleared so that the new command
    // starts afresh.
    std::clearerr(ide_disk);
    return fseeko(ide_disk, offset, SEEK_SET) == 0 ? 0 : -1;
}

int ide64_bin_attach(const char *filename, BYTE *rawcart) {
    if (cartridge_bin_load(filename, rawcart, 0x10000,
                           UTIL_FILE_LOAD_SKIP_ADDRESS | UTIL_FILE_LOAD_FILL) < 0) {
        return -1;
    }
    // Both steps that can fail come before the disk is touched, so a refused attach leaves an open
    // image alone. A missing disk image is no failure: the cartridge then runs without a drive.
    if (c64export_add(&export_res) < 0) {
        return -1;
    }
    // An IDE64 attached before gives up its image for the new one.
    open_disk();
    detect_geometry();
    return 0;
}

void ide64_config_setup(BYTE *rawcart) {
    // ROML and ROMH get the same 64 KB, since each 16 KB bank spans both and the address picks the
    // half.
    std::memcpy(roml_banks, rawcart, 0x10000);
    std::memcpy(romh_banks, rawcart, 0x10000);
    current_bank = 0;
    current_cfg = 0;
    cartridge_config_changed(1, 0, CMODE_READ);
}

void ide64_config_init(void) {
    current_bank = 0;
    current_cfg = 0;
    // Makes the registers above $DE5E visible again, which no store can do once bit 0 is set.
    kill_port = 0;
    clock_data = 0;
    clock_tick = 0;
    clock_address = 0;
    clock_burst = 0;
    cartridge_config_changed(1, 0, CMODE_READ);
    ide64_reset();
    clock_reset();
}

void ide64_detach(void) {
    close_disk();
    c64export_remove(&export_res);
}

void ide64_reset(void) {
    // Puts the task file in its power-on state and drops a running transfer. ide_control stays as
    // it is, since the store to $DE2E that calls this compares the old value and sets the new one
    // itself.
    ide_sector = 1;
    ide_status = 0x50;
    ide_bufp = 510;
    ide_cmd = 0;
    ide_error = 1;
    ide_sector_count = 1;
    ide_cylinder_low = 0;
    ide_cylinder_high = 0;
    ide_head = 0;
    ide_sector_count_internal = 0;
}

BYTE ide64_io1_read(WORD addr) {
    const unsigned int reg = addr & 0xff;
    // This also covers the clock port at $DE5F and the ROM window from $DE60; the drive's
    // registers below stay reachable.
    if ((kill_port & 1) && reg > 0x5e) {
        return cartridge_open_bus_read(addr);
    }
    const BYTE status = (ide_head & 0x10) ? 0 : ide_status;
    // Reads of $DE20-$DE2F only latch a value and then return open bus at the end. The program
    // fetches the result from $DE30 and $DE31, where byte-wide registers leave a high half of 0.
    switch (reg) {
    case 0x20:
        data_read();
        break;
    case 0x21:
        in_d030 = ide_error;
        break;
    case 0x22:
        in_d030 = ide_sector_count;
        break;
    case 0x23:
        in_d030 = ide_sector;
        break;
    case 0x24:
        in_d030 = ide_cylinder_low;
        break;
    case 0x25:
        in_d030 = ide_cylinder_high;
        break;
    case 0x26:
        in_d030 = ide_head;
        break;
    case 0x27:
    case 0x2e:
        in_d030 = status;
        break;
    case 0x28:
    case 0x29:
    case 0x2a:
    case 0x2b:
    case 0x2c:
    case 0x2d:
    case 0x2f:
        in_d030 = cartridge_open_bus_read(addr);
        break;
    case 0x30:
        return static_cast<BYTE>(in_d030 & 0xff);
    case 0x31:
        return static_cast<BYTE>(in_d030 >> 8);
    case 0x32:
        // Bits 2-3 give the bank, bit 1 the inverse of configuration bit 0, and bit 0
        // configuration bit 1. Bank 2 reads $18 with configuration 1 and $1B with configuration 2.
        return static_cast<BYTE>(0x10 + current_bank * 4 + ((current_cfg & 1) ? 0 : 2) +
                                 ((current_cfg >> 1) & 1));
    case 0x5f:
        return (kill_port & 2) ? clock_read() : 1;
    default:
        if (reg >= 0x60) {
            // Shows the bank's bytes from $9E60 to $9EFF: with bank 1, $DE60 reads offset $5E60.
            return roml_banks[current_bank * 0x4000 + 0x1e00 + reg];
        }
        break;
    }
    return cartridge_open_bus_read(addr);
}

// What a read would return, changing nothing: the task-file registers only latch a
// value for $DE30/$DE31 (the data port moves on), the clock's bits stay unshifted.
BYTE ide64_io1_peek(WORD addr) {
    const unsigned int reg = addr & 0xff;
    if ((kill_port & 1) && reg > 0x5e) {
        return cartridge_open_bus_peek(addr);
    }
    switch (reg) {
    case 0x30:
        return static_cast<BYTE>(in_d030 & 0xff);
    case 0x31:
        return static_cast<BYTE>(in_d030 >> 8);
    case 0x32:
        return static_cast<BYTE>(0x10 + current_bank * 4 + ((current_cfg & 1) ? 0 : 2) +
                                 ((current_cfg >> 1) & 1));
    case 0x5f:
        return (kill_port & 2) ? clock_data : 1;
    default:
        if (reg >= 0x60) {
            return roml_banks[current_bank * 0x4000 + 0x1e00 + reg];
        }
        return cartridge_open_bus_peek(addr);
    }
}

void ide64_io1_store(WORD addr, BYTE value) {
    const unsigned int reg = addr & 0xff;
    if ((kill_port & 1) && reg > 0x5e) {
        return;
    }
    // The task-file registers take their data from the latch, not from the value stored, so $DE30
    // must be written first. The command at $DE27 comes last because it acts at once on the other
    // registers.
    const BYTE low = static_cast<BYTE>(out_d030 & 0xff);
    switch (reg) {
    case 0x20:
        data_write();
        break;
    case 0x21:
        ide_features = low;
        break;
    case 0x22:
        ide_sector_count = low;
        break;
    case 0x23:
        ide_sector = low;
        break;
    case 0x24:
        ide_cylinder_low = low;
        break;
    case 0x25:
        ide_cylinder_high = low;
        break;
    case 0x26:
        ide_head = low;
        break;
    case 0x27:
        ide_command(low);
        break;
    case 0x2e:
        // The drive resets when bit 2 falls, so storing 4 and then 0 does it. The old value must
        // be compared before it is replaced.
        if ((ide_control & 4) && !(value & 4)) {
            ide64_reset();
        }
        ide_control = value;
        break;
    case 0x30:
        out_d030 = static_cast<WORD>((out_d030 & 0xff00) | value);
        break;
    case 0x31:
        out_d030 = static_cast<WORD>((out_d030 & 0x00ff) | (value << 8));
        break;
    case 0x32:
    case 0x33:
    case 0x34:
    case 0x35:
        // The address alone chooses the bank, so any store to $DE34 selects bank 2. The
        // configuration is kept.
        current_bank = reg - 0x32;
        apply_config(CMODE_WRITE);
        break;
    case 0x5f:
        if (kill_port & 2) {
            clock_write(value);
        }
        apply_config(CMODE_WRITE);
        break;
    case 0xfb:
        // Raising bit 1 starts a new exchange with the clock chip: the next eight bits are taken
        // as a command. The test needs the old kill_port, so it comes before the assignment.
        if (!(kill_port & 2) && (value & 2)) {
            clock_tick = 0;
        }
        kill_port = value;
        // Setting bit 0 also locks this register, so the configuration chosen here stays until
        // ide64_config_init.
        if (value & 1) {
            current_cfg = 2;
        }
        apply_config(CMODE_WRITE);
        break;
    case 0xfc:
        // The configuration is the address's low two bits with bit 0 inverted: $FC gives 1, $FD 0,
        // $FE 3 and $FF 2.
        current_cfg = 1;
        apply_config(CMODE_WRITE);
        break;
    case 0xfd:
        current_cfg = 0;
        apply_config(CMODE_WRITE);
        break;
    case 0xfe:
        current_cfg = 3;
        apply_config(CMODE_WRITE);
        break;
    case 0xff:
        current_cfg = 2;
        apply_config(CMODE_WRITE);
        break;
    default:
        break;
    }
}

// ROML and ROMH in 16 KB banks: $8000-$9FFF the bank's first half, $A000-$BFFF or
// $E000-$FFFF its second.
BYTE ide64_roml_read(WORD addr) {
    return roml_banks[(static_cast<unsigned int>(roml_bank) & 3) * 0x4000 + (addr & 0x3fff)];
}

BYTE ide64_romh_read(WORD addr) {
    // $A000 and $E000 both mask to $2000, so one formula serves both places: with bank 1, $E123
    // reads offset $6123. The bank mask keeps the index within the 64 KB.
    return romh_banks[(static_cast<unsigned int>(romh_bank) & 3) * 0x4000 + (addr & 0x3fff)];
}

// In Ultimax mode the RAM fills $1000-$7FFF and $C000-$CFFF.
BYTE ide64_ram_read(WORD addr) {
    // Dropping bit 15 puts $C000-$CFFF on the same bytes as $4000-$4FFF. The lowest address mapped
    // is $1000, so programs cannot reach the clock registers or the sector buffer below it.
    return export_ram0[addr & 0x7fff];
}

void ide64_ram_store(WORD addr, BYTE value) {
    export_ram0[addr & 0x7fff] = value;
}
