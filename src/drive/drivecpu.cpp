// The drive CPUs: the shared 6510 interpreter bound to a unit's page tables, clock,
// alarms and interrupts, with the byte-ready line on V, the idle traps and the jam
// report; the conversion of C64 cycles into drive cycles and the catch-up loop.
#include <cstddef>
#include <cstring>

#include "alarm.h"
#include "clkguard.h"
#include "drive/drive.h"
#include "drive/ieee/ieee.h"
#include "interrupt.h"
#include "lib.h"
#include "log.h"
#include "machine.h"
#include "maincpu.h"
#include "monitor/monitor.h"

unsigned int sync_factor = 0;

// The CPU and memory records of the four units, at fixed addresses: the catch-up of a
// unit is compiled for its own records (drivecpu_catch_up), so that its registers,
// clock and page tables are reached without a base pointer.
static drivecpu_context_t drivecpu_records[DRIVE_NUM];
static drivecpud_context_t drivecpud_records[DRIVE_NUM];

// The enable flag of each unit's drive record: a unit without a CPU record (before
// set-up, after shutdown) reads a flag that stays off.
static const unsigned int drivecpu_no_unit = 0;
static const unsigned int *drivecpu_unit_enable[DRIVE_NUM] = {&drivecpu_no_unit, &drivecpu_no_unit,
                                                              &drivecpu_no_unit, &drivecpu_no_unit};
// The units the catch-up of all units runs, bit N for unit N: the DOS ROMs are loaded
// and the unit's flag is on (kept by drivecpu_enable_update).
static unsigned int drivecpu_units_enabled = 0;

// --- the binding ---

// The binding is the first part of the running registers, which sit inside the CPU
// record: the record's fields are at fixed offsets from the binding, and the unit's
// clock and memory record are those of the record's index.
static_assert(offsetof(drivecpu_cpu_t, bus) == 0);
MOS6510_INLINE drivecpu_context_t *drivecpu_bus_s::record() {
    return reinterpret_cast<drivecpu_context_t *>(reinterpret_cast<char *>(this) -
                                                  offsetof(drivecpu_context_t, cpu));
}
MOS6510_INLINE static ptrdiff_t drivecpu_unit_of(drivecpu_context_t *cpu) {
    return cpu - drivecpu_records;
}
MOS6510_INLINE drivecpud_context_t *drivecpu_bus_s::memory() {
    return &drivecpud_records[drivecpu_unit_of(record())];
}
MOS6510_INLINE CLOCK &drivecpu_bus_s::clk() {
    return drive_clk[drivecpu_unit_of(record())];
}
MOS6510_INLINE unsigned int &drivecpu_bus_s::pc() {
    return record()->reg_pc;
}
MOS6510_INLINE unsigned int &drivecpu_bus_s::opinfo() {
    return record()->last_opcode_info;
}
MOS6510_INLINE int &drivecpu_bus_s::rmw_flag() {
    return record()->rmw_flag;
}
MOS6510_INLINE mos6510_regs_t &drivecpu_bus_s::regs() {
    return record()->cpu_regs;
}
MOS6510_INLINE BYTE drivecpu_bus_s::read(unsigned int addr) {
    return memory()->read_func[addr >> 8](ctx, static_cast<WORD>(addr));
}
MOS6510_INLINE drive_read_func_t *drivecpu_bus_s::dummy_read_func(unsigned int addr) {
    drive_read_func_t *f = memory()->read_func[addr >> 8];
    return f != plain_read ? f : nullptr;
}
MOS6510_INLINE void drivecpu_bus_s::dummy_read(unsigned int addr) {
    if (drive_read_func_t *f = dummy_read_func(addr)) {
        f(ctx, static_cast<WORD>(addr));
    }
}
MOS6510_INLINE void drivecpu_bus_s::store(unsigned int addr, BYTE value) {
    memory()->store_func[addr >> 8](ctx, static_cast<WORD>(addr), value);
}
MOS6510_INLINE BYTE drivecpu_bus_s::zread(unsigned int addr) {
    return memory()->read_func[0](ctx, static_cast<WORD>(addr & 0xff));
}
MOS6510_INLINE void drivecpu_bus_s::zstore(unsigned int addr, BYTE value) {
    memory()->store_func[0](ctx, static_cast<WORD>(addr & 0xff), value);
}
MOS6510_INLINE BYTE *drivecpu_bus_s::stack() {
    return record()->pageone;
}
MOS6510_INLINE BYTE *drivecpu_bus_s::bank_base() {
    return record()->d_bank_base;
}
MOS6510_INLINE int drivecpu_bus_s::bank_limit() {
    return record()->d_bank_limit;
}

