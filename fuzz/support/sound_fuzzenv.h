// Shared set-up of the sound fuzz targets: a quiet log and the settings of the sound core
// and the SID, registered once per process, and their release at exit.
#pragma once

// The log goes nowhere; the settings of vsync, the sound core and the SID registered with
// their factory values.
void sound_fuzzenv_init(void);
// Frees what sound_fuzzenv_init() set up; the target closes its own chips first.
void sound_fuzzenv_shutdown(void);
