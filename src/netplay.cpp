// Stand-in netplay: there is never a connection, so nothing is recorded.
#include "netplay.h"

int network_resources_init(void) {
    return 0;
}

int network_cmdline_options_init(void) {
    return 0;
}

void network_shutdown(void) {}

int network_connected(void) {
    return 0;
}

void network_event_record(unsigned int type, void *data, unsigned int size) {
    (void)type;
    (void)data;
    (void)size;
}
