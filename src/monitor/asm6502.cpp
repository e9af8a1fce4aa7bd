// The 6502 opcode table with the names of the undocumented opcodes, the instruction
// sizes, and the CPU-type descriptor that the main CPU and the drive CPUs share.
#include <array>

#include "monitor/asm.h"

namespace {

// Short spellings of the addressing modes for the table below. Each keeps the number of its
// asm_addr_mode_t member, because the assembler compares that number with the operand's mode and
// addr_mode_size is indexed by it. A mode added to the header therefore needs a size in that array
// as well.
enum : int {
    // Stands for every row without operand bytes except the four accumulator shifts; the JAM rows
    // and the one-byte NOOP rows use it too.
    IMP = ASM_ADDR_MODE_IMPLIED,
    // Kept apart from IMP although both take one byte, so that the assembler can tell ASL A from a
    // bare ASL. Only $0A, $2A, $4A and $6A have it.
    ACC = ASM_ADDR_MODE_ACCUMULATOR,
    IMM = ASM_ADDR_MODE_IMMEDIATE,
    ZP = ASM_ADDR_MODE_ZERO_PAGE,
    ZPX = ASM_ADDR_MODE_ZERO_PAGE_X,
    // Only STX, SAX, LDX and LAX ($96, $97, $B6, $B7) have it, since X is itself the register
    // being stored or loaded there.
    ZPY = ASM_ADDR_MODE_ZERO_PAGE_Y,
    ABS = ASM_ADDR_MODE_ABSOLUTE,
    ABX = ASM_ADDR_MODE_ABSOLUTE_X,
    ABY = ASM_ADDR_MODE_ABSOLUTE_Y,
    // Only $6C, the indirect JMP, has it; its two operand bytes name the place that holds the
    // target, not the target.
    IND = ASM_ADDR_MODE_ABS_INDIRECT,
    IZX = ASM_ADDR_MODE_INDIRECT_X,
    IZY = ASM_ADDR_MODE_INDIRECT_Y,
    // The operand is one signed byte counted from the address after the two-byte branch, so the
    // assembler turns a target address into a distance before storing it.
    REL = ASM_ADDR_MODE_RELATIVE,
};

// clang-format off
constexpr std::array<asm_opcode_info_t, 256> opcode_list = {{
    /* 00 */ {"BRK", IMP}, {"ORA", IZX}, {"JAM", IMP}, {"SLO", IZX},
    /* 04 */ {"NOOP", ZP}, {"ORA", ZP}, {"ASL", ZP}, {"SLO", ZP},
    /* 08 */ {"PHP", IMP}, {"ORA", IMM}, {"ASL", ACC}, {"ANC", IMM},
    /* 0C */ {"NOOP", ABS}, {"ORA", ABS}, {"ASL", ABS}, {"SLO", ABS},
    /* 10 */ {"BPL", REL}, {"ORA", IZY}, {"JAM", IMP}, {"SLO", IZY},
    /* 14 */ {"NOOP", ZPX}, {"ORA", ZPX}, {"ASL", ZPX}, {"SLO", ZPX},
    /* 18 */ {"CLC", IMP}, {"ORA", ABY}, {"NOOP", IMP}, {"SLO", ABY},
    /* 1C */ {"NOOP", ABX}, {"ORA", ABX}, {"ASL", ABX}, {"SLO", ABX},
    /* 20 */ {"JSR", ABS}, {"AND", IZX}, {"JAM", IMP}, {"RLA", IZX},
    /* 24 */ {"BIT", ZP}, {"AND", ZP}, {"ROL", ZP}, {"RLA", ZP},
    /* 28 */ {"PLP", IMP}, {"AND", IMM}, {"ROL", ACC}, {"ANC", IMM},
    /* 2C */ {"BIT", ABS}, {"AND", ABS}, {"ROL", ABS}, {"RLA", ABS},
    /* 30 */ {"BMI", REL}, {"AND", IZY}, {"JAM", IMP}, {"RLA", IZY},
    /* 34 */ {"NOOP", ZPX}, {"AND", ZPX}, {"ROL", ZPX}, {"RLA", ZPX},
    /* 38 */ {"SEC", IMP}, {"AND", ABY}, {"NOOP", IMP}, {"RLA", ABY},
    /* 3C */ {"NOOP", ABX}, {"AND", ABX}, {"ROL", ABX}, {"RLA", ABX},
    /* 40 */ {"RTI", IMP}, {"EOR", IZX}, {"JAM", IMP}, {"SRE", IZX},
    /* 44 */ {"NOOP", ZP}, {"EOR", ZP}, {"LSR", ZP}, {"SRE", ZP},
    /* 48 */ {"PHA", IMP}, {"EOR", IMM}, {"LSR", ACC}, {"ASR", IMM},
    /* 4C */ {"JMP", ABS}, {"EOR", ABS}, {"LSR", ABS}, {"SRE", ABS},
    /* 50 */ {"BVC", REL}, {"EOR", IZY}, {"JAM", IMP}, {"SRE", IZY},
    /* 54 */ {"NOOP", ZPX}, {"EOR", ZPX}, {"LSR", ZPX}, {"SRE", ZPX},
    /* 58 */ {"CLI", IMP}, {"EOR", ABY}, {"NOOP", IMP}, {"SRE", ABY},
    /* 5C */ {"NOOP", ABX}, {"EOR", ABX}, {"LSR", ABX}, {"SRE", ABX},
    /* 60 */ {"RTS", IMP}, {"ADC", IZX}, {"JAM", IMP}, {"RRA", IZX},
    /* 64 */ {"NOOP", ZP}, {"ADC", ZP}, {"ROR", ZP}, {"RRA", ZP},
    /* 68 */ {"PLA", IMP}, {"ADC", IMM}, {"ROR", ACC}, {"ARR", IMM},
    /* 6C */ {"JMP", IND}, {"ADC", ABS}, {"ROR", ABS}, {"RRA", ABS},
    /* 70 */ {"BVS", REL}, {"ADC", IZY}, {"JAM", IMP}, {"RRA", IZY},
    /* 74 */ {"NOOP", ZPX}, {"ADC", ZPX}, {"ROR", ZPX}, {"RRA", ZPX},
    /* 78 */ {"SEI", IMP}, {"ADC", ABY}, {"NOOP", IMP}, {"RRA", ABY},
    /* 7C */ {"NOOP", ABX}, {"ADC", ABX}, {"ROR", ABX}, {"RRA", ABX},
    /* 80 */ {"NOOP", IMM}, {"STA", IZX}, {"NOOP", IMM}, {"SAX", IZX},
    /* 84 */ {"STY", ZP}, {"STA", ZP}, {"STX", ZP}, {"SAX", ZP},
    /* 88 */ {"DEY", IMP}, {"NOOP", IMM}, {"TXA", IMP}, {"ANE", IMM},
    /* 8C */ {"STY", ABS}, {"STA", ABS}, {"STX", ABS}, {"SAX", ABS},
    /* 90 */ {"BCC", REL}, {"STA", IZY}, {"JAM", IMP}, {"SHA", IZY},
    /* 94 */ {"STY", ZPX}, {"STA", ZPX}, {"STX", ZPY}, {"SAX", ZPY},
    /* 98 */ {"TYA", IMP}, {"STA", ABY}, {"TXS", IMP}, {"SHS", ABY},
    /* 9C */ {"SHY", ABX}, {"STA", ABX}, {"SHX", ABY}, {"SHA", ABY},
    /* A0 */ {"LDY", IMM}, {"LDA", IZX}, {"LDX", IMM}, {"LAX", IZX},
    /* A4 */ {"LDY", ZP}, {"LDA", ZP}, {"LDX", ZP}, {"LAX", ZP},
    /* A8 */ {"TAY", IMP}, {"LDA", IMM}, {"TAX", IMP}, {"LXA", IMM},
    /* AC */ {"LDY", ABS}, {"LDA", ABS}, {"LDX", ABS}, {"LAX", ABS},
    /* B0 */ {"BCS", REL}, {"LDA", IZY}, {"JAM", IMP}, {"LAX", IZY},
    /* B4 */ {"LDY", ZPX}, {"LDA", ZPX}, {"LDX", ZPY}, {"LAX", ZPY},
    /* B8 */ {"CLV", IMP}, {"LDA", ABY}, {"TSX", IMP}, {"LAS", ABY},
    /* BC */ {"LDY", ABX}, {"LDA", ABX}, {"LDX", ABY}, {"LAX", ABY},
    /* C0 */ {"CPY", IMM}, {"CMP", IZX}, {"NOOP", IMM}, {"DCP", IZX},
    /* C4 */ {"CPY", ZP}, {"CMP", ZP}, {"DEC", ZP}, {"DCP", ZP},
    /* C8 */ {"INY", IMP}, {"CMP", IMM}, {"DEX", IMP}, {"SBX", IMM},
    /* CC */ {"CPY", ABS}, {"CMP", ABS}, {"DEC", ABS}, {"DCP", ABS},
    /* D0 */ {"BNE", REL}, {"CMP", IZY}, {"JAM", IMP}, {"DCP", IZY},
    /* D4 */ {"NOOP", ZPX}, {"CMP", ZPX}, {"DEC", ZPX}, {"DCP", ZPX},
    /* D8 */ {"CLD", IMP}, {"CMP", ABY}, {"NOOP", IMP}, {"DCP", ABY},
    /* DC */ {"NOOP", ABX}, {"CMP", ABX}, {"DEC", ABX}, {"DCP", ABX},
    /* E0 */ {"CPX", IMM}, {"SBC", IZX}, {"NOOP", IMM}, {"ISB", IZX},
    /* E4 */ {"CPX", ZP}, {"SBC", ZP}, {"INC", ZP}, {"ISB", ZP},
    /* E8 */ {"INX", IMP}, {"SBC", IMM}, {"NOP", IMP}, {"USBC", IMM},
    /* EC */ {"CPX", ABS}, {"SBC", ABS}, {"INC", ABS}, {"ISB", ABS},
    /* F0 */ {"BEQ", REL}, {"SBC", IZY}, {"JAM", IMP}, {"ISB", IZY},
    /* F4 */ {"NOOP", ZPX}, {"SBC", ZPX}, {"INC", ZPX}, {"ISB", ZPX},
    /* F8 */ {"SED", IMP}, {"SBC", ABY}, {"NOOP", IMP}, {"ISB", ABY},
    /* FC */ {"NOOP", ABX}, {"SBC", ABX}, {"INC", ABX}, {"ISB", ABX},
}};
// clang-format on

constexpr std::array<unsigned int, 13> addr_mode_size = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 2, 2, 2};

} // namespace

