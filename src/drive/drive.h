// The true-drive-emulation entry points the C64 machine calls: drive contexts, start,
// reset, settings, timing, per-frame work, clock catch-up and snapshot modules.
#pragma once

#include "types.h"

struct snapshot_s;
struct monitor_interface_s;

constexpr int DRIVE_NUM = 4;

// The fields of one drive that the 6502 interpreter looks at.
struct drive_s {
    int byte_ready_active;        // 6: the byte-ready signal reaches the CPU's V flag
    unsigned int byte_ready_edge; // set when a new byte is ready, cleared by CLV
};
typedef struct drive_s drive_t;

// One drive unit (8-11): its drive record and its own clock.
struct drive_context_s {
    int mynumber;
    CLOCK *clk_ptr;
    drive_t *drive;
};
typedef struct drive_context_s drive_context_t;

extern drive_context_t *drive_context[DRIVE_NUM];

void drive_setup_context(void);
void drivecpu_early_init_all(void);
void drive_shutdown(void);
int drive_init(void);
void drive_reset(void);
int drive_resources_init(void);
int drive_cmdline_options_init(void);
void drive_resources_shutdown(void);
void drive_set_machine_parameter(long cycles_per_sec);
void drive_vsync_hook(void);
void drivecpu_execute(drive_context_t *drv, CLOCK clk_value);
void drivecpu_execute_all(CLOCK clk_value);
void drivecpu_prevent_clk_overflow_all(CLOCK sub);
int drive_snapshot_write_module(struct snapshot_s *s, int save_disks, int save_roms);
int drive_snapshot_read_module(struct snapshot_s *s);
struct monitor_interface_s *drivecpu_monitor_interface_get(unsigned int dnr);

// The C64 side of the IEC lines and the parallel cable.
void c64iec_init(void);
void c64fastiec_init(void);
void machine_drive_stub(void);
// An image handed to a unit's true drive and the machine's drive layer:
// 0 accepted, -1 refused.
struct disk_image_s;
int drive_image_attach(struct disk_image_s *image, unsigned int unit);
int drive_image_detach(struct disk_image_s *image, unsigned int unit);
int machine_drive_image_attach(struct disk_image_s *image, unsigned int unit);
int machine_drive_image_detach(struct disk_image_s *image, unsigned int unit);
// Writes back the true drives' changed tracks (none run here).
void machine_drive_flush(void);
// A byte of the DOS ROM of a drive type; -1 when that ROM is not loaded.
int machine_drive_rom_read(unsigned int type, WORD addr, BYTE *data);
void parallel_cable_cpu_write(BYTE data);
BYTE parallel_cable_cpu_read(void);
void parallel_cable_cpu_pulse(void);
void parallel_cable_cpu_execute(void);
void parallel_cable_cpu_undump(BYTE data);
