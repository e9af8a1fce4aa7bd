// The monitor core: its state, one activation on the console (prompt, lines, the
// repeat of the last command, leaving and quitting), the hooks the CPU loops call,
// stepping, the watched-access queues, address helpers, recording and playback.
#include "monitor/monitor.h"
#include "monitor/mon_host.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "core/chipbus.h"
#include "interrupt.h"
#include "ioutil.h"
#include "lib.h"
#include "log.h"
#include "monitor/asm.h"
#include "monitor/mon_breakpoint.h"
#include "monitor/mon_label.h"
#include "monitor/mon_parse.h"
#include "monitor/mon_ui.h"
#include "monitor/uimon.h"
#include "mos6510.h"
#include "signals.h"
#include "sysfile.h"
#include "vsync.h"

// --- state ---

unsigned int monitor_mask[NUM_MEMSPACES];
// The space whose CPU the activation and the stepping commands refer to. monitor_trap and
// check_watch_queues set it before they open the monitor.
MEMSPACE caller_space = e_comp_space;
// Indexed by memory space, null where a space has no interface. The pointers come from
// monitor_init's caller and are not freed by monitor_shutdown.
monitor_interface_t *mon_interfaces[NUM_MEMSPACES];
// The CPU type in use, held as a copy of a list node, so calls through it need no lookup and it
// outlives the list.
monitor_cpu_type_t monitor_cpu_type;
MEMSPACE default_memspace = e_comp_space;
MON_ADDR dot_addr[NUM_MEMSPACES];
// 0 keeps the command loop running, 1 leaves the monitor and lets the emulation go on, 2 ends the
// program.
int exit_mon = 0;
bool asm_mode = false;
MON_ADDR asm_mode_addr = bad_addr;
// When not zero, memory reads go through the interface's mem_bank_read instead of mem_bank_peek.
int sidefx = 0;
int default_radix = 1; // hexadecimal
// Volatile, so that a value set by monitor_abort in the middle of a command's output is seen.
volatile int mon_stop_output = 0;
bool inside_monitor = false;
// A request for playback; the command loop acts on it after the requesting line has finished.
bool playback = false;
char *playback_name = nullptr;

// Short names for prompts, listings and label files; drives 10 and 11 have theirs too.
const char *mon_memspace_string[] = {"default", "C", "8", "9", "10", "11"};
// The order follows the memory space numbers, with the invalid space last.
const char *_mon_space_strings[] = {"Default", "Computer", "Disk8",      "Disk9",
                                    "Disk10",  "Disk11",   "<<Invalid>>"};

namespace {

struct monitor_cpu_type_list_s {
    monitor_cpu_type_t monitor_cpu_type;
    monitor_cpu_type_list_s *next_monitor_cpu_type;
};
monitor_cpu_type_list_s *monitor_cpu_type_list = nullptr;

// One pending import request per space, raised by mon_force_import and cleared by the read in
// monitor_force_import.
bool force_array[NUM_MEMSPACES];
// Instructions still to count before the monitor opens again; 0 means that no stepping is under
// way.
unsigned int instruction_count = 0;
// Returns still to be seen before instructions count again; used while subroutines are being
// passed over.
int wait_for_return_level = 0;
bool skip_jsrs = false;
int disassemble_on_entry = 0;

// Watched accesses between two instruction boundaries: 9 per space and direction.
constexpr unsigned int watch_queue_len = 9;
// The first index is the place in the queue, the second the space. The counts below tell how many
// places of each space are filled.
WORD watch_load_array[watch_queue_len + 1][NUM_MEMSPACES];
WORD watch_store_array[watch_queue_len + 1][NUM_MEMSPACES];
unsigned int watch_load_count[NUM_MEMSPACES];
unsigned int watch_store_count[NUM_MEMSPACES];
bool watch_load_occurred = false;
bool watch_store_occurred = false;

bool recording = false;
FILE *recording_fp = nullptr;
char *recording_name = nullptr;
char *last_cmd = nullptr;
// Zero keeps the window for the next activation only: a single step clears it, and resuming the
// window sets it back to 1.
int mon_console_close_on_leaving = 1;
console_t *console_log = nullptr;

// True for the computer and the four drives. The default and invalid markers fail, so callers can
// use the number as an array index after this test.
bool space_valid(int mem) {
    return mem > e_default_space && mem < e_invalid_space;
}

bool space_of_drive(int mem) {
    return mem >= e_disk8_space && mem <= e_disk11_space;
}

// Runs when the main CPU takes the trap requested by monitor_startup_trap, hence the computer as
// the calling space.
void monitor_trap(WORD addr, void *data) {
    (void)addr;
    (void)data;
    caller_space = e_comp_space;
    monitor_startup();
}

} // namespace

