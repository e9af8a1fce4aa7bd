// The monitor's 6502 knowledge: addressing modes, the opcode table and the CPU-type
// descriptor (asm6502.cpp), the disassembler (mon_disassemble.cpp) and the registers
// (mon_register6502.cpp).
#pragma once

#include "monitor/monitor.h"

enum asm_addr_mode_t {
    ASM_ADDR_MODE_IMPLIED = 0,
    ASM_ADDR_MODE_ACCUMULATOR = 1,
    ASM_ADDR_MODE_IMMEDIATE = 2,
    ASM_ADDR_MODE_ZERO_PAGE = 3,
    ASM_ADDR_MODE_ZERO_PAGE_X = 4,
    ASM_ADDR_MODE_ZERO_PAGE_Y = 5,
    ASM_ADDR_MODE_ABSOLUTE = 6,
    ASM_ADDR_MODE_ABSOLUTE_X = 7,
    ASM_ADDR_MODE_ABSOLUTE_Y = 8,
    ASM_ADDR_MODE_ABS_INDIRECT = 9,
    ASM_ADDR_MODE_INDIRECT_X = 10,
    ASM_ADDR_MODE_INDIRECT_Y = 11,
    ASM_ADDR_MODE_RELATIVE = 12,
};

// Register ids; a register of a condition carries its memory space in bits 16 and up.
enum mon_reg_id_t { e_A = 0, e_X = 1, e_Y = 2, e_PC = 3, e_SP = 4, e_FLAGS = 5 };
typedef unsigned int MON_REG;

// --- opcode table and descriptor (asm6502.cpp) ---
void asm6502_init(monitor_cpu_type_t *monitor_cpu_type);
const asm_opcode_info_t *asm_opcode_info_get(BYTE p0, BYTE p1, BYTE p2);
unsigned int asm_addr_mode_get_size(unsigned int mode, BYTE p0, BYTE p1);

// --- assembler (mon_assemble6502.cpp) ---
void mon_assemble6502_init(monitor_cpu_type_t *monitor_cpu_type);
// Assembly mode at the address (default space filled in).
void mon_start_assemble_mode(MON_ADDR addr, const char *asm_line);

// --- disassembler (mon_disassemble.cpp) ---
// The instruction text in a static buffer, valid until the next call.
const char *mon_disassemble_to_string_ex(MEMSPACE memspace, unsigned int addr, unsigned int x,
                                         unsigned int p1, unsigned int p2, unsigned int p3,
                                         int hex_mode, unsigned int *len);
// The same after selecting the named CPU type (when it differs from the last one named).
const char *mon_disassemble_to_string(MEMSPACE memspace, unsigned int addr, unsigned int x,
                                      unsigned int p1, unsigned int p2, unsigned int p3,
                                      int hex_mode, const char *cpu_type);
// The register list of the active CPU type; the caller frees the chain.
mon_reg_list_t *mon_register_list_get(int mem);
// Prints one disassembly line (a label line first) and returns the instruction size.
unsigned int mon_disassemble_instr(MON_ADDR addr);
void mon_disassemble_lines(MON_ADDR start_addr, MON_ADDR end_addr);

// --- registers (mon_register6502.cpp) ---
void mon_register6502_init(monitor_cpu_type_t *monitor_cpu_type);
