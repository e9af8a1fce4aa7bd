// The IDE64 interface's settings and options. The image name and the clock chip's RAM
// take part in the cartridge settings' toggle mask; the current geometry is written
// into words 54-56 of the identify data.
#include "c64/cart/ide64.h"

#include <string>

#include "c64/cart/c64cart.h"
#include "cmdline.h"
#include "lib.h"
#include "resources.h"
#include "util.h"

char *ide64_image_file = nullptr;
char *ide64_DS1302 = nullptr;
int ide64_cylinders = 256;
int ide64_heads = 4;
int ide64_sectors = 16;
int ide64_autodetect_size = 1;
BYTE ide_identify[IDE64_IDENTIFY_SIZE];

namespace {

void identify_word_set(unsigned int word, unsigned int value) {
    ide_identify[2 * word] = static_cast<BYTE>(value & 0xff);
    ide_identify[2 * word + 1] = static_cast<BYTE>((value >> 8) & 0xff);
}

// ATA text fields hold the first character of each pair in the word's high byte.
void identify_text_set(unsigned int first_word, unsigned int words, const char *text) {
    std::string s(text);
    s.resize(2 * words, ' ');
    for (unsigned int i = 0; i < words; i++) {
        identify_word_set(first_word + i, (static_cast<unsigned char>(s[2 * i]) << 8) |
                                              static_cast<unsigned char>(s[2 * i + 1]));
    }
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
    identify_word_set(57, 16384 & 0xffff);
    identify_word_set(58, 16384 >> 16);
    identify_word_set(60, 16384 & 0xffff);
    identify_word_set(61, 16384 >> 16);
}

int set_ide64_image_file(resource_value_t v, void *param) {
    (void)param;
    util_string_set(&ide64_image_file, reinterpret_cast<const char *>(v));
    return try_cartridge_init(CARTRIDGE_SETTING_IDE64_IMAGE);
}

// The RAM text is always 64 characters: a shorter value is padded with '@' ($40, the
// pair of a zero nibble), a longer one cut.
int set_ide64_config(resource_value_t v, void *param) {
    (void)param;
    const char *value = reinterpret_cast<const char *>(v);
    std::string text(value != nullptr ? value : "");
    text.resize(IDE64_DS1302_TEXT_SIZE, '@');
    util_string_set(&ide64_DS1302, text.c_str());
    return try_cartridge_init(CARTRIDGE_SETTING_IDE64_CONFIG);
}

// The geometry settings change the current geometry words only. A disk has at least one
// cylinder, head and sector.
int set_geometry(int *var, unsigned int word, int limit, resource_value_t v) {
    const int val = static_cast<int>(v);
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

int ide64_resources_init(void) {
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
