// The "-help" listing on standard output, its texts through the message
// catalogue.
#include "uicmdline.h"

#include <cstdio>
#include <libintl.h>

// Walks the option array once in the order given, two lines to an option; a parameter name is
// printed only when the option both needs an argument and has a name for it.
void ui_cmdline_show_help(unsigned int num_options, cmdline_option_ram_t *options,
                          void *userparam) {
    (void)userparam;
    fputs(gettext("\nAvailable command-line options:\n\n"), stdout);
    for (unsigned int i = 0; i < num_options; i++) {
        fputs(options[i].name, stdout);
        if (options[i].need_arg && options[i].param_name != NULL) {
            printf(" %s", options[i].param_name);
        }
        printf("\n\t%s\n", options[i].description != NULL ? gettext(options[i].description) : "");
    }
    putchar('\n');
}
