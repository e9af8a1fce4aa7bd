// Stand-in autostart: checks the request and remembers it. Recognising disk,
// tape, snapshot and program files comes with the storage layers.
#include "autostart.h"

#include "lib.h"
#include "log.h"
#include "util.h"

namespace {

log_t autostart_log = LOG_DEFAULT;
CLOCK autostart_min_cycles = 0;
char *autostart_program = NULL;

} // namespace

int autostart_init(CLOCK min_cycles, int handle_drive_true_emulation, int blnsw, int pnt, int pntr,
                   int lnmx) {
    (void)handle_drive_true_emulation;
    (void)blnsw;
    (void)pnt;
    (void)pntr;
    (void)lnmx;
    autostart_min_cycles = min_cycles;
    if (autostart_log == LOG_DEFAULT) {
        autostart_log = log_open("AUTOSTART");
    }
    return 0;
}

void autostart_shutdown(void) {
    lib_free(autostart_program);
    autostart_program = NULL;
}

void autostart_reset(void) {}

void autostart_advance(void) {}

int autostart_autodetect(const char *file_name, const char *program_name,
                         unsigned int program_number, unsigned int runmode) {
    (void)program_number;
    (void)runmode;
    if (file_name == NULL) {
        return -1;
    }
    util_string_set(&autostart_program, program_name);
    if (autostart_min_cycles == 0) {
        log_error(autostart_log, "Autostart is not available on this setup.");
        return -1;
    }
    log_error(autostart_log, "`%s' is not a valid file.", file_name);
    return -1;
}

const char *autostart_program_name(void) {
    return autostart_program;
}
