// A bare 6510 on 64 KB of flat RAM: no devices, no interrupts, no traps. Tools
// and benchmarks run 6502 test programs on it with the interpreter of 6510core.h; tests
// bind one to the monitor as a memory space of its own (mos6510_flat_monitor_bind).
#pragma once

#include "6510core.h"

typedef struct mos6510_flat_bus_s {
    BYTE *ram = nullptr; // 64 KB
    CLOCK clock = 0;
    unsigned int reg_pc = 0;
    unsigned int opcode_info = 0;
    int rmw = 0;
    BYTE *base = nullptr;
    int limit = -1;
    mos6510_regs_t exported{};
    unsigned int jams = 0; // JAM opcodes met
    // Bound to the monitor: its space, the request mask, the register copy and the
    // watch switch live outside the CPU record, which the run loop copies.
    MEMSPACE space = e_comp_space;
    interrupt_cpu_status_t *status = nullptr;
    mos6510_regs_t *shared_regs = nullptr;
    const int *watching = nullptr;

    CLOCK &clk() { return clock; }
    unsigned int &pc() { return reg_pc; }
    unsigned int &opinfo() { return opcode_info; }
    int &rmw_flag() { return rmw; }
    // During a run this always points outside the running copy (at the monitor's copy
    // or the caller's `exported`), so that the copy's registers stay in host registers.
    mos6510_regs_t &regs() { return *shared_regs; }

    // Inline everywhere: a call taking `this` would keep the running copy in memory.
    MOS6510_INLINE BYTE read(unsigned int addr) {
        if (watching != nullptr && *watching) [[unlikely]] {
            monitor_watch_push_load_addr(static_cast<WORD>(addr), space);
        }
        return ram[addr & 0xFFFF];
    }
    MOS6510_INLINE void store(unsigned int addr, BYTE value) {
        if (watching != nullptr && *watching) [[unlikely]] {
            monitor_watch_push_store_addr(static_cast<WORD>(addr), space);
        }
        ram[addr & 0xFFFF] = value;
    }
    BYTE zread(unsigned int addr) { return read(addr & 0xFF); }
    void zstore(unsigned int addr, BYTE value) { store(addr & 0xFF, value); }
    BYTE *stack() { return ram + 0x100; }

    // The whole space is one window; the last two addresses fetch through read().
    static constexpr bool one_window = true;
    BYTE *bank_base() { return base; }
    int bank_limit() { return limit; }
    void refresh_window(unsigned int) {}

    void dispatch_alarms() {}
    unsigned int pending() { return status != nullptr ? status->global_pending_int : 0; }
    interrupt_cpu_status_t *int_status() { return status; }
    void cpu_reset() {}
    void powerup() {}
    void end_of_instruction() {}
    MEMSPACE monitor_space() { return space; }

    bool trap_allowed(unsigned int) { return false; }
    DWORD trap_handler() { return 0xFFFFFFFF; }
    unsigned int jam(unsigned int) {
        jams++;
        return MOS6510_JAM_NONE;
    }

    bool byte_ready() { return false; }
    void clv() {}
} mos6510_flat_bus_t;

typedef mos6510_cpu_t<mos6510_flat_bus_t> mos6510_flat_t;

// The same binding for a run of a CPU that no monitor is bound to: no watch test on
// any access and no interrupt status to read between instructions.
struct mos6510_flat_bare_bus_t : mos6510_flat_bus_t {
    MOS6510_INLINE BYTE read(unsigned int addr) { return ram[addr & 0xFFFF]; }
    MOS6510_INLINE void store(unsigned int addr, BYTE value) { ram[addr & 0xFFFF] = value; }
    BYTE zread(unsigned int addr) { return ram[addr & 0xFF]; }
    void zstore(unsigned int addr, BYTE value) { ram[addr & 0xFF] = value; }
    static constexpr bool no_interrupts = true;
    unsigned int pending() { return 0; }
    interrupt_cpu_status_t *int_status() { return nullptr; }
    // The whole RAM is the window (checked before a bare run).
    BYTE *bank_base() { return ram; }
    int bank_limit() { return 0xFFFE; }
};

typedef mos6510_cpu_t<mos6510_flat_bare_bus_t> mos6510_flat_bare_t;

inline bool mos6510_flat_is_bare(const mos6510_flat_t &c) {
    return c.bus.status == nullptr && c.bus.watching == nullptr && c.bus.base == c.bus.ram &&
           c.bus.limit == 0xFFFE;
}

// Bind a CPU to a 64 KB RAM image and start it at pc with every register 0.
inline void mos6510_flat_init(mos6510_flat_t *cpu, BYTE *ram, unsigned int pc) {
    *cpu = mos6510_flat_t{};
    cpu->bus.ram = ram;
    cpu->bus.base = ram;
    cpu->bus.limit = 0xFFFE;
    mos6510_jump(*cpu, pc);
}

// The running copy of a CPU; an unbound CPU exports its registers into the caller's
// record, never into the copy.
inline mos6510_flat_t mos6510_flat_run_begin(mos6510_flat_t *cpu) {
    mos6510_flat_t c = *cpu;
    if (c.bus.shared_regs == nullptr) {
        c.bus.shared_regs = &cpu->bus.exported;
    }
    return c;
}

