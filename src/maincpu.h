// The C64's main CPU: its clock, read-modify-write flag, interrupt status and
// register copy that every component reads, the main loop, reset, the monitor
// table and the "MAINCPU" snapshot module.
#pragma once

#include <array>

#include "mos6510.h"
#include "types.h"

struct alarm_context_s;
struct clk_guard_s;
struct interrupt_cpu_status_s;
struct monitor_interface_s;
struct snapshot_s;

// --- state other components read (maincpu.cpp) ---
extern CLOCK maincpu_clk;
extern int maincpu_rmw_flag;
extern struct interrupt_cpu_status_s *maincpu_int_status;
extern struct alarm_context_s *maincpu_alarm_context;
extern struct clk_guard_s *maincpu_clk_guard;
extern struct monitor_interface_s *maincpu_monitor_interface;
extern mos6510_regs_t maincpu_regs;
// The program counter of the running loop; the VIC-II reads it during a matrix fetch.
extern unsigned int reg_pc;
extern unsigned int last_opcode_info;
// How many of an opcode's last cycles are write cycles.
extern const std::array<CLOCK, 256> maincpu_opcode_write_cycles;

// --- life cycle (maincpu.cpp) ---
void maincpu_early_init(void);
void maincpu_init(void);
void maincpu_shutdown(void);

// --- loop, reset and monitor table (maincpu-loop.cpp) ---
[[noreturn]] void maincpu_mainloop(void);
struct monitor_interface_s *maincpu_monitor_interface_get(void);
void maincpu_reset(void);
void maincpu_generic_dma(void);

// The main loop in two halves, for test programs and tools: begin registers the
// fetch window and requests the start-up reset; run executes passes until
// maincpu_mainloop_stop is called (from an alarm, trap or memory handler) and
// leaves the registers exported in maincpu_regs.
void maincpu_mainloop_begin(void);
void maincpu_mainloop_run(void);
void maincpu_mainloop_stop(void);
// Makes the running CPU take the registers of maincpu_regs (a snapshot read them).
void maincpu_regs_import(void);

// --- snapshot (maincpu-snapshot.cpp) ---
int maincpu_snapshot_write_module(struct snapshot_s *s);
int maincpu_snapshot_read_module(struct snapshot_s *s);
