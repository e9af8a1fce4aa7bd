// Autostart of the image named on the command line.
#pragma once

#include "types.h"

#define AUTOSTART_MODE_RUN 0
#define AUTOSTART_MODE_LOAD 1

// min_cycles 0 disables autostart; the rest are Kernal zero-page locations.
int autostart_init(CLOCK min_cycles, int handle_drive_true_emulation, int blnsw, int pnt, int pntr,
                   int lnmx);
void autostart_shutdown(void);
void autostart_reset(void);
void autostart_advance(void);
// program_name may be NULL; -1 when nothing fits or autostart is unavailable.
int autostart_autodetect(const char *file_name, const char *program_name,
                         unsigned int program_number, unsigned int runmode);
// The program name of the last request (NULL when none).
const char *autostart_program_name(void);
