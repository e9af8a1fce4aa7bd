// The C64 machine definition: its chip contexts, its timing constants and the
// Kernal locations and trap tables that parameterise the serial and tape layers.
#pragma once

#include "traps.h"
#include "types.h"

struct cia_context_s;
struct tpi_context_s;
struct printer_context_s;

// PAL, NTSC and old-NTSC timing.
constexpr int C64_PAL_CYCLES_PER_SEC = 985248;
constexpr int C64_PAL_CYCLES_PER_LINE = 63;
constexpr int C64_PAL_SCREEN_LINES = 312;
constexpr int C64_PAL_CYCLES_PER_RFSH = C64_PAL_SCREEN_LINES * C64_PAL_CYCLES_PER_LINE;
constexpr double C64_PAL_RFSH_PER_SEC =
    1.0 / ((double)C64_PAL_CYCLES_PER_RFSH / (double)C64_PAL_CYCLES_PER_SEC);

constexpr int C64_NTSC_CYCLES_PER_SEC = 1022730;
constexpr int C64_NTSC_CYCLES_PER_LINE = 65;
constexpr int C64_NTSC_SCREEN_LINES = 263;
constexpr int C64_NTSC_CYCLES_PER_RFSH = C64_NTSC_SCREEN_LINES * C64_NTSC_CYCLES_PER_LINE;
constexpr double C64_NTSC_RFSH_PER_SEC =
    1.0 / ((double)C64_NTSC_CYCLES_PER_RFSH / (double)C64_NTSC_CYCLES_PER_SEC);

constexpr int C64_NTSCOLD_CYCLES_PER_SEC = 1022730;
constexpr int C64_NTSCOLD_CYCLES_PER_LINE = 64;
constexpr int C64_NTSCOLD_SCREEN_LINES = 262;
constexpr int C64_NTSCOLD_CYCLES_PER_RFSH = C64_NTSCOLD_SCREEN_LINES * C64_NTSCOLD_CYCLES_PER_LINE;
constexpr double C64_NTSCOLD_RFSH_PER_SEC =
    1.0 / ((double)C64_NTSCOLD_CYCLES_PER_RFSH / (double)C64_NTSCOLD_CYCLES_PER_SEC);

// Values of "MachineVideoStandard".
constexpr int MACHINE_SYNC_PAL = -1;
constexpr int MACHINE_SYNC_NTSC = -2;
constexpr int MACHINE_SYNC_NTSCOLD = -3;

// The chip contexts filled by machine_setup_context.
struct machine_context_s {
    struct cia_context_s *cia1;
    struct cia_context_s *cia2;
    struct tpi_context_s *tpi1;
    struct printer_context_s *printer[3];
};
typedef struct machine_context_s machine_context_t;

extern machine_context_t machine_context;

// The Kernal's serial-bus and tape traps, each list ending with a row without a name.
extern const trap_t c64_serial_traps[];
extern const trap_t c64_tape_traps[];
extern int c64_log;

// The settings a ROM set covers, ending with a null pointer.
extern const char *machine_romset_resources_list[];

// Whole-machine snapshot (c64-snapshot.cpp).
int c64_snapshot_write(const char *name, int save_roms, int save_disks, int event_mode);
int c64_snapshot_read(const char *name, int event_mode);
