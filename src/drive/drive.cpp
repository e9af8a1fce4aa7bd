// The drive units as the C64 sees them while no drive runs its own processor: four
// idle contexts, no settings of their own, and no snapshot module.
#include "drive/drive.h"

#include <array>

namespace {

struct drive_unit_s {
    drive_context_t context;
    drive_t drive;
    CLOCK clk;
};

std::array<drive_unit_s, DRIVE_NUM> drive_units;
bool drive_contexts_ready = false;
BYTE parallel_cable_cpu_value = 0xff;

} // namespace

drive_context_t *drive_context[DRIVE_NUM];

void drive_setup_context(void) {
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        drive_unit_s &unit = drive_units[dnr];
        unit.drive = drive_t{};
        unit.clk = 0;
        unit.context.mynumber = dnr;
        unit.context.clk_ptr = &unit.clk;
        unit.context.drive = &unit.drive;
        drive_context[dnr] = &unit.context;
    }
    drive_contexts_ready = true;
}

void drivecpu_early_init_all(void) {}

void drive_shutdown(void) {
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        drive_context[dnr] = nullptr;
    }
    drive_contexts_ready = false;
}

int drive_init(void) {
    return 0;
}

void drive_reset(void) {}

int drive_resources_init(void) {
    return 0;
}

int drive_cmdline_options_init(void) {
    return 0;
}

void drive_resources_shutdown(void) {}

void drive_set_machine_parameter(long cycles_per_sec) {
    (void)cycles_per_sec;
}

void drive_vsync_hook(void) {}

// No drive is enabled, so there is nothing to catch up.
void drivecpu_execute(drive_context_t *drv, CLOCK clk_value) {
    (void)drv;
    (void)clk_value;
}

void drivecpu_execute_all(CLOCK clk_value) {
    (void)clk_value;
}

void drivecpu_prevent_clk_overflow_all(CLOCK sub) {
    if (!drive_contexts_ready) {
        return;
    }
    for (drive_unit_s &unit : drive_units) {
        unit.clk = (unit.clk > sub) ? unit.clk - sub : 0;
    }
}

// With every drive disabled the drives contribute no module.
int drive_snapshot_write_module(struct snapshot_s *s, int save_disks, int save_roms) {
    (void)s;
    (void)save_disks;
    (void)save_roms;
    return 0;
}

int drive_snapshot_read_module(struct snapshot_s *s) {
    (void)s;
    return 0;
}

struct monitor_interface_s *drivecpu_monitor_interface_get(unsigned int dnr) {
    (void)dnr;
    return nullptr;
}

void c64iec_init(void) {}

void c64fastiec_init(void) {}

void machine_drive_stub(void) {}

void machine_drive_flush(void) {}

// No DOS ROM is loaded while no drive runs its own processor.
int machine_drive_rom_read(unsigned int type, WORD addr, BYTE *data) {
    (void)type;
    (void)addr;
    *data = 0;
    return -1;
}

void parallel_cable_cpu_write(BYTE data) {
    parallel_cable_cpu_value = data;
}

// No cable drive pulls a line: the lines read what the C64 drives.
BYTE parallel_cable_cpu_read(void) {
    return parallel_cable_cpu_value;
}

void parallel_cable_cpu_pulse(void) {}

void parallel_cable_cpu_execute(void) {}

void parallel_cable_cpu_undump(BYTE data) {
    parallel_cable_cpu_value = data;
}

// Without a drive processor no drive takes an image: each refuses (-1).
int drive_image_attach(struct disk_image_s *image, unsigned int unit) {
    (void)image;
    (void)unit;
    return -1;
}

int drive_image_detach(struct disk_image_s *image, unsigned int unit) {
    (void)image;
    (void)unit;
    return -1;
}

int machine_drive_image_attach(struct disk_image_s *image, unsigned int unit) {
    (void)image;
    (void)unit;
    return -1;
}

int machine_drive_image_detach(struct disk_image_s *image, unsigned int unit) {
    (void)image;
    (void)unit;
    return -1;
}