// The direct fetch window follows the map: drive RAM below $0800 (not on the old IEEE
// types, whose low pages are not RAM), a RAM expansion at $8000 or $A000 where one is
// mapped, and the ROM from rom_start on. The ROM's range starts after the expansions'
// pages where either is mapped.
static void drivecpu_window(drive_context_t *drv, unsigned int pc) {
    drivecpu_context_t *cpu = drv->cpu;
    drive_t *drive = drv->drive;
    const bool small = drive->type == DRIVE_TYPE_1541 || drive->type == DRIVE_TYPE_1541II;
    const bool ram8 = small && drive->drive_ram8_enabled && drive->drive_ram_expand8 != nullptr;
    const bool rama = small && drive->drive_rama_enabled && drive->drive_ram_expanda != nullptr;
    unsigned int &start = cpu->cpu.bus.window_start;
    drive_read_func_t *&plain = cpu->cpu.bus.plain_read;
    if (drive->type == DRIVE_TYPE_NONE || drive_check_old(drive->type)) {
        cpu->d_bank_base = nullptr;
        cpu->d_bank_limit = -1;
        plain = nullptr;
        return;
    } else if (pc < 0x0800) {
        cpu->d_bank_base = drv->cpud->drive_ram;
        cpu->d_bank_limit = 0x07fd;
        start = 0;
    } else if (ram8 && pc >= 0x8000 && pc < 0xa000) {
        cpu->d_bank_base = drive->drive_ram_expand8 - 0x8000;
        cpu->d_bank_limit = 0x9ffd;
        start = 0x8000;
    } else if (rama && pc >= 0xa000 && pc < 0xc000) {
        cpu->d_bank_base = drive->drive_ram_expanda - 0xa000;
        cpu->d_bank_limit = 0xbffd;
        start = 0xa000;
    } else if (pc >= drive->rom_start && pc >= 0x8000) {
        cpu->d_bank_base = drive->rom_fetch;
        cpu->d_bank_limit = 0xfffd;
        start = (ram8 || rama) ? 0xc000 : drive->rom_start > 0x8000 ? drive->rom_start : 0x8000;
    } else {
        cpu->d_bank_base = nullptr;
        cpu->d_bank_limit = -1;
        plain = nullptr;
        return;
    }
    plain = drv->cpud->read_func_nowatch[pc >> 8];
}

// A jump within the range of the window in force keeps it.
MOS6510_INLINE void drivecpu_bus_s::refresh_window(unsigned int pc) {
    if (static_cast<int>(pc) < record()->d_bank_limit && pc >= window_start) {
        return;
    }
    drivecpu_window(ctx, pc);
}
MOS6510_INLINE void drivecpu_bus_s::dispatch_alarms() {
    alarm_context_t *context = record()->alarm_context;
    if (clk() >= context->next_pending_alarm_clk) {
        alarm_context_dispatch_all(context, &clk());
    }
}
MOS6510_INLINE CLOCK drivecpu_bus_s::next_alarm_clk() {
    return record()->alarm_context->next_pending_alarm_clk;
}
// A drive CPU has no steals: nothing of its own asks for a look.
MOS6510_INLINE bool drivecpu_bus_s::quiet() {
    return record()->int_status->num_dma_per_opcode == 0;
}
MOS6510_INLINE unsigned int drivecpu_bus_s::pending() {
    return record()->int_status->global_pending_int;
}
MOS6510_INLINE interrupt_cpu_status_t *drivecpu_bus_s::int_status() {
    return record()->int_status;
}
void drivecpu_bus_s::cpu_reset() {
    drive_context_t *drv = ctx;
    log_message(drv->drive->log, "RESET.");
    interrupt_cpu_status_t *cs = drv->cpu->int_status;
    const bool monitor_pending = (cs->global_pending_int & IK_MONITOR) != 0;
    interrupt_cpu_status_reset(cs);
    if (monitor_pending) {
        interrupt_monitor_trap_on(cs);
    }
    *drv->clk_ptr = 6;
    rotation_reset(drv->drive);
    machine_drive_reset(drv);
}
MOS6510_INLINE void drivecpu_bus_s::end_of_instruction() {
    record()->int_status->num_dma_per_opcode = 0;
}
MOS6510_INLINE MEMSPACE drivecpu_bus_s::monitor_space() {
    return static_cast<MEMSPACE>(record()->monspace);
}

