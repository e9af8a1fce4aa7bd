// System files (ROM images, keymaps, palettes) found along the search path.
#pragma once

#include <cstdio>

#include "types.h"

int sysfile_init(const char *emu_id);
void sysfile_shutdown(void);
int sysfile_resources_init(void);
void sysfile_resources_shutdown(void);
int sysfile_cmdline_options_init(void);

FILE *sysfile_open(const char *name, char **complete_path_return, const char *open_mode);
int sysfile_locate(const char *name, char **complete_path_return);
// Loads a ROM image into dest (maxsize bytes); returns the bytes read or -1.
int sysfile_load(const char *name, BYTE *dest, int minsize, int maxsize);
