// Stand-in fliplist: keeps the setting "FliplistName". The rings and the
// fliplist file come with the disk attach layer.
#include "fliplist.h"

#include "archdep.h"
#include "cmdline.h"
#include "lib.h"
#include "resources.h"
#include "util.h"

namespace {

char *fliplist_file_name = NULL;
char *current_image = NULL;

int set_fliplist_file_name(resource_value_t v, void *param) {
    (void)param;
    util_string_set(&fliplist_file_name, reinterpret_cast<const char *>(v));
    return 0;
}

resource_t resources[] = {
    {"FliplistName", RES_STRING, 0, &fliplist_file_name, set_fliplist_file_name, NULL},
    RESOURCE_LIST_END,
};

const cmdline_option_t cmdline_options[] = {
    {"-flipname", SET_RESOURCE, 1, NULL, NULL, "FliplistName", 0, "<name>",
     "Specify name of the flip list file image"},
    CMDLINE_LIST_END,
};

char *factory_name = NULL;

} // namespace

int fliplist_resources_init(void) {
    lib_free(factory_name);
    factory_name = archdep_default_fliplist_file_name();
    resources[0].factory_value = reinterpret_cast<resource_value_t>(factory_name);
    return resources_register(resources);
}

int fliplist_cmdline_options_init(void) {
    return cmdline_register_options(cmdline_options);
}

void fliplist_shutdown(void) {
    lib_free(current_image);
    current_image = NULL;
}

void fliplist_resources_shutdown(void) {
    lib_free(fliplist_file_name);
    fliplist_file_name = NULL;
    lib_free(factory_name);
    factory_name = NULL;
}
