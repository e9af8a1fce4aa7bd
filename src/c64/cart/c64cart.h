// The expansion port as the machine and the front end see it: the EXROM and GAME lines,
// the cartridge type numbers, attaching and detaching images, the settings and options,
// the default cartridge and the freeze button.
#pragma once

#include "types.h"

// The cartridge-port lines, 1 when the cartridge asserts the line.
struct export_s {
    BYTE exrom;
    BYTE game;
};
typedef struct export_s export_t;

// The port lines; "export" itself is a C++ keyword.
extern export_t export_;

// Type numbers: one numbering for the settings, the options, the attach call and the
// memory dispatch. Negative numbers are raw images and special hardware, 0 a CRT file
// (whose header gives the hardware type), 1-23 the CRT hardware types.
enum {
    CARTRIDGE_IEEE488 = -11,
    CARTRIDGE_IDE64 = -7,
    CARTRIDGE_ULTIMAX = -6,
    CARTRIDGE_RETRO_REPLAY = -5,
    CARTRIDGE_SUPER_SNAPSHOT = -4,
    CARTRIDGE_GENERIC_8KB = -3,
    CARTRIDGE_GENERIC_16KB = -2,
    CARTRIDGE_NONE = -1,
    CARTRIDGE_CRT = 0,
    CARTRIDGE_ACTION_REPLAY = 1,
    CARTRIDGE_KCS_POWER = 2,
    CARTRIDGE_FINAL_III = 3,
    CARTRIDGE_SIMONS_BASIC = 4,
    CARTRIDGE_OCEAN = 5,
    CARTRIDGE_EXPERT = 6,
    CARTRIDGE_FUNPLAY = 7,
    CARTRIDGE_SUPER_GAMES = 8,
    CARTRIDGE_ATOMIC_POWER = 9,
    CARTRIDGE_EPYX_FASTLOAD = 10,
    CARTRIDGE_WESTERMANN = 11,
    CARTRIDGE_REX = 12,
    CARTRIDGE_FINAL_I = 13,
    CARTRIDGE_MAGIC_FORMEL = 14,
    CARTRIDGE_GS = 15,
    CARTRIDGE_WARPSPEED = 16,
    CARTRIDGE_DINAMIC = 17,
    CARTRIDGE_ZAXXON = 18,
    CARTRIDGE_MAGIC_DESK = 19,
    CARTRIDGE_SUPER_SNAPSHOT_V5 = 20,
    CARTRIDGE_COMAL80 = 21,
    CARTRIDGE_STRUCTURED_BASIC = 22,
    CARTRIDGE_ROSS = 23,
};

// --- state (c64cart.cpp) ---
extern int mem_cartridge_type; // the effective type every hook dispatches on; -1 none
extern int c64cart_type;       // the type given to the last successful attach; -1 none
extern int crttype;            // the hardware type of the attached CRT file; -1 none
extern int cartmode;           // a copy of "CartridgeMode" for the types that read it
extern int c64cartridge_reset; // "CartridgeReset": 1 hard-resets after attach and detach

// --- settings, options, start and shutdown (c64cart.cpp) ---
int cartridge_resources_init(void);
void cartridge_resources_shutdown(void);
int cartridge_cmdline_options_init(void);
void cartridge_init(void);
void cartridge_reset(void);
void cartridge_init_config(void);

// --- the settings toggle mask (c64cart.cpp) ---
// The bit each of the six settings that name a cartridge toggles in cartres; when the
// mask is back at 0, the cartridge the settings name is attached.
enum {
    CARTRIDGE_SETTING_TYPE = 1,
    CARTRIDGE_SETTING_FILE = 2,
    CARTRIDGE_SETTING_MODE = 4,
    CARTRIDGE_SETTING_RESET = 8,
    CARTRIDGE_SETTING_IDE64_CONFIG = 16,
    CARTRIDGE_SETTING_IDE64_IMAGE = 32,
};
extern int cartres;
// Toggles bit c; 0 (a failed attach is logged, the setting stands).
int try_cartridge_init(int c);

// --- attaching (c64cart.cpp) ---
// 0 on success or when there is nothing to do (type -1, empty name), -1 on failure.
int cartridge_attach_image(int type, const char *filename);
void cartridge_detach_image(void);
void cartridge_set_default(void);
const char *cartridge_get_file_name(WORD addr_ignored);
int cartridge_save_image(const char *filename);
// The type the hooks use for the attached cartridge: the CRT's hardware type for a CRT.
int cartridge_effective_type(void);

// --- the freeze button (c64cart.cpp) ---
void cartridge_trigger_freeze(void);
void cartridge_trigger_freeze_nmi_only(void);
void cartridge_release_freeze(void);

// --- I/O 1 ($DE00-$DEFF) and I/O 2 ($DF00-$DFFF), for the I/O dispatch (c64cartmem.cpp) ---
BYTE cartridge_read_io1(WORD addr);
void cartridge_store_io1(WORD addr, BYTE value);
BYTE cartridge_read_io2(WORD addr);
// What the reads would return, changing nothing.
BYTE cartridge_peek_io1(WORD addr);
BYTE cartridge_peek_io2(WORD addr);
void cartridge_store_io2(WORD addr, BYTE value);
// 1 when the attached cartridge drives the data lines on reads of the area.
int cartridge_answers_io1(void);
int cartridge_answers_io2(void);
