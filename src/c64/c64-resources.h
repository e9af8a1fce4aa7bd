// The C64's own settings: video standard, ROM names, Kernal revision, identification
// area, ACIA cartridge, keymaps and the second SID's address.
#pragma once

extern int emu_id_enabled;  // "EmuID"
extern int acia_de_enabled; // "Acia1Enable"

int c64_resources_init(void);
void c64_resources_shutdown(void);
