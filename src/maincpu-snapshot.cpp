// The "MAINCPU" snapshot module: the clock, the exported registers, the
// last-opcode-info word and the interrupt status of the main CPU.
#include "interrupt.h"
#include "clkguard.h"
#include "log.h"
#include "machine.h"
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

// Every value of the module is read before any is applied: a module cut short or
// holding a value the machine cannot run from leaves the CPU as it was.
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
    DWORD irq_clk = 0, nmi_clk = 0, stolen = 0, stolen_clk = 0;
    if (snapshot_module_read_dword(m, &clk) < 0 || snapshot_module_read_byte(m, &a) < 0 ||
        snapshot_module_read_byte(m, &x) < 0 || snapshot_module_read_byte(m, &y) < 0 ||
        snapshot_module_read_byte(m, &sp) < 0 || snapshot_module_read_word(m, &pc) < 0 ||
        snapshot_module_read_byte(m, &status) < 0 || snapshot_module_read_dword(m, &opinfo) < 0 ||
        snapshot_module_read_dword(m, &irq_clk) < 0 ||
        snapshot_module_read_dword(m, &nmi_clk) < 0 || snapshot_module_read_dword(m, &stolen) < 0 ||
        snapshot_module_read_dword(m, &stolen_clk) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    // The counts and mask are missing from older modules; the chips' own modules
    // then rebuild them. A part of the block counts as missing.
    DWORD nirq = 0, nnmi = 0, pending = 0;
    const bool has_counts = snapshot_module_read_dword(m, &nirq) == 0 &&
                            snapshot_module_read_dword(m, &nnmi) == 0 &&
                            snapshot_module_read_dword(m, &pending) == 0;

    // At or above the guard's limit the clock would wrap before the guard can act:
    // every alarm would fall due at once, for ever.
    const CLOCK limit =
        maincpu_clk_guard != nullptr ? maincpu_clk_guard->clk_max_value : CLOCK_MAX - 0xFFFFF;
    if (clk >= limit) {
        log_error(LOG_DEFAULT, "MAINCPU: clock %u in snapshot is not below the limit %u.",
                  static_cast<unsigned>(clk), static_cast<unsigned>(limit));
        snapshot_module_close(m);
        return -1;
    }
    // A run of stolen cycles is never negative nor longer than a raster line.
    const unsigned int line =
        machine_timing.cycles_per_line != 0 ? machine_timing.cycles_per_line : 65;
    if (static_cast<SDWORD>(stolen) < 0 || stolen > line) {
        log_error(LOG_DEFAULT, "MAINCPU: %d stolen cycles in snapshot; a line has %u.",
                  static_cast<int>(static_cast<SDWORD>(stolen)), line);
        snapshot_module_close(m);
        return -1;
    }

    // The interrupt and steal clocks date what already happened: a date later than the
    // clock (beyond the cycle or two a chip dates its line ahead) would hold every
    // interrupt back until the clock reached it.
    const DWORD dates[] = {irq_clk, nmi_clk, stolen_clk};
    for (DWORD date : dates) {
        if (date > clk + line) {
            log_error(LOG_DEFAULT,
                      "MAINCPU: interrupt clock %u in snapshot lies after the clock %u.",
                      static_cast<unsigned>(date), static_cast<unsigned>(clk));
            snapshot_module_close(m);
            return -1;
        }
    }

    maincpu_clk = clk;
    last_opcode_info = opinfo;
    maincpu_regs.a = a;
    maincpu_regs.x = x;
    maincpu_regs.y = y;
    maincpu_regs.sp = sp;
    maincpu_regs.pc = pc;
    mos6510_regs_set_status(&maincpu_regs, status);
    maincpu_regs_import();

    interrupt_cpu_status_t *cs = maincpu_int_status;
    interrupt_apply_snapshot(cs, irq_clk, nmi_clk, stolen, stolen_clk);
    if (has_counts) {
        interrupt_apply_new_snapshot(cs, nirq, nnmi, pending);
    }

    return snapshot_module_close(m);
}
