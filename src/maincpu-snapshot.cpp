// The "MAINCPU" snapshot module: the clock, the exported registers, the
// last-opcode-info word and the interrupt status of the main CPU.
#include "interrupt.h"
#include "log.h"
#include "maincpu.h"
#include "snapshot.h"

static constexpr const char *snap_module_name = "MAINCPU";
static constexpr BYTE snap_major = 1;
static constexpr BYTE snap_minor = 1;

int maincpu_snapshot_write_module(snapshot_t *s) {
    snapshot_module_t *m = snapshot_module_create(s, snap_module_name, snap_major, snap_minor);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_write_dword(m, maincpu_clk) < 0 ||
        snapshot_module_write_byte(m, maincpu_regs.a) < 0 ||
        snapshot_module_write_byte(m, maincpu_regs.x) < 0 ||
        snapshot_module_write_byte(m, maincpu_regs.y) < 0 ||
        snapshot_module_write_byte(m, maincpu_regs.sp) < 0 ||
        snapshot_module_write_word(m, static_cast<WORD>(maincpu_regs.pc)) < 0 ||
        snapshot_module_write_byte(m, mos6510_regs_get_status(&maincpu_regs)) < 0 ||
        snapshot_module_write_dword(m, last_opcode_info) < 0 ||
        interrupt_write_snapshot(maincpu_int_status, m) < 0 ||
        interrupt_write_new_snapshot(maincpu_int_status, m) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int maincpu_snapshot_read_module(snapshot_t *s) {
    BYTE major = 0;
    BYTE minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, snap_module_name, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    // A newer major version has another layout; reading it would scramble the CPU.
    if (major != snap_major) {
        log_error(LOG_DEFAULT, "MAINCPU: snapshot module version %d.%d not supported.", major,
                  minor);
        snapshot_module_close(m);
        return -1;
    }

    maincpu_rmw_flag = 0;

    BYTE a = 0, x = 0, y = 0, sp = 0, status = 0;
    WORD pc = 0;
    DWORD clk = 0;
    DWORD opinfo = 0;
    if (snapshot_module_read_dword(m, &clk) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    maincpu_clk = clk;
    if (snapshot_module_read_byte(m, &a) < 0 || snapshot_module_read_byte(m, &x) < 0 ||
        snapshot_module_read_byte(m, &y) < 0 || snapshot_module_read_byte(m, &sp) < 0 ||
        snapshot_module_read_word(m, &pc) < 0 || snapshot_module_read_byte(m, &status) < 0 ||
        snapshot_module_read_dword(m, &opinfo) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    last_opcode_info = opinfo;

    maincpu_regs.a = a;
    maincpu_regs.x = x;
    maincpu_regs.y = y;
    maincpu_regs.sp = sp;
    maincpu_regs.pc = pc;
    mos6510_regs_set_status(&maincpu_regs, status);

    if (interrupt_read_snapshot(maincpu_int_status, m) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    // The last three values are missing from older modules; the chips' own
    // modules then rebuild the interrupt counts.
    interrupt_read_new_snapshot(maincpu_int_status, m);

    return snapshot_module_close(m);
}
