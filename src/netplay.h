// The two-machine netplay layer: a server sends its snapshot to one client over TCP, then
// both exchange each frame's input events and apply them a fixed number of frames later.
// Compiled in; nothing in the handheld build starts it.
#pragma once

#include "types.h"

typedef enum network_mode_s {
    NETWORK_IDLE = 0,
    NETWORK_SERVER = 1,
    NETWORK_SERVER_CONNECTED = 2,
    NETWORK_CLIENT = 3
} network_mode_t;

int network_resources_init(void);
int network_cmdline_options_init(void);
int network_init(void);
void network_shutdown(void);

int network_start_server(void);
int network_connect_client(void);
void network_disconnect(void);
network_mode_t network_get_mode(void);
// 1 while a netplay connection is up, else 0.
int network_connected(void);
// Appends an input event to the frame being recorded.
void network_event_record(unsigned int type, void *data, unsigned int size);
// The per-frame step, from the machine's per-frame hook.
void network_hook(void);
