// A test binding of the 6510 interpreter: 64 KB of RAM behind "page tables" that
// record every access with its clock and the read-modify-write flag, a real
// interrupt status record, one test alarm, and hooks for traps, JAM and reset.
#pragma once

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "6510core.h"
#include "interrupt.h"

// One recorded event. kind: 'R' read and 'W' store through the tables, 'z' and
// 'Z' zero-page read and store through the page-0 handlers, 'A' the test alarm.
struct cpu_access_t {
    char kind;
    unsigned int addr; // the 16-bit address the handler got
    unsigned int page; // the table index used (256 past $FFFF)
    BYTE value;
    CLOCK clk;
    int rmw;

    bool operator==(const cpu_access_t &o) const {
        return kind == o.kind && addr == o.addr && page == o.page && clk == o.clk && rmw == o.rmw;
    }
};

struct cpu_trace_machine_t {
    std::array<BYTE, 0x10000> ram{};
    std::vector<cpu_access_t> log;
    CLOCK clk = 0;
    unsigned int pc = 0;
    unsigned int opinfo = 0;
    int rmw = 0;
    mos6510_regs_t regs{};
    interrupt_cpu_status_t *cs = nullptr;

    // Direct-fetch window over all of RAM, or none (every fetch through the tables).
    bool window = true;

    // A processor port at $0000/$0001 in front of the RAM there, as on the 6510: read
    // and written through the page-0 handlers and through table entries 0 and 256.
    bool port = false;
    std::array<BYTE, 2> port_regs{};

    // The test alarm: runs once when the clock reaches alarm_clk.
    CLOCK alarm_clk = CLOCK_MAX;
    std::function<void()> alarm_func;

    // ROM traps: allowed at every address when set; the handler's result.
    bool traps_allowed = false;
    std::function<DWORD(mos6510_regs_t &)> trap_func;

    // JAM: the answers given, in order (the last one repeats), and the PCs reported.
    std::vector<unsigned int> jam_answers{MOS6510_JAM_NONE};
    std::vector<unsigned int> jam_reports;

    unsigned int resets = 0;
    unsigned int powerups = 0;
    unsigned int instructions = 0;

    cpu_trace_machine_t() {
        cs = interrupt_cpu_status_new();
        interrupt_cpu_status_init(cs, &opinfo);
    }
    ~cpu_trace_machine_t() { interrupt_cpu_status_destroy(cs); }
    cpu_trace_machine_t(const cpu_trace_machine_t &) = delete;
    cpu_trace_machine_t &operator=(const cpu_trace_machine_t &) = delete;

    // The accesses through the tables and zero-page stores, without zero-page reads.
    std::vector<cpu_access_t> bus_log() const {
        std::vector<cpu_access_t> out;
        for (const auto &a : log) {
            if (a.kind != 'z') {
                out.push_back(a);
            }
        }
        return out;
    }
};

struct cpu_trace_bus_t {
    cpu_trace_machine_t *m = nullptr;

    CLOCK &clk() { return m->clk; }
    unsigned int &pc() { return m->pc; }
    unsigned int &opinfo() { return m->opinfo; }
    int &rmw_flag() { return m->rmw; }
    mos6510_regs_t &regs() { return m->regs; }

    bool is_port(unsigned int addr) const { return m->port && (addr & 0xFFFF) < 2; }

    BYTE read(unsigned int addr) {
        const BYTE v = is_port(addr) ? m->port_regs[addr & 1] : m->ram[addr & 0xFFFF];
        m->log.push_back({'R', addr & 0xFFFF, addr >> 8, v, m->clk, m->rmw});
        return v;
    }
    void store(unsigned int addr, BYTE value) {
        m->log.push_back({'W', addr & 0xFFFF, addr >> 8, value, m->clk, m->rmw});
        (is_port(addr) ? m->port_regs[addr & 1] : m->ram[addr & 0xFFFF]) = value;
    }
    BYTE zread(unsigned int addr) {
        const BYTE v = is_port(addr & 0xFF) ? m->port_regs[addr & 1] : m->ram[addr & 0xFF];
        m->log.push_back({'z', addr & 0xFF, 0, v, m->clk, m->rmw});
        return v;
    }
    void zstore(unsigned int addr, BYTE value) {
        m->log.push_back({'Z', addr & 0xFF, 0, value, m->clk, m->rmw});
        (is_port(addr & 0xFF) ? m->port_regs[addr & 1] : m->ram[addr & 0xFF]) = value;
    }
    BYTE *stack() { return m->ram.data() + 0x100; }

    BYTE *bank_base() { return m->ram.data(); }
    int bank_limit() { return m->window ? 0xFFFE : -1; }
    void refresh_window(unsigned int) {}

    void dispatch_alarms() {
        while (m->clk >= m->alarm_clk) {
            m->alarm_clk = CLOCK_MAX;
            m->log.push_back({'A', 0, 0, 0, m->clk, m->rmw});
            if (m->alarm_func) {
                m->alarm_func();
            }
        }
    }
    unsigned int pending() { return m->cs->global_pending_int; }
    interrupt_cpu_status_t *int_status() { return m->cs; }
    void cpu_reset() {
        m->resets++;
        interrupt_cpu_status_reset(m->cs);
        m->clk = 6;
    }
    void powerup() { m->powerups++; }
    void end_of_instruction() {
        m->instructions++;
        m->cs->num_dma_per_opcode = 0;
    }
    MEMSPACE monitor_space() { return e_comp_space; }

    bool trap_allowed(unsigned int) { return m->traps_allowed; }
    DWORD trap_handler() { return m->trap_func ? m->trap_func(m->regs) : 0xFFFFFFFF; }
    unsigned int jam(unsigned int pc) {
        const size_t n = m->jam_reports.size();
        m->jam_reports.push_back(pc);
        return m->jam_answers.empty()
                   ? MOS6510_JAM_NONE
                   : m->jam_answers[n < m->jam_answers.size() ? n : m->jam_answers.size() - 1];
    }

    bool byte_ready() { return false; }
    void clv() {}
};

typedef mos6510_cpu_t<cpu_trace_bus_t> cpu_trace_cpu_t;

// A CPU on a fresh machine, at pc, with the clock at clk.
inline void cpu_trace_start(cpu_trace_cpu_t &cpu, cpu_trace_machine_t &m, unsigned int pc,
                            CLOCK clk = 100) {
    cpu = cpu_trace_cpu_t{};
    cpu.bus.m = &m;
    m.clk = clk;
    mos6510_jump(cpu, pc);
}

// Place bytes in RAM.
inline void cpu_trace_poke(cpu_trace_machine_t &m, unsigned int addr,
                           std::initializer_list<BYTE> bytes) {
    for (BYTE b : bytes) {
        m.ram[addr++ & 0xFFFF] = b;
    }
}

// Run n passes of the loop and return the accesses they made.
inline void cpu_trace_passes(cpu_trace_cpu_t &cpu, unsigned int n = 1) {
    for (unsigned int i = 0; i < n; i++) {
        mos6510_pass(cpu);
    }
}

inline std::string cpu_trace_format(const std::vector<cpu_access_t> &log) {
    std::string s;
    char buf[64];
    for (const auto &a : log) {
        std::snprintf(buf, sizeof buf, "%c $%04X p%u =%02X @%u%s\n", a.kind, a.addr, a.page,
                      a.value, static_cast<unsigned int>(a.clk), a.rmw ? " rmw" : "");
        s += buf;
    }
    return s;
}