inline void mos6510_flat_run_end(mos6510_flat_t *cpu, mos6510_flat_t &c) {
    // The copy's own `exported` is never written while it runs.
    c.bus.exported = cpu->bus.exported;
    if (c.bus.shared_regs == &cpu->bus.exported) {
        c.bus.shared_regs = nullptr;
    }
    *cpu = c;
}

// The loops run on a local copy C of the CPU, so that its registers stay in host
// registers; an unbound CPU runs through the bare binding.
template <class C> MOS6510_LOOP void mos6510_flat_loop(mos6510_flat_t &cpu, CLOCK stop_clk) {
    C c;
    mos6510_cpu_copy(c, cpu);
    // Without an interrupt status no NMI can take an open BRK sequence over.
    if (!mos6510_has_interrupts<decltype(c.bus)>) {
        c.entry_open = false;
    }
    if constexpr (std::is_same_v<C, mos6510_flat_bare_t>) {
        mos6510_run_threaded(c, stop_clk);
    } else {
        while (c.bus.clock < stop_clk) {
            mos6510_pass(c);
        }
    }
    mos6510_cpu_copy(cpu, c);
}

template <class C>
MOS6510_LOOP bool mos6510_flat_loop_until_stuck(mos6510_flat_t &cpu, CLOCK max_clk) {
    C c;
    mos6510_cpu_copy(c, cpu);
    if (!mos6510_has_interrupts<decltype(c.bus)>) {
        c.entry_open = false;
    }
    bool stuck = false;
    while (c.bus.clock < max_clk) {
        const unsigned int before = c.bus.reg_pc;
        mos6510_pass(c);
        if (c.bus.reg_pc == before) {
            stuck = true;
            break;
        }
    }
    mos6510_cpu_copy(cpu, c);
    return stuck;
}

// Run whole instructions until the clock reaches stop_clk.
inline void mos6510_flat_run(mos6510_flat_t *cpu, CLOCK stop_clk) {
    mos6510_flat_t c = mos6510_flat_run_begin(cpu);
    if (mos6510_flat_is_bare(c)) {
        mos6510_flat_loop<mos6510_flat_bare_t>(c, stop_clk);
    } else {
        mos6510_flat_loop<mos6510_flat_t>(c, stop_clk);
    }
    mos6510_flat_run_end(cpu, c);
}

// Run until an instruction leaves PC where it was (a jump or branch to itself, or
// a JAM), or until max_clk. Returns true when the PC stopped moving.
inline bool mos6510_flat_run_until_stuck(mos6510_flat_t *cpu, CLOCK max_clk) {
    mos6510_flat_t c = mos6510_flat_run_begin(cpu);
    const bool stuck = mos6510_flat_is_bare(c)
                           ? mos6510_flat_loop_until_stuck<mos6510_flat_bare_t>(c, max_clk)
                           : mos6510_flat_loop_until_stuck<mos6510_flat_t>(c, max_clk);
    mos6510_flat_run_end(cpu, c);
    return stuck;
}

// What the monitor reaches a flat CPU through when it is bound as one of its spaces.
typedef struct mos6510_flat_monitor_s {
    monitor_interface_t mi{};
    mos6510_regs_t regs{};
    interrupt_cpu_status_t status{};
    unsigned int last_opcode_info = 0;
    int watching = 0;
    BYTE *ram = nullptr;
} mos6510_flat_monitor_t;

inline BYTE mos6510_flat_monitor_read(int bank, WORD addr, void *context) {
    (void)bank;
    return static_cast<mos6510_flat_monitor_t *>(context)->ram[addr];
}

inline void mos6510_flat_monitor_write(int bank, WORD addr, BYTE value, void *context) {
    (void)bank;
    static_cast<mos6510_flat_monitor_t *>(context)->ram[addr] = value;
}

inline void mos6510_flat_monitor_toggle_watch(int value, void *context) {
    static_cast<mos6510_flat_monitor_t *>(context)->watching = value;
}

// Binds the CPU to the monitor as memory space `space`; the record must outlive the CPU's
// runs. Hand &mon->mi to monitor_init at the space's slot.
inline void mos6510_flat_monitor_bind(mos6510_flat_t *cpu, mos6510_flat_monitor_t *mon,
                                      MEMSPACE space) {
    mon->status = interrupt_cpu_status_t{};
    mon->status.last_opcode_info_ptr = &mon->last_opcode_info;
    mon->regs = cpu->bus.exported;
    mon->regs.pc = cpu->bus.reg_pc;
    mon->ram = cpu->bus.ram;
    cpu->bus.space = space;
    cpu->bus.status = &mon->status;
    cpu->bus.shared_regs = &mon->regs;
    cpu->bus.watching = &mon->watching;
    monitor_interface_t &mi = mon->mi;
    mi = monitor_interface_t{};
    mi.cpu_regs = &mon->regs;
    mi.int_status = &mon->status;
    mi.clk = &cpu->bus.clock;
    mi.mem_bank_read = mos6510_flat_monitor_read;
    mi.mem_bank_peek = mos6510_flat_monitor_read;
    mi.mem_bank_write = mos6510_flat_monitor_write;
    mi.toggle_watchpoints_func = mos6510_flat_monitor_toggle_watch;
    mi.context = mon;
}
