// The cartridge core's control side: the settings with their toggle mask, the attach
// options, attaching and detaching images by type, the default cartridge and the freeze
// button with its NMI and delayed mapping.
#include "c64/cart/c64cart.h"

#include <cstdint>
#include <cstring>

#include "alarm.h"
#include "c64/cart/c64cartmem.h"
#include "c64/cart/crt.h"
#include "c64/cart/ide64.h"
#include "cmdline.h"
#include "interrupt.h"
#include "lib.h"
#include "log.h"
#include "maincpu.h"
#include "resources.h"
#include "util.h"

int mem_cartridge_type = CARTRIDGE_NONE;
int c64cart_type = CARTRIDGE_NONE;
int crttype = CARTRIDGE_NONE;
int cartmode = 0;
int c64cartridge_reset = 1;
int cartres = 0;

namespace {

// The setting variables ("CartridgeType", "CartridgeFile", "CartridgeMode"): what the
// settings name. They are kept apart from the attached cartridge's type (c64cart_type)
// and file name (cartfile), so that changing a setting never makes a later detach take
// the attached cartridge for another type.
int cartridge_type = CARTRIDGE_NONE;
char *cartridge_file = nullptr;
int cartridge_mode = 0;
char *cartfile = nullptr;

// Since the last whole set of settings (a settings file, the factory values): whether the
// type and the file were named, and whether the mask attached their cartridge.
int named_in_batch = 0;
bool mask_attached_in_batch = false;

alarm_t *cartridge_alarm = nullptr;
unsigned int cartridge_int_num = 0;
bool cartridge_int_made = false;

// --- the toggle mask ---
int settings_attach(void) {
    if (cartridge_attach_image(cartridge_type, cartridge_file) < 0) {
        // The setting stands; the rest of a settings file is read on.
        log_error(LOG_DEFAULT, "Cannot attach the cartridge `%s' (type %d) the settings name.",
                  cartridge_file != nullptr ? cartridge_file : "", cartridge_type);
        return -1;
    }
    return 0;
}

int set_cartridge_type(resource_value_t v, void *param) {
    (void)param;
    cartridge_type = static_cast<int>(v);
    named_in_batch |= CARTRIDGE_SETTING_TYPE;
    return try_cartridge_init(CARTRIDGE_SETTING_TYPE);
}

int set_cartridge_file(resource_value_t v, void *param) {
    (void)param;
    const char *name = reinterpret_cast<const char *>(v);
    util_string_set(&cartridge_file, name);
    named_in_batch |= CARTRIDGE_SETTING_FILE;
    return try_cartridge_init(CARTRIDGE_SETTING_FILE);
}

int set_cartridge_mode(resource_value_t v, void *param) {
    (void)param;
    cartridge_mode = static_cast<int>(v);
    cartmode = cartridge_mode;
    const c64cart_type_t &row = c64cart_type_row(cartridge_effective_type());
    if (c64cart_type != CARTRIDGE_NONE && row.mode_changed != nullptr) {
        row.mode_changed(cartridge_mode);
    }
    return try_cartridge_init(CARTRIDGE_SETTING_MODE);
}

int set_cartridge_reset(resource_value_t v, void *param) {
    (void)param;
    c64cartridge_reset = static_cast<int>(v);
    return try_cartridge_init(CARTRIDGE_SETTING_RESET);
}

// A whole set of settings ends with a call without a name; a single change names its
// setting. A settings file that named the type and the file attaches their cartridge
// once, even without the other four lines that would bring the mask back to 0.
void settings_changed(const char *name, void *param) {
    (void)param;
    if (name == nullptr) {
        const int both = CARTRIDGE_SETTING_TYPE | CARTRIDGE_SETTING_FILE;
        if ((named_in_batch & both) == both && !mask_attached_in_batch) {
            settings_attach();
        }
    }
    named_in_batch = 0;
    mask_attached_in_batch = false;
}

const resource_t resources_int[] = {
    {"CartridgeType", RES_INTEGER, CARTRIDGE_NONE, &cartridge_type, set_cartridge_type, nullptr},
    RESOURCE_LIST_END};
const resource_t resources_string[] = {{"CartridgeFile", RES_STRING,
                                        reinterpret_cast<resource_value_t>(""), &cartridge_file,
                                        set_cartridge_file, nullptr},
                                       RESOURCE_LIST_END};
const resource_t resources_int2[] = {
    {"CartridgeMode", RES_INTEGER, 0, &cartridge_mode, set_cartridge_mode, nullptr},
    {"CartridgeReset", RES_INTEGER, 1, &c64cartridge_reset, set_cartridge_reset, nullptr},
    RESOURCE_LIST_END};

// --- options ---
int attach_option(const char *value, void *extra_param) {
    const int type = static_cast<int>(reinterpret_cast<intptr_t>(extra_param));
    return cartridge_attach_image(type, value);
}

#define CART_ATTACH_OPTION(name, type, help)                                                       \
    {                                                                                              \
        name, CALL_FUNCTION, 1, attach_option,                                                     \
            reinterpret_cast<void *>(static_cast<intptr_t>(type)), nullptr, 0, "<name>", help      \
    }

const cmdline_option_t cmdline_options[] = {
    {"-cartreset", SET_RESOURCE, 0, nullptr, nullptr, "CartridgeReset", 1, nullptr,
     "Reset machine if a cartridge is attached or detached"},
    {"+cartreset", SET_RESOURCE, 0, nullptr, nullptr, "CartridgeReset", 0, nullptr,
     "Do not reset machine if a cartridge is attached or detached"},
    CART_ATTACH_OPTION("-cartcrt", CARTRIDGE_CRT, "Attach CRT cartridge image"),
    CART_ATTACH_OPTION("-cart8", CARTRIDGE_GENERIC_8KB, "Attach generic 8KB cartridge image"),
    CART_ATTACH_OPTION("-cart16", CARTRIDGE_GENERIC_16KB, "Attach generic 16KB cartridge image"),
    CART_ATTACH_OPTION("-cartar", CARTRIDGE_ACTION_REPLAY,
                       "Attach raw 32KB Action Replay cartridge image"),
    CART_ATTACH_OPTION("-cartrr", CARTRIDGE_RETRO_REPLAY,
                       "Attach raw 64KB Retro Replay cartridge image"),
    CART_ATTACH_OPTION("-cartide", CARTRIDGE_IDE64, "Attach raw 64KB IDE64 cartridge image"),
    CART_ATTACH_OPTION("-cartap", CARTRIDGE_ATOMIC_POWER,
                       "Attach raw 32KB Atomic Power cartridge image"),
    CART_ATTACH_OPTION("-cartepyx", CARTRIDGE_EPYX_FASTLOAD,
                       "Attach raw 8KB Epyx fastload cartridge image"),
    CART_ATTACH_OPTION("-cartss4", CARTRIDGE_SUPER_SNAPSHOT,
                       "Attach raw 32KB Super Snapshot cartridge image"),
    CART_ATTACH_OPTION("-cartss5", CARTRIDGE_SUPER_SNAPSHOT_V5,
                       "Attach raw 64KB Super Snapshot cartridge image"),
    CART_ATTACH_OPTION("-cartieee488", CARTRIDGE_IEEE488, "Attach CBM IEEE488 cartridge image"),
    CART_ATTACH_OPTION("-cartwestermann", CARTRIDGE_WESTERMANN,
                       "Attach raw 16KB Westermann learning cartridge image"),
    CART_ATTACH_OPTION("-cartstb", CARTRIDGE_STRUCTURED_BASIC,
                       "Attach Structured Basic cartridge image"),
    {"-cartexpert", CALL_FUNCTION, 0, attach_option,
     reinterpret_cast<void *>(static_cast<intptr_t>(CARTRIDGE_EXPERT)), nullptr, 0, nullptr,
     "Enable expert cartridge"},
    CMDLINE_LIST_END};

#undef CART_ATTACH_OPTION

// --- the freeze button ---
// Three cycles after the NMI the type's freeze mapping comes in.
void cartridge_alarm_handler(CLOCK offset, void *data) {
    (void)offset;
    (void)data;
    alarm_unset(cartridge_alarm);
    cartridge_freeze(cartridge_effective_type());
}

void raise_freeze_nmi(void) {
    if (maincpu_int_status != nullptr && cartridge_int_made) {
        interrupt_set_nmi(maincpu_int_status, static_cast<int>(cartridge_int_num), 1, maincpu_clk);
    }
}

// Loads the image by type into rawcart; 0, or -1 with the reason logged.
int load_image(int type, const char *filename, BYTE *rawcart) {
    if (type == CARTRIDGE_CRT) {
        return crt_attach(filename, rawcart);
    }
    const c64cart_type_t &row = c64cart_type_row(type);
    if (row.type != type || row.bin_attach == nullptr) {
        log_error(LOG_DEFAULT, "Cartridge image `%s' refused: type %d cannot be attached here.",
                  filename != nullptr ? filename : "", type);
        return -1;
    }
    return row.bin_attach(filename, rawcart);
}

} // namespace