// The idle loops behind BRK: the 1541's ($EC9B, patched by idle method 2), the
// 1551's and the 1581's patch.
MOS6510_INLINE bool drivecpu_bus_s::trap_allowed(unsigned int pc) {
    return pc == 0xec9b || pc == 0xead9 || pc == 0xdaee;
}
DWORD drivecpu_bus_s::trap_handler() {
    drive_context_t *drv = ctx;
    mos6510_regs_t &r = drv->cpu->cpu_regs;
    const unsigned int at = r.pc;
    if (at == 0xdaee) {
        r.pc = 0xdaf6;
        return 0;
    }
    r.pc = at == 0xec9b ? 0xebff : 0xeabd;
    if (drv->drive->idling_method == DRIVE_IDLE_TRAP_IDLE) {
        CLOCK next = drv->cpu->alarm_context->next_pending_alarm_clk;
        if (drv->cpu->stop_clk < next) {
            next = drv->cpu->stop_clk;
        }
        if (next > *drv->clk_ptr) {
            *drv->clk_ptr = next;
        }
    }
    return 0;
}

static const char *drivecpu_name(unsigned int type) {
    switch (type) {
    case DRIVE_TYPE_1541:
        return "  1541";
    case DRIVE_TYPE_1541II:
        return "1541-II";
    case DRIVE_TYPE_1551:
        return "  1551";
    case DRIVE_TYPE_1570:
        return "  1570";
    case DRIVE_TYPE_1571:
        return "  1571";
    case DRIVE_TYPE_1571CR:
        return "  1571CR";
    case DRIVE_TYPE_1581:
        return "  1581";
    case DRIVE_TYPE_2031:
        return "  2031";
    case DRIVE_TYPE_1001:
        return "  1001";
    case DRIVE_TYPE_2040:
        return "  2040";
    case DRIVE_TYPE_3040:
        return "  3040";
    case DRIVE_TYPE_4040:
        return "  4040";
    case DRIVE_TYPE_8050:
        return "  8050";
    case DRIVE_TYPE_8250:
        return "  8250";
    default:
        return "  Drive";
    }
}

unsigned int drivecpu_bus_s::jam(unsigned int pc) {
    drive_context_t *drv = ctx;
    char format[64];
    std::snprintf(format, sizeof(format), "%s CPU: JAM at $%%04X  ",
                  drivecpu_name(drv->drive->type));
    char *text = lib_msprintf(format, pc);
    log_message(drv->drive->log, "%s", text);
    lib_free(text);
    const unsigned int answer = machine_jam(format, pc);
    switch (answer) {
    case JAM_RESET:
    case JAM_HARD_RESET:
        drv->cpu->cpu_regs.pc = 0xeaa0;
        machine_trigger_reset(answer == JAM_RESET ? MACHINE_RESET_MODE_SOFT
                                                  : MACHINE_RESET_MODE_HARD);
        return MOS6510_JAM_RESUME;
    case JAM_MONITOR:
        return MOS6510_JAM_MONITOR;
    default:
        return MOS6510_JAM_NONE;
    }
}

// The byte-ready output is wired to the CPU's overflow input.
MOS6510_INLINE bool drivecpu_bus_s::byte_ready() {
    drive_t *drive = ctx->drive;
    if (drive->byte_ready_active == 0x06) {
        rotation_rotate_disk(drive);
        return drive->byte_ready_edge != 0;
    }
    return false;
}
MOS6510_INLINE void drivecpu_bus_s::clv() {
    drive_t *drive = ctx->drive;
    if (drive->byte_ready_active == 0x06) {
        rotation_rotate_disk(drive);
    }
    drive->byte_ready_edge = 0;
}