// --- life cycle ---

void monitor_init(monitor_interface_t *maincpu_interface,
                  monitor_interface_t *drive_interface_init[4], monitor_cpu_type_t **cpu_types) {
    // Releases the type list of an earlier initialisation; without this a second call would append
    // to the old list.
    monitor_shutdown();
    for (int i = 0; i < NUM_MEMSPACES; i++) {
        monitor_mask[i] = 0;
        force_array[i] = false;
        watch_load_count[i] = 0;
        watch_store_count[i] = 0;
        dot_addr[i] = new_addr(static_cast<unsigned int>(i), 0);
        mon_interfaces[i] = nullptr;
    }
    watch_load_occurred = watch_store_occurred = false;
    default_memspace = e_comp_space;
    caller_space = e_comp_space;
    exit_mon = 0;
    asm_mode = false;
    asm_mode_addr = bad_addr;
    default_radix = 1;
    sidefx = 0;
    instruction_count = 0;
    wait_for_return_level = 0;
    skip_jsrs = false;
    disassemble_on_entry = 0;
    inside_monitor = false;
    mon_stop_output = 0;
    mon_console_close_on_leaving = 1;
    lib_free(last_cmd);
    last_cmd = nullptr;

    // The masks, counts and address tables above are already cleared when the breakpoint module
    // starts afresh.
    mon_breakpoint_init();
    mon_clear_buffer();

    // Appending through a tail pointer keeps the order of cpu_types, whose first entry becomes the
    // active type below.
    monitor_cpu_type_list_s **tail = &monitor_cpu_type_list;
    for (int i = 0; cpu_types != nullptr && cpu_types[i] != nullptr; i++) {
        auto *node =
            static_cast<monitor_cpu_type_list_s *>(lib_malloc(sizeof(monitor_cpu_type_list_s)));
        // The descriptor is copied by value; later changes to the caller's structure do not reach
        // the list.
        node->monitor_cpu_type = *cpu_types[i];
        node->next_monitor_cpu_type = nullptr;
        *tail = node;
        tail = &node->next_monitor_cpu_type;
    }
    if (monitor_cpu_type_list != nullptr) {
        monitor_cpu_type = monitor_cpu_type_list->monitor_cpu_type;
    } else {
        // Without a registered type the 6502's serves, so that no call goes nowhere.
        asm6502_init(&monitor_cpu_type);
    }

    for (int i = e_comp_space; i <= e_disk11_space; i++) {
        mon_remove_name_from_symbol_table(static_cast<MEMSPACE>(i), nullptr);
    }

    mon_interfaces[e_comp_space] = maincpu_interface;
    for (int i = 0; i < 4; i++) {
        // Array entries 0 to 3 go to drives 8 to 11; without an array all four drives have no
        // interface.
        mon_interfaces[e_disk8_space + i] =
            drive_interface_init != nullptr ? drive_interface_init[i] : nullptr;
    }
    mon_ui_init();
}

void monitor_shutdown(void) {
    // The next pointer is saved before the node that holds it is freed. An empty list is fine, so
    // repeated calls do no harm.
    while (monitor_cpu_type_list != nullptr) {
        monitor_cpu_type_list_s *next = monitor_cpu_type_list->next_monitor_cpu_type;
        lib_free(monitor_cpu_type_list);
        monitor_cpu_type_list = next;
    }
}

monitor_interface_t *monitor_interface_new(void) {
    return static_cast<monitor_interface_t *>(lib_calloc(1, sizeof(monitor_interface_t)));
}

void monitor_interface_destroy(monitor_interface_t *monitor_interface) {
    lib_free(monitor_interface);
}

void monitor_abort(void) {
    mon_stop_output = 1;
}

