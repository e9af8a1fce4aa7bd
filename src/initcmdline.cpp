// The framework's own start-up options (help, console mode, core dumps,
// media to attach or autostart) and the handling of the first argument that
// is not an option.
#include "initcmdline.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archdep.h"
#include "attach.h"
#include "autostart.h"
#include "charset.h"
#include "cmdline.h"
#include "lib.h"
#include "log.h"
#include "machine.h"
#include "main.h"
#include "resources.h"
#include "tape/tape.h"
#include "util.h"

namespace {

// Records start-up requests while the command line is parsed and carries them out later.
// Registration makes the options known, parsing runs the callbacks that fill these variables, and
// a leftover argument can supply the autostart name. The tune check then tests that name, and the
// attach step performs the requests and releases them. Pointers returned by the inspection
// functions therefore hold only until the attach step.
char *autostart_string = NULL;
unsigned int autostart_mode = AUTOSTART_MODE_RUN;
char *startup_tape_image = NULL;
// Slots 0 to 3 belong to units 8 to 11.
char *startup_disk_images[4] = {NULL, NULL, NULL, NULL};

// Ends the process with success from inside the parse, so options after it are not handled.
int cmdline_help(const char *param, void *extra_param) {
    (void)param;
    cmdline_show_help(extra_param);
    exit(0);
}

int cmdline_console(const char *param, void *extra_param) {
    (void)param;
    (void)extra_param;
    console_mode = 1;
    return 0;
}

int cmdline_default(const char *param, void *extra_param) {
    (void)param;
    (void)extra_param;
    return resources_set_defaults();
}

int cmdline_autostart(const char *param, void *extra_param) {
    util_string_set(&autostart_string, param);
    // The extra parameter serves only as a flag: null means run, anything else means load. Both
    // options write the same variables, so the later one on the command line decides name and
    // mode.
    autostart_mode = extra_param != NULL ? AUTOSTART_MODE_LOAD : AUTOSTART_MODE_RUN;
    return 0;
}

int cmdline_attach(const char *param, void *extra_param) {
    // The pointer carries a number, not an address: the entry for unit 9 comes back as 9 and
    // selects slot 1.
    int unit = static_cast<int>(reinterpret_cast<intptr_t>(extra_param));
    switch (unit) {
    case 1:
        util_string_set(&startup_tape_image, param);
        break;
    case 8:
    case 9:
    case 10:
    case 11:
        util_string_set(&startup_disk_images[unit - 8], param);
        break;
    default:
        // An unexpected unit is logged, but the callback still reports success, so parsing goes
        // on.
        archdep_startup_log_error("cmdline_attach(): unexpected unit number %d?!\n", unit);
        break;
    }
    return 0;
}

// Going through intptr_t gives the integer the width of a pointer; the attach callback reverses
// the same conversion.
#define UNIT_PARAM(n) reinterpret_cast<void *>(static_cast<intptr_t>(n))

const cmdline_option_t common_cmdline_options[] = {
    {"-help", CALL_FUNCTION, 0, cmdline_help, NULL, NULL, 0, NULL,
     "Show a list of the available options and exit normally"},
    {"-?", CALL_FUNCTION, 0, cmdline_help, NULL, NULL, 0, NULL,
     "Show a list of the available options and exit normally"},
    {"-h", CALL_FUNCTION, 0, cmdline_help, NULL, NULL, 0, NULL,
     "Show a list of the available options and exit normally"},
    {"-console", CALL_FUNCTION, 0, cmdline_console, NULL, NULL, 0, NULL,
     "Console mode (for music playback)"},
    {"-core", SET_RESOURCE, 0, NULL, NULL, "DoCoreDump", 1, NULL, "Allow production of core dumps"},
    {"+core", SET_RESOURCE, 0, NULL, NULL, "DoCoreDump", 0, NULL, "Do not produce core dumps"},
    CMDLINE_LIST_END,
};

const cmdline_option_t cmdline_options[] = {
    {"-default", CALL_FUNCTION, 0, cmdline_default, NULL, NULL, 0, NULL,
     "Restore default (factory) settings"},
    {"-autostart", CALL_FUNCTION, 1, cmdline_autostart, NULL, NULL, 0, "<name>",
     "Attach and autostart tape/disk image <name>"},
    {"-autoload", CALL_FUNCTION, 1, cmdline_autostart, UNIT_PARAM(1), NULL, 0, "<name>",
     "Attach and autoload tape/disk image <name>"},
    {"-1", CALL_FUNCTION, 1, cmdline_attach, UNIT_PARAM(1), NULL, 0, "<name>",
     "Attach <name> as a tape image"},
    {"-8", CALL_FUNCTION, 1, cmdline_attach, UNIT_PARAM(8), NULL, 0, "<name>",
     "Attach <name> as a disk image in drive #8"},
    {"-9", CALL_FUNCTION, 1, cmdline_attach, UNIT_PARAM(9), NULL, 0, "<name>",
     "Attach <name> as a disk image in drive #9"},
    {"-10", CALL_FUNCTION, 1, cmdline_attach, UNIT_PARAM(10), NULL, 0, "<name>",
     "Attach <name> as a disk image in drive #10"},
    {"-11", CALL_FUNCTION, 1, cmdline_attach, UNIT_PARAM(11), NULL, 0, "<name>",
     "Attach <name> as a disk image in drive #11"},
    CMDLINE_LIST_END,
};

// Holds only the end marker, so registration in tune-player mode gets a valid table that adds no
// options.
const cmdline_option_t melodex_cmdline_options[] = {
    CMDLINE_LIST_END,
};

int hex_digit_value(int c) {
    // toupper requires a value in the range of unsigned char (or EOF), so callers must cast a
    // plain char first.
    c = toupper(c);
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Clears each pointer after freeing it, so a later release or inspection sees no request instead
// of freed memory.
void release_requests() {
    lib_free(autostart_string);
    autostart_string = NULL;
    lib_free(startup_tape_image);
    startup_tape_image = NULL;
    // The loop variable must be a reference; with a copy the array would keep its stale pointers.
    for (char *&name : startup_disk_images) {
        lib_free(name);
        name = NULL;
    }
}

} // namespace

int initcmdline_init(void) {
    if (cmdline_register_options(common_cmdline_options) < 0) {
        return -1;
    }
    return cmdline_register_options(melodex_mode ? melodex_cmdline_options : cmdline_options);
}

int initcmdline_check_args(int argc, char **argv) {
    if (cmdline_parse(&argc, argv) < 0) {
        archdep_startup_log_error(
            "Error parsing command-line options, bailing out. For help use '-help'\n");
        return -1;
    }
    // After parsing, argc is used as the number of leftover arguments, held in argv[1] to
    // argv[argc]. With two leftovers and no autostart option, the first becomes the autostart name
    // and the second is reported as extra. If an option already set the name, even one leftover is
    // an error.
    int first = 1;
    if (argc > 0 && autostart_string == NULL) {
        autostart_string = lib_stralloc(argv[1]);
        autostart_mode = AUTOSTART_MODE_RUN;
        first = 2;
    }
    if (first <= argc) {
        std::string txt;
        for (int i = first; i <= argc; i++) {
            txt += ' ';
            txt += argv[i];
        }
        archdep_startup_log_error("Extra arguments on command-line: %s\n", txt.c_str());
        return -1;
    }
    return 0;
}

int initcmdline_check_psid(void) {
    if (melodex_mode && autostart_string != NULL) {
        // Only a result of -1 rejects the file; outside tune-player mode the name is not checked
        // here.
        if (machine_autodetect_psid(autostart_string) == -1) {
            log_error(LOG_DEFAULT, "`%s' is not a valid PSID file.", autostart_string);
            return -1;
        }
    }
    return 0;
}

char *initcmdline_decode_program_name(const char *text) {
    std::string name(text);
    // Conversion comes before the escapes are decoded, so a byte given by number enters the result
    // unchanged.
    charset_petconvstring(reinterpret_cast<BYTE *>(name.data()), CONVERT_TO_PETSCII);
    std::string out;
    for (size_t i = 0; i < name.size(); i++) {
        if (name[i] != '$') {
            out += name[i];
            continue;
        }
        // Every hexadecimal digit after "$" folds into one byte; the last
        // two of the run decide it.
        unsigned int value = 0;
        int digit;
        while (i + 1 < name.size() &&
               (digit = hex_digit_value(static_cast<unsigned char>(name[i + 1]))) >= 0) {
            // Masking at each digit keeps the low byte: "$141" goes through 0x01 and 0x14 to 0x41.
            value = (value * 16 + static_cast<unsigned int>(digit)) & 0xff;
            // Leaves the index on the last digit, and the outer loop then steps past it.
            i++;
        }
        // A "$" without a digit after it also leaves zero here, so it ends the name too.
        if (value == 0) {
            break; // a zero byte ends the name
        }
        out += static_cast<char>(value);
    }
    return lib_stralloc(out.c_str());
}

void initcmdline_check_attach(void) {
    if (!melodex_mode) {
        if (autostart_string != NULL) {
            // The last colon is used, so the image path may itself contain colons. The split
            // counts only if the part before it is an existing file; otherwise the whole string is
            // tried as the image name.
            const char *colon = strrchr(autostart_string, ':');
            bool done = false;
            if (colon != NULL) {
                std::string image(autostart_string, static_cast<size_t>(colon - autostart_string));
                if (util_file_exists(image.c_str())) {
                    char *program = initcmdline_decode_program_name(colon + 1);
                    autostart_autodetect(image.c_str(), program, 0, autostart_mode);
                    lib_free(program);
                    done = true;
                }
            }
            if (!done) {
                autostart_autodetect(autostart_string, NULL, 0, autostart_mode);
            }
        }
        for (unsigned int unit = 8; unit <= 11; unit++) {
            const char *name = startup_disk_images[unit - 8];
            // A failed attach is logged and the remaining units are still tried.
            if (name != NULL && file_system_attach_disk(unit, name) < 0) {
                log_error(LOG_DEFAULT, "Cannot attach disk image `%s' to unit %u.", name, unit);
            }
        }
        if (startup_tape_image != NULL && tape_image_attach(1, startup_tape_image) < 0) {
            log_error(LOG_DEFAULT, "Cannot attach tape image `%s'.", startup_tape_image);
        }
    }
    // Runs in both modes, so in tune-player mode pending requests are dropped without being
    // attached.
    release_requests();
}

const char *initcmdline_autostart_string(void) {
    return autostart_string;
}

// The mode is not reset when requests are released, so it is meaningful only while an autostart
// name is pending.
unsigned int initcmdline_autostart_mode(void) {
    return autostart_mode;
}

const char *initcmdline_startup_disk_image(unsigned int unit) {
    // The range test comes before the index, which would otherwise wrap for units below 8.
    return unit >= 8 && unit <= 11 ? startup_disk_images[unit - 8] : NULL;
}

const char *initcmdline_startup_tape_image(void) {
    return startup_tape_image;
}
