// The model of a graphical disassembly window: its visible lines with their marks,
// scrolling, following the program counter and the breakpoint actions of its context
// menu; and the way a front end hands the monitor a command line (mon_ui.cpp).
#pragma once

#include <cstddef>

#include "console.h"
#include "monitor/monitor.h"

struct mon_disassembly_flags_s {
    unsigned int active_line : 1;
    unsigned int is_breakpoint : 1;
    unsigned int breakpoint_active : 1;
};

struct mon_disassembly {
    struct mon_disassembly *next;
    struct mon_disassembly_flags_s flags;
    size_t length;
    char *content; // owned by the caller
};

struct mon_disassembly_private {
    MEMSPACE memspace;
    WORD StartAddress;
    WORD EndAddress;
    WORD CurrentAddress;
    int have_label;
    unsigned int Lines;
    MON_ADDR AddrClicked;
};

enum MON_SCROLL_TYPE {
    MON_SCROLL_NOTHING = 0,
    MON_SCROLL_UP = 1,
    MON_SCROLL_DOWN = 2,
    MON_SCROLL_PAGE_UP = 3,
    MON_SCROLL_PAGE_DOWN = 4
};

// Context-menu bits.
constexpr unsigned int MDDPC_SET_BREAKPOINT = 0x01;
constexpr unsigned int MDDPC_UNSET_BREAKPOINT = 0x02;
constexpr unsigned int MDDPC_ENABLE_BREAKPOINT = 0x04;
constexpr unsigned int MDDPC_DISABLE_BREAKPOINT = 0x08;
constexpr unsigned int MDDPC_SET_COMPUTER = 0x10;
constexpr unsigned int MDDPC_SET_DRIVE8 = 0x20;
constexpr unsigned int MDDPC_SET_DRIVE9 = 0x40;

void mon_ui_init(void);
struct mon_disassembly_private *mon_disassembly_init(void);
void mon_disassembly_deinit(struct mon_disassembly_private *pmdp);
void mon_disassembly_set_memspace(struct mon_disassembly_private *pmdp, MEMSPACE memspace);
MEMSPACE mon_disassembly_get_memspace(struct mon_disassembly_private *pmdp);
// The chain of produced lines; the caller frees each line and its content (lib_free).
struct mon_disassembly *mon_disassembly_get_lines(struct mon_disassembly_private *pmdp,
                                                  int lines_visible, int lines_full_visible);
WORD mon_disassembly_scroll(struct mon_disassembly_private *pmdp, MON_SCROLL_TYPE ScrollType);
WORD mon_disassembly_scroll_to(struct mon_disassembly_private *pmdp, WORD addr);
void mon_disassembly_goto_address(struct mon_disassembly_private *pmdp, WORD addr);
void mon_disassembly_goto_pc(struct mon_disassembly_private *pmdp);
void mon_disassembly_update(struct mon_disassembly_private *pmdp);
void mon_disassembly_set_breakpoint(struct mon_disassembly_private *pmdp);
void mon_disassembly_unset_breakpoint(struct mon_disassembly_private *pmdp);
void mon_disassembly_enable_breakpoint(struct mon_disassembly_private *pmdp);
void mon_disassembly_disable_breakpoint(struct mon_disassembly_private *pmdp);
void mon_disassembly_determine_popup_commands(struct mon_disassembly_private *pmdp, int xPos,
                                              int yPos, WORD *ulMask, WORD *ulDefault);
// The text of one window line (new string): a label line of size 0, or an instruction.
char *mon_disassemble_with_label(MEMSPACE memspace, WORD loc, int hex, unsigned int *opc_size,
                                 int *label_p);

// Hands a command line to the monitor's next read.
void mon_set_command(console_t *console_log, char *command, void (*pAfter)(void));
// The command handed over, now owned by the caller, or null.
char *mon_get_injected_command(void);
