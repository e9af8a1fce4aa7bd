// Label tables: per memory space one list of all labels, newest first, and 255 lists
// by location (location modulo 255), both pointing at the same name.
#include "monitor/mon_label.h"

#include <cstdio>
#include <cstring>

#include "lib.h"
#include "monitor/asm.h"
#include "monitor/mon_host.h"

namespace {

// Each label has two of these, one in the list of names and one in the list for its location. They
// share one name text, which must be freed exactly once, through the list of names.
struct symbol_entry_s {
    WORD addr;
    char *name;
    symbol_entry_s *next;
};
typedef symbol_entry_s symbol_entry_t;

constexpr int HASH_ARRAY_SIZE = 256;

struct symbol_table_s {
    symbol_entry_t *name_list;
    symbol_entry_t *addr_hash_table[HASH_ARRAY_SIZE];
};

symbol_table_s monitor_labels[NUM_MEMSPACES];

// Different locations can share a list: $0001 and $0100 both give 1. A search must therefore still
// compare the address.
unsigned int hash_addr(WORD addr) {
    return addr % 255u;
}

// Turns the default space into the current one and anything out of range into e_invalid_space,
// which callers must test for before they index monitor_labels.
MEMSPACE resolve(MEMSPACE mem) {
    if (mem == e_default_space) {
        return default_memspace;
    }
    return (mem > e_default_space && mem < e_invalid_space) ? mem : e_invalid_space;
}

} // namespace

// Takes over name, which must come from the lib_malloc family: it is kept in the table on success
// and freed on refusal, so the caller must not free it afterwards.
void mon_add_name_to_symbol_table(MON_ADDR addr, char *name) {
    if (name == nullptr) {
        return;
    }
    if (strcmp(name, ".PC") == 0) {
        mon_out("Error: .PC is a reserved label.\n");
        lib_free(name);
        return;
    }
    const MEMSPACE mem = resolve(addr_memspace(addr));
    if (mem == e_invalid_space) {
        lib_free(name);
        return;
    }
    const WORD loc = addr_location(addr);
    // Both lookups have to run before the insertion, or they would find the new label itself. A
    // result of -1 means the name is new, while 0 is a real address.
    const int old_addr = mon_symbol_table_lookup_addr(mem, name);
    const char *old_name = mon_symbol_table_lookup_name(mem, loc);
    if (old_name != nullptr && old_addr != loc) {
        mon_out("Warning: label(s) for address $%04x already exist.\n", loc);
    }
    if (old_addr >= 0 && old_addr != loc) {
        mon_out("Changing address of label %s from $%04x to $%04x\n", name, old_addr, loc);
    }
    symbol_table_s &table = monitor_labels[mem];
    auto *by_name = static_cast<symbol_entry_t *>(lib_malloc(sizeof(symbol_entry_t)));
    by_name->addr = loc;
    by_name->name = name;
    by_name->next = table.name_list;
    // New entries go in at the head of both lists, and each lookup returns its first match, so the
    // newest label wins for a name as well as for a location.
    table.name_list = by_name;
    auto *by_addr = static_cast<symbol_entry_t *>(lib_malloc(sizeof(symbol_entry_t)));
    by_addr->addr = loc;
    by_addr->name = name;
    by_addr->next = table.addr_hash_table[hash_addr(loc)];
    table.addr_hash_table[hash_addr(loc)] = by_addr;
}

void mon_remove_name_from_symbol_table(MEMSPACE mem, char *name) {
    mem = resolve(mem);
    if (mem == e_invalid_space) {
        return;
    }
    symbol_table_s &table = monitor_labels[mem];
    // A null name empties the whole table for this space.
    if (name == nullptr) {
        while (symbol_entry_t *e = table.name_list) {
            table.name_list = e->next;
            lib_free(e->name);
            lib_free(e);
        }
        // Only the entries are freed here; their names went with the first list, and freeing them
        // again would be a double free.
        for (auto &head : table.addr_hash_table) {
            while (symbol_entry_t *e = head) {
                head = e->next;
                lib_free(e);
            }
        }
        return;
    }
    // p points at the link that leads to the entry, so the first entry is unhooked in the same way
    // as any other.
    symbol_entry_t **p = &table.name_list;
    while (*p != nullptr && strcmp((*p)->name, name) != 0) {
        p = &(*p)->next;
    }
    if (*p == nullptr) {
        mon_out("Symbol %s not found.\n", name);
        return;
    }
    symbol_entry_t *entry = *p;
    *p = entry->next;
    // The location's entry is the one sharing the name text.
    for (symbol_entry_t **q = &table.addr_hash_table[hash_addr(entry->addr)]; *q != nullptr;
         q = &(*q)->next) {
        // Compares pointers, not text: the same label may have been added twice at one location,
        // and only the entry that shares this name may go.
        if ((*q)->name == entry->name) {
            symbol_entry_t *dead = *q;
            *q = dead->next;
            lib_free(dead);
            break;
        }
    }
    // Freed last, since the search above still needs the pointer to recognise the second entry.
    lib_free(entry->name);
    lib_free(entry);
}

// The text returned belongs to the table and is valid only until that label is removed; null means
// no label.
const char *mon_symbol_table_lookup_name(MEMSPACE mem, WORD addr) {
    mem = resolve(mem);
    if (mem == e_invalid_space) {
        return nullptr;
    }
    for (symbol_entry_t *e = monitor_labels[mem].addr_hash_table[hash_addr(addr)]; e != nullptr;
         e = e->next) {
        if (e->addr == addr) {
            return e->name;
        }
    }
    return nullptr;
}

int mon_symbol_table_lookup_addr(MEMSPACE mem, char *name) {
    mem = resolve(mem);
    if (mem == e_invalid_space || name == nullptr) {
        return -1;
    }
    // The reserved name stands for the current program counter, so its value changes as the CPU
    // runs; adding a label of that name is refused above.
    if (strcmp(name, ".PC") == 0) {
        return static_cast<int>(monitor_cpu_type.mon_register_get_val(mem, e_PC));
    }
    for (symbol_entry_t *e = monitor_labels[mem].name_list; e != nullptr; e = e->next) {
        if (strcmp(e->name, name) == 0) {
            return e->addr;
        }
    }
    return -1;
}

void mon_print_symbol_table(MEMSPACE mem) {
    mem = resolve(mem);
    if (mem == e_invalid_space) {
        return;
    }
    for (symbol_entry_t *e = monitor_labels[mem].name_list; e != nullptr && !mon_stop_output;
         e = e->next) {
        mon_out("$%04x %s\n", e->addr, e->name);
    }
}

void mon_save_symbols(MEMSPACE mem, const char *filename) {
    mem = resolve(mem);
    // An invalid space skips the open, so no file is created or emptied, and shares the message of
    // a failed open.
    FILE *fp = mem != e_invalid_space ? mon_host_fopen(filename, "w") : nullptr;
    if (fp == nullptr) {
        mon_out("Saving for `%s' failed.\n", filename);
        return;
    }
    mon_out("Saving symbol table to `%s'...\n", filename);
    bool ok = true;
    for (symbol_entry_t *e = monitor_labels[mem].name_list; e != nullptr; e = e->next) {
        // Each line has the form of an "al" command: space, address, name.
        if (fprintf(fp, "al %s:%04x %s\n", mon_memspace_string[mem], e->addr, e->name) < 0) {
            ok = false;
        }
    }
    // fclose comes first in the condition, so the file is closed even after a failed line, and
    // errors that surface only when the buffer is flushed are reported too.
    if (fclose(fp) != 0 || !ok) {
        mon_out("Saving for `%s' failed.\n", filename);
    }
}