// A run keeps the unit's clock and PC in its own members. Every handler (memory, the
// byte-ready line, traps, the JAM report, a reset) sees them in the record and may move
// the clock; the rest is the record binding's.
template <class Where> struct drivecpu_bus_s::run {
    static constexpr bool run_view = true;
    static constexpr bool window_per_page = true;
    CLOCK clock = bus().clk();
    unsigned int reg_pc = bus().pc();

    static MOS6510_INLINE drivecpu_bus_s &bus() { return Where::cpu().bus; }
    MOS6510_INLINE void end() {
        bus().clk() = clock;
        bus().pc() = reg_pc;
    }
    // Around a call that may look at the clock: out before it, back in after it.
    MOS6510_INLINE void out() { bus().clk() = clock; }
    MOS6510_INLINE void in() { clock = bus().clk(); }
    // Around a call that may also look at PC.
    MOS6510_INLINE void all_out() {
        out();
        bus().pc() = reg_pc;
    }

    MOS6510_INLINE CLOCK &clk() { return clock; }
    MOS6510_INLINE unsigned int &pc() { return reg_pc; }
    MOS6510_INLINE CLOCK &check_clk() { return bus().check_clk(); }
    MOS6510_INLINE CLOCK next_alarm_clk() { return bus().next_alarm_clk(); }
    MOS6510_INLINE bool quiet() { return bus().quiet(); }
    MOS6510_INLINE unsigned int &opinfo() { return bus().opinfo(); }
    MOS6510_INLINE int &rmw_flag() { return bus().rmw_flag(); }
    MOS6510_INLINE mos6510_regs_t &regs() { return bus().regs(); }
    MOS6510_INLINE BYTE read(unsigned int addr) {
        out();
        const BYTE v = bus().read(addr);
        in();
        return v;
    }
    MOS6510_INLINE void dummy_read(unsigned int addr) {
        if (drive_read_func_t *f = bus().dummy_read_func(addr)) {
            out();
            f(bus().ctx, static_cast<WORD>(addr));
            in();
        }
    }
    MOS6510_INLINE void store(unsigned int addr, BYTE value) {
        out();
        bus().store(addr, value);
        in();
    }
    MOS6510_INLINE BYTE zread(unsigned int addr) {
        out();
        const BYTE v = bus().zread(addr);
        in();
        return v;
    }
    MOS6510_INLINE void zstore(unsigned int addr, BYTE value) {
        out();
        bus().zstore(addr, value);
        in();
    }
    MOS6510_INLINE BYTE *stack() { return bus().stack(); }
    MOS6510_INLINE BYTE *bank_base() { return bus().bank_base(); }
    MOS6510_INLINE int bank_limit() { return bus().bank_limit(); }
    MOS6510_INLINE void refresh_window(unsigned int pc) { bus().refresh_window(pc); }
    MOS6510_INLINE void dispatch_alarms() {
        out();
        bus().dispatch_alarms();
        in();
    }
    MOS6510_INLINE unsigned int pending() { return bus().pending(); }
    MOS6510_INLINE interrupt_cpu_status_t *int_status() { return bus().int_status(); }
    MOS6510_INLINE void cpu_reset() {
        all_out();
        bus().cpu_reset();
        in();
    }
    MOS6510_INLINE void powerup() { bus().powerup(); }
    MOS6510_INLINE void end_of_instruction() { bus().end_of_instruction(); }
    MOS6510_INLINE MEMSPACE monitor_space() { return bus().monitor_space(); }
    MOS6510_INLINE bool trap_allowed(unsigned int pc) { return bus().trap_allowed(pc); }
    MOS6510_INLINE DWORD trap_handler() {
        all_out();
        const DWORD result = bus().trap_handler();
        in();
        return result;
    }
    MOS6510_INLINE unsigned int jam(unsigned int pc) {
        all_out();
        const unsigned int answer = bus().jam(pc);
        in();
        return answer;
    }
    MOS6510_INLINE bool byte_ready() {
        out();
        const bool ready = bus().byte_ready();
        in();
        return ready;
    }
    MOS6510_INLINE void clv() {
        out();
        bus().clv();
        in();
    }
};

// --- set-up ---

static interrupt_cpu_status_t *drivecpu_int_status_ptr[DRIVE_NUM];

void drivecpu_setup_context(drive_context_t *drv) {
    // The unit's own records, zeroed.
    drivecpu_context_t *cpu = &drivecpu_records[drv->mynumber];
    *cpu = drivecpu_context_t{};
    drv->cpu = cpu;
    drv->cpud = &drivecpud_records[drv->mynumber];
    drivecpu_unit_enable[drv->mynumber] = &drv->drive->enable;
    std::memset(static_cast<void *>(drv->cpud), 0, sizeof(drivecpud_context_t));
    cpu->int_status = interrupt_cpu_status_new();
    interrupt_cpu_status_init(cpu->int_status, &cpu->last_opcode_info);
    drivecpu_int_status_ptr[drv->mynumber] = cpu->int_status;
    cpu->d_bank_limit = -1;
    cpu->rmw_flag = 0;
    cpu->pageone = drv->cpud->drive_ram + 0x100;
    cpu->monspace = monitor_diskspace_mem(drv->mynumber);
    cpu->snap_module_name = lib_msprintf("DRIVECPU%d", drv->mynumber);
    cpu->identification_string = lib_msprintf("DRIVE#%d", drv->mynumber + 8);
    cpu->cpu = drivecpu_cpu_t{};
    cpu->cpu.bus.ctx = drv;
    cpu->int_status->check_clk = &cpu->cpu.bus.look_clk;
    for (int i = 0; i <= 0x100; i++) {
        drv->cpud->read_func[i] = drv->cpud->read_func_nowatch[i] = nullptr;
    }
    drivemem_init(drv, DRIVE_TYPE_NONE);
    drivecpu_enable_update();
}