void monitor_cpu_type_set(const char *cpu_type) {
    int type = -1;
    if (cpu_type != nullptr && strcasecmp(cpu_type, "6502") == 0) {
        type = CPU_6502;
    } else if (cpu_type != nullptr && strcasecmp(cpu_type, "z80") == 0) {
        type = CPU_Z80;
    }
    // An unknown name leaves type at -1 and skips the search. A known name whose type was not
    // registered finds no node, so both cases reach the message with the active type unchanged.
    for (monitor_cpu_type_list_s *node = monitor_cpu_type_list; type >= 0 && node != nullptr;
         node = node->next_monitor_cpu_type) {
        if (node->monitor_cpu_type.cpu_type == type) {
            monitor_cpu_type = node->monitor_cpu_type;
            uimon_notify_change();
            return;
        }
    }
    mon_out("Unknown CPU type `%s'\n", cpu_type != nullptr ? cpu_type : "");
}

int monitor_diskspace_dnr(int mem) {
    // Gives the drive index from 0 to 3, so drive 9's space yields 1; other spaces yield -1.
    return space_of_drive(mem) ? mem - e_disk8_space : -1;
}

int monitor_diskspace_mem(int dnr) {
    // The inverse of monitor_diskspace_dnr; an index outside 0 to 3 yields the default space.
    return (dnr >= 0 && dnr <= 3) ? e_disk8_space + dnr : e_default_space;
}

void monitor_startup_trap(void) {
    // Only asks for the monitor: it opens later, when the main CPU handles the trap and calls
    // monitor_trap.
    interrupt_maincpu_trigger_trap(monitor_trap, nullptr);
}

// --- one activation ---

void monitor_startup(void) {
    // A second activation from within the first would start another command loop on the same
    // console, so it is ignored.
    if (inside_monitor) {
        return;
    }
    // Decides between a new window and the one kept by the last single step. The flag is set back
    // so that the window is kept again only if another single step asks for it.
    if (mon_console_close_on_leaving) {
        console_log = uimon_window_open();
        uimon_set_interface(mon_interfaces, NUM_MEMSPACES);
    } else {
        console_log = uimon_window_resume();
        mon_console_close_on_leaving = 1;
    }

    signals_abort_set();
    // From here on the monitor's own memory reads and writes are not queued as watched accesses.
    inside_monitor = true;
    vsync_suspend_speed_eval();
    uimon_notify_change();

    for (int i = e_comp_space; i <= e_disk11_space; i++) {
        if (mon_interfaces[i] != nullptr && mon_interfaces[i]->cpu_regs != nullptr) {
            // Listings and prompts begin at each CPU's present program counter, so positions from
            // an earlier activation are forgotten.
            dot_addr[i] = new_addr(static_cast<unsigned int>(i), mon_interfaces[i]->cpu_regs->pc);
        }
    }

    mon_out("\n** Monitor");
    monitor_interface_t *main_if = mon_interfaces[e_comp_space];
    // The raster position belongs to the computer, so it is shown only when the computer's CPU
    // opened the monitor.
    if (caller_space == e_comp_space && main_if != nullptr && main_if->get_line_cycle != nullptr) {
        unsigned int line = 0;
        int cycle = 0;
        main_if->get_line_cycle(&line, &cycle);
        mon_out(" %03i %03i\n", line, cycle);
    } else {
        mon_out("\n");
    }

    // Set when a step has completed: the next instruction is shown once, and later activations
    // start without it.
    if (disassemble_on_entry) {
        mon_disassemble_instr(dot_addr[caller_space]);
        disassemble_on_entry = 0;
    }

    while (!exit_mon) {
        char prompt[40];
        if (asm_mode) {
            snprintf(prompt, sizeof prompt, ".%04x  ", addr_location(asm_mode_addr));
        } else {
            snprintf(prompt, sizeof prompt, "(%s:$%04x) ", mon_memspace_string[default_memspace],
                     addr_location(dot_addr[default_memspace]));
        }
        // Without a terminal (the input ended before its first line, or the program is in
        // the background, where reading would stop it) the monitor leaves at once and the
        // C64 runs on.
        const char *no_terminal = console_no_terminal();
        char *line = no_terminal != nullptr ? nullptr : uimon_in(prompt);
        // Cleared for each line, so output stopped in one command does not silence the next.
        mon_stop_output = 0;
        // The terminal is asked about again after a failed read, because its loss may only show
        // during that read. The answer separates leaving the monitor from the plain end of input
        // below.
        if (line == nullptr &&
            (no_terminal != nullptr || (no_terminal = console_no_terminal()) != nullptr)) {
            console_report_no_terminal(no_terminal);
            exit_mon = 1;
            break;
        }
        if (line == nullptr) {
            // No further line can come: repeating the last command would never end.
            mon_out("Monitor input has ended.\n");
            // 2 makes the code after the loop end the whole program.
            exit_mon = 2;
            break;
        }
        // In assembly mode an empty line has to reach the parser; elsewhere it stands for the last
        // command, or for nothing when there is none yet.
        if (line[0] == '\0' && !asm_mode) {
            lib_free(line);
            if (last_cmd == nullptr) {
                continue;
            }
            // A copy is needed, because last_cmd is freed and replaced by line at the end of this
            // turn.
            line = lib_stralloc(last_cmd);
        }
        if (recording) {
            // Written before the line runs, so the "stop" that ends a recording is in the file
            // too, and playback_commands ends there. A repeated command is recorded as its full
            // text, not as an empty line.
            if (fprintf(recording_fp, "%s\n", line) < 0) {
                mon_out("Error while recording commands. Output file closed.\n");
                fclose(recording_fp);
                recording_fp = nullptr;
                recording = false;
            }
        }
        parse_and_execute_line(line);
        if (playback) {
            // The name is copied because a playback command inside the file frees and replaces
            // playback_name while playback_commands still uses the name for its messages.
            char *name = lib_stralloc(playback_name != nullptr ? playback_name : "");
            playback_commands(name);
            lib_free(name);
        }
        lib_free(last_cmd);
        // Takes over the line instead of copying it; it is freed a turn later or by monitor_init.
        last_cmd = line;
        uimon_notify_change();
    }

    // Cleared before the emulation goes on, or watched accesses would stay unqueued and the
    // monitor could not be opened again.
    inside_monitor = false;
    vsync_suspend_speed_eval();
    if (exit_mon == 2) {
        signals_abort_unset();
        exit(0);
    }
    // Reset for the next activation, whose loop would otherwise end before its first prompt.
    exit_mon = 0;
    signals_abort_unset();
    // A console that cannot stay open overrides the single step's wish to keep it.
    if (console_log != nullptr && !console_log->console_can_stay_open) {
        mon_console_close_on_leaving = 1;
    }
    if (mon_console_close_on_leaving) {
        uimon_window_close();
    } else {
        uimon_window_suspend();
    }
    console_log = nullptr;
}

