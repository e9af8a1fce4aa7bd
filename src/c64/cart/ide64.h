// The IDE64 interface (type -7): 64 KB of banked ROM, 32 KB of RAM, an ATA hard disk
// served from an image file through the registers in I/O 1, and a DS1302 clock chip on
// a serial line. Its settings and options: the image, the clock chip's RAM kept as
// text, the disk geometry and its detection, and the identify data.
#pragma once

#include "types.h"

constexpr unsigned int IDE64_DS1302_TEXT_SIZE = 64;
constexpr unsigned int IDE64_IDENTIFY_SIZE = 128;

// --- settings (ide64.cpp) ---
extern char *ide64_image_file;    // "IDE64Image"
extern char *ide64_DS1302;        // "IDE64Config": 64 characters, two per RAM byte
extern int ide64_cylinders;       // "IDE64Cylinders"
extern int ide64_heads;           // "IDE64Heads"
extern int ide64_sectors;         // "IDE64Sectors"
extern int ide64_autodetect_size; // "IDE64AutodetectSize"
// The start of the ATA identify data, little-endian words.
extern BYTE ide_identify[IDE64_IDENTIFY_SIZE];

int ide64_resources_init(void);
void ide64_resources_shutdown(void);
int ide64_cmdline_options_init(void);
void ide64_identify_reset(void);

// --- the cartridge (ide64.cpp) ---
// Loads the 64 KB ROM (a load address skipped, a shorter file repeated), claims the port,
// opens the disk image and reads its geometry; -1 when the ROM or the claim fails.
int ide64_bin_attach(const char *filename, BYTE *rawcart);
void ide64_config_setup(BYTE *rawcart);
void ide64_config_init(void);
void ide64_detach(void);
// The ATA registers' reset state.
void ide64_reset(void);
BYTE ide64_io1_read(WORD addr);
BYTE ide64_io1_peek(WORD addr);
void ide64_io1_store(WORD addr, BYTE value);
BYTE ide64_roml_read(WORD addr);
BYTE ide64_romh_read(WORD addr);
BYTE ide64_ram_read(WORD addr);
void ide64_ram_store(WORD addr, BYTE value);
// Positions the image at the addressed sector: 0, or -1 when the address is outside
// the disk or the image cannot be positioned.
int ide_seek_sector(void);
// The detected or configured geometry into the identify data: cylinders, heads and
// sectors (words 1, 3, 6, 54-56) and the capacity in sectors (57-58, 60-61).
void geometry_update(unsigned int cylinders, unsigned int heads, unsigned int sectors,
                     unsigned long capacity);
