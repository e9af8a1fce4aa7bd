// Loading the Kernal, BASIC and character ROMs and identifying the Kernal.
#pragma once

int mem_load(void);
int c64rom_load_kernal(const char *rom_name);
int c64rom_load_basic(const char *rom_name);
int c64rom_load_chargen(const char *rom_name);
int c64rom_get_kernal_checksum(void);
int c64rom_get_basic_checksum(void);
// Around a change of the Kernal image: take the ROM traps out ("VirtualDevices" off)
// and return the old setting, then put it back.
int c64rom_virtual_devices_off(void);
void c64rom_virtual_devices_restore(int trapfl);
