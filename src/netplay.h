// The two-machine netplay layer: a server sends its snapshot to one client over TCP, then
// both exchange each frame's input events and apply them a fixed number of frames later.
// Compiled in; nothing in the handheld build starts it.
#pragma once

#include <cstddef>

#include "types.h"

struct event_list_state_s;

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
// Rebuilds a peer's frame of events (type, clock and size words, then the data, up to the end
// event) into a list; -1 when an event is not one a peer sends or the frame ends first.
int network_decode_event_list(const BYTE *buf, size_t len, struct event_list_state_s *list);
// The per-frame step, from the machine's per-frame hook.
void network_hook(void);
