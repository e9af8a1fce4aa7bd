// ROM traps: the list of traps, their installation into the ROM image over the
// ROM's own bytes, and the handler the CPU calls at the trap opcode.
#include "traps.h"

#include "cmdline.h"
#include "lib.h"
#include "log.h"
#include "maincpu.h"
#include "resources.h"
#include "serial.h"

namespace {

constexpr BYTE TRAP_OPCODE = 0x00;

typedef struct traplist_s {
    struct traplist_s *next;
    const trap_t *trap;
    bool installed; // the trap opcode went in: only then is the ROM's byte put back
} traplist_t;

traplist_t *traplist = nullptr;
int traps_enabled = 0;
log_t traps_log = LOG_ERR;

// The trap opcode goes only over exactly the ROM's own three bytes.
int install_trap(traplist_t *p) {
    const trap_t *t = p->trap;
    p->installed = false;
    for (int i = 0; i < 3; i++) {
        if (t->readfunc(static_cast<WORD>(t->address + i)) != t->check[i]) {
            log_error(traps_log, "Incorrect checkbyte for trap `%s'.  Not installed.", t->name);
            return -1;
        }
    }
    t->storefunc(t->address, TRAP_OPCODE);
    p->installed = true;
    return 0;
}

// A trap that never went in leaves the ROM alone, even where the ROM itself holds a 0.
int remove_trap(traplist_t *p) {
    const trap_t *t = p->trap;
    if (!p->installed) {
        return 0;
    }
    p->installed = false;
    if (t->readfunc(t->address) != TRAP_OPCODE) {
        log_error(traps_log, "No trap `%s' installed?", t->name);
        return -1;
    }
    t->storefunc(t->address, t->check[0]);
    return 0;
}

int set_traps_enabled_resource(resource_value_t v, void * /*param*/) {
    return set_traps_enabled(static_cast<int>(v));
}

const resource_t resources_int[] = {
    {"VirtualDevices", RES_INTEGER, 1, &traps_enabled, set_traps_enabled_resource, nullptr},
    RESOURCE_LIST_END,
};

const cmdline_option_t cmdline_options[] = {
    {"-virtualdev", SET_RESOURCE, 0, nullptr, nullptr, "VirtualDevices", 1, nullptr,
     "Enable general mechanisms for fast disk/tape emulation"},
    {"+virtualdev", SET_RESOURCE, 0, nullptr, nullptr, "VirtualDevices", 0, nullptr,
     "Disable general mechanisms for fast disk/tape emulation"},
    CMDLINE_LIST_END,
};

} // namespace

int traps_resources_init(void) {
    return resources_register(resources_int);
}

int traps_cmdline_options_init(void) {
    return cmdline_register_options(cmdline_options);
}

void traps_init(void) {
    traps_log = log_open("Traps");
}

void traps_shutdown(void) {
    while (traplist != nullptr) {
        traplist_t *next = traplist->next;
        lib_free(traplist);
        traplist = next;
    }
}

int traps_add(const trap_t *trap) {
    auto *p = static_cast<traplist_t *>(lib_malloc(sizeof(traplist_t)));
    p->next = traplist;
    p->trap = trap;
    p->installed = false;
    traplist = p;
    if (traps_enabled) {
        install_trap(p);
    }
    return 0;
}

int traps_remove(const trap_t *trap) {
    traplist_t **pp = &traplist;
    while (*pp != nullptr && (*pp)->trap->address != trap->address) {
        pp = &(*pp)->next;
    }
    if (*pp == nullptr) {
        log_error(traps_log, "Trap `%s' not found.", trap->name);
        return -1;
    }
    traplist_t *found = *pp;
    *pp = found->next;
    if (traps_enabled) {
        remove_trap(found);
    }
    lib_free(found);
    return 0;
}

int traps_check(const trap_t *trap) {
    for (const traplist_t *p = traplist; p != nullptr; p = p->next) {
        if (p->trap == trap && p->installed) {
            return 1;
        }
    }
    for (int i = 0; i < 3; i++) {
        if (trap->readfunc(static_cast<WORD>(trap->address + i)) != trap->check[i]) {
            return 0;
        }
    }
    return 1;
}

DWORD traps_handler(void) {
    const WORD pc = static_cast<WORD>(maincpu_regs.pc);
    for (const traplist_t *p = traplist; p != nullptr; p = p->next) {
        const trap_t *t = p->trap;
        // A trap that did not go in: the 0 at pc is the ROM's own BRK.
        if (t->address != pc || !p->installed) {
            continue;
        }
        if (t->func()) {
            maincpu_regs.pc = t->resume_address;
            return 0;
        }
        // Not done by the host: the CPU runs the ROM's own instruction.
        return static_cast<DWORD>(t->check[0]) | (static_cast<DWORD>(t->check[1]) << 8) |
               (static_cast<DWORD>(t->check[2]) << 16);
    }
    return 0xFFFFFFFFu;
}

int set_traps_enabled(int val) {
    const int new_value = val ? 1 : 0;
    if (!traps_enabled && new_value) {
        for (traplist_t *p = traplist; p != nullptr; p = p->next) {
            install_trap(p);
        }
    } else if (traps_enabled && !new_value) {
        for (traplist_t *p = traplist; p != nullptr; p = p->next) {
            remove_trap(p);
        }
    }
    traps_enabled = val;
    machine_bus_status_virtualdevices_set(static_cast<unsigned int>(traps_enabled));
    return 0;
}
