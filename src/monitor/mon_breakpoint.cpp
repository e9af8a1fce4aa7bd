// Checkpoints: three lists per memory space ordered by start location, numbers that are
// never reused, the hook bits and watch tables they switch, conditions, and the hit test.
#include "monitor/mon_breakpoint.h"

#include <vector>

#include "lib.h"
#include "log.h"
#include "monitor/mon_parse.h"
#include "monitor/uimon.h"

// Keeps the monitor's checkpoints and decides whether an access to an address stops the machine.
// Each checkpoint is one breakpoint_t, reached through list nodes: a plain one sits in
// breakpoints, a watch in the load list, the store list or both. Adding the first one of a kind to
// a memory space sets that space's bit in monitor_mask, and deleting the last clears it, so lists
// and mask must change together. Commands find a checkpoint by number, the disassembly window by
// address, and the hit test walks the list it is handed, applying conditions, ignore counts and
// commands.
checkpoint_list_t *breakpoints[NUM_MEMSPACES];
checkpoint_list_t *watchpoints_load[NUM_MEMSPACES];
checkpoint_list_t *watchpoints_store[NUM_MEMSPACES];

namespace {

// The next number to hand out. It also bounds the loops over all checkpoints, which run from 1 to
// breakpoint_count - 1 and skip the numbers already deleted.
int breakpoint_count = 1;

bool is_watch(const breakpoint_t *bp) {
    return bp->watch_load || bp->watch_store;
}

// Picks the index into the list arrays and monitor_mask. A default or invalid space falls back to
// the computer's, so the index stays usable. Adding and deleting both rely on it, so start_addr
// must not move to another space while the checkpoint is listed.
MEMSPACE space_of(const breakpoint_t *bp) {
    const MEMSPACE m = addr_memspace(bp->start_addr);
    return (m > e_default_space && m < e_invalid_space) ? m : e_comp_space;
}

// A checkpoint on a single address carries bad_addr as its end; its start then serves as the end.
WORD end_location(const breakpoint_t *bp) {
    return mon_is_valid_addr(bp->end_addr) ? addr_location(bp->end_addr)
                                           : addr_location(bp->start_addr);
}

// Puts the new node in front of the first one that starts beyond the new checkpoint's end. With
// nodes at $1000 and $2000, one for $1800 lands between them. The node only refers to bp, which
// may sit in a second list too.
void add_to_checkpoint_list(checkpoint_list_t **head, breakpoint_t *bp) {
    auto *node = static_cast<break_list_t *>(lib_malloc(sizeof(break_list_t)));
    node->brkpt = bp;
    checkpoint_list_t **p = head;
    while (*p != nullptr && addr_location((*p)->brkpt->start_addr) <= end_location(bp)) {
        p = &(*p)->next;
    }
    node->next = *p;
    *p = node;
}

// Walks the links rather than the nodes, so the head is unlinked like any other entry. Only the
// node is freed; the checkpoint remains the caller's to free.
void remove_checkpoint_from_list(checkpoint_list_t **head, breakpoint_t *bp) {
    for (checkpoint_list_t **p = head; *p != nullptr; p = &(*p)->next) {
        if ((*p)->brkpt == bp) {
            checkpoint_list_t *dead = *p;
            *p = dead->next;
            lib_free(dead);
            return;
        }
    }
    log_error(LOG_DEFAULT, "Invalid checkpoint entry!");
}

// Looks at each node until one covers loc and does not stop early at a later start address, so it
// does not depend on the order of the list.
checkpoint_list_t *search_checkpoint_list(checkpoint_list_t *list, unsigned int loc) {
    for (; list != nullptr; list = list->next) {
        if (mon_is_in_range(list->brkpt->start_addr, list->brkpt->end_addr, loc)) {
            return list;
        }
    }
    return nullptr;
}

checkpoint_list_t *find_in_list(checkpoint_list_t *list, int brknum) {
    for (; list != nullptr; list = list->next) {
        if (list->brkpt->brknum == brknum) {
            return list;
        }
    }
    return nullptr;
}

// A memory space may have no interface or no such function; then there are no tables to switch.
void toggle_watch_tables(MEMSPACE mem, int on) {
    monitor_interface_t *mi = mon_interfaces[mem];
    if (mi != nullptr && mi->toggle_watchpoints_func != nullptr) {
        mi->toggle_watchpoints_func(on, mi->context);
    }
}

void print_checkpoint_info(const breakpoint_t *bp) {
    // The order of the tests matters: a tracing watch is shown as TRACE, and a temporary watch as
    // WATCH.
    const char *kind = bp->trace       ? "TRACE: "
                       : is_watch(bp)  ? "WATCH: "
                       : bp->temporary ? "UNTIL: "
                                       : "BREAK: ";
    mon_out("%s%d A:$%04x", kind, bp->brknum, addr_location(bp->start_addr));
    if (mon_is_valid_addr(bp->end_addr) &&
        addr_location(bp->end_addr) != addr_location(bp->start_addr)) {
        mon_out("-$%04x", addr_location(bp->end_addr));
    }
    if (bp->watch_load) {
        mon_out(" load");
    }
    if (bp->watch_store) {
        mon_out(" store");
    }
    mon_out("   %s\n", bp->enabled ? "enabled" : "disabled");
    if (bp->condition != nullptr) {
        mon_out("\tCondition: ");
        mon_print_conditional(bp->condition);
        mon_out("\n");
    }
    if (bp->command != nullptr) {
        mon_out("\tCommand: %s\n", bp->command);
    }
}

breakpoint_t *find_or_report(int brknum) {
    breakpoint_t *bp = find_checkpoint(brknum);
    if (bp == nullptr) {
        mon_out("#%d not a valid breakpoint\n", brknum);
    }
    return bp;
}

// Unlinks the checkpoint from each list that holds it before freeing it with its condition and
// command. Afterwards no pointer to it may be used, which is why callers that run commands keep
// the number instead.
void delete_checkpoint(breakpoint_t *bp) {
    const MEMSPACE mem = space_of(bp);
    if (is_watch(bp)) {
        if (bp->watch_load) {
            remove_checkpoint_from_list(&watchpoints_load[mem], bp);
        }
        if (bp->watch_store) {
            remove_checkpoint_from_list(&watchpoints_store[mem], bp);
        }
        // Loads and stores share one mask bit and one table switch, so both lists must be empty
        // before watching ends.
        if (watchpoints_load[mem] == nullptr && watchpoints_store[mem] == nullptr) {
            monitor_mask[mem] &= ~MI_WATCH;
            toggle_watch_tables(mem, 0);
        }
    } else {
        remove_checkpoint_from_list(&breakpoints[mem], bp);
        if (breakpoints[mem] == nullptr) {
            monitor_mask[mem] &= ~MI_BREAK;
        }
    }
    // Waits until neither breakpoints nor watches are left, since either kind still needs the
    // hook.
    if (monitor_mask[mem] == 0) {
        mon_update_request(mem);
    }
    mon_delete_conditional(bp->condition);
    lib_free(bp->command);
    lib_free(bp);
}

} // namespace