void drivecpu_enable_update(void) {
    unsigned int units = 0;
    for (unsigned int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        if (rom_loaded && *drivecpu_unit_enable[dnr]) {
            units |= 1u << dnr;
        }
    }
    drivecpu_units_enabled = units;
}

static void drive_clk_overflow_callback(CLOCK sub, void *data) {
    const unsigned int dnr = static_cast<unsigned int>(reinterpret_cast<intptr_t>(data));
    drive_context_t *drv = drive_context[dnr];
    drive_t *drive = drv->drive;
    if (drive->byte_ready_active == 0x06) {
        rotation_rotate_disk(drive);
    }
    rotation_overflow_callback(sub, dnr);
    if (drive->attach_clk > 0) {
        drive->attach_clk = drive->attach_clk > sub ? drive->attach_clk - sub : 1;
    }
    if (drive->detach_clk > 0) {
        drive->detach_clk = drive->detach_clk > sub ? drive->detach_clk - sub : 1;
    }
    if (drive->attach_detach_clk > 0) {
        drive->attach_detach_clk =
            drive->attach_detach_clk > sub ? drive->attach_detach_clk - sub : 1;
    }
    alarm_context_time_warp(drv->cpu->alarm_context, sub, -1);
    interrupt_cpu_status_time_warp(drv->cpu->int_status, sub, -1);
}

void drivecpu_early_init_all(void) {
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        drive_context_t *drv = drive_context[dnr];
        if (drv == nullptr || drv->cpu->clk_guard != nullptr) {
            continue;
        }
        drv->cpu->clk_guard = clk_guard_new(drv->clk_ptr, 0xfff00000);
        drv->cpu->alarm_context = alarm_context_new(drv->cpu->identification_string);
        drv->cpu->alarm_context->check_clk = &drv->cpu->cpu.bus.look_clk;
        clk_guard_add_callback(drv->cpu->clk_guard, drive_clk_overflow_callback,
                               reinterpret_cast<void *>(static_cast<intptr_t>(dnr)));
        iec_drive_init(drv);
        via2d_init(drv);
        ieee_drive_init(drv);
    }
}

void drivecpu_reset_clk(drive_context_t *drv) {
    drv->cpu->last_clk = maincpu_clk;
    drv->cpu->last_exc_cycles = 0;
}

void drivecpu_reset(drive_context_t *drv) {
    *drv->clk_ptr = 0;
    drivecpu_reset_clk(drv);
    interrupt_cpu_status_t *cs = drv->cpu->int_status;
    const bool monitor_pending = (cs->global_pending_int & IK_MONITOR) != 0;
    interrupt_cpu_status_reset(cs);
    if (monitor_pending) {
        interrupt_monitor_trap_on(cs);
    }
    interrupt_trigger_reset(cs, 0);
}

void drivecpu_init(drive_context_t *drv, unsigned int type) {
    drivemem_init(drv, type);
    drivecpu_reset(drv);
}

void drivecpu_trigger_reset(unsigned int dnr) {
    if (dnr < DRIVE_NUM && drive_context[dnr] != nullptr) {
        interrupt_trigger_reset(drive_context[dnr]->cpu->int_status,
                                *drive_context[dnr]->clk_ptr + 1);
    }
}

void drivecpu_wake_up(drive_context_t *drv) {
    if (maincpu_clk - drv->cpu->last_clk >= 0x1000000 && *drv->clk_ptr > 934639) {
        log_message(drv->drive->log, "Skipping cycles.");
        drv->cpu->last_clk = maincpu_clk;
    }
}

void drivecpu_sleep(drive_context_t *drv) {
    (void)drv;
}

void drivecpu_shutdown(drive_context_t *drv) {
    drivecpu_context_t *cpu = drv->cpu;
    if (cpu == nullptr) {
        return;
    }
    if (cpu->alarm_context != nullptr) {
        alarm_context_destroy(cpu->alarm_context);
    }
    if (cpu->clk_guard != nullptr) {
        clk_guard_destroy(cpu->clk_guard);
    }
    lib_free(cpu->monitor_interface);
    interrupt_cpu_status_destroy(cpu->int_status);
    lib_free(cpu->snap_module_name);
    lib_free(cpu->identification_string);
    drivecpu_unit_enable[drv->mynumber] = &drivecpu_no_unit;
    drv->cpu = nullptr;
    drv->cpud = nullptr;
    drivecpu_enable_update();
}

