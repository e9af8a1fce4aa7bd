// The C64's own command-line options.
#pragma once

int c64_cmdline_options_init(void);
