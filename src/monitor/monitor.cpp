// The monitor's entry points for the CPUs and the memory map. No interactive
// monitor is built in, so no checkpoint is ever set and these hooks stay idle:
// entering the monitor only logs that it is not available.
#include "monitor/monitor.h"

#include "lib.h"
#include "log.h"

unsigned int monitor_mask[NUM_MEMSPACES];
MEMSPACE caller_space = e_comp_space;
checkpoint_list_t *breakpoints[NUM_MEMSPACES];
checkpoint_list_t *watchpoints_load[NUM_MEMSPACES];
checkpoint_list_t *watchpoints_store[NUM_MEMSPACES];

static monitor_interface_t *mon_interfaces[NUM_MEMSPACES];
static monitor_cpu_type_t **mon_cpu_types;
static int force_import[NUM_MEMSPACES];

static bool space_valid(MEMSPACE mem) {
    return mem >= e_default_space && mem < e_invalid_space;
}

void monitor_init(monitor_interface_t *maincpu_interface,
                  monitor_interface_t *drive_interface_init[4], monitor_cpu_type_t **cpu_types) {
    mon_interfaces[e_comp_space] = maincpu_interface;
    for (int i = 0; i < 4; i++) {
        mon_interfaces[e_disk8_space + i] =
            drive_interface_init != nullptr ? drive_interface_init[i] : nullptr;
    }
    mon_cpu_types = cpu_types;
}

void monitor_shutdown(void) {
    mon_cpu_types = nullptr;
    for (auto &mi : mon_interfaces) {
        mi = nullptr;
    }
}

// No monitor output is ever running, so there is nothing to cut short.
void monitor_abort(void) {}

void asm6502_init(monitor_cpu_type_t *cpu_type) {
    if (cpu_type != nullptr) {
        cpu_type->cpu_type = CPU_6502;
    }
}

int monitor_force_import(MEMSPACE mem) {
    if (!space_valid(mem)) {
        return 0;
    }
    const int result = force_import[mem];
    force_import[mem] = 0;
    return result;
}

bool monitor_breakpoint_check_checkpoint(MEMSPACE mem, WORD addr, checkpoint_list_t *list) {
    (void)mem;
    (void)addr;
    (void)list;
    return false;
}

void monitor_startup(void) {
    log_message(LOG_DEFAULT, "Monitor not available; continuing.");
}

void monitor_check_icount(WORD pc) {
    (void)pc;
}

void monitor_check_icount_interrupt(void) {}

void monitor_check_watchpoints(WORD pc) {
    (void)pc;
}

void mon_ioreg_add_list(mem_ioreg_list_t **list, const char *name, int start, int end) {
    if (list == nullptr) {
        return;
    }
    auto *entry = static_cast<mem_ioreg_list_t *>(lib_malloc(sizeof(mem_ioreg_list_t)));
    entry->name = lib_stralloc(name != nullptr ? name : "");
    entry->start = static_cast<WORD>(start);
    entry->end = static_cast<WORD>(end);
    entry->next = nullptr;
    mem_ioreg_list_t **tail = list;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = entry;
}

void monitor_watch_push_load_addr(WORD addr, MEMSPACE mem) {
    (void)addr;
    (void)mem;
}

void monitor_watch_push_store_addr(WORD addr, MEMSPACE mem) {
    (void)addr;
    (void)mem;
}