// --- hooks ---

int monitor_force_import(MEMSPACE mem) {
    if (!space_valid(mem)) {
        return 0;
    }
    // Reading the request also clears it, so one change of registers is reported once.
    const bool result = force_array[mem];
    force_array[mem] = false;
    return result ? 1 : 0;
}

void mon_force_import(MEMSPACE mem) {
    if (space_valid(mem)) {
        force_array[mem] = true;
    }
}

void mon_update_request(MEMSPACE mem) {
    if (!space_valid(mem) || mon_interfaces[mem] == nullptr ||
        mon_interfaces[mem]->int_status == nullptr) {
        return;
    }
    // Keeps the CPU's monitor trap on while the space has a mask bit set, whatever the reason.
    // Code that changes monitor_mask calls this when the mask may have become zero or non-zero.
    if (monitor_mask[mem]) {
        interrupt_monitor_trap_on(mon_interfaces[mem]->int_status);
    } else {
        interrupt_monitor_trap_off(mon_interfaces[mem]->int_status);
    }
}

WORD mon_get_pc(MEMSPACE mem) {
    // Asks the active CPU type, so the answer depends on monitor_cpu_type_set as well as on mem.
    return static_cast<WORD>(monitor_cpu_type.mon_register_get_val(mem, e_PC));
}

