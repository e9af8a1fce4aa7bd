// The "DRIVECPU%d" snapshot module of a drive CPU: its clock, registers, catch-up
// bookkeeping, interrupt state and RAM. A module is read and checked whole before the
// drive takes any of it.
#include <algorithm>

#include "clkguard.h"
#include "drive/drive.h"
#include "interrupt.h"
#include "log.h"
#include "maincpu.h"
#include "snapshot.h"

namespace {

constexpr BYTE DRIVECPU_SNAP_MAJOR = 1;
constexpr BYTE DRIVECPU_SNAP_MINOR = 1;

// The last instruction of a slice runs past its end by a few cycles (an interrupt
// entry and the longest instruction); anything larger would wrap the next stop clock.
constexpr DWORD DRIVECPU_MAX_OVERSHOOT = 0x100;
// A saved drive has been caught up to the main clock; a longer lag is no snapshot of
// this program's.
constexpr DWORD DRIVECPU_MAX_LAG = 0x10000;
// A chip dates its interrupt line at most a few cycles ahead of the clock.
constexpr DWORD DRIVECPU_MAX_DATE_AHEAD = 100;

unsigned int drivecpu_ram_size(unsigned int type) {
    if (type == DRIVE_TYPE_1581) {
        return 0x2000;
    }
    if (drive_check_old(type)) {
        return 0x1100;
    }
    return 0x800;
}

} // namespace