void mon_breakpoint_init(void) {
    breakpoint_count = 1;
}

// Returns nullptr for a number that was never given out or is deleted. A watch on both loads and
// stores has two nodes, but both lead to the same object.
breakpoint_t *find_checkpoint(int brknum) {
    for (int mem = e_comp_space; mem <= e_disk11_space; mem++) {
        for (checkpoint_list_t *list :
             {breakpoints[mem], watchpoints_load[mem], watchpoints_store[mem]}) {
            if (checkpoint_list_t *node = find_in_list(list, brknum)) {
                return node->brkpt;
            }
        }
    }
    return nullptr;
}

int breakpoint_add_checkpoint(MON_ADDR start_addr, MON_ADDR end_addr, bool is_trace, bool is_load,
                              bool is_store, bool is_temp, bool do_print) {
    // Noted before the range is evaluated, because end_addr may be changed by that call. Without a
    // given end, bad_addr is put back to mark a single address.
    const bool end_given = mon_is_valid_addr(end_addr);
    mon_evaluate_address_range(&start_addr, &end_addr, false, 0);
    if (!end_given) {
        end_addr = bad_addr;
    }
    // The zeroed memory supplies the remaining start values: no condition, no command, and hit and
    // ignore counts of 0.
    auto *bp = static_cast<breakpoint_t *>(lib_calloc(1, sizeof(breakpoint_t)));
    bp->brknum = breakpoint_count++;
    bp->start_addr = start_addr;
    bp->end_addr = end_addr;
    bp->enabled = true;
    bp->trace = is_trace;
    bp->watch_load = is_load;
    bp->watch_store = is_store;
    bp->temporary = is_temp;

    const MEMSPACE mem = space_of(bp);
    if (is_load || is_store) {
        // Tested before the insertion, so that only the first watch in a space switches the tables
        // on.
        if (watchpoints_load[mem] == nullptr && watchpoints_store[mem] == nullptr) {
            monitor_mask[mem] |= MI_WATCH;
            toggle_watch_tables(mem, 1);
            mon_update_request(mem);
        }
        if (is_load) {
            add_to_checkpoint_list(&watchpoints_load[mem], bp);
        }
        if (is_store) {
            add_to_checkpoint_list(&watchpoints_store[mem], bp);
        }
    } else {
        if (breakpoints[mem] == nullptr) {
            monitor_mask[mem] |= MI_BREAK;
            mon_update_request(mem);
        }
        add_to_checkpoint_list(&breakpoints[mem], bp);
    }
    // A temporary checkpoint asks to leave the monitor at once, so that the machine can run up to
    // it.
    if (is_temp) {
        exit_mon = 1;
    }
    if (do_print) {
        print_checkpoint_info(bp);
    }
    return bp->brknum;
}