void monitor_check_icount(WORD pc) {
    (void)pc;
    if (instruction_count == 0) {
        return;
    }
    // Inside a subroutine that is being passed over, instructions run without being counted.
    if (wait_for_return_level == 0) {
        instruction_count--;
    }
    // Looks at the instruction about to run. For "next" on a JSR the level starts at 1 and the
    // count at 1; the subroutine's RTS brings the level to 0, and at the following check, after
    // that RTS has run, the count falls to 0 and the monitor opens.
    if (skip_jsrs) {
        const BYTE op = mon_get_mem_val(caller_space, mon_get_pc(caller_space));
        // $20 is JSR, $60 RTS and $40 RTI. An RTI balances the level that
        // monitor_check_icount_interrupt added.
        if (op == 0x20) {
            wait_for_return_level++;
        } else if (op == 0x60 || op == 0x40) {
            wait_for_return_level--;
        }
        // A return from the level where stepping began, with no call outstanding: the remaining
        // count is dropped and the monitor opens at this return instruction.
        if (wait_for_return_level < 0) {
            instruction_count = 0;
            wait_for_return_level = 0;
        }
    }
    if (instruction_count != 0) {
        return;
    }
    if (monitor_mask[caller_space] & MI_STEP) {
        // Only the step bit goes; other reasons to keep the trap remain in the mask.
        monitor_mask[caller_space] &= ~MI_STEP;
        disassemble_on_entry = 1;
    }
    // With no reason left the trap is switched off, so the CPU no longer stops for the monitor.
    if (monitor_mask[caller_space] == 0) {
        mon_update_request(caller_space);
    }
    monitor_startup();
}

// Cancels stepping in all spaces without opening the monitor. A space's trap is turned off only if
// stepping was its last reason.
void monitor_stepping_end(void) {
    instruction_count = 0;
    wait_for_return_level = 0;
    for (int mem = e_comp_space; mem <= e_disk11_space; mem++) {
        if (monitor_mask[mem] & MI_STEP) {
            monitor_mask[mem] &= ~MI_STEP;
            if (monitor_mask[mem] == 0) {
                mon_update_request(static_cast<MEMSPACE>(mem));
            }
        }
    }
}

void monitor_check_icount_interrupt(void) {
    // An interrupt counts as a call, so its handler is passed over until its RTI. Plain stepping
    // leaves skip_jsrs false and enters the handler.
    if (instruction_count != 0 && skip_jsrs) {
        wait_for_return_level++;
    }
}

// Each space's queue, newest first, against its list; the monitor once per space with a hit.
static void check_watch_queues(WORD (*array)[NUM_MEMSPACES], unsigned int *count,
                               checkpoint_list_t **lists) {
    for (int mem = e_comp_space; mem <= e_disk11_space; mem++) {
        const unsigned int n = count[mem];
        // The queue is emptied before its entries are checked; the local n keeps the number of
        // entries to visit.
        count[mem] = 0;
        bool hit = false;
        for (unsigned int i = n; i > 0; i--) {
            // The loop goes on after a hit, so each queued address is checked, while the monitor
            // still opens just once for the space.
            if (monitor_breakpoint_check_checkpoint(static_cast<MEMSPACE>(mem), array[i - 1][mem],
                                                    lists[mem])) {
                hit = true;
            }
        }
        if (hit) {
            caller_space = static_cast<MEMSPACE>(mem);
            monitor_startup();
        }
    }
}

void monitor_check_watchpoints(WORD pc) {
    (void)pc;
    // One flag for all spaces keeps the usual case, no watched access, down to a single test. It
    // is cleared before the check so that later accesses can raise it anew.
    if (watch_load_occurred) {
        watch_load_occurred = false;
        check_watch_queues(watch_load_array, watch_load_count, watchpoints_load);
    }
    if (watch_store_occurred) {
        watch_store_occurred = false;
        check_watch_queues(watch_store_array, watch_store_count, watchpoints_store);
    }
}

// --- memory map services ---

void mon_ioreg_add_list(mem_ioreg_list_t **list, const char *name, int start, int end) {
    if (list == nullptr) {
        return;
    }
    auto *entry = static_cast<mem_ioreg_list_t *>(lib_malloc(sizeof(mem_ioreg_list_t)));
    // The entry owns a copy of the name, and a null name is stored as an empty string.
    entry->name = lib_stralloc(name != nullptr ? name : "");
    entry->start = static_cast<WORD>(start);
    entry->end = static_cast<WORD>(end);
    entry->next = nullptr;
    mem_ioreg_list_t **tail = list;
    // Walks to the end so that entries keep the order in which they were added.
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = entry;
}

