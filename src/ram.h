// The power-up RAM pattern: blocks of a start value and its inverse.
#pragma once

#include "types.h"

int ram_resources_init(void);
int ram_cmdline_options_init(void);

void ram_init(BYTE *memory, unsigned int size);
const char *ram_init_print_pattern(void);
