// The 6510/6502 register set as exchanged with traps, the monitor and snapshots,
// and the helpers that compose and split its status byte.
#pragma once

#include <array>

#include "types.h"

// Status flags. N and Z are kept apart from the rest while a CPU runs.
constexpr BYTE P_CARRY = 0x01;
constexpr BYTE P_ZERO = 0x02;
constexpr BYTE P_INTERRUPT = 0x04;
constexpr BYTE P_DECIMAL = 0x08;
constexpr BYTE P_BREAK = 0x10;
constexpr BYTE P_UNUSED = 0x20;
constexpr BYTE P_OVERFLOW = 0x40;
constexpr BYTE P_SIGN = 0x80;

// The exported register copy. p holds every flag but N and Z (B and bit 5 as
// they came); N is bit 7 of n; Z is set exactly when z is 0.
typedef struct mos6510_regs_s {
    DWORD pc;
    BYTE a;
    BYTE x;
    BYTE y;
    BYTE sp;
    BYTE p;
    BYTE n;
    BYTE z;
} mos6510_regs_t;

// The status byte built from the split flags; bit 5 always reads as 1 and B as p holds it.
constexpr BYTE mos6510_compose_status(BYTE p, BYTE n, BYTE z) {
    return static_cast<BYTE>((n & P_SIGN) | p | (z == 0 ? P_ZERO : 0) | P_UNUSED);
}

// Split a status byte as PLP and RTI do.
inline void mos6510_decompose_status(BYTE status, BYTE *p, BYTE *n, BYTE *z) {
    *p = static_cast<BYTE>(status & 0x7D);
    *n = status;
    *z = (status & P_ZERO) ? 0 : 1;
}

inline BYTE mos6510_regs_get_status(const mos6510_regs_t *regs) {
    return mos6510_compose_status(regs->p, regs->n, regs->z);
}

inline void mos6510_regs_set_status(mos6510_regs_t *regs, BYTE status) {
    mos6510_decompose_status(status, &regs->p, &regs->n, &regs->z);
}

inline bool mos6510_regs_get_flag(const mos6510_regs_t *regs, BYTE flag) {
    return (mos6510_regs_get_status(regs) & flag) != 0;
}

// --- opcode classes and the tables built from them ---

constexpr bool mos6510_is_jam(unsigned int opcode) {
    return (opcode & 0x0F) == 0x02 && opcode != 0x82 && opcode != 0xA2 && opcode != 0xC2 &&
           opcode != 0xE2;
}

constexpr bool mos6510_is_rmw(unsigned int opcode) {
    const unsigned int lo = opcode & 0x0F;
    const unsigned int row = opcode >> 4;
    if (opcode >= 0x80 && opcode < 0xC0) {
        return false;
    }
    // ASL/ROL/LSR/ROR/DEC/INC and SLO/RLA/SRE/RRA/DCP/ISB on memory
    if (lo == 0x6 || lo == 0x7 || lo == 0xE || lo == 0xF) {
        return true;
    }
    if (lo == 0x3) {
        return true;
    }
    if (lo == 0xB) {
        return (row & 1) != 0;
    }
    return false;
}

constexpr bool mos6510_is_store(unsigned int opcode) {
    switch (opcode) {
    case 0x81:
    case 0x83:
    case 0x84:
    case 0x85:
    case 0x86:
    case 0x87:
    case 0x8C:
    case 0x8D:
    case 0x8E:
    case 0x8F:
    case 0x91:
    case 0x93:
    case 0x94:
    case 0x95:
    case 0x96:
    case 0x97:
    case 0x99:
    case 0x9B:
    case 0x9C:
    case 0x9D:
    case 0x9E:
    case 0x9F:
        return true;
    default:
        return false;
    }
}

// How many of an opcode's last cycles are write cycles.
constexpr std::array<CLOCK, 256> mos6510_opcode_write_cycles_make() {
    std::array<CLOCK, 256> t{};
    for (unsigned int op = 0; op < 256; op++) {
        CLOCK w = 0;
        if (op == 0x00) {
            w = 3;
        } else if (op == 0x20 || mos6510_is_rmw(op)) {
            w = 2;
        } else if (op == 0x08 || op == 0x48 || mos6510_is_store(op)) {
            w = 1;
        }
        t[op] = w;
    }
    return t;
}
inline constexpr std::array<CLOCK, 256> mos6510_opcode_write_cycles =
    mos6510_opcode_write_cycles_make();

// 1 for the opcodes whose second operand byte the slow fetch reads: the
// absolute and absolute-indexed forms.
constexpr std::array<BYTE, 256> mos6510_fetch_tab_make() {
    std::array<BYTE, 256> t{};
    for (unsigned int op = 0; op < 256; op++) {
        const unsigned int lo = op & 0x0F;
        const bool odd_row = ((op >> 4) & 1) != 0;
        t[op] = (lo >= 0xC || (odd_row && (lo == 0x9 || lo == 0xB))) ? 1 : 0;
    }
    return t;
}
inline constexpr std::array<BYTE, 256> fetch_tab = mos6510_fetch_tab_make();