// --- clock conversion ---

void drive_set_machine_parameter(long cycles_per_sec) {
    if (cycles_per_sec <= 0) {
        return;
    }
    sync_factor =
        static_cast<unsigned int>(1000000.0 / static_cast<double>(cycles_per_sec) * 65536.0);
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        if (drive_context[dnr] != nullptr) {
            drivesync_factor(drive_context[dnr]);
        }
    }
}

void drivesync_factor(drive_context_t *drv) {
    const DWORD f = sync_factor * static_cast<DWORD>(drv->drive->clock_frequency);
    // A snapshot read and a type switch ask again for the factor in force: the entry for
    // one cycle holds the factor the tables were made for (zeroed tables hold 0).
    if ((drv->cpud->clk_conv_table[1] << 16) + drv->cpud->clk_mod_table[1] == f) {
        return;
    }
    for (DWORD n = 0; n <= 0x1000; n++) {
        const DWORD p = n * f;
        drv->cpud->clk_conv_table[n] = p >> 16;
        drv->cpud->clk_mod_table[n] = p & 0xffff;
    }
}

void drivesync_clock_frequency(unsigned int type, drive_t *drive) {
    drive->clock_frequency = (type == DRIVE_TYPE_1551 || type == DRIVE_TYPE_1581) ? 2 : 1;
}

void drivesync_set_1571(int new_sync, drive_context_t *drv) {
    if (!rom_loaded) {
        return;
    }
    if (drv->drive->byte_ready_active == 0x06) {
        rotation_rotate_disk(drv->drive);
    }
    rotation_init(new_sync ? 1 : 0, static_cast<unsigned int>(drv->mynumber));
    drv->drive->clock_frequency = new_sync ? 2 : 1;
    drivesync_factor(drv);
}

// --- catch-up ---

// A look between instructions (see mos6510_look), out of the instruction loops.
__attribute__((noinline)) static void drivecpu_look(drivecpu_cpu_t &c) {
    mos6510_look(c);
}

// Unit N's CPU: its instructions up to the look clock are compiled for the unit's records.
template <unsigned int N> struct drivecpu_unit_s {
    static MOS6510_INLINE drivecpu_cpu_t &cpu() { return drivecpu_records[N].cpu; }
};

// Instructions follow each other without the work between them (due alarms, interrupts,
// requests) until the clock reaches the next look or the slice's end: every change that
// needs the work sooner lowers the look clock (see mos6510_look).
// The look clock stays in force between catch-ups (the unit's alarms and interrupt
// status lower it from outside as well), so a catch-up that ends before it goes
// straight to the instructions.
// For a run of instructions the look clock also holds the slice's end, so that one test
// bounds the run. Whatever lowers it meanwhile (an interrupt, the CPU itself, an alarm)
// lowers it below the end or not at all; in the latter case an alarm set for the end or
// later may have been left out, so the look clock afterwards is the earlier of the one
// before the run and the next alarm's clock.
// Nothing steals a drive CPU's cycles, so its steal records stay empty and the runs need
// no end_of_instruction.
template <unsigned int N> MOS6510_INLINE static void drivecpu_run(CLOCK stop_clk) {
    drivecpu_cpu_t &c = drivecpu_records[N].cpu;
    CLOCK &clk = drive_clk[N];
    CLOCK &look = c.bus.look_clk;
    while (clk < stop_clk) {
        if (clk >= look) {
            drivecpu_look(c);
        }
        const CLOCK next_look = look;
        if (stop_clk < next_look) {
            look = stop_clk;
        }
        mos6510_steps_threaded<drivecpu_bus_s, drivecpu_unit_s<N>>();
        // Mostly nothing lowered it: the run ended at the slice's end.
        if (look >= stop_clk) [[likely]] {
            const CLOCK next_alarm = c.bus.next_alarm_clk();
            look = next_look < next_alarm ? next_look : next_alarm;
        }
    }
}

