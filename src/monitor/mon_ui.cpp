// The disassembly-window model and the hand-over of command lines from a front end.
#include "monitor/mon_ui.h"

#include <cstring>
#include <vector>

#include "lib.h"
#include "monitor/asm.h"
#include "monitor/mon_breakpoint.h"
#include "monitor/mon_label.h"
#include "resources.h"

namespace {

// The one command line waiting to be read, or null. It is owned here from mon_set_command until
// mon_get_injected_command passes it on.
char *injected_command = nullptr;

// Length of the instruction at loc, judged by its first byte alone; the backward scan in
// mon_disassembly_scroll steps with it.
unsigned int instruction_size(MEMSPACE mem, WORD loc) {
    const BYTE op = mon_get_mem_val(mem, loc);
    const asm_opcode_info_t *info = monitor_cpu_type.asm_opcode_info_get(op, 0, 0);
    const unsigned int size =
        monitor_cpu_type.asm_addr_mode_get_size(static_cast<unsigned int>(info->addr_mode), op, 0);
    // A size of 0 would keep that scan at the same address for ever, so it counts as one byte.
    return size > 0 ? size : 1;
}

// The location of line n below the start, the window's label state carried along.
WORD line_address(struct mon_disassembly_private *pmdp, WORD start, unsigned int n) {
    // Works on a copy, so that measuring a distance does not disturb the state with which the
    // window draws its lines.
    int have_label = pmdp->have_label;
    WORD loc = start;
    for (unsigned int i = 0; i < n; i++) {
        unsigned int size = 0;
        // Only the size and the label state matter here; the text is dropped. A label line has
        // size 0, so with a label at $1000 and a two-byte instruction there, n must be 2 to reach
        // $1002.
        char *text = mon_disassemble_with_label(pmdp->memspace, loc, 1, &size, &have_label);
        lib_free(text);
        loc = static_cast<WORD>(loc + size);
    }
    return loc;
}

} // namespace

void mon_ui_init(void) {
    lib_free(injected_command);
    injected_command = nullptr;
}

char *mon_disassemble_with_label(MEMSPACE memspace, WORD loc, int hex, unsigned int *opc_size,
                                 int *label_p) {
    // A labelled address takes two calls. The first returns "name:" with size 0 and sets the flag;
    // the caller, still at the same address, calls again, and the set flag is cleared and leads to
    // the instruction itself.
    if (*label_p == 0) {
        const char *label = mon_symbol_table_lookup_name(memspace, loc);
        if (label != nullptr) {
            *label_p = 1;
            *opc_size = 0;
            return lib_msprintf("%s:", label);
        }
    } else {
        *label_p = 0;
    }
    BYTE op[4];
    for (unsigned int i = 0; i < 4; i++) {
        // Four bytes are fetched whatever the instruction's length, and the address wraps: after
        // $FFFF comes $0000.
        op[i] = mon_get_mem_val(memspace, static_cast<WORD>(loc + i));
    }
    const char *text =
        mon_disassemble_to_string_ex(memspace, loc, op[0], op[1], op[2], op[3], hex, opc_size);
    return lib_msprintf("%04X: %s%10s", loc, text, "");
}

struct mon_disassembly_private *mon_disassembly_init(void) {
    auto *pmdp =
        static_cast<mon_disassembly_private *>(lib_calloc(1, sizeof(mon_disassembly_private)));
    pmdp->memspace = e_comp_space;
    pmdp->have_label = 0;
    // A start above the end makes the visible range empty, so the mon_disassembly_goto_pc call
    // below moves the window to the program counter wherever that is, even at $FFFF.
    pmdp->StartAddress = 0xFFFF;
    pmdp->EndAddress = 0;
    pmdp->CurrentAddress = 0;
    pmdp->AddrClicked = bad_addr;
    mon_disassembly_goto_pc(pmdp);
    return pmdp;
}

// Frees the window state only; line chains already handed out stay with their receiver.
void mon_disassembly_deinit(struct mon_disassembly_private *pmdp) {
    lib_free(pmdp);
}

void mon_disassembly_set_memspace(struct mon_disassembly_private *pmdp, MEMSPACE memspace) {
    pmdp->memspace = memspace;
}