int drivecpu_snapshot_write_module(drive_context_t *drv, struct snapshot_s *s) {
    drivecpu_context_t *cpu = drv->cpu;
    drivecpu_export_regs(drv);
    const mos6510_regs_t &r = cpu->cpu_regs;
    snapshot_module_t *m = snapshot_module_create(s, cpu->snap_module_name, DRIVECPU_SNAP_MAJOR,
                                                  DRIVECPU_SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_write_dword(m, *drv->clk_ptr) < 0 ||
        snapshot_module_write_byte(m, r.a) < 0 || snapshot_module_write_byte(m, r.x) < 0 ||
        snapshot_module_write_byte(m, r.y) < 0 || snapshot_module_write_byte(m, r.sp) < 0 ||
        snapshot_module_write_word(m, static_cast<WORD>(r.pc)) < 0 ||
        snapshot_module_write_byte(m, mos6510_regs_get_status(&r)) < 0 ||
        snapshot_module_write_dword(m, cpu->last_opcode_info) < 0 ||
        snapshot_module_write_dword(m, cpu->last_clk) < 0 ||
        snapshot_module_write_dword(m, cpu->cycle_accum) < 0 ||
        snapshot_module_write_dword(m, cpu->last_exc_cycles) < 0 ||
        interrupt_write_snapshot(cpu->int_status, m) < 0 ||
        snapshot_module_write_byte_array(m, drv->cpud->drive_ram,
                                         drivecpu_ram_size(drv->drive->type)) < 0 ||
        interrupt_write_new_snapshot(cpu->int_status, m) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

// The unit's type and memory map are already restored (the "DRIVE" module).
int drivecpu_snapshot_read_module(drive_context_t *drv, struct snapshot_s *s) {
    drivecpu_context_t *cpu = drv->cpu;
    drive_t *drive = drv->drive;
    BYTE major = 0;
    BYTE minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, cpu->snap_module_name, &major, &minor);
    if (m == nullptr) {
        log_error(drive->log, "Snapshot module %s missing.", cpu->snap_module_name);
        return -1;
    }
    // Another major version has another layout.
    if (major != DRIVECPU_SNAP_MAJOR) {
        log_error(drive->log, "Snapshot module %s version %d.%d not supported.",
                  cpu->snap_module_name, major, minor);
        snapshot_module_close(m);
        return -1;
    }

    DWORD clk = 0, opinfo = 0, last_clk = 0, accum = 0, overshoot = 0;
    DWORD irq_clk = 0, nmi_clk = 0, stolen = 0, stolen_clk = 0;
    BYTE a = 0, x = 0, y = 0, sp = 0, status = 0;
    WORD pc = 0;
    BYTE ram[0x2000];
    const unsigned int ram_size = drivecpu_ram_size(drive->type);
    if (snapshot_module_read_dword(m, &clk) < 0 || snapshot_module_read_byte(m, &a) < 0 ||
        snapshot_module_read_byte(m, &x) < 0 || snapshot_module_read_byte(m, &y) < 0 ||
        snapshot_module_read_byte(m, &sp) < 0 || snapshot_module_read_word(m, &pc) < 0 ||
        snapshot_module_read_byte(m, &status) < 0 || snapshot_module_read_dword(m, &opinfo) < 0 ||
        snapshot_module_read_dword(m, &last_clk) < 0 ||
        snapshot_module_read_dword(m, &accum) < 0 ||
        snapshot_module_read_dword(m, &overshoot) < 0 ||
        snapshot_module_read_dword(m, &irq_clk) < 0 ||
        snapshot_module_read_dword(m, &nmi_clk) < 0 || snapshot_module_read_dword(m, &stolen) < 0 ||
        snapshot_module_read_dword(m, &stolen_clk) < 0 ||
        snapshot_module_read_byte_array(m, ram, ram_size) < 0) {
        log_error(drive->log, "Snapshot module %s cut short.", cpu->snap_module_name);
        snapshot_module_close(m);
        return -1;
    }
    // The counts and mask are optional: a part of the block counts as missing.
    DWORD nirq = 0, nnmi = 0, pending = 0;
    const bool has_counts = snapshot_module_read_dword(m, &nirq) == 0 &&
                            snapshot_module_read_dword(m, &nnmi) == 0 &&
                            snapshot_module_read_dword(m, &pending) == 0;

    const CLOCK limit = cpu->clk_guard != nullptr ? cpu->clk_guard->clk_max_value : 0xfff00000;
    const char *fault = nullptr;
    if (clk >= limit) {
        fault = "drive clock not below its guard's limit";
    } else if (accum >= 0x10000) {
        fault = "cycle fraction of a whole cycle or more";
    } else if (overshoot >= DRIVECPU_MAX_OVERSHOOT) {
        fault = "overshoot longer than an instruction";
    } else if (last_clk > maincpu_clk || maincpu_clk - last_clk > DRIVECPU_MAX_LAG) {
        fault = "drive not caught up to the main clock";
    } else if (irq_clk > clk + DRIVECPU_MAX_DATE_AHEAD || nmi_clk > clk + DRIVECPU_MAX_DATE_AHEAD ||
               stolen_clk > clk + DRIVECPU_MAX_DATE_AHEAD) {
        fault = "interrupt clock after the drive clock";
    } else if (stolen > DRIVECPU_MAX_DATE_AHEAD) {
        fault = "stolen cycles on a drive CPU";
    }
    if (fault != nullptr) {
        log_error(drive->log, "Snapshot module %s refused: %s.", cpu->snap_module_name, fault);
        snapshot_module_close(m);
        return -1;
    }
    if (minor > DRIVECPU_SNAP_MINOR) {
        log_message(drive->log, "Snapshot module version (%d.%d) newer than %d.%d.", major, minor,
                    DRIVECPU_SNAP_MAJOR, DRIVECPU_SNAP_MINOR);
    }

    drivecpu_reset(drv);
    *drv->clk_ptr = clk;
    cpu->last_opcode_info = opinfo;
    cpu->last_clk = last_clk;
    cpu->cycle_accum = accum;
    cpu->last_exc_cycles = overshoot;
    mos6510_regs_t &r = cpu->cpu_regs;
    r.a = a;
    r.x = x;
    r.y = y;
    r.sp = sp;
    r.pc = pc;
    mos6510_regs_set_status(&r, status);

    log_message(drive->log, "RESET (For undump).");
    interrupt_cpu_status_t *cs = cpu->int_status;
    const bool monitor_pending = (cs->global_pending_int & IK_MONITOR) != 0;
    interrupt_cpu_status_reset(cs);
    if (monitor_pending) {
        interrupt_monitor_trap_on(cs);
    }
    machine_drive_reset(drv);
    interrupt_apply_snapshot(cs, irq_clk, nmi_clk, stolen, stolen_clk);
    if (has_counts) {
        interrupt_apply_new_snapshot(cs, nirq, nnmi, pending);
    }
    std::copy(ram, ram + ram_size, drv->cpud->drive_ram);

    // The running registers and the fetch window follow the restored ones.
    drivecpu_import_regs(drv);
    return snapshot_module_close(m);
}
