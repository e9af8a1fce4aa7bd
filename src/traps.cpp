// ROM traps: the list, installation into the ROM image and the CPU's handler.
#include "traps.h"

int traps_resources_init(void) { return 0; }
int traps_cmdline_options_init(void) { return 0; }
void traps_init(void) {}
void traps_shutdown(void) {}
int traps_add(const trap_t * /*trap*/) { return 0; }
int traps_remove(const trap_t * /*trap*/) { return -1; }
DWORD traps_handler(void) { return 0xFFFFFFFFu; }
int set_traps_enabled(int /*val*/) { return 0; }
