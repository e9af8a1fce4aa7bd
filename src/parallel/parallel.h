// The IEEE-488 bus of the interface cartridge: five handshake lines and the data byte
// shared by up to four participants, the handshake state machine through which the
// virtual devices listen and talk, and the trap front that serves them.
#pragma once

#include "types.h"

// Participant bits: who pulls a line low.
constexpr BYTE PARALLEL_EMU = 0x01;
constexpr BYTE PARALLEL_CPU = 0x02;
constexpr BYTE PARALLEL_DRV0 = 0x04;
constexpr BYTE PARALLEL_DRV1 = 0x08;

// Each line: the set of participants pulling it (the line is low while non-zero).
extern BYTE parallel_atn;
extern BYTE parallel_dav;
extern BYTE parallel_nrfd;
extern BYTE parallel_ndac;
extern BYTE parallel_eoi;
// The data lines: the AND of every participant's byte (active low, $FF released).
extern BYTE parallel_bus;
extern BYTE par_emu_bus, par_cpu_bus, par_drv0_bus, par_drv1_bus;
extern int parallel_emu;
extern int parallel_debug;
// The last status from the trap front: Kernal bits, bits 8-15 the LISTEN/TALK byte.
extern int par_status;

// lines (parallel.cpp)
void parallel_set_atn(BYTE mask);
void parallel_clr_atn(BYTE mask);
void parallel_set_dav(BYTE mask);
void parallel_clr_dav(BYTE mask);
void parallel_set_ndac(BYTE mask);
void parallel_clr_ndac(BYTE mask);
void parallel_set_nrfd(BYTE mask);
void parallel_clr_nrfd(BYTE mask);
void parallel_set_eoi(BYTE mask);
void parallel_clr_eoi(BYTE mask);
void parallel_restore_set_atn(BYTE mask);
void parallel_restore_clr_atn(BYTE mask);
void parallel_emu_set_bus(BYTE b);
void parallel_cpu_set_bus(BYTE b);
void parallel_drv0_set_bus(BYTE b);
void parallel_drv1_set_bus(BYTE b);
void parallel_cpu_set_atn(int state);
void parallel_bus_enable(int enable);
// The drives' line setters: a non-zero value pulls the line, 0 releases it.
void parallel_drv0_set_eoi(BYTE v);
void parallel_drv0_set_dav(BYTE v);
void parallel_drv0_set_ndac(BYTE v);
void parallel_drv0_set_nrfd(BYTE v);
void parallel_drv1_set_eoi(BYTE v);
void parallel_drv1_set_dav(BYTE v);
void parallel_drv1_set_ndac(BYTE v);
void parallel_drv1_set_nrfd(BYTE v);
// Everything released, the state machine back in WaitATN (machine reset, tests).
void parallel_reset(void);
// The state machine's current state (0 WaitATN ... 6 Out2) and its name.
int parallel_state(void);
const char *parallel_state_name(void);

// trap front (parallel-trap.cpp)
int parallel_trap_attention(int b);
int parallel_trap_sendbyte(BYTE data);
int parallel_trap_receivebyte(BYTE *data, int fake);
void parallel_trap_eof_callback_set(void (*func)(void));
void parallel_trap_attention_callback_set(void (*func)(void));
// Forget the trap front's unit, secondary and name (machine reset, tests).
void parallel_trap_reset(void);