// A span of n main CPU cycles (at most 0x1000, the tables' range) in drive cycles, run.
template <unsigned int N> MOS6510_INLINE static void drivecpu_span(CLOCK n) {
    drivecpu_context_t *cpu = &drivecpu_records[N];
    const drivecpud_context_t *cpud = &drivecpud_records[N];
    CLOCK &clk = drive_clk[N];
    CLOCK stop = clk + static_cast<CLOCK>(cpud->clk_conv_table[n]) - cpu->last_exc_cycles;
    CLOCK accum = cpu->cycle_accum + static_cast<CLOCK>(cpud->clk_mod_table[n]);
    if (accum >= 0x10000) {
        accum -= 0x10000;
        stop++;
    }
    cpu->cycle_accum = accum;
    cpu->stop_clk = stop;
    drivecpu_run<N>(stop);
    cpu->last_exc_cycles = clk - stop;
}

// A span beyond the tables' range: steps of 0x1000 cycles until at most that is left,
// which is returned. Out of line, as the common span is short.
template <unsigned int N> __attribute__((noinline)) static CLOCK drivecpu_long_span(CLOCK cycles) {
    while (cycles > 0x1000) {
        drivecpu_span<N>(0x1000);
        cycles -= 0x1000;
    }
    return cycles;
}

// The catch-up's rare cases in their order: the wake-up after a long sleep, a clock at or
// before the last one (kept, nothing run) and a span beyond the tables' range.
template <unsigned int N>
__attribute__((noinline)) static void drivecpu_catch_up_rare(CLOCK clk_value) {
    drivecpu_context_t *cpu = &drivecpu_records[N];
    if (maincpu_clk - cpu->last_clk >= 0x1000000) {
        drivecpu_wake_up(cpu->cpu.bus.ctx);
    }
    if (clk_value <= cpu->last_clk) {
        cpu->last_clk = clk_value;
        return;
    }
    CLOCK cycles = clk_value - cpu->last_clk;
    if (cycles > 0x1000) {
        cycles = drivecpu_long_span<N>(cycles);
    }
    drivecpu_span<N>(cycles);
    cpu->last_clk = clk_value;
    mos6510_export(cpu->cpu);
}

// The common catch-up, a span of 1 to 0x1000 cycles with no wake-up due, is told from the
// rare ones by one compare: the span less one (taken without wrapping) and the main
// clock's lag in steps of 0x1000 are both below 0x1000.
template <unsigned int N> MOS6510_INLINE static void drivecpu_catch_up(CLOCK clk_value) {
    drivecpu_context_t *cpu = &drivecpu_records[N];
    const CLOCK last = cpu->last_clk;
    const uint64_t span = static_cast<uint64_t>(clk_value) - last - 1;
    const CLOCK lag = (maincpu_clk - last) >> 12;
    if ((span | lag) >= 0x1000) [[unlikely]] {
        drivecpu_catch_up_rare<N>(clk_value);
        return;
    }
    drivecpu_span<N>(static_cast<CLOCK>(span) + 1);
    cpu->last_clk = clk_value;
    mos6510_export(cpu->cpu);
}

template <unsigned int N> static void drivecpu_execute_unit(CLOCK clk_value) {
    drivecpu_catch_up<N>(clk_value);
}

static_assert(DRIVE_NUM == 4);
static void (*const drivecpu_execute_units[DRIVE_NUM])(CLOCK) = {
    drivecpu_execute_unit<0>, drivecpu_execute_unit<1>, drivecpu_execute_unit<2>,
    drivecpu_execute_unit<3>};

void drivecpu_execute(drive_context_t *drv, CLOCK clk_value) {
    drivecpu_execute_units[drv->mynumber](clk_value);
}

// The record of enabled units is read again after each unit's run, which may change it.
template <unsigned int N> MOS6510_INLINE static void drivecpu_execute_enabled(CLOCK clk_value) {
    if (drivecpu_units_enabled & (1u << N)) {
        drivecpu_catch_up<N>(clk_value);
    }
}

void drivecpu_execute_all(CLOCK clk_value) {
    drivecpu_execute_enabled<0>(clk_value);
    // Mostly unit 8 runs alone: one test for the other three.
    if ((drivecpu_units_enabled & ~1u) == 0) {
        return;
    }
    drivecpu_execute_enabled<1>(clk_value);
    drivecpu_execute_enabled<2>(clk_value);
    drivecpu_execute_enabled<3>(clk_value);
}

void drivecpu_prevent_clk_overflow_all(CLOCK sub) {
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        drive_context_t *drv = drive_context[dnr];
        if (drv == nullptr || drv->cpu == nullptr) {
            continue;
        }
        if (sub != 0) {
            if (drv->drive->enable && rom_loaded) {
                if (drv->cpu->last_clk < sub) {
                    drivecpu_execute_all(maincpu_clk + sub);
                }
                drv->cpu->last_clk -= sub;
            } else {
                drv->cpu->last_clk = maincpu_clk;
            }
        }
        if (drv->cpu->clk_guard != nullptr) {
            clk_guard_prevent_overflow(drv->cpu->clk_guard);
        }
    }
}

