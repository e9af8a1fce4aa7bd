// Monitor command lines: the token numbers, the scanner whose rules depend on its state
// (mon_lex.cpp), the command table and its lookup (mon_command.cpp), and the parser that
// runs each command as it is recognised (mon_parse.cpp).
#pragma once

#include "monitor/monitor.h"

// Token numbers; a character that no rule takes is a token of its own, its code.
enum mon_token_t {
    TOK_END = 0,
    TOK_FIRST = 258,
    H_NUMBER = TOK_FIRST,
    D_NUMBER,
    O_NUMBER,
    B_NUMBER,
    D_NUMBER_GUESS,
    O_NUMBER_GUESS,
    B_NUMBER_GUESS,
    CONVERT_OP,
    TRAIL,
    BAD_CMD,
    MEM_OP,
    IF,
    MEM_COMP,
    MEM_DISK8,
    MEM_DISK9,
    MEM_DISK10,
    MEM_DISK11,
    CMD_SEP,
    REG_ASGN_SEP,
    EQUALS,
    CMD_ASSEMBLE,
    CMD_DISASSEMBLE,
    CMD_NEXT,
    CMD_STEP,
    CMD_PRINT,
    CMD_DEVICE,
    CMD_HELP,
    CMD_WATCH,
    CMD_DISK,
    CMD_SYSTEM,
    CMD_QUIT,
    CMD_CHDIR,
    CMD_BANK,
    CMD_LOAD_LABELS,
    CMD_SAVE_LABELS,
    CMD_ADD_LABEL,
    CMD_DEL_LABEL,
    CMD_SHOW_LABELS,
    CMD_RECORD,
    CMD_PLAYBACK,
    CMD_CHAR_DISPLAY,
    CMD_SPRITE_DISPLAY,
    CMD_TEXT_DISPLAY,
    CMD_ENTER_DATA,
    CMD_ENTER_BIN_DATA,
    CMD_KEYBUF,
    CMD_BLOAD,
    CMD_BSAVE,
    CMD_SCREEN,
    CMD_UNTIL,
    CMD_CPU,
    CMD_BLOCK_READ,
    CMD_BLOCK_WRITE,
    CMD_UP,
    CMD_DOWN,
    CMD_LOAD,
    CMD_SAVE,
    CMD_VERIFY,
    CMD_IGNORE,
    CMD_HUNT,
    CMD_FILL,
    CMD_MOVE,
    CMD_GOTO,
    CMD_REGISTERS,
    CMD_READSPACE,
    CMD_WRITESPACE,
    CMD_RADIX,
    CMD_MEM_DISPLAY,
    CMD_BREAK,
    CMD_TRACE,
    CMD_IO,
    CMD_BRMON,
    CMD_COMPARE,
    CMD_DUMP,
    CMD_UNDUMP,
    CMD_EXIT,
    CMD_DELETE,
    CMD_CONDITION,
    CMD_COMMAND,
    CMD_CHECKPT_ON,
    CMD_CHECKPT_OFF,
    CMD_SIDEFX,
    CMD_RETURN,
    CMD_STOP,
    L_PAREN,
    R_PAREN,
    ARG_IMMEDIATE,
    REG_A,
    REG_X,
    REG_Y,
    COMMA,
    INST_SEP,
    REG_B,
    REG_C,
    REG_D,
    REG_E,
    REG_H,
    REG_L,
    REG_AF,
    REG_BC,
    REG_DE,
    REG_HL,
    REG_IX,
    REG_IY,
    REG_SP,
    REG_IXH,
    REG_IXL,
    REG_IYH,
    REG_IYL,
    STRING,
    FILENAME,
    R_O_L,
    OPCODE,
    LABEL,
    BANKNAME,
    CPUTYPE,
    REGISTER,
    COMPARE_OP,
    RADIX_TYPE,
    INPUT_SPEC,
    CPUTYPE_6502,
    CPUTYPE_Z80,
    TOGGLE,
};

// The value of the last token: a number, a small code, or a new string the parser owns.
struct mon_yystype_s {
    long i;
    char *str;
};
extern struct mon_yystype_s yylval;

// --- scanner (mon_lex.cpp) ---
// The line must end in a newline and two NUL bytes; it is read in place.
void make_buffer(char *buffer);
int yylex(void);
void free_buffer(void);
// Scanner flags the parser sets: a new command begins; the command word "a" was read.
extern int new_cmd;
extern int opt_asm;
// Where the last piece read starts, counted from the start of the command.
extern int last_len;
extern int cur_len;

// --- command table (mon_command.cpp) ---
// Scanner states a command word selects.
enum mon_next_state_t {
    STATE_ARG = 0,
    STATE_FNAME = 1,
    STATE_REG = 2,
    STATE_ROL = 3,
    STATE_BNAME = 4,
    STATE_CTYPE = 5
};
int mon_command_lookup_index(const char *str, int *push_back);
int mon_command_get_token(int mon_index);
int mon_command_get_next_state(int mon_index);
// The "help" command: one command's syntax and help, or the list of all commands.
void mon_command_print_help(const char *cmd);

// --- parser (mon_parse.cpp) ---
// Parses and executes one line; errors are reported with a caret under the place.
int parse_and_execute_line(char *input);
void yyerror(const char *s);
int resolve_datatype(unsigned int type, const char *num);
