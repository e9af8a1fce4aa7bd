// The "-help" listing.
#pragma once

#include "cmdline.h"

void ui_cmdline_show_help(unsigned int num_options, cmdline_option_ram_t *options, void *userparam);
