// The main CPU's loop: the interpreter bound to the C64 memory map, the "MainCPU"
// alarm context and the main interrupt status; the CPU reset and the monitor table.
#include "6510core.h"
#include "alarm.h"
#include "c64/c64mem.h"
#include "c64/c64memrom.h"
#include "interrupt.h"
#include "lib.h"
#include "machine.h"
#include "maincpu.h"
#include "mem.h"
#include "monitor/monitor.h"
#include "traps.h"
#include "vicii/viciitypes.h"

static_assert(MOS6510_JAM_NONE == JAM_NONE && MOS6510_JAM_RESET == JAM_RESET &&
              MOS6510_JAM_HARD_RESET == JAM_HARD_RESET && MOS6510_JAM_MONITOR == JAM_MONITOR);

// The direct-fetch window; the memory map moves it when the configuration changes.
static BYTE *bank_base = nullptr;
static int bank_limit = -1;

// The clock of the loop's next look between instructions (see mos6510_look); the main
// alarm context and interrupt status lower it, and so does a stop request.
static CLOCK maincpu_check_clk = 0;
static bool maincpu_stop_requested = false;

static void cpu_reset(void);

namespace {

struct maincpu_bus_t {
    static CLOCK &clk() { return maincpu_clk; }
    static unsigned int &pc() { return reg_pc; }
    static unsigned int &opinfo() { return last_opcode_info; }
    static int &rmw_flag() { return maincpu_rmw_flag; }
    static mos6510_regs_t &regs() { return maincpu_regs; }

    // The page index is taken before the cut to 16 bits: $10000-$100FF use entry 256.
    static BYTE read(unsigned int addr) {
        return _mem_read_tab_ptr[addr >> 8](static_cast<WORD>(addr));
    }
    // A dropped read of RAM, BASIC or the Kernal changes nothing; every other page's
    // handler (I/O, cartridges, the monitor's watch) still runs.
    static void dummy_read(unsigned int addr) {
        const read_func_ptr_t f = _mem_read_tab_ptr[addr >> 8];
        if (f == ram_read) {
            // Kept apart from the ROM tests, which GCC would otherwise merge with it.
            asm("");
            return;
        }
        if (f != c64memrom_kernal64_read && f != c64memrom_basic64_read) {
            f(static_cast<WORD>(addr));
        }
    }
    static void store(unsigned int addr, BYTE value) {
        _mem_write_tab_ptr[addr >> 8](static_cast<WORD>(addr), value);
    }
    // Page 0 past the processor port is RAM, which the VIC-II sees in bank 0: the
    // memory map's zero_read and zero_store, inline for those addresses.
    static BYTE zread(unsigned int addr) {
        const unsigned int a = addr & 0xFF;
        return a > 1 ? mem_ram[a] : zero_read(static_cast<WORD>(a));
    }
    static void zstore(unsigned int addr, BYTE value) {
        const unsigned int a = addr & 0xFF;
        if (a <= 1) [[unlikely]] {
            zero_store(static_cast<WORD>(a), value);
        } else if (vbank == 0) {
            vicii_ram_store(static_cast<WORD>(a), value, maincpu_clk, maincpu_rmw_flag);
        } else {
            mem_ram[a] = value;
        }
    }
    static BYTE *stack() { return mem_ram + 0x100; }

    // The memory map moves the window itself when its configuration changes.
    static constexpr bool window_per_page = true;
    static BYTE *bank_base() { return ::bank_base; }
    static int bank_limit() { return ::bank_limit; }
    static void refresh_window(unsigned int pc) {
        BYTE *base = _mem_read_base_tab_ptr[pc >> 8];
        ::bank_base = base != nullptr ? base - (pc & 0xFF00) : nullptr;
        ::bank_limit = base != nullptr ? mem_read_limit_tab_ptr[pc >> 8] : -1;
        mem_old_reg_pc = pc;
    }

    static void dispatch_alarms() {
        alarm_context_t *context = maincpu_alarm_context;
        if (maincpu_clk >= context->next_pending_alarm_clk) {
            alarm_context_dispatch_all(context, &maincpu_clk);
        }
    }
    static unsigned int pending() { return maincpu_int_status->global_pending_int; }
    static interrupt_cpu_status_t *int_status() { return maincpu_int_status; }
    static void cpu_reset() { ::cpu_reset(); }
    static void powerup() { mem_powerup(); }