void monitor_watch_push_load_addr(WORD addr, MEMSPACE mem) {
    // The limit is tested before the store: with 9 addresses queued for a space, further ones are
    // dropped until monitor_check_watchpoints empties the queue.
    if (inside_monitor || !space_valid(mem) || watch_load_count[mem] >= watch_queue_len) {
        return;
    }
    watch_load_array[watch_load_count[mem]++][mem] = addr;
    watch_load_occurred = true;
}

void monitor_watch_push_store_addr(WORD addr, MEMSPACE mem) {
    if (inside_monitor || !space_valid(mem) || watch_store_count[mem] >= watch_queue_len) {
        return;
    }
    watch_store_array[watch_store_count[mem]++][mem] = addr;
    watch_store_occurred = true;
}

// --- address helpers ---

void set_addr_memspace(MON_ADDR *a, MEMSPACE m) {
    *a = new_addr(m, addr_location(*a));
}

void set_addr_location(MON_ADDR *a, unsigned int l) {
    *a = (*a & 0xFFFF0000u) | (l & 0xFFFF);
}

bool mon_is_valid_addr(MON_ADDR a) {
    // Tests the space only; the 16-bit location cannot be invalid.
    return addr_memspace(a) != e_invalid_space;
}

int mon_inc_addr_location(MON_ADDR *a, unsigned int inc) {
    // The sum is formed in full width so the carry can be seen: $FFFF plus 1 stores $0000 and
    // returns 1.
    const unsigned int sum = addr_location(*a) + inc;
    set_addr_location(a, sum);
    return sum > 0xFFFF ? 1 : 0;
}

void mon_evaluate_default_addr(MON_ADDR *a) {
    // An address typed without a space takes the current default; one with a space is left alone.
    if (addr_memspace(*a) == e_default_space) {
        set_addr_memspace(a, default_memspace);
    }
}

bool mon_is_in_range(MON_ADDR start_addr, MON_ADDR end_addr, unsigned int loc) {
    const unsigned int start = addr_location(start_addr);
    loc &= 0xFFFF;
    // Without an end the range is the single start address.
    if (!mon_is_valid_addr(end_addr)) {
        return loc == start;
    }
    const unsigned int end = addr_location(end_addr);
    if (start <= end) {
        return start <= loc && loc <= end;
    }
    // A start above the end wraps past $FFFF: $FFF0 to $0010 holds $FFF8 and $0005 but not $8000.
    return loc >= start || loc <= end;
}

long get_range_len(MON_ADDR addr1, MON_ADDR addr2) {
    const long a = addr_location(addr1);
    const long b = addr_location(addr2);
    // Both ends count, so $1000 to $1000 is 1. A wrapped range gains 65536: $FFF0 to $000F gives
    // 15 - 65520 + 1 + 65536 = 32.
    return b - a + 1 + (a > b ? 65536 : 0);
}

long mon_evaluate_address_range(MON_ADDR *start_addr, MON_ADDR *end_addr, bool must_be_range,
                                WORD default_len) {
    MEMSPACE s = addr_memspace(*start_addr);
    const MEMSPACE e = addr_memspace(*end_addr);
    // Both ends present and in the same space is the only case accepted as a true range.
    if (s != e_invalid_space && s == e) {
        if (s == e_default_space) {
            set_addr_memspace(start_addr, default_memspace);
            set_addr_memspace(end_addr, default_memspace);
        }
        return get_range_len(*start_addr, *end_addr);
    }
    // A missing end, or two ends with different space markers, is refused with -1, and neither
    // address has been changed.
    if (must_be_range) {
        return -1;
    }
    // A missing start continues from the current position of the default space.
    if (s == e_invalid_space) {
        *start_addr = dot_addr[default_memspace];
    } else {
        mon_evaluate_default_addr(start_addr);
    }
    s = addr_memspace(*start_addr);
    if (e == e_invalid_space) {
        *end_addr = *start_addr;
        // A missing end is set default_len beyond the start, wrapping at $FFFF, and default_len
        // itself is returned instead of a computed length.
        mon_inc_addr_location(end_addr, default_len);
        return default_len;
    }
    // The start decides the space, so an end given for another space is moved into it and keeps
    // only its location.
    set_addr_memspace(end_addr, s);
    return get_range_len(*start_addr, *end_addr);
}

