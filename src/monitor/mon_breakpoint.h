// Checkpoints: breakpoints, tracepoints, watchpoints and until-breakpoints of every
// memory space, with conditions, ignore counts and commands, and the hit test the CPU
// hooks run (mon_breakpoint.cpp).
#pragma once

#include "monitor/asm.h"
#include "monitor/monitor.h"

// One node of a condition tree.
typedef struct cond_node_s {
    int operation; // 0 leaf, 1 "==", 2 "!=", 3 ">", 4 "<", 5 ">=", 6 "<=", 7 "&&", 8 "||"
    int value;
    MON_REG reg_num;
    bool is_reg;
    bool is_parenthized;
    // Both links are raw pointers, so a copied node shares its subtrees with the original instead
    // of duplicating them.
    struct cond_node_s *child1;
    struct cond_node_s *child2;
} cond_node_t;

// The values repeat the numbers listed at cond_node_s.operation. That field is a plain int, so
// renumbering one side alone compiles without complaint and changes the meaning of a tree. e_INV
// shares 0 with the leaf.
enum cond_op_t {
    e_INV = 0,
    e_EQU = 1,
    e_NEQ = 2,
    e_GT = 3,
    e_LT = 4,
    e_GTE = 5,
    e_LTE = 6,
    e_AND = 7,
    e_OR = 8
};

typedef struct breakpoint_s {
    int brknum;
    MON_ADDR start_addr;
    MON_ADDR end_addr;
    int hit_count;
    int ignore_count;
    // Like command below, this is a bare address: assigning one breakpoint_t to another leaves
    // both with the same tree and the same text.
    cond_node_t *condition;
    char *command;
    bool trace;
    bool enabled;
    bool watch_load;
    bool watch_store;
    bool temporary;
} breakpoint_t;

// A node holds a pointer and no copy, so a breakpoint_t can hang in several lists at once and must
// outlive each node that points at it.
struct break_list_s {
    breakpoint_t *brkpt;
    struct break_list_s *next;
};

// BP_NONE is zero, so a result used as a truth value is true for an inactive breakpoint as well as
// an active one; compare with BP_ACTIVE to tell them apart.
enum mon_breakpoint_type_t { BP_NONE = 0, BP_INACTIVE = 1, BP_ACTIVE = 2 };

void mon_breakpoint_init(void);
int mon_breakpoint_add_checkpoint(MON_ADDR start_addr, MON_ADDR end_addr, bool is_trace,
                                  bool is_load, bool is_store, bool is_temp);
int breakpoint_add_checkpoint(MON_ADDR start_addr, MON_ADDR end_addr, bool is_trace, bool is_load,
                              bool is_store, bool is_temp, bool do_print);
void mon_breakpoint_delete_checkpoint(int brknum);
void mon_breakpoint_switch_checkpoint(int op, int brknum);
void mon_breakpoint_set_ignore_count(int brknum, int count);
void mon_breakpoint_set_checkpoint_condition(int brknum, cond_node_t *cnode);
void mon_breakpoint_set_checkpoint_command(int brknum, char *cmd);
void mon_breakpoint_print_checkpoints(void);
breakpoint_t *find_checkpoint(int brknum);

// --- the disassembly window's breakpoint actions ---
mon_breakpoint_type_t mon_breakpoint_is(MON_ADDR address);
void mon_breakpoint_set(MON_ADDR address);
void mon_breakpoint_unset(MON_ADDR address);
void mon_breakpoint_enable(MON_ADDR address);
void mon_breakpoint_disable(MON_ADDR address);

// --- conditions ---
int mon_evaluate_conditional(cond_node_t *cnode);
void mon_print_conditional(cond_node_t *cnode);
void mon_delete_conditional(cond_node_t *cnode);