void drivecpu_step(drive_context_t *drv) {
    mos6510_pass(drv->cpu->cpu);
}

void drivecpu_jump(drive_context_t *drv, unsigned int pc) {
    mos6510_jump(drv->cpu->cpu, pc);
}

void drivecpu_export_regs(drive_context_t *drv) {
    mos6510_export(drv->cpu->cpu);
}

void drivecpu_import_regs(drive_context_t *drv) {
    drivecpu_cpu_t &c = drv->cpu->cpu;
    c.jammed = false;
    c.entry_open = false;
    mos6510_import(c);
}

void drivecpu_set_bank_base(void *context) {
    drive_context_t *drv = static_cast<drive_context_t *>(context);
    drivecpu_window(drv, drv->cpu->reg_pc);
}

// --- monitor ---

static BYTE drive_bank_read(int bank, WORD addr, void *context) {
    (void)bank;
    return drive_read(static_cast<drive_context_t *>(context), addr);
}

static BYTE drive_bank_peek(int bank, WORD addr, void *context) {
    (void)bank;
    return drive_peek(static_cast<drive_context_t *>(context), addr);
}

static void drive_bank_store(int bank, WORD addr, BYTE value, void *context) {
    (void)bank;
    drive_store(static_cast<drive_context_t *>(context), addr, value);
}

static mem_ioreg_list_t *drivemem_ioreg_list_get(void *context) {
    drive_context_t *drv = static_cast<drive_context_t *>(context);
    mem_ioreg_list_t *list = nullptr;
    switch (drv->drive->type) {
    case DRIVE_TYPE_1541:
    case DRIVE_TYPE_1541II:
    case DRIVE_TYPE_2031:
        mon_ioreg_add_list(&list, "VIA1", 0x1800, 0x180f);
        mon_ioreg_add_list(&list, "VIA2", 0x1c00, 0x1c0f);
        break;
    case DRIVE_TYPE_1570:
    case DRIVE_TYPE_1571:
    case DRIVE_TYPE_1571CR:
        mon_ioreg_add_list(&list, "VIA1", 0x1800, 0x180f);
        mon_ioreg_add_list(&list, "VIA2", 0x1c00, 0x1c0f);
        mon_ioreg_add_list(&list, "WD1770", 0x2000, 0x2003);
        mon_ioreg_add_list(&list, "CIA", 0x4000, 0x400f);
        break;
    case DRIVE_TYPE_1581:
        mon_ioreg_add_list(&list, "CIA", 0x4000, 0x400f);
        mon_ioreg_add_list(&list, "WD1770", 0x6000, 0x6003);
        break;
    default:
        if (drive_check_old(drv->drive->type)) {
            mon_ioreg_add_list(&list, "RIOT1", 0x0200, 0x021f);
            mon_ioreg_add_list(&list, "RIOT2", 0x0280, 0x029f);
        }
        break;
    }
    return list;
}

struct monitor_interface_s *drivecpu_monitor_interface_get(unsigned int dnr) {
    if (dnr >= DRIVE_NUM || drive_context[dnr] == nullptr) {
        return nullptr;
    }
    drive_context_t *drv = drive_context[dnr];
    if (drv->cpu->monitor_interface == nullptr) {
        drv->cpu->monitor_interface =
            static_cast<monitor_interface_t *>(lib_calloc(1, sizeof(monitor_interface_t)));
    }
    monitor_interface_t *mi = drv->cpu->monitor_interface;
    mi->cpu_regs = &drv->cpu->cpu_regs;
    mi->z80_cpu_regs = nullptr;
    mi->int_status = drv->cpu->int_status;
    mi->clk = drv->clk_ptr;
    mi->current_bank = 0;
    mi->mem_bank_list = nullptr;
    mi->mem_bank_from_name = nullptr;
    mi->mem_bank_read = drive_bank_read;
    mi->mem_bank_peek = drive_bank_peek;
    mi->mem_bank_write = drive_bank_store;
    mi->mem_ioreg_list_get = drivemem_ioreg_list_get;
    mi->toggle_watchpoints_func = drivecpu_toggle_watchpoints;
    mi->set_bank_base = drivecpu_set_bank_base;
    mi->get_line_cycle = nullptr;
    mi->context = drv;
    return mi;
}
