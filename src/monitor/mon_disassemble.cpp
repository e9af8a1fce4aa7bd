// The disassembler: one instruction as text (labels in place of operands), one line of
// a listing, and the listing of a range.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "log.h"
#include "monitor/asm.h"
#include "monitor/mon_label.h"

namespace {

// A single buffer serves every disassembled text. A returned pointer shows the new text after the
// next call, so a caller that needs two instructions at once must copy the first.
char buff[256];

// Appends to the static buffer, never past its end.
void append(size_t &pos, const char *format, ...) __attribute__((format(printf, 2, 3)));
void append(size_t &pos, const char *format, ...) {
    if (pos >= sizeof buff) {
        return;
    }
    va_list ap;
    va_start(ap, format);
    const int n = vsnprintf(buff + pos, sizeof buff - pos, format, ap);
    va_end(ap);
    if (n > 0) {
        pos += static_cast<size_t>(n);
        // vsnprintf returns the length it wanted, not the length it wrote. With pos at 250 and ten
        // more characters, pos would become 260; it is set to 255, the place of the terminating
        // null, and later calls have one byte left and add nothing.
        if (pos >= sizeof buff) {
            pos = sizeof buff - 1;
        }
    }
}

} // namespace

// Builds the text in three parts: the instruction bytes, the mnemonic, and the operand by
// addressing mode. x is the opcode and p1 to p3 are the bytes after it; addr matters only for
// relative branches. hex_mode chooses between hexadecimal and decimal operands, while the leading
// bytes are always hexadecimal. len may be null.
const char *mon_disassemble_to_string_ex(MEMSPACE memspace, unsigned int addr, unsigned int x,
                                         unsigned int p1, unsigned int p2, unsigned int p3,
                                         int hex_mode, unsigned int *len) {
    const asm_opcode_info_t *info = monitor_cpu_type.asm_opcode_info_get(
        static_cast<BYTE>(x), static_cast<BYTE>(p1), static_cast<BYTE>(p2));
    const unsigned int size = monitor_cpu_type.asm_addr_mode_get_size(
        static_cast<unsigned int>(info->addr_mode), static_cast<BYTE>(x), static_cast<BYTE>(p1));
    // Wider arguments are cut to bytes here; otherwise %02X could print more than two digits and
    // p1 would spill into the high byte of w.
    x &= 0xFF;
    p1 &= 0xFF;
    p2 &= 0xFF;
    p3 &= 0xFF;
    size_t pos = 0;
    // The padding puts the mnemonic at column 11 for one to three bytes; four bytes fill 11
    // columns and push it to column 12.
    switch (size) {
    case 1:
        append(pos, "%02X         %s", x, info->mnemonic);
        break;
    case 2:
        append(pos, "%02X %02X      %s", x, p1, info->mnemonic);
        break;
    case 3:
        append(pos, "%02X %02X %02X   %s", x, p1, p2, info->mnemonic);
        break;
    case 4:
        append(pos, "%02X %02X %02X %02X %s", x, p1, p2, p3, info->mnemonic);
        break;
    default:
        // An unexpected size is reported, but the text is still built and the size still goes to
        // len unchanged.
        mon_out("Invalid opcode length: %u\n", size);
        append(pos, "            %s", info->mnemonic);
        break;
    }

    const unsigned int z = p1;
    // Operands are stored low byte first: p1 = $00 and p2 = $C0 give $C000.
    const unsigned int w = (p2 << 8) | p1;
    auto label = [memspace](unsigned int loc) {
        return mon_symbol_table_lookup_name(memspace, static_cast<WORD>(loc));
    };
    const char *l = nullptr;
    switch (info->addr_mode) {
    case ASM_ADDR_MODE_IMPLIED:
        break;
    case ASM_ADDR_MODE_ACCUMULATOR:
        append(pos, " A");
        break;
    case ASM_ADDR_MODE_IMMEDIATE:
        append(pos, hex_mode ? " #$%02X" : " %3u", z);
        break;
    case ASM_ADDR_MODE_ZERO_PAGE:
        append(pos, hex_mode ? " $%02X" : " %3u", z);
        break;
    case ASM_ADDR_MODE_ZERO_PAGE_X:
        if ((l = label(z)) != nullptr) {
            append(pos, " %s,X", l);
        } else {
            append(pos, hex_mode ? " $%02X,X" : " %3u,X", z);
        }
        break;
    case ASM_ADDR_MODE_ZERO_PAGE_Y:
        if ((l = label(z)) != nullptr) {
            append(pos, " %s,Y", l);
        } else {
            append(pos, hex_mode ? " $%02X,Y" : " %3u,Y", z);
        }
        break;
    case ASM_ADDR_MODE_ABSOLUTE:
        if ((l = label(w)) != nullptr) {
            // With no label at the operand itself, one at the byte before is tried, which suits
            // the high byte of a two-byte variable: with "ptr" at $1000, an operand of $1001
            // prints as "ptr+1". The mask makes the neighbour of $0000 $FFFF.
            append(pos, " %s", l);
        } else if ((l = label((w - 1) & 0xFFFF)) != nullptr) {
            append(pos, " %s+1", l);
        } else {
            append(pos, hex_mode ? " $%04X" : " %5u", w);
        }
        break;
    case ASM_ADDR_MODE_ABSOLUTE_X:
        if ((l = label(w)) != nullptr) {
            append(pos, " %s,X", l);
        } else {
            append(pos, hex_mode ? " $%04X,X" : " %5u,X", w);
        }
        break;
    case ASM_ADDR_MODE_ABSOLUTE_Y:
        if ((l = label(w)) != nullptr) {
            append(pos, " %s,Y", l);
        } else {
            append(pos, hex_mode ? " $%04X,Y" : " %5u,Y", w);
        }
        break;
    case ASM_ADDR_MODE_ABS_INDIRECT:
        if ((l = label(w)) != nullptr) {
            append(pos, " (%s)", l);
        } else {
            append(pos, hex_mode ? " ($%04X)" : " (%5u)", w);
        }
        break;
    case ASM_ADDR_MODE_INDIRECT_X:
        if ((l = label(z)) != nullptr) {
            append(pos, " (%s,X)", l);
        } else {
            append(pos, hex_mode ? " ($%02X,X)" : " (%3u,X)", z);
        }
        break;
    case ASM_ADDR_MODE_INDIRECT_Y:
        if ((l = label(z)) != nullptr) {
            append(pos, " (%s),Y", l);
        } else {
            append(pos, hex_mode ? " ($%02X),Y" : " (%3u),Y", z);
        }
        break;
    case ASM_ADDR_MODE_RELATIVE: {
        // The offset is signed and counts from the end of the two-byte instruction. At $1000, $10
        // leads to $1012 and $FE, which is -2, leads back to $1000. The mask wraps the target
        // within 64 KiB.
        const unsigned int t =
            (addr + 2 + static_cast<unsigned int>(static_cast<signed char>(z))) & 0xFFFF;
        if ((l = label(t)) != nullptr) {
            append(pos, " %s", l);
        } else {
            append(pos, hex_mode ? " $%04X" : " %5u", t);
        }
        break;
    }
    default:
        break;
    }
    if (len != nullptr) {
        *len = size;
    }
    return buff;
}