// --- the toggle mask ---
int try_cartridge_init(int c) {
    cartres ^= c;
    if (cartres != 0) {
        return 0;
    }
    mask_attached_in_batch = true;
    settings_attach();
    return 0;
}

// --- settings, options, start and shutdown ---
int cartridge_resources_init(void) {
    if (ide64_resources_init() < 0 || resources_register(resources_int) < 0 ||
        resources_register(resources_string) < 0 || resources_register(resources_int2) < 0) {
        return -1;
    }
    return resources_register_callback(nullptr, settings_changed, nullptr);
}

void cartridge_resources_shutdown(void) {
    lib_free(cartridge_file);
    cartridge_file = nullptr;
    lib_free(cartfile);
    cartfile = nullptr;
    ide64_resources_shutdown();
}

int cartridge_cmdline_options_init(void) {
    if (ide64_cmdline_options_init() < 0) {
        return -1;
    }
    return cmdline_register_options(cmdline_options);
}

void cartridge_init(void) {
    if (cartridge_alarm == nullptr && maincpu_alarm_context != nullptr) {
        cartridge_alarm =
            alarm_new(maincpu_alarm_context, "Cartridge", cartridge_alarm_handler, nullptr);
    }
    if (!cartridge_int_made && maincpu_int_status != nullptr) {
        cartridge_int_num = interrupt_cpu_status_int_new(maincpu_int_status, "Cartridge");
        cartridge_int_made = true;
    }
}