int mon_breakpoint_add_checkpoint(MON_ADDR start_addr, MON_ADDR end_addr, bool is_trace,
                                  bool is_load, bool is_store, bool is_temp) {
    return breakpoint_add_checkpoint(start_addr, end_addr, is_trace, is_load, is_store, is_temp,
                                     true);
}

void mon_breakpoint_delete_checkpoint(int brknum) {
    // The number -1 stands for all checkpoints. Each one is looked up again by number, so gaps do
    // no harm, and breakpoint_count is left alone so that old numbers do not return.
    if (brknum == -1) {
        mon_out("Deleting all breakpoints\n");
        for (int i = 1; i < breakpoint_count; i++) {
            if (breakpoint_t *bp = find_checkpoint(i)) {
                delete_checkpoint(bp);
            }
        }
        return;
    }
    if (breakpoint_t *bp = find_or_report(brknum)) {
        delete_checkpoint(bp);
    }
}

void mon_breakpoint_switch_checkpoint(int op, int brknum) {
    if (breakpoint_t *bp = find_or_report(brknum)) {
        // A disabled checkpoint keeps its place in the lists and its mask bit; the hit test passes
        // over it.
        bp->enabled = op != 0;
        mon_out("Set breakpoint #%d to state: %s\n", brknum, bp->enabled ? "enabled" : "disabled");
    }
}

// With a count of 3, the next three hits that are enabled and meet the condition are swallowed and
// the fourth takes effect. A negative count is taken as 1.
void mon_breakpoint_set_ignore_count(int brknum, int count) {
    if (breakpoint_t *bp = find_or_report(brknum)) {
        if (count < 0) {
            count = 1;
        }
        bp->ignore_count = count;
        mon_out("Ignoring the next %d crossings of breakpoint #%d\n", count, brknum);
    }
}

// Takes over cnode: it is freed here if the number is unknown, and otherwise with the checkpoint
// or when another condition replaces it.
void mon_breakpoint_set_checkpoint_condition(int brknum, cond_node_t *cnode) {
    breakpoint_t *bp = find_or_report(brknum);
    if (bp == nullptr) {
        mon_delete_conditional(cnode);
        return;
    }
    mon_delete_conditional(bp->condition);
    bp->condition = cnode;
    mon_out("Setting breakpoint %d condition to: ", brknum);
    mon_print_conditional(cnode);
    mon_out("\n");
}

// Takes over cmd in the same way, so the string must come from the lib_malloc family.
void mon_breakpoint_set_checkpoint_command(int brknum, char *cmd) {
    breakpoint_t *bp = find_or_report(brknum);
    if (bp == nullptr) {
        lib_free(cmd);
        return;
    }
    lib_free(bp->command);
    bp->command = cmd;
    mon_out("Setting breakpoint %d command to: %s\n", brknum, cmd);
}