// Prints one instruction, with a line of its own above it if the location has a label, and returns
// its size so the caller can step on.
unsigned int mon_disassemble_instr(MON_ADDR addr) {
    const MEMSPACE mem =
        addr_memspace(addr) == e_default_space ? default_memspace : addr_memspace(addr);
    if (mem == e_invalid_space) {
        // One rather than zero, so a loop that advances by the result still moves.
        return 1;
    }
    const WORD loc = addr_location(addr);
    BYTE op[4];
    // The length is not known until the opcode is decoded, so four bytes are always read, even for
    // a one-byte instruction. The cast wraps the reads from $FFFF to $0000.
    for (unsigned int i = 0; i < 4; i++) {
        op[i] = mon_get_mem_val(mem, static_cast<WORD>(loc + i));
    }
    const char *label = mon_symbol_table_lookup_name(mem, loc);
    if (label != nullptr) {
        mon_out(".%s:%04x   %s:\n", mon_memspace_string[mem], loc, label);
    }
    unsigned int size = 1;
    const char *text = mon_disassemble_to_string_ex(mem, loc, op[0], op[1], op[2], op[3], 1, &size);
    mon_out(".%s:%04x   %s\n", mon_memspace_string[mem], loc, text);
    return size;
}

void mon_disassemble_lines(MON_ADDR start_addr, MON_ADDR end_addr) {
    const long len = mon_evaluate_address_range(&start_addr, &end_addr, false, 40);
    const MEMSPACE mem = addr_memspace(start_addr);
    if (len < 0 || mem == e_invalid_space) {
        mon_out("Invalid range.\n");
        return;
    }
    // The listing walks dot_addr itself, so after the loop it stands just past the last
    // instruction shown, also when output was stopped early.
    dot_addr[mem] = start_addr;
    long shown = 0;
    // len counts bytes, not lines, and an instruction is never cut: with 39 of 40 bytes shown, a
    // three-byte instruction is still printed whole.
    while (!mon_stop_output && shown < len) {
        const unsigned int size = mon_disassemble_instr(dot_addr[mem]);
        shown += size;
        mon_inc_addr_location(&dot_addr[mem], size);
    }
}

const char *mon_disassemble_to_string(MEMSPACE memspace, unsigned int addr, unsigned int x,
                                      unsigned int p1, unsigned int p2, unsigned int p3,
                                      int hex_mode, const char *cpu_type) {
    // Remembers the last CPU name so that a run of calls for the same CPU does not select it again
    // each time. A null cpu_type keeps the current selection.
    static char last_type[32] = "";
    if (cpu_type != nullptr && strncmp(cpu_type, last_type, sizeof last_type) != 0) {
        monitor_cpu_type_set(cpu_type);
        snprintf(last_type, sizeof last_type, "%s", cpu_type);
    }
    return mon_disassemble_to_string_ex(memspace, addr, x, p1, p2, p3, hex_mode, nullptr);
}

// Gives null when the selected CPU type supplies no register list, so callers must test the
// result.
mon_reg_list_t *mon_register_list_get(int mem) {
    return monitor_cpu_type.mon_register_list_get != nullptr
               ? monitor_cpu_type.mon_register_list_get(mem)
               : nullptr;
}