void cartridge_reset(void) {
    const c64cart_type_t &row = c64cart_type_row(mem_cartridge_type);
    if (row.reset != nullptr) {
        row.reset();
    }
}

// On every machine reset, after the memory map is rebuilt: the type's reset state, or
// both lines released.
void cartridge_init_config(void) {
    const c64cart_type_t &row = c64cart_type_row(mem_cartridge_type);
    if (mem_cartridge_type != CARTRIDGE_NONE && row.config_init != nullptr) {
        row.config_init();
    } else {
        cartridge_config_changed(CMODE_RAM, CMODE_RAM, CMODE_READ);
    }
}

// --- attaching ---
int cartridge_attach_image(int type, const char *filename) {
    // The Expert takes no file.
    if (type != CARTRIDGE_EXPERT &&
        (type == CARTRIDGE_NONE || util_check_null_string(filename) < 0)) {
        return 0;
    }
    // Bytes no file gives read $FF, every time.
    BYTE *rawcart = static_cast<BYTE *>(lib_malloc(C64CART_IMAGE_LIMIT));
    std::memset(rawcart, 0xff, C64CART_IMAGE_LIMIT);

    // Another type goes first, whether or not the new one then loads.
    if (type != c64cart_type) {
        cartridge_detach_image();
    }
    if (load_image(type, filename, rawcart) < 0) {
        lib_free(rawcart);
        return -1;
    }
    cartridge_type = type;
    c64cart_type = type;
    util_string_set(&cartfile, filename != nullptr ? filename : "");
    cartridge_attach(type == CARTRIDGE_CRT ? crttype : type, rawcart);
    lib_free(rawcart);
    return 0;
}

void cartridge_detach_image(void) {
    if (c64cart_type == CARTRIDGE_NONE) {
        return;
    }
    cartridge_detach(cartridge_effective_type());
    c64cart_type = CARTRIDGE_NONE;
    cartridge_type = CARTRIDGE_NONE;
    crttype = CARTRIDGE_NONE;
    lib_free(cartfile);
    cartfile = nullptr;
}

// The settings name the attached cartridge for the next save; the two toggles leave the
// mask away from 0, so nothing is attached.
void cartridge_set_default(void) {
    const int type = c64cart_type;
    char *name = lib_stralloc(type == CARTRIDGE_NONE || cartfile == nullptr ? "" : cartfile);
    resources_set_value("CartridgeType", static_cast<resource_value_t>(type));
    resources_set_value_string("CartridgeFile", name);
    lib_free(name);
}

const char *cartridge_get_file_name(WORD addr_ignored) {
    (void)addr_ignored;
    return cartfile;
}

int cartridge_save_image(const char *filename) {
    if (cartridge_effective_type() == CARTRIDGE_EXPERT && c64cart_type != CARTRIDGE_NONE) {
        return crt_save_expert(filename);
    }
    return -1;
}

int cartridge_effective_type(void) {
    return c64cart_type == CARTRIDGE_CRT ? crttype : c64cart_type;
}

// --- the freeze button ---
void cartridge_trigger_freeze(void) {
    const c64cart_type_t &row = c64cart_type_row(cartridge_effective_type());
    if (c64cart_type == CARTRIDGE_NONE || row.freeze == nullptr ||
        (row.freeze_allowed != nullptr && !row.freeze_allowed())) {
        return;
    }
    if (cartridge_alarm == nullptr || !cartridge_int_made) {
        return;
    }
    raise_freeze_nmi();
    alarm_set(cartridge_alarm, maincpu_clk + 3);
}

void cartridge_trigger_freeze_nmi_only(void) {
    raise_freeze_nmi();
}

void cartridge_release_freeze(void) {
    if (maincpu_int_status == nullptr || !cartridge_int_made) {
        return;
    }
    const int num = static_cast<int>(cartridge_int_num);
    if (interrupt_get_nmi(maincpu_int_status, num)) {
        interrupt_set_nmi(maincpu_int_status, num, 0, maincpu_clk);
    }
}
