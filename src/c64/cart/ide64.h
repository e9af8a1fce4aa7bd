// The IDE64 interface's settings and options: the hard-disk image, the clock chip's RAM
// kept as text, the disk geometry and its detection, and the identify data the geometry
// is written into.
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