MEMSPACE mon_disassembly_get_memspace(struct mon_disassembly_private *pmdp) {
    return pmdp->memspace;
}

struct mon_disassembly *mon_disassembly_get_lines(struct mon_disassembly_private *pmdp,
                                                  int lines_visible, int lines_full_visible) {
    // Remembered for the page size in mon_disassembly_scroll. Partly visible lines are produced
    // below but not counted here.
    pmdp->Lines = lines_full_visible > 0 ? static_cast<unsigned int>(lines_full_visible) : 0;
    struct mon_disassembly *first = nullptr;
    struct mon_disassembly **tail = &first;
    WORD loc = pmdp->StartAddress;
    // With no visible lines the result is null and EndAddress keeps its old value.
    for (int i = 0; i < lines_visible; i++) {
        auto *line =
            static_cast<struct mon_disassembly *>(lib_calloc(1, sizeof(struct mon_disassembly)));
        // A label line and its instruction share one address, so both carry the same marks.
        line->flags.active_line = loc == pmdp->CurrentAddress;
        const mon_breakpoint_type_t bp = mon_breakpoint_is(new_addr(pmdp->memspace, loc));
        line->flags.is_breakpoint = bp != BP_NONE;
        line->flags.breakpoint_active = bp == BP_ACTIVE;
        unsigned int size = 0;
        line->content =
            mon_disassemble_with_label(pmdp->memspace, loc, 1, &size, &pmdp->have_label);
        line->length = strlen(line->content);
        // Ends up as the address where the last line starts, not where its instruction ends;
        // mon_disassembly_goto_address compares against it.
        pmdp->EndAddress = loc;
        loc = static_cast<WORD>(loc + size);
        *tail = line;
        tail = &line->next;
    }
    return first;
}

WORD mon_disassembly_scroll(struct mon_disassembly_private *pmdp, MON_SCROLL_TYPE ScrollType) {
    // A page is one line short of the window, so one line stays in view: 20 lines scroll by 19. It
    // is at least one line, even before any lines were produced.
    const unsigned int page = pmdp->Lines > 1 ? pmdp->Lines - 1 : 1;
    switch (ScrollType) {
    case MON_SCROLL_DOWN:
        pmdp->StartAddress = line_address(pmdp, pmdp->StartAddress, 1);
        break;
    case MON_SCROLL_PAGE_DOWN:
        pmdp->StartAddress = line_address(pmdp, pmdp->StartAddress, page);
        break;
    case MON_SCROLL_UP:
    case MON_SCROLL_PAGE_UP: {
        const unsigned int count = ScrollType == MON_SCROLL_UP ? 1 : page;
        // Instructions cannot be decoded backwards, so the scan starts well before the wanted
        // line. One line up from $1006 goes back 6 bytes to $1000; with lengths 2, 1 and 3 the
        // starts are $1000, $1002 and $1003, and $1003 becomes the new top.
        const unsigned int back = 3 * count + 3;
        if (back > pmdp->StartAddress) {
            break; // the scan would start above $FFFF: stay
        }
        // Instruction by instruction up to the start, keeping the last count starts.
        std::vector<WORD> starts;
        WORD loc = static_cast<WORD>(pmdp->StartAddress - back);
        while (loc < pmdp->StartAddress) {
            starts.push_back(loc);
            loc = static_cast<WORD>(loc + instruction_size(pmdp->memspace, loc));
        }
        if (!starts.empty()) {
            // When long instructions leave fewer starts than asked for, the oldest one found is
            // used.
            pmdp->StartAddress = starts.size() >= count ? starts[starts.size() - count] : starts[0];
        }
        break;
    }
    default:
        break;
    }
    return pmdp->StartAddress;
}

WORD mon_disassembly_scroll_to(struct mon_disassembly_private *pmdp, WORD addr) {
    // CurrentAddress stays, so the marked line may move out of view.
    pmdp->StartAddress = addr;
    return addr;
}

