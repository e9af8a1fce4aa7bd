// Ordered registration and start of every component.
#pragma once

int init_resources(void);
int init_cmdline_options(void);
int init_main(void);