void mon_breakpoint_print_checkpoints(void) {
    bool any = false;
    for (int i = 1; i < breakpoint_count; i++) {
        if (const breakpoint_t *bp = find_checkpoint(i)) {
            print_checkpoint_info(bp);
            any = true;
        }
    }
    if (!any) {
        mon_out("No breakpoints are set\n");
    }
}

// The covering checkpoints are taken by number first and found again before each one
// is handled: a checkpoint's command may delete checkpoints, its own or the next one.
bool monitor_breakpoint_check_checkpoint(MEMSPACE mem, WORD addr, checkpoint_list_t *list) {
    checkpoint_list_t *first = search_checkpoint_list(list, addr);
    if (first == nullptr) {
        return false;
    }
    std::vector<int> covering;
    for (checkpoint_list_t *p = first; p != nullptr; p = p->next) {
        if (mon_is_in_range(p->brkpt->start_addr, p->brkpt->end_addr, addr)) {
            covering.push_back(p->brkpt->brknum);
        }
    }

    // The hit lines need the console also while the machine runs.
    const bool own_console = !inside_monitor && uimon_window_resume() != nullptr;
    const int exit_before = exit_mon;
    bool stop = false;
    for (int num : covering) {
        breakpoint_t *bp = find_checkpoint(num);
        // Missing here means that the command of an earlier hit has deleted it.
        if (bp == nullptr || !bp->enabled) {
            continue;
        }
        if (bp->condition != nullptr && mon_evaluate_conditional(bp->condition) == 0) {
            continue;
        }
        // Reached only by an enabled checkpoint whose condition holds, so other crossings do not
        // use up the ignore count, and ignored ones do not raise hit_count.
        if (bp->ignore_count > 0) {
            bp->ignore_count--;
            continue;
        }
        bp->hit_count++;
        const char *kind = bp->trace         ? "Trace"
                           : bp->watch_load  ? "Watch-load"
                           : bp->watch_store ? "Watch-store"
                                             : "Break";
        mon_out("#%d (%s) ", bp->brknum, kind);
        mon_disassemble_instr(new_addr(mem, mon_get_pc(mem)));
        // A tracepoint prints its line and runs its command but never sets stop by itself.
        if (!bp->trace) {
            // Before the checkpoint's command, which may start a step of its own.
            if (!stop) {
                monitor_stepping_end();
            }
            stop = true;
        }
        // Copied now because the command may delete this checkpoint, after which bp is no longer
        // valid.
        const bool temporary = bp->temporary;
        if (bp->command != nullptr) {
            mon_out("Executing: %s\n", bp->command);
            // The command runs from a copy, since deleting the checkpoint or giving it a new
            // command frees the original string during execution.
            char *line = lib_stralloc(bp->command);
            parse_and_execute_line(line);
            lib_free(line);
        }
        if (temporary) {
            // Looked up once more, so that a temporary checkpoint removed by its own command is
            // not freed twice.
            if (breakpoint_t *again = find_checkpoint(num)) {
                delete_checkpoint(again);
            }
        }
    }
    if (!stop) {
        // A command of a tracepoint that asked to leave has nothing to leave.
        exit_mon = exit_before;
    }
    if (own_console && !stop) {
        uimon_window_suspend();
    }
    return stop;
}

// --- the disassembly window's breakpoint actions ---

static breakpoint_t *window_breakpoint(MON_ADDR address) {
    // The address must have its space filled in first, because that space selects the list.
    mon_evaluate_default_addr(&address);
    const MEMSPACE mem = addr_memspace(address);
    if (mem == e_invalid_space) {
        return nullptr;
    }
    // Only plain breakpoints count for the window, not watches. A range matches at any address
    // inside it, so unsetting one line of it deletes the whole range.
    checkpoint_list_t *node = search_checkpoint_list(breakpoints[mem], addr_location(address));
    return node != nullptr ? node->brkpt : nullptr;
}

mon_breakpoint_type_t mon_breakpoint_is(MON_ADDR address) {
    const breakpoint_t *bp = window_breakpoint(address);
    return bp == nullptr ? BP_NONE : bp->enabled ? BP_ACTIVE : BP_INACTIVE;
}