void mon_disassembly_goto_address(struct mon_disassembly_private *pmdp, WORD addr) {
    pmdp->CurrentAddress = addr;
    // An address within the visible range only moves the mark. Otherwise it becomes the top line,
    // and the zero end keeps the range empty until mon_disassembly_get_lines sets it again.
    if (addr < pmdp->StartAddress || addr > pmdp->EndAddress) {
        pmdp->StartAddress = addr;
        pmdp->EndAddress = 0;
    }
}

void mon_disassembly_goto_pc(struct mon_disassembly_private *pmdp) {
    mon_disassembly_goto_address(pmdp, mon_get_pc(pmdp->memspace));
}

void mon_disassembly_update(struct mon_disassembly_private *pmdp) {
    mon_disassembly_goto_pc(pmdp);
}

void mon_disassembly_set_breakpoint(struct mon_disassembly_private *pmdp) {
    // Acts on the address that mon_disassembly_determine_popup_commands stored last, as do the
    // three functions below.
    mon_breakpoint_set(pmdp->AddrClicked);
}

void mon_disassembly_unset_breakpoint(struct mon_disassembly_private *pmdp) {
    mon_breakpoint_unset(pmdp->AddrClicked);
}

void mon_disassembly_enable_breakpoint(struct mon_disassembly_private *pmdp) {
    mon_breakpoint_enable(pmdp->AddrClicked);
}

void mon_disassembly_disable_breakpoint(struct mon_disassembly_private *pmdp) {
    mon_breakpoint_disable(pmdp->AddrClicked);
}

void mon_disassembly_determine_popup_commands(struct mon_disassembly_private *pmdp, int xPos,
                                              int yPos, WORD *ulMask, WORD *ulDefault) {
    (void)xPos;
    // yPos counts window lines from the top, label lines included; a negative value means the top
    // line.
    const WORD loc =
        line_address(pmdp, pmdp->StartAddress, yPos > 0 ? static_cast<unsigned int>(yPos) : 0);
    pmdp->AddrClicked = new_addr(pmdp->memspace, loc);
    switch (mon_breakpoint_is(pmdp->AddrClicked)) {
    case BP_ACTIVE:
        *ulMask = MDDPC_UNSET_BREAKPOINT | MDDPC_DISABLE_BREAKPOINT;
        *ulDefault = MDDPC_UNSET_BREAKPOINT;
        break;
    case BP_INACTIVE:
        *ulMask = MDDPC_SET_BREAKPOINT | MDDPC_UNSET_BREAKPOINT | MDDPC_ENABLE_BREAKPOINT;
        *ulDefault = MDDPC_SET_BREAKPOINT;
        break;
    default:
        *ulMask = MDDPC_SET_BREAKPOINT;
        *ulDefault = MDDPC_SET_BREAKPOINT;
        break;
    }
    int drive_true_emulation = 0;
    // The space switches are offered only when the resource can be read and is not zero, and the
    // space already shown is left out. Drives 10 and 11 add no entries.
    if (resources_get_value("DriveTrueEmulation", &drive_true_emulation) == 0 &&
        drive_true_emulation) {
        switch (pmdp->memspace) {
        case e_comp_space:
            *ulMask |= MDDPC_SET_DRIVE8 | MDDPC_SET_DRIVE9;
            break;
        case e_disk8_space:
            *ulMask |= MDDPC_SET_COMPUTER | MDDPC_SET_DRIVE9;
            break;
        case e_disk9_space:
            *ulMask |= MDDPC_SET_COMPUTER | MDDPC_SET_DRIVE8;
            break;
        default:
            break;
        }
    }
}

void mon_set_command(console_t *console_log, char *command, void (*pAfter)(void)) {
    // A command that nobody has read yet is replaced, not queued.
    lib_free(injected_command);
    // Keeps a copy, so the caller's string stays its own; null becomes an empty line.
    injected_command = lib_stralloc(command != nullptr ? command : "");
    if (console_log != nullptr) {
        console_out(console_log, "%s\n", injected_command);
    }
    // Runs last, so the callback already finds the command in place.
    if (pAfter != nullptr) {
        pAfter();
    }
}

char *mon_get_injected_command(void) {
    char *command = injected_command;
    // Clearing the pointer completes the change of owner and keeps the same command from being
    // handed out twice.
    injected_command = nullptr;
    return command;
}
