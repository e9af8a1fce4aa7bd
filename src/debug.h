// The debugging settings ("DoCoreDump").
#pragma once

// Declares the shared debugging settings, their registration calls and the machine timing setter.
typedef struct debug_s {
    int do_core_dumps;
} debug_t;

extern debug_t debug;

int debug_resources_init(void);
int debug_cmdline_options_init(void);
void debug_set_machine_parameter(unsigned int cycles, unsigned int lines);
