// The debugging settings and the timing figures the machine reports.
#include "debug.h"

#include "cmdline.h"
#include "resources.h"

// Holds the debugging settings in one shared object, filled through the resource system, and keeps
// the timing figures handed over by the machine.
debug_t debug;

namespace {

unsigned int debug_cycles_per_line = 0;
unsigned int debug_lines_per_frame = 0;

int set_do_core_dumps(resource_value_t v, void *param) {
    (void)param;
    // Any integer is stored as given; the setter reports no failure.
    debug.do_core_dumps = static_cast<int>(v);
    return 0;
}

const resource_t resources[] = {
    {"DoCoreDump", RES_INTEGER, 0, &debug.do_core_dumps, set_do_core_dumps, NULL},
    RESOURCE_LIST_END,
};

// Holds just the terminator, so registering it adds no option.
const cmdline_option_t cmdline_options[] = {
    CMDLINE_LIST_END,
};

} // namespace

int debug_resources_init(void) {
    return resources_register(resources);
}

int debug_cmdline_options_init(void) {
    return cmdline_register_options(cmdline_options);
}

void debug_set_machine_parameter(unsigned int cycles, unsigned int lines) {
    debug_cycles_per_line = cycles;
    debug_lines_per_frame = lines;
}