bool check_drive_emu_level_ok(int drive_num) {
    const int mem = drive_num - 8 + e_disk8_space;
    // The number is tested before the table is read; the order matters because a number outside 8
    // to 11 gives an index that must not be used.
    if (drive_num < 8 || drive_num > 11 || mon_interfaces[mem] == nullptr) {
        mon_out("True drive emulation not supported for this machine.\n");
        return false;
    }
    return true;
}

BYTE mon_get_mem_val_ex(MEMSPACE mem, int bank, WORD mem_addr) {
    // The default marker is resolved first, since the drive test and the interface lookup need a
    // real space.
    if (mem == e_default_space) {
        mem = default_memspace;
    }
    if (space_of_drive(mem) && !check_drive_emu_level_ok(mem - e_disk8_space + 8)) {
        return 0;
    }
    const monitor_interface_t *mi = space_valid(mem) ? mon_interfaces[mem] : nullptr;
    if (mi == nullptr) {
        return 0;
    }
    auto *read = sidefx ? mi->mem_bank_read : mi->mem_bank_peek;
    if (read == nullptr) {
        return 0;
    }
    // With side effects the reads are the CPU's reads at the current clock; a peek
    // changes nothing.
    chipbus_monitor_reading = sidefx != 0;
    const BYTE value = read(bank, mem_addr, mi->context);
    // Reset straight after the read, so the CPU's own later accesses are not taken for the
    // monitor's.
    chipbus_monitor_reading = false;
    return value;
}

BYTE mon_get_mem_val(MEMSPACE mem, WORD mem_addr) {
    if (mem == e_default_space) {
        mem = default_memspace;
    }
    const monitor_interface_t *mi = space_valid(mem) ? mon_interfaces[mem] : nullptr;
    // The space is resolved above because the bank comes from that space's own interface.
    return mon_get_mem_val_ex(mem, mi != nullptr ? mi->current_bank : 0, mem_addr);
}

void mon_set_mem_val(MEMSPACE mem, WORD mem_addr, BYTE val) {
    if (mem == e_default_space) {
        mem = default_memspace;
    }
    if (space_of_drive(mem) && !check_drive_emu_level_ok(mem - e_disk8_space + 8)) {
        return;
    }
    monitor_interface_t *mi = space_valid(mem) ? mon_interfaces[mem] : nullptr;
    // A space without an interface or a write function ignores the store without a message.
    if (mi != nullptr && mi->mem_bank_write != nullptr) {
        mi->mem_bank_write(mi->current_bank, mem_addr, val, mi->context);
    }
}

int mon_out(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    char *text = lib_mvsprintf(format, ap);
    va_end(ap);
    // The finished text goes through "%s", so a percent sign in it, say from a file name, is not
    // read as a format again.
    const int rc = uimon_out("%s", text);
    lib_free(text);
    // A failed write counts as a request to stop, so long listings can end early.
    if (rc < 0) {
        mon_stop_output = 1;
    }
    return rc;
}

// --- stepping ---

static void start_stepping(void) {
    // Stepping happens outside the monitor: the command loop ends, the CPU runs, and
    // monitor_check_icount opens the monitor again when the count is used up.
    exit_mon = 1;
    if (!space_valid(caller_space)) {
        return;
    }
    monitor_mask[caller_space] |= MI_STEP;
    mon_update_request(caller_space);
}

void mon_instructions_step(int count) {
    // A negative count stands for no argument: one instruction, without the message.
    if (count < 0) {
        count = 1;
    } else {
        mon_out("Stepping through the next %d instruction(s).\n", count);
    }
    wait_for_return_level = 0;
    skip_jsrs = false;
    instruction_count = static_cast<unsigned int>(count);
    // Single steps tend to follow one another, so the window is kept instead of being closed and
    // opened each time.
    if (count == 1) {
        mon_console_close_on_leaving = 0;
    }
    start_stepping();
}

void mon_instructions_next(int count) {
    if (count < 0) {
        count = 1;
    } else {
        mon_out("Nexting through the next %d instruction(s).\n", count);
    }
    const BYTE op = mon_get_mem_val(caller_space, mon_get_pc(caller_space));
    // The check first runs after this instruction, too late to see a JSR here, so a call at the
    // current address is counted in advance.
    wait_for_return_level = (op == 0x20) ? 1 : 0;
    skip_jsrs = true;
    instruction_count = static_cast<unsigned int>(count);
    if (count == 1) {
        mon_console_close_on_leaving = 0;
    }
    start_stepping();
}

