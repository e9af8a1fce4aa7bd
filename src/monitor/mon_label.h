// Labels: names for the locations of each memory space, newest first, found by name
// and by location; listed, saved as "add_label" commands and loaded back by playback.
#pragma once

#include "monitor/monitor.h"

void mon_add_name_to_symbol_table(MON_ADDR addr, char *name);
// Null removes every label of the space.
void mon_remove_name_from_symbol_table(MEMSPACE mem, char *name);
const char *mon_symbol_table_lookup_name(MEMSPACE mem, WORD addr);
int mon_symbol_table_lookup_addr(MEMSPACE mem, char *name);
void mon_print_symbol_table(MEMSPACE mem);
void mon_save_symbols(MEMSPACE mem, const char *filename);