void mon_breakpoint_set(MON_ADDR address) {
    // Reusing a breakpoint that already covers the address avoids a second one there; a new one is
    // added without printing its line.
    if (breakpoint_t *bp = window_breakpoint(address)) {
        bp->enabled = true;
    } else {
        breakpoint_add_checkpoint(address, bad_addr, false, false, false, false, false);
    }
}

void mon_breakpoint_unset(MON_ADDR address) {
    if (breakpoint_t *bp = window_breakpoint(address)) {
        delete_checkpoint(bp);
    }
}

void mon_breakpoint_enable(MON_ADDR address) {
    if (breakpoint_t *bp = window_breakpoint(address)) {
        bp->enabled = true;
    }
}

void mon_breakpoint_disable(MON_ADDR address) {
    if (breakpoint_t *bp = window_breakpoint(address)) {
        bp->enabled = false;
    }
}

// --- conditions ---

int mon_evaluate_conditional(cond_node_t *cnode) {
    if (cnode == nullptr) {
        return 0;
    }
    // e_INV marks a leaf: a constant or a register.
    if (cnode->operation == e_INV) {
        if (cnode->is_reg) {
            // The upper half of reg_num is the memory space and the lower half the register id:
            // $00010003 reads register 3, the PC, in space 1. It is read anew at each evaluation.
            cnode->value = static_cast<int>(monitor_cpu_type.mon_register_get_val(
                static_cast<int>(cnode->reg_num >> 16), static_cast<int>(cnode->reg_num & 0xFFFF)));
        }
        return cnode->value;
    }
    // An incomplete node counts as false, so the hit test does not stop on it.
    if (cnode->child1 == nullptr || cnode->child2 == nullptr) {
        log_error(LOG_DEFAULT, "No conditional!");
        return 0;
    }
    // Both sides are evaluated even when the first already settles an && or ||.
    const int a = mon_evaluate_conditional(cnode->child1);
    const int b = mon_evaluate_conditional(cnode->child2);
    int v;
    switch (cnode->operation) {
    case e_EQU:
        v = a == b;
        break;
    case e_NEQ:
        v = a != b;
        break;
    case e_GT:
        v = a > b;
        break;
    case e_LT:
        v = a < b;
        break;
    case e_GTE:
        v = a >= b;
        break;
    case e_LTE:
        v = a <= b;
        break;
    case e_AND:
        v = (a != 0) && (b != 0);
        break;
    case e_OR:
        v = (a != 0) || (b != 0);
        break;
    default:
        log_error(LOG_DEFAULT, "Unexpected conditional operator: %d\n", cnode->operation);
        return 0;
    }
    cnode->value = v;
    return v;
}

// Prints the tree in infix order, constants in decimal. A parenthesised e_EQU node with register A
// and 5 gives "( .A == 5 )".
void mon_print_conditional(cond_node_t *cnode) {
    // Indexed by the operation itself, so the strings must follow the order of the operator
    // constants.
    static const char *const ops[] = {"", "==", "!=", ">", "<", ">=", "<=", "&&", "||"};
    static const char *const regs[] = {"A", "X", "Y", "PC", "SP"};
    if (cnode == nullptr) {
        return;
    }
    if (cnode->is_parenthized) {
        mon_out("( ");
    }
    if (cnode->operation != e_INV) {
        // The range test also keeps the index inside ops.
        if (cnode->child1 == nullptr || cnode->child2 == nullptr || cnode->operation < e_EQU ||
            cnode->operation > e_OR) {
            log_error(LOG_DEFAULT, "No conditional!");
        } else {
            mon_print_conditional(cnode->child1);
            mon_out(" %s ", ops[cnode->operation]);
            mon_print_conditional(cnode->child2);
        }
    } else if (cnode->is_reg) {
        const unsigned int id = cnode->reg_num & 0xFFFF;
        mon_out(".%s", id < 5 ? regs[id] : "?");
    } else {
        mon_out("%d", cnode->value);
    }
    if (cnode->is_parenthized) {
        mon_out(" )");
    }
}

// Children go before their parent, whose pointers are needed to reach them. A null pointer ends
// the recursion and lets callers pass a condition that was never set.
void mon_delete_conditional(cond_node_t *cnode) {
    if (cnode == nullptr) {
        return;
    }
    mon_delete_conditional(cnode->child1);
    mon_delete_conditional(cnode->child2);
    lib_free(cnode);
}
