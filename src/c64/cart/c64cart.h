// The expansion port as the memory map sees it: the EXROM and GAME lines, the
// attached cartridge's type and its life-cycle entry points.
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
extern int mem_cartridge_type; // -1: no cartridge

int cartridge_resources_init(void);
void cartridge_resources_shutdown(void);
int cartridge_cmdline_options_init(void);
void cartridge_init(void);
void cartridge_reset(void);
void cartridge_init_config(void);
void cartridge_detach_image(void);

// The cartridge's answers at I/O 1 ($DE00-$DEFF) and I/O 2 ($DF00-$DFFF).
BYTE cartridge_read_io1(WORD addr);
void cartridge_store_io1(WORD addr, BYTE value);
BYTE cartridge_read_io2(WORD addr);
void cartridge_store_io2(WORD addr, BYTE value);
