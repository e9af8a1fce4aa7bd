// The tune loader: PSID and RSID files read into memory, the player driver relocated to
// free pages of C64 RAM and installed with the tune, and the reset entry that starts the
// chosen tune through the driver.
#pragma once

#include <cstddef>

#include "resources.h"
#include "types.h"

struct psid_s {
    WORD version;     // 1 or 2
    WORD data_offset; // read, not used
    WORD load_addr;
    WORD init_addr; // 0 in the file: the load address
    WORD play_addr; // 0: the tune installs its own interrupt handler
    WORD songs;
    WORD start_song; // 1-based
    DWORD speed;     // bit n for tune n + 1 (bit 31 for tunes 32 on): 1 CIA 1 timer, 0 raster
    BYTE name[32];
    BYTE author[32];
    BYTE copyright[32];
    WORD flags;      // version 2: bit 0 needs a player program, 1 PlaySID, 2-3 video, 4-5 SID model
    BYTE start_page; // first free page for the driver ($FF: none)
    BYTE max_pages;
    WORD reserved;
    WORD data_size;
    BYTE data[65536];
    DWORD frames_played;
};
typedef struct psid_s psid_t;

// loading (psid.cpp)
int psid_load_file(const char *filename);
// The same from bytes in memory; 0 or -1 as psid_load_file.
int psid_load_buffer(const BYTE *buf, size_t size);
const psid_t *psid_loaded(void);
WORD psid_extract_word(const BYTE **buf);

// driver and tune start (psid.cpp)
void psid_init_driver(void);
void psid_init_tune(void);
void psid_set_tune(int tune);
int psid_ui_set_tune(resource_value_t tune, void *param);
int psid_tunes(int *default_tune);
unsigned int psid_increment_frames(void);

// o65 relocation (psid.cpp)
int reloc65(BYTE **buf, int *fsize, int addr);
// The driver as an o65 object.
const BYTE *psid_driver_object(size_t *size);

// settings and options (psid.cpp)
int psid_init_resources(void);
int psid_init_cmdline_options(void);
void psid_shutdown(void);
