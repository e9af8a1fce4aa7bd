// The one-line 6502 assembler: finds the first opcode whose mnemonic and addressing mode
// accept the operand, and writes it at the assembly address.
#include <strings.h>

#include "monitor/asm.h"

namespace {

// Bits 16 and up of operand hold the addressing mode and the low 16 bits the value. JMP with
// $0006C000 is mode 6 with $C000; at $1000 it writes 4C 00 C0 and moves the assembly address to
// $1003. Returns the size, or -1 with nothing written.
int mon_assemble_instr(const char *opcode_name, unsigned int operand) {
    const unsigned int operand_mode = operand >> 16;
    unsigned int value = operand & 0xFFFF;
    mon_evaluate_default_addr(&asm_mode_addr);
    const MEMSPACE mem = addr_memspace(asm_mode_addr);
    if (mem == e_invalid_space) {
        mon_out("Instruction not valid.\n");
        return -1;
    }
    const WORD loc = addr_location(asm_mode_addr);
    int opcode = -1;
    unsigned int size = 0;
    // An opcode of the operand's own mode wins over the looser readings, so that ASL A is
    // the accumulator form and not ASL $0A.
    for (unsigned int i = 0; i < 256 && opcode < 0; i++) {
        const asm_opcode_info_t *info = asm_opcode_info_get(static_cast<BYTE>(i), 0, 0);
        if (static_cast<unsigned int>(info->addr_mode) == operand_mode &&
            strcasecmp(info->mnemonic, opcode_name != nullptr ? opcode_name : "") == 0) {
            // The lowest matching opcode wins because the loop ends once one is set: ANC immediate
            // becomes $0B, not $2B.
            opcode = static_cast<int>(i);
            size = asm_addr_mode_get_size(operand_mode, 0, 0);
        }
    }
    // Runs only when no opcode has exactly the operand's mode, and tries the looser readings in
    // opcode order.
    for (unsigned int i = 0; i < 256 && opcode < 0; i++) {
        const asm_opcode_info_t *info = asm_opcode_info_get(static_cast<BYTE>(i), 0, 0);
        if (strcasecmp(info->mnemonic, opcode_name != nullptr ? opcode_name : "") != 0) {
            continue;
        }
        const unsigned int mode = static_cast<unsigned int>(info->addr_mode);
        bool take = mode == operand_mode;
        // A bare ASL is taken as ASL A, opcode $0A.
        if (!take && operand_mode == ASM_ADDR_MODE_IMPLIED && mode == ASM_ADDR_MODE_ACCUMULATOR) {
            take = true;
        }
        // The branch target arrives as an ordinary address and is converted to an offset.
        if (!take && mode == ASM_ADDR_MODE_RELATIVE &&
            (operand_mode == ASM_ADDR_MODE_ZERO_PAGE || operand_mode == ASM_ADDR_MODE_ABSOLUTE)) {
            const int dist = static_cast<int>(value) - static_cast<int>(loc);
            // The offset counts from loc + 2, so distances of -126 to 129 give the signed byte's
            // range of -128 to 127. At $1000, BNE $1010 has distance 16 and stores $0E.
            if (dist < -126 || dist > 129) {
                mon_out("Branch offset too large.\n");
                return -1;
            }
            value = static_cast<unsigned int>(dist - 2) & 0xFF;
            take = true;
        }
        // LDA A becomes A5 0A, the zero page form, since $A5 comes before $AD in the table.
        if (!take && operand_mode == ASM_ADDR_MODE_ACCUMULATOR &&
            (mode == ASM_ADDR_MODE_ZERO_PAGE || mode == ASM_ADDR_MODE_ABSOLUTE)) {
            // The letter A read as the number $0A.
            value = 10;
            take = true;
        }
        // Widens a zero page operand when the mnemonic has no such form: LDA $10,Y becomes B9 10
        // 00.
        if (!take &&
            ((operand_mode == ASM_ADDR_MODE_ZERO_PAGE && mode == ASM_ADDR_MODE_ABSOLUTE) ||
             (operand_mode == ASM_ADDR_MODE_ZERO_PAGE_X && mode == ASM_ADDR_MODE_ABSOLUTE_X) ||
             (operand_mode == ASM_ADDR_MODE_ZERO_PAGE_Y && mode == ASM_ADDR_MODE_ABSOLUTE_Y))) {
            take = true;
        }
        if (take) {
            opcode = static_cast<int>(i);
            // The size follows the mode of the opcode taken, which may be longer than the
            // operand's own mode.
            size = asm_addr_mode_get_size(mode, 0, 0);
        }
    }
    if (opcode < 0) {
        mon_out("Instruction not valid.\n");
        return -1;
    }
    // Memory is written only from here on, after the last check that can fail.
    mon_set_mem_val(mem, loc, static_cast<BYTE>(opcode));
    if (size >= 2) {
        // The cast makes an instruction at $FFFF continue at $0000.
        mon_set_mem_val(mem, static_cast<WORD>(loc + 1), static_cast<BYTE>(value & 0xFF));
    }
    if (size >= 3) {
        // The high byte goes last, as the 6502 expects.
        mon_set_mem_val(mem, static_cast<WORD>(loc + 2), static_cast<BYTE>(value >> 8));
    }
    mon_inc_addr_location(&asm_mode_addr, size);
    dot_addr[mem] = asm_mode_addr;
    return static_cast<int>(size);
}

} // namespace

void mon_assemble6502_init(monitor_cpu_type_t *monitor_cpu_type) {
    monitor_cpu_type->mon_assemble_instr = mon_assemble_instr;
}

void mon_start_assemble_mode(MON_ADDR addr, const char *asm_line) {
    (void)asm_line;
    asm_mode = true;
    // Only the local copy is completed, so asm_mode_addr already carries a definite space when the
    // first line is assembled.
    mon_evaluate_default_addr(&addr);
    asm_mode_addr = addr;
}