    static CLOCK &check_clk() { return maincpu_check_clk; }
    static CLOCK next_alarm_clk() { return maincpu_alarm_context->next_pending_alarm_clk; }
    // The loop clears an instruction's steal records before the look after it.
    static bool quiet() { return maincpu_int_status->num_dma_per_opcode == 0; }
    static MEMSPACE monitor_space() { return e_comp_space; }

    static bool trap_allowed(unsigned int pc) {
        return mem_rom_trap_allowed(static_cast<WORD>(pc)) != 0;
    }
    static DWORD trap_handler() { return traps_handler(); }
    static unsigned int jam(unsigned int pc) {
        return machine_jam("   Main CPU: JAM at $%04X   ", pc);
    }

    // The main CPU has no byte-ready line on V.
    static bool byte_ready() { return false; }
    static void clv() {}
};

typedef mos6510_cpu_t<maincpu_bus_t> maincpu_cpu_t;

} // namespace

// The registers while the loop is not running (between runs of a test program).
static maincpu_cpu_t maincpu_cpu;

static void cpu_reset(void) {
    const bool monitor_pending = (maincpu_int_status->global_pending_int & IK_MONITOR) != 0;
    interrupt_cpu_status_reset(maincpu_int_status);
    if (monitor_pending) {
        interrupt_monitor_trap_on(maincpu_int_status);
    }
    maincpu_clk = 6;
    machine_reset();
}

void maincpu_reset(void) {
    cpu_reset();
}

void maincpu_generic_dma(void) {}

struct monitor_interface_s *maincpu_monitor_interface_get(void) {
    if (maincpu_monitor_interface == nullptr) {
        maincpu_monitor_interface =
            static_cast<monitor_interface_t *>(lib_calloc(1, sizeof(monitor_interface_t)));
    }
    monitor_interface_t *mi = maincpu_monitor_interface;
    mi->cpu_regs = &maincpu_regs;
    mi->z80_cpu_regs = nullptr;
    mi->int_status = maincpu_int_status;
    mi->clk = &maincpu_clk;
    mi->current_bank = 0;
    mi->mem_bank_list = mem_bank_list;
    mi->mem_bank_from_name = mem_bank_from_name;
    mi->mem_bank_read = mem_bank_read;
    mi->mem_bank_peek = mem_bank_peek;
    mi->mem_bank_write = mem_bank_write;
    mi->mem_ioreg_list_get = mem_ioreg_list_get;
    mi->toggle_watchpoints_func = mem_toggle_watchpoints;
    mi->set_bank_base = nullptr;
    mi->get_line_cycle = machine_get_line_cycle;
    mi->context = nullptr;
    return mi;
}

void maincpu_mainloop_begin(void) {
    mem_set_bank_pointer(&bank_base, &bank_limit);
    // The first pass serves this reset and takes PC from the reset vector.
    machine_trigger_reset(MACHINE_RESET_MODE_SOFT);
    maincpu_cpu = maincpu_cpu_t{};
}

// The registers live in this function's locals while it runs. Instructions follow each
// other without a look until the clock reaches the check clock. An instruction's steal
// records end with it: a steal asks for a look, and they are cleared before it.
template <bool Stoppable> MOS6510_LOOP static void maincpu_run_passes(void) {
    maincpu_alarm_context->check_clk = &maincpu_check_clk;
    maincpu_int_status->check_clk = &maincpu_check_clk;
    maincpu_cpu_t cpu = maincpu_cpu;
    for (;;) {
        mos6510_look(cpu);
        do {
            mos6510_step(cpu);
        } while (maincpu_clk < maincpu_check_clk);
        maincpu_int_status->num_dma_per_opcode = 0;
        if constexpr (Stoppable) {
            if (maincpu_stop_requested) {
                mos6510_export(cpu);
                break;
            }
        }
    }
    maincpu_cpu = cpu;
}

// The loop's locals take the exported copy again after a trap; between runs the copy
// kept here must take it too, or the next run starts from the old registers.
void maincpu_regs_import(void) {
    mos6510_import(maincpu_cpu);
}

void maincpu_mainloop_run(void) {
    maincpu_stop_requested = false;
    maincpu_run_passes<true>();
}

void maincpu_mainloop_stop(void) {
    maincpu_stop_requested = true;
    maincpu_check_clk = 0;
}

void maincpu_mainloop(void) {
    maincpu_mainloop_begin();
    for (;;) {
        maincpu_run_passes<false>();
    }
}