// Looks the opcode up by its first byte alone; p1 and p2 are there for the descriptor's function
// type. With p0 = $A9 it returns the second entry of row A8, LDA immediate. The result points into
// the constant table, so it stays valid and must not be freed.
const asm_opcode_info_t *asm_opcode_info_get(BYTE p0, BYTE p1, BYTE p2) {
    (void)p1;
    (void)p2;
    // A BYTE cannot exceed 255 and the table has 256 entries, so the index needs no check.
    return &opcode_list[p0];
}

// Gives the whole instruction length, opcode byte included: mode 2 (immediate) gives 2, mode 6
// (absolute) gives 3.
unsigned int asm_addr_mode_get_size(unsigned int mode, BYTE p0, BYTE p1) {
    (void)p0;
    (void)p1;
    // Modes from 13 up give 0; a negative number converted to unsigned ends up there as well.
    return mode < addr_mode_size.size() ? addr_mode_size[mode] : 0;
}

// Fills in the descriptor through which the monitor reaches the 6502 functions. The structure is
// cleared first, so whatever is not set here or by the two calls at the end stays zero.
void asm6502_init(monitor_cpu_type_t *monitor_cpu_type) {
    // The check has to come before those two calls, because mon_assemble6502_init writes through
    // the pointer without testing it.
    if (monitor_cpu_type == nullptr) {
        return;
    }
    *monitor_cpu_type = monitor_cpu_type_t{};
    monitor_cpu_type->cpu_type = CPU_6502;
    monitor_cpu_type->asm_addr_mode_get_size = asm_addr_mode_get_size;
    monitor_cpu_type->asm_opcode_info_get = asm_opcode_info_get;
    // These calls add their own function pointers and so must follow the clearing, which would
    // wipe them out.
    mon_assemble6502_init(monitor_cpu_type);
    mon_register6502_init(monitor_cpu_type);
}
