// Autostart: attaches a disk, tape, snapshot or program file, resets the machine and,
// watching the Kernal's screen once per frame, types LOAD and RUN as a user would.
#pragma once

#include "types.h"

#define AUTOSTART_MODE_RUN 0
#define AUTOSTART_MODE_LOAD 1

// The states of an autostart (autostart_state).
enum {
    AUTOSTART_NONE = 0,
    AUTOSTART_ERROR = 1,
    AUTOSTART_HASTAPE = 2,
    AUTOSTART_PRESSPLAYONTAPE = 3,
    AUTOSTART_LOADINGTAPE = 4,
    AUTOSTART_HASDISK = 5,
    AUTOSTART_LOADINGDISK = 6,
    AUTOSTART_HASSNAPSHOT = 7,
    AUTOSTART_DONE = 8,
};

// min_cycles 0 disables autostart; the rest are Kernal zero-page locations (a negative
// lnmx -n means screen lines of a fixed n columns).
int autostart_init(CLOCK min_cycles, int handle_drive_true_emulation, int blnsw, int pnt, int pntr,
                   int lnmx);
void autostart_shutdown(void);
// The machine's reset: a reset autostart did not trigger turns it off.
void autostart_reset(void);
// The per-frame step.
void autostart_advance(void);

// Each returns 0 once the medium is attached and the reset is under way, else -1.
// program_name may be NULL; program_number n > 0 picks the n-th file of an image.
int autostart_autodetect(const char *file_name, const char *program_name,
                         unsigned int program_number, unsigned int runmode);
int autostart_disk(const char *file_name, const char *program_name, unsigned int program_number,
                   unsigned int runmode);
int autostart_tape(const char *file_name, const char *program_name, unsigned int program_number,
                   unsigned int runmode);
int autostart_snapshot(const char *file_name, const char *program_name);
// A PRG file or a P00 container of a program, served from its directory as unit 8.
int autostart_prg(const char *file_name, unsigned int runmode);
// Reboots into loading from tape (1) or disk (8) without a name.
int autostart_device(int num);

// The program name held for the autostart under way (NULL: none, "*" is loaded).
const char *autostart_program_name(void);
// The current state (AUTOSTART_*).
int autostart_state(void);
