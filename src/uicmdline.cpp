// The "-help" listing on standard output.
#include "uicmdline.h"

#include <cstdio>

void ui_cmdline_show_help(unsigned int num_options, cmdline_option_ram_t *options, void *userparam)
{
    (void)userparam;
    printf("\nAvailable command-line options:\n\n");
    for (unsigned int i = 0; i < num_options; i++) {
        fputs(options[i].name, stdout);
        if (options[i].need_arg && options[i].param_name != NULL) {
            printf(" %s", options[i].param_name);
        }
        printf("\n\t%s\n", options[i].description != NULL ? options[i].description : "");
    }
    putchar('\n');
}
