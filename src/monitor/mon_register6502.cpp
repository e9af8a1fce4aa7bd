// The 6502 registers of a memory space: read, written and shown through the CPU's
// exported register copy, with the N and Z flags kept apart.
#include <cstring>

#include "lib.h"
#include "log.h"
#include "monitor/asm.h"
#include "mos6510.h"

namespace {

// Finds the register copy that the functions below read and write. The result is null when the
// space is out of range, has no interface or is a drive that check_drive_emu_level_ok turns down,
// so each caller tests it before use.
mos6510_regs_t *regs_of(int mem) {
    if (mem == e_default_space) {
        mem = default_memspace;
    }
    // Memory spaces number the drives from 2, the drive check from 8: space 3 becomes 3 - 2 + 8 =
    // 9. The check also prints a message for an absent drive, while an absent computer interface
    // gives null silently below.
    if (mem >= e_disk8_space && mem <= e_disk11_space && !check_drive_emu_level_ok(mem - 2 + 8)) {
        return nullptr;
    }
    if (mem < e_comp_space || mem > e_disk11_space || mon_interfaces[mem] == nullptr) {
        return nullptr;
    }
    return mon_interfaces[mem]->cpu_regs;
}

// Returns 0 for a space without registers and for an unknown id as well, so a caller cannot tell
// these from a register that holds 0.
unsigned int mon_register_get_val(int mem, int reg_id) {
    const mos6510_regs_t *r = regs_of(mem);
    if (r == nullptr) {
        return 0;
    }
    switch (reg_id) {
    case e_A:
        return r->a;
    case e_X:
        return r->x;
    case e_Y:
        return r->y;
    case e_PC:
        return r->pc & 0xFFFF;
    case e_SP:
        return r->sp;
    // No single field holds this byte; the helper joins the separately kept N and Z with the rest.
    case e_FLAGS:
        return mos6510_regs_get_status(r);
    default:
        log_error(LOG_DEFAULT, "Unknown register!");
        return 0;
    }
}

void mon_register_set_val(int mem, int reg_id, WORD val) {
    // Resolved here although regs_of does the same for itself: the PC case and the import request
    // below need the real space number.
    if (mem == e_default_space) {
        mem = default_memspace;
    }
    mos6510_regs_t *r = regs_of(mem);
    if (r == nullptr) {
        return;
    }
    switch (reg_id) {
    case e_A:
        // The value arrives as 16 bits and is cut to the register's 8, so $1FF is stored as $FF.
        r->a = static_cast<BYTE>(val);
        break;
    case e_X:
        r->x = static_cast<BYTE>(val);
        break;
    case e_Y:
        r->y = static_cast<BYTE>(val);
        break;
    case e_SP:
        r->sp = static_cast<BYTE>(val);
        break;
    case e_PC:
        r->pc = val;
        // The interface cannot be null here, since regs_of has just found registers through it.
        // Outside the computer's space, a new PC is followed by the interface's own bank-base
        // update when it has one.
        if (mem != e_comp_space && mon_interfaces[mem]->set_bank_base != nullptr) {
            mon_interfaces[mem]->set_bank_base(mon_interfaces[mem]->context);
        }
        break;
    default:
        log_error(LOG_DEFAULT, "Unknown register!");
        return;
    }
    // Marks the space so that monitor_force_import reports the changed copy once. An unknown id or
    // a space without registers has returned earlier and requests nothing.
    mon_force_import(static_cast<MEMSPACE>(mem));
}

void mon_register_print(int mem) {
    if (mem == e_default_space) {
        mem = default_memspace;
    }
    if (mem < e_comp_space || mem > e_disk11_space) {
        log_error(LOG_DEFAULT, "Unknown memory space!");
        return;
    }
    const mos6510_regs_t *r = regs_of(mem);
    if (r == nullptr) {
        return;
    }
    const monitor_interface_t *mi = mon_interfaces[mem];
    // One flag picks both the heading and the closing columns, so the two lines stay aligned.
    const bool line_cycle = mem == e_comp_space && mi->get_line_cycle != nullptr;
    mon_out("  ADDR AC XR YR SP 00 01 NV-BDIZC%s", line_cycle ? " LIN CYC\n" : "\n");
    const BYTE s = mos6510_regs_get_status(r);
    // Bit 5 is printed as a fixed 1 and the other bits from 7 down to 0: status $81 shows as
    // 10100001.
    mon_out(".;%04x %02x %02x %02x %02x %02x %02x %d%d%c%d%d%d%d%d", r->pc & 0xFFFF, r->a, r->x,
            r->y, r->sp, mon_get_mem_val(static_cast<MEMSPACE>(mem), 0),
            mon_get_mem_val(static_cast<MEMSPACE>(mem), 1), (s >> 7) & 1, (s >> 6) & 1, '1',
            (s >> 4) & 1, (s >> 3) & 1, (s >> 2) & 1, (s >> 1) & 1, s & 1);
    if (line_cycle) {
        unsigned int line = 0;
        int cycle = 0;
        mi->get_line_cycle(&line, &cycle);
        mon_out(" %03i %03i\n", line, cycle);
    } else {
        mon_out("\n");
    }
}

mon_reg_list_t *reg_entry(mon_reg_list_t **tail, const char *name, unsigned int val,
                          unsigned int size, unsigned int flags) {
    // Zeroed memory leaves next null, so the list is properly ended after each append.
    auto *e = static_cast<mon_reg_list_t *>(lib_calloc(1, sizeof(mon_reg_list_t)));
    e->name = name;
    e->val = val;
    e->size = size;
    e->flags = flags;
    *tail = e;
    return e;
}

mon_reg_list_t *mon_register_list_get6502(int mem) {
    mon_reg_list_t *list = nullptr;
    mon_reg_list_t **tail = &list;
    auto add = [&tail](const char *name, unsigned int val, unsigned int size, unsigned int flags) {
        // Moves the tail to the new entry's next field, so entries chain in call order without
        // walking the list.
        tail = &reg_entry(tail, name, val, size, flags)->next;
    };
    add("PC", mon_register_get_val(mem, e_PC), 16, 0);
    add("AC", mon_register_get_val(mem, e_A), 8, 0);
    add("XR", mon_register_get_val(mem, e_X), 8, 0);
    add("YR", mon_register_get_val(mem, e_Y), 8, 0);
    add("SP", mon_register_get_val(mem, e_SP), 8, 0);
    if (mem == e_comp_space) {
        add("00", mon_get_mem_val(e_comp_space, 0), 8, 0);
        add("01", mon_get_mem_val(e_comp_space, 1), 8, 0);
    }
    // Bit 5 is forced on to agree with the printed form: $81 is listed as $A1.
    const unsigned int flags = mon_register_get_val(mem, e_FLAGS) | 0x20;
    add("FL", flags, 8, 0);
    add("NV-BDIZC", flags, 8, 1);
    return list;
}

void mon_register_list_set6502(mon_reg_list_t *mon_reg_list, int mem) {
    static const struct {
        const char *name;
        int id;
    } regs[] = {{"PC", e_PC}, {"AC", e_A},  {"XR", e_X},
                {"YR", e_Y},  {"SP", e_SP}, {"NV-BDIZC", e_FLAGS}};
    // A name outside the table is passed over, so a list may hold just the entries to change, in
    // whatever order.
    for (mon_reg_list_t *e = mon_reg_list; e != nullptr; e = e->next) {
        if (e->name == nullptr) {
            continue;
        }
        // These two are memory cells 0 and 1, not fields of the register copy, so they go through
        // the memory write.
        if (strcmp(e->name, "00") == 0 || strcmp(e->name, "01") == 0) {
            mon_set_mem_val(static_cast<MEMSPACE>(mem), e->name[1] == '0' ? 0 : 1,
                            static_cast<BYTE>(e->val));
            continue;
        }
        for (const auto &r : regs) {
            if (strcmp(e->name, r.name) == 0) {
                mon_register_set_val(mem, r.id, static_cast<WORD>(e->val));
            }
        }
    }
}

} // namespace

void mon_register6502_init(monitor_cpu_type_t *monitor_cpu_type) {
    monitor_cpu_type->mon_register_get_val = mon_register_get_val;
    monitor_cpu_type->mon_register_set_val = mon_register_set_val;
    monitor_cpu_type->mon_register_print = mon_register_print;
    monitor_cpu_type->mon_register_list_get = mon_register_list_get6502;
    monitor_cpu_type->mon_register_list_set = mon_register_list_set6502;
}
