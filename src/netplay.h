// The two-machine netplay layer: compiled in, never started.
#pragma once

#include "types.h"

int network_resources_init(void);
int network_cmdline_options_init(void);
void network_shutdown(void);
// 1 while a netplay connection is up (never, in this build).
int network_connected(void);
void network_event_record(unsigned int type, void *data, unsigned int size);