void mon_instruction_return(void) {
    const BYTE op = mon_get_mem_val(caller_space, mon_get_pc(caller_space));
    instruction_count = 1;
    // The level is the number of returns to wait for: none when the RTS is the next instruction, 1
    // within the routine, 2 when a JSR comes first and its own return must be passed as well.
    wait_for_return_level = (op == 0x60) ? 0 : (op == 0x20) ? 2 : 1;
    skip_jsrs = true;
    start_stepping();
}

void mon_jump(MON_ADDR addr) {
    mon_evaluate_default_addr(&addr);
    // exit_mon then ends the command loop, so the CPU goes on from the new address.
    monitor_cpu_type.mon_register_set_val(addr_memspace(addr), e_PC, addr_location(addr));
    exit_mon = 1;
}

void mon_stack_up(int count) {
    mon_out("Going up %d stack frame(s).\n", count >= 0 ? count : 1);
}

void mon_stack_down(int count) {
    mon_out("Going down %d stack frame(s).\n", count >= 0 ? count : 1);
}

// --- recording and playback ---

void mon_record_commands(const char *filename) {
    // Only one recording runs at a time; a second request leaves the first untouched.
    if (recording) {
        mon_out("Recording already in progress. Use 'stop' to end recording.\n");
        return;
    }
    FILE *fp = mon_host_fopen(filename, "w");
    if (fp == nullptr) {
        mon_out("Cannot create `%s'.\n", filename);
        return;
    }
    // Without buffering each line is written out at once, so the commands so far are in the file
    // even if the program ends abruptly.
    setbuf(fp, nullptr);
    lib_free(recording_name);
    recording_name = lib_stralloc(filename);
    recording_fp = fp;
    recording = true;
}

void mon_end_recording(void) {
    if (!recording) {
        mon_out("No file is currently being recorded.\n");
        return;
    }
    // The name is kept for the message below and is freed when the next recording starts.
    fclose(recording_fp);
    recording_fp = nullptr;
    mon_out("Closed file %s.\n", recording_name);
    recording = false;
}

void mon_playback_request(const char *filename) {
    lib_free(playback_name);
    // Only notes the request; the file is read by the command loop once the current line is done,
    // not from inside the parser.
    playback_name = lib_stralloc(filename != nullptr ? filename : "");
    playback = true;
}

// Lines are at most 254 characters; a longer line, or one holding a NUL byte, is
// reported and dropped whole so that its rest never runs as a command of its own.
void playback_commands(const char *filename) {
    FILE *fp = mon_host_fopen(filename, "r");
    // The system folders are searched only when the host's own files are in use.
    if (fp == nullptr && mon_host_get_ops() == mon_host_default_ops()) {
        fp = sysfile_open(filename, nullptr, "r");
    }
    if (fp == nullptr) {
        mon_out("Playback for `%s' failed.\n", filename);
        // Without this a failed request would be tried again after each later command.
        playback = false;
        return;
    }
    char buf[256];
    unsigned long lineno = 0;
    for (;;) {
        size_t len = 0;
        const int rc = ioutil_read_line(fp, buf, 254, &len);
        if (rc == IOUTIL_LINE_END) {
            break;
        }
        lineno++;
        if (rc == IOUTIL_LINE_TOO_LONG) {
            mon_out("Line %lu of `%s' is longer than 254 characters; skipped.\n", lineno, filename);
            continue;
        }
        if (rc == IOUTIL_LINE_HAS_NUL) {
            mon_out("Line %lu of `%s' holds a NUL byte; skipped.\n", lineno, filename);
            continue;
        }
        // Ends playback at the line that closed the recording, before the parser sees it. The
        // comparison is exact, so "stop" with extra characters runs as an ordinary command.
        if (rc == IOUTIL_LINE_OK && strcmp(buf, "stop") == 0) {
            break;
        }
        parse_and_execute_line(buf);
    }
    fclose(fp);
    // Clears the request, including one made by a line of this file, so that the command loop does
    // not start another playback.
    playback = false;
}

void mon_load_symbols(MEMSPACE mem, const char *filename) {
    (void)mem;
    // A symbol file is run at once as a list of monitor commands, under the same line limits and
    // "stop" rule as a playback.
    playback_commands(filename);
}
