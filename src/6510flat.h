// A bare 6510 on 64 KB of flat RAM: no devices, no interrupts, no traps. Tools
// and benchmarks run 6502 test programs on it with the interpreter of 6510core.h.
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

    CLOCK &clk() { return clock; }
    unsigned int &pc() { return reg_pc; }
    unsigned int &opinfo() { return opcode_info; }
    int &rmw_flag() { return rmw; }
    mos6510_regs_t &regs() { return exported; }

    BYTE read(unsigned int addr) { return ram[addr & 0xFFFF]; }
    void store(unsigned int addr, BYTE value) { ram[addr & 0xFFFF] = value; }
    BYTE zread(unsigned int addr) { return ram[addr & 0xFF]; }
    void zstore(unsigned int addr, BYTE value) { ram[addr & 0xFF] = value; }
    BYTE *stack() { return ram + 0x100; }

    // The whole space is one window; the last two addresses fetch through read().
    BYTE *bank_base() { return base; }
    int bank_limit() { return limit; }
    void refresh_window(unsigned int) {}

    void dispatch_alarms() {}
    unsigned int pending() { return 0; }
    interrupt_cpu_status_t *int_status() { return nullptr; }
    void cpu_reset() {}
    void powerup() {}
    void end_of_instruction() {}
    MEMSPACE monitor_space() { return e_comp_space; }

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

// Bind a CPU to a 64 KB RAM image and start it at pc with every register 0.
inline void mos6510_flat_init(mos6510_flat_t *cpu, BYTE *ram, unsigned int pc) {
    *cpu = mos6510_flat_t{};
    cpu->bus.ram = ram;
    cpu->bus.base = ram;
    cpu->bus.limit = 0xFFFE;
    mos6510_jump(*cpu, pc);
}

// Run whole instructions until the clock reaches stop_clk; the registers stay in
// locals while it runs.
inline void mos6510_flat_run(mos6510_flat_t *cpu, CLOCK stop_clk) {
    mos6510_flat_t c = *cpu;
    while (c.bus.clock < stop_clk) {
        mos6510_pass(c);
    }
    *cpu = c;
}

// Run until an instruction leaves PC where it was (a jump or branch to itself, or
// a JAM), or until max_clk. Returns true when the PC stopped moving.
inline bool mos6510_flat_run_until_stuck(mos6510_flat_t *cpu, CLOCK max_clk) {
    mos6510_flat_t c = *cpu;
    bool stuck = false;
    while (c.bus.clock < max_clk) {
        const unsigned int before = c.bus.reg_pc;
        mos6510_pass(c);
        if (c.bus.reg_pc == before) {
            stuck = true;
            break;
        }
    }
    *cpu = c;
    return stuck;
}
