// The command grammar: a parser over the scanner's tokens that runs each command as
// soon as it is recognised, so the commands of a line run one after the other, and
// reports an error with a caret under the place where it was found.
#include "monitor/mon_parse.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib.h"
#include "monitor/asm.h"
#include "monitor/mon_breakpoint.h"
#include "monitor/mon_host.h"
#include "monitor/mon_label.h"

namespace {

// Error codes of a line.
enum mon_error_t {
    // Zero and the positive codes index error_messages. Negative values are kept for PARSE_DONE
    // and NOT_THERE, so a new code must be positive and needs its message at the same position.
    ERR_OK = 0,
    ERR_ILLEGAL_INPUT = 1,
    ERR_RANGE_BAD_START = 2,
    ERR_RANGE_BAD_END = 3,
    ERR_BAD_CMD = 4,
    ERR_EXPECT_CHECKNUM = 5,
    ERR_EXPECT_END_CMD = 6,
    ERR_MISSING_CLOSE_PAREN = 7,
    ERR_INCOMPLETE_COMPARE_OP = 8,
    ERR_EXPECT_FILENAME = 9,
    ERR_ADDR_TOO_BIG = 10,
    ERR_IMM_TOO_BIG = 11,
    ERR_EXPECT_STRING = 12,
    ERR_UNDEFINED_LABEL = 13,
};

// Indexed by the error code, so the order has to follow mon_error_t exactly: code 4, ERR_BAD_CMD,
// picks "Bad command:". An entry put in the middle of only one of the two lists shifts the
// messages after it.
const char *const error_messages[] = {
    "",
    "Wrong syntax:\n",
    "Bad first address in range:\n",
    "Bad second address in range:\n",
    "Bad command:\n",
    "Checkpoint number expected:\n",
    "Unexpected token:\n",
    "')' expected:\n",
    "Compare operation missing an operand:\n",
    "Expecting a filename:\n",
    "Address too large:\n",
    "Immediate argument too large:\n",
    "Expecting a string.\n",
    "Found an undefined label.\n",
};

// The parse ended without an error (exit, quit).
constexpr int PARSE_DONE = -1;
// The token cannot start what was asked for; the caller chooses the error.
constexpr int NOT_THERE = -2;

// The one token of lookahead. It and val are shared by all the parsing functions: each looks at
// tok, decides, and calls next() to consume it. A function that returns NOT_THERE has consumed
// nothing, so its caller may try something else on the same token.
int tok = TOK_END;
// The value of tok. Its str is owned here until next() frees it or take_str() hands it over.
mon_yystype_s val;
int error_len = 0; // caret offset of the failing piece

// Moves to the following token. The old token's text is freed first, so a value still needed must
// be read, or its string taken, before this call. Clearing yylval.str after the copy leaves val as
// the single owner; otherwise the same string could be freed twice.
void next(void) {
    lib_free(val.str);
    tok = yylex();
    val = yylval;
    yylval.str = nullptr;
}

// The current token's text, now owned by the caller.
char *take_str(void) {
    // Taking the text out of val keeps the next next() from freeing it. A token without text
    // yields an allocated empty string, so the caller can free the result in either case.
    char *s = val.str;
    val.str = nullptr;
    return s != nullptr ? s : lib_stralloc("");
}

// Reports a token that does not fit the grammar. It returns the code it was given so that callers
// can write "return syntax(...)", and it records the scanner's position for the caret. The text
// for the user is printed later, by parse_and_execute_line().
int syntax(int code) {
    yyerror("parse error");
    error_len = last_len;
    return code;
}

// For input that fits the grammar but has a bad value, such as an unknown label or an address
// above 0xFFFF. It differs from syntax() in not calling yyerror().
int semantic(int code) {
    error_len = last_len;
    return code;
}

// True at a command separator, at the end of the line and at the end of the input. It only looks,
// so the token is still there for end_cmd().
bool is_end(void) {
    return tok == CMD_SEP || tok == TRAIL || tok == TOK_END;
}

// Checks that the command is complete and steps over its end. Most handlers call it before they
// act, so a command with surplus text is refused without having done anything. On success tok is
// already the first token of the next command, scanned before the current command's action runs.
// TOK_END is left in place because top_level() stops on it.
int end_cmd(void) {
    if (!is_end()) {
        return syntax(ERR_EXPECT_END_CMD);
    }
    if (tok != TOK_END) {
        next();
    }
    return ERR_OK;
}

// The first four kinds carry a finished value in val.i. The three GUESS kinds carry only their
// digits in val.str, because the radix they are to be read in is settled when the value is used.
bool is_number(void) {
    return tok == H_NUMBER || tok == D_NUMBER || tok == O_NUMBER || tok == B_NUMBER ||
           tok == D_NUMBER_GUESS || tok == O_NUMBER_GUESS || tok == B_NUMBER_GUESS;
}

// Call it only when is_number() holds, and before next(), which frees the digits of a guessed
// number. Because guessed digits are converted here and not in the scanner, a "radix" command also
// governs the numbers that follow it on the same line.
long number_value(void) {
    if (tok == D_NUMBER_GUESS || tok == O_NUMBER_GUESS || tok == B_NUMBER_GUESS) {
        return resolve_datatype(static_cast<unsigned int>(tok), val.str);
    }
    return val.i;
}

bool is_memspace(void) {
    return tok == MEM_COMP || tok == MEM_DISK8 || tok == MEM_DISK9 || tok == MEM_DISK10 ||
           tok == MEM_DISK11;
}

// Relies on the MEM_ tokens and the MEMSPACE values running in the same order: MEM_COMP maps to
// e_comp_space and each later token to the space at the same distance from it. Only valid when
// is_memspace() holds.
MEMSPACE memspace_value(void) {
    return static_cast<MEMSPACE>(e_comp_space + (tok - MEM_COMP));
}

// A checkpoint number: decimal, whatever the radix.
bool d_number(int *n) {
    // Guessed digits are converted straight from their text and not through number_value(), which
    // would apply the default radix: "12" is checkpoint 12 even when the radix is hexadecimal,
    // where number_value() would give 18. An H_NUMBER, or an O_NUMBER or B_NUMBER whose kind is
    // certain, is not accepted.
    if (tok == D_NUMBER) {
        *n = static_cast<int>(val.i);
    } else if (tok == D_NUMBER_GUESS || tok == O_NUMBER_GUESS || tok == B_NUMBER_GUESS) {
        *n = static_cast<int>(strtol(val.str, nullptr, 10));
    } else {
        return false;
    }
    next();
    return true;
}

// Reads a label, or a number with an optional memory space before it. NOT_THERE is returned only
// while nothing has been consumed; once a space prefix has been read a number must follow, and its
// absence is a syntax error. The result is written on success only, so callers can preset it to
// bad_addr.
int address(MON_ADDR *a) {
    MEMSPACE mem = e_default_space;
    if (tok == LABEL) {
        // Labels are looked up in the default space, and a negative result means the name is
        // unknown.
        const int loc = mon_symbol_table_lookup_addr(e_default_space, val.str);
        if (loc < 0) {
            return semantic(ERR_UNDEFINED_LABEL);
        }
        *a = new_addr(e_default_space, static_cast<unsigned int>(loc));
        next();
        return ERR_OK;
    }
    if (is_memspace()) {
        mem = memspace_value();
        next();
        if (!is_number()) {
            return syntax(ERR_ILLEGAL_INPUT);
        }
    } else if (!is_number()) {
        return NOT_THERE;
    }
    const long v = number_value();
    // Addresses are 16 bits wide: 0xFFFF passes and 0x10000 is refused. The check comes before
    // next(), so the caret position still belongs to the number.
    if (v < 0 || v > 0xFFFF) {
        return semantic(ERR_ADDR_TOO_BIG);
    }
    *a = new_addr(mem, static_cast<unsigned int>(v));
    // After the address of "a" the line goes on as instructions.
    if (opt_asm) {
        // Both flags have to be set before the next() below, because that call already scans the
        // token after the address, which should be a mnemonic. asm_mode also outlasts the line:
        // top_level() then takes the following line as an instruction.
        asm_mode = true;
        new_cmd = 1;
    }
    next();
    return ERR_OK;
}

// An address where one may stand: missing, it stays not given.
int optional_address(MON_ADDR *a) {
    *a = bad_addr;
    // The preset bad_addr survives a missing address, since address() writes only on success. An
    // address that is present but wrong still fails.
    const int rc = address(a);
    return rc == NOT_THERE ? ERR_OK : rc;
}

// Registers written in expressions and conditions belong to the default space.
long register_value(long id) {
    return static_cast<long>(
        monitor_cpu_type.mon_register_get_val(default_memspace, static_cast<int>(id)));
}

// Declared ahead because value() calls it for parentheses, while expression() itself reaches
// value() through term().
int expression(long *v);

// The innermost level: a parenthesised expression, a register or a number. The parentheses are the
// plain characters '(' and ')', whereas conditions and instruction operands use the tokens L_PAREN
// and R_PAREN.
int value(long *v) {
    if (tok == '(') {
        next();
        const int rc = expression(v);
        if (rc != ERR_OK) {
            // After an opening parenthesis a value is required, so NOT_THERE becomes an error
            // here. Passed on as it is, it would tell the caller that nothing had been consumed.
            return rc == NOT_THERE ? syntax(ERR_EXPECT_END_CMD) : rc;
        }
        if (tok != ')') {
            return syntax(ERR_MISSING_CLOSE_PAREN);
        }
        next();
        return ERR_OK;
    }
    if (tok == REGISTER) {
        *v = register_value(val.i);
        next();
        return ERR_OK;
    }
    if (is_number()) {
        *v = number_value();
        next();
        return ERR_OK;
    }
    return NOT_THERE;
}

// Multiplication and division, grouped from the left: 7 / 2 * 2 is 3 * 2 = 6. Since term() sits
// below expression(), these bind tighter than + and -, so 1 + 2 * 3 gives 7.
int term(long *v) {
    int rc = value(v);
    if (rc != ERR_OK) {
        return rc;
    }
    while (tok == '*' || tok == '/') {
        const int op = tok;
        next();
        long r = 0;
        rc = value(&r);
        if (rc != ERR_OK) {
            return rc == NOT_THERE ? syntax(ERR_EXPECT_END_CMD) : rc;
        }
        // Both operands are brought to 32 bits. The product is formed unsigned because signed
        // overflow is undefined in C++: 65536 * 65536 comes out as 0. The quotient is signed and
        // truncates toward zero, so -7 / 2 is -3.
        const int32_t a = static_cast<int32_t>(*v), b = static_cast<int32_t>(r);
        if (op == '*') {
            *v = static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
        } else {
            // Dividing by zero gives 1; the one quotient that overflows wraps.
            *v = b == 0 ? 1 : (a == INT32_MIN && b == -1) ? a : a / b;
        }
    }
    return ERR_OK;
}

// Sums and differences of terms, grouped from the left: 10 - 3 - 2 is 5. It stops at the first
// token that is no operator and leaves it for the caller, which is how two expressions can follow
// each other with just a space between them.
int expression(long *v) {
    int rc = term(v);
    if (rc != ERR_OK) {
        return rc;
    }
    while (tok == '+' || tok == '-') {
        const int op = tok;
        next();
        long r = 0;
        rc = term(&r);
        if (rc != ERR_OK) {
            return rc == NOT_THERE ? syntax(ERR_EXPECT_END_CMD) : rc;
        }
        // Computed unsigned so that overflow wraps: 0x7FFFFFFF + 1 becomes -2147483648.
        const uint32_t a = static_cast<uint32_t>(*v), b = static_cast<uint32_t>(r);
        *v = static_cast<int32_t>(op == '+' ? a + b : a - b);
    }
    return ERR_OK;
}

// An optional count: -1 when none is written.
int optional_expression(long *v) {
    *v = -1;
    const int rc = expression(v);
    if (rc == NOT_THERE) {
        *v = -1;
        return ERR_OK;
    }
    return rc;
}

// The zeroed memory matters: a node starts as a plain number without children, and callers set
// only the fields that differ. A tree that is still incomplete therefore has null children where
// nothing was parsed yet.
cond_node_t *new_node(void) {
    return static_cast<cond_node_t *>(lib_calloc(1, sizeof(cond_node_t)));
}

int cond_expr(cond_node_t **out);

// Builds one operand of a condition: a parenthesised condition, a register or a number. The caller
// owns the node, and *out is written on success only, so after a failure there is nothing for the
// caller to free from this call.
int cond_operand(cond_node_t **out) {
    if (tok == L_PAREN) {
        next();
        cond_node_t *inner = nullptr;
        const int rc = cond_expr(&inner);
        if (rc != ERR_OK) {
            // Nothing is freed here because cond_expr() has already deleted its partial tree and
            // left inner null.
            return rc == NOT_THERE ? syntax(ERR_ILLEGAL_INPUT) : rc;
        }
        if (tok != R_PAREN) {
            mon_delete_conditional(inner);
            return syntax(ERR_MISSING_CLOSE_PAREN);
        }
        next();
        inner->is_parenthized = true;
        *out = inner;
        return ERR_OK;
    }
    if (tok == REGISTER) {
        cond_node_t *n = new_node();
        n->is_reg = true;
        // The memory space goes into the upper half and the register id into the lower: space 1
        // with id 3 gives 0x10003. The space is fixed now, so a later change of the default device
        // does not alter a condition already parsed.
        n->reg_num = (static_cast<MON_REG>(default_memspace) << 16) | static_cast<MON_REG>(val.i);
        next();
        *out = n;
        return ERR_OK;
    }
    if (is_number()) {
        cond_node_t *n = new_node();
        n->value = static_cast<int>(number_value());
        next();
        *out = n;
        return ERR_OK;
    }
    return NOT_THERE;
}

// All comparison operators share one precedence and group from the left.
int cond_expr(cond_node_t **out) {
    cond_node_t *left = nullptr;
    int rc = cond_operand(&left);
    if (rc != ERR_OK) {
        return rc;
    }
    while (tok == COMPARE_OP) {
        // The tree built so far becomes the left child of the new operator node, which then takes
        // its place as the root. "a op1 b op2 c" thus ends as ((a op1 b) op2 c); parentheses are
        // the way to group differently.
        cond_node_t *op = new_node();
        op->operation = static_cast<int>(val.i);
        op->child1 = left;
        left = op;
        next();
        rc = cond_operand(&op->child2);
        if (rc != ERR_OK) {
            // left is the new operator node by now and owns the earlier tree as child1, so this
            // one call covers both. Its child2 is still null, as a failing cond_operand() writes
            // nothing.
            mon_delete_conditional(left);
            return rc == NOT_THERE ? syntax(ERR_INCOMPLETE_COMPARE_OP) : rc;
        }
    }
    *out = left;
    return ERR_OK;
}

// Here the name is mandatory, so a different token is an error at once and never NOT_THERE. On
// success the caller owns the string.
int filename(char **name) {
    if (tok != FILENAME) {
        return syntax(ERR_EXPECT_FILENAME);
    }
    *name = take_str();
    next();
    return ERR_OK;
}

// "break", "trace", "until" and "watch": a listing, or a checkpoint over a range.
int cmd_checkpoint(int cmd) {
    next();
    // "watch" without an operation means both loads and stores. For the other three commands both
    // flags stay false.
    bool load = cmd == CMD_WATCH, store = cmd == CMD_WATCH;
    bool op_given = false;
    if (cmd == CMD_WATCH && tok == MEM_OP) {
        // An operation narrows the watch to one kind: 0 leaves only load set, 1 only store.
        load = val.i == 0;
        store = val.i == 1;
        op_given = true;
        next();
    }
    MON_ADDR start = bad_addr, end = bad_addr;
    int rc = address(&start);
    if (rc == NOT_THERE) {
        // The listing is printed only when the command stands alone. With an operation given, or
        // with other text behind it, an address was expected.
        if (op_given || !is_end()) {
            return syntax(ERR_EXPECT_END_CMD);
        }
        if ((rc = end_cmd()) != ERR_OK) {
            return rc;
        }
        mon_breakpoint_print_checkpoints();
        return ERR_OK;
    }
    if (rc != ERR_OK || (rc = optional_address(&end)) != ERR_OK) {
        return rc;
    }
    cond_node_t *cond = nullptr;
    // A condition is accepted after "break" only; after the other three the IF token reaches
    // end_cmd() and is refused as unexpected.
    if (cmd == CMD_BREAK && tok == IF) {
        next();
        rc = cond_expr(&cond);
        if (rc != ERR_OK) {
            return rc == NOT_THERE ? syntax(ERR_EXPECT_END_CMD) : rc;
        }
    }
    if ((rc = end_cmd()) != ERR_OK) {
        // The tree belongs to this function until a checkpoint has been given it, so a failure has
        // to release it here. cond is null when no condition was written.
        mon_delete_conditional(cond);
        return rc;
    }
    const int num =
        mon_breakpoint_add_checkpoint(start, end, cmd == CMD_TRACE, load, store, cmd == CMD_UNTIL);
    // The checkpoint has to exist first, since the condition is attached by the number that adding
    // it returned. From here on the tree is no longer released in this function.
    if (cond != nullptr) {
        mon_breakpoint_set_checkpoint_condition(num, cond);
    }
    return ERR_OK;
}

// Commands that take a checkpoint number first.
int cmd_checknum(int cmd) {
    next();
    int num = 0;
    if (!d_number(&num)) {
        // "delete" alone is the one form without a number; -1 is passed in its place. The others
        // report that a number is missing.
        if (cmd == CMD_DELETE && is_end()) {
            const int rc = end_cmd();
            if (rc == ERR_OK) {
                mon_breakpoint_delete_checkpoint(-1);
            }
            return rc;
        }
        return syntax(cmd == CMD_DELETE ? ERR_EXPECT_END_CMD : ERR_EXPECT_CHECKNUM);
    }
    int rc;
    switch (cmd) {
    case CMD_DELETE:
    case CMD_CHECKPT_ON:
    case CMD_CHECKPT_OFF:
        if ((rc = end_cmd()) != ERR_OK) {
            return rc;
        }
        if (cmd == CMD_DELETE) {
            mon_breakpoint_delete_checkpoint(num);
        } else {
            mon_breakpoint_switch_checkpoint(cmd == CMD_CHECKPT_ON ? 1 : 0, num);
        }
        return ERR_OK;
    case CMD_IGNORE: {
        // Stays -1 when no count is written, and is passed on like that.
        long count = -1;
        if ((rc = optional_expression(&count)) != ERR_OK || (rc = end_cmd()) != ERR_OK) {
            return rc;
        }
        mon_breakpoint_set_ignore_count(num, static_cast<int>(count));
        return ERR_OK;
    }
    case CMD_CONDITION: {
        if (tok != IF) {
            return syntax(ERR_EXPECT_CHECKNUM);
        }
        next();
        cond_node_t *cond = nullptr;
        rc = cond_expr(&cond);
        if (rc != ERR_OK) {
            return rc == NOT_THERE ? syntax(ERR_EXPECT_CHECKNUM) : rc;
        }
        if ((rc = end_cmd()) != ERR_OK) {
            // As in cmd_checkpoint(), the condition is handed over only once the command is known
            // to be complete; before that it must be deleted here.
            mon_delete_conditional(cond);
            return rc;
        }
        mon_breakpoint_set_checkpoint_condition(num, cond);
        return ERR_OK;
    }
    case CMD_COMMAND: {
        if (tok != STRING) {
            return syntax(ERR_EXPECT_STRING);
        }
        char *text = take_str();
        next();
        if ((rc = end_cmd()) != ERR_OK) {
            lib_free(text);
            return rc;
        }
        // The string is passed on and not freed here; only the failing path above releases it.
        mon_breakpoint_set_checkpoint_command(num, text);
        return ERR_OK;
    }
    default:
        return syntax(ERR_ILLEGAL_INPUT);
    }
}

// "step", "next", "up" and "down" with an optional count.
int cmd_count(int cmd) {
    next();
    long count = -1;
    int rc;
    if ((rc = optional_expression(&count)) != ERR_OK || (rc = end_cmd()) != ERR_OK) {
        return rc;
    }
    // n is -1 when the user gave no count; the choice of a default is left to the function called.
    const int n = static_cast<int>(count);
    switch (cmd) {
    case CMD_STEP:
        mon_instructions_step(n);
        break;
    case CMD_NEXT:
        mon_instructions_next(n);
        break;
    case CMD_UP:
        mon_stack_up(n);
        break;
    default:
        mon_stack_down(n);
        break;
    }
    return ERR_OK;
}

int cmd_labels(int cmd) {
    next();
    MEMSPACE mem = e_default_space;
    // The prefix is read once for all the label commands. Adding a label has to allow for this,
    // because address() would look for the prefix itself and can no longer find it.
    if (is_memspace()) {
        mem = memspace_value();
        next();
    }
    int rc;
    switch (cmd) {
    case CMD_ADD_LABEL: {
        MON_ADDR a = bad_addr;
        // The space prefix was the address's own.
        if (mem != e_default_space) {
            // With the prefix already consumed the address is put together by hand, under the same
            // 16-bit limit as in address(). Only a number may follow a prefix; without one,
            // address() also accepts a label.
            if (!is_number()) {
                return syntax(ERR_ILLEGAL_INPUT);
            }
            const long v = number_value();
            if (v < 0 || v > 0xFFFF) {
                return semantic(ERR_ADDR_TOO_BIG);
            }
            a = new_addr(mem, static_cast<unsigned int>(v));
            next();
        } else if ((rc = address(&a)) != ERR_OK) {
            return rc == NOT_THERE ? syntax(ERR_ILLEGAL_INPUT) : rc;
        }
        if (tok != LABEL) {
            return syntax(ERR_ILLEGAL_INPUT);
        }
        char *name = take_str();
        next();
        if ((rc = end_cmd()) != ERR_OK) {
            lib_free(name);
            return rc;
        }
        // The name is passed on and not freed here, unlike in the delete case below, where this
        // function keeps it and frees it on both paths.
        mon_add_name_to_symbol_table(a, name);
        return ERR_OK;
    }
    case CMD_DEL_LABEL: {
        if (tok != LABEL) {
            return syntax(ERR_ILLEGAL_INPUT);
        }
        char *name = take_str();
        next();
        if ((rc = end_cmd()) == ERR_OK) {
            mon_remove_name_from_symbol_table(mem, name);
        }
        lib_free(name);
        return rc;
    }
    case CMD_SHOW_LABELS:
        if ((rc = end_cmd()) == ERR_OK) {
            mon_print_symbol_table(mem);
        }
        return rc;
    // Saving and loading labels. Loading goes through the same call as "playback", so a label file
    // is treated as a file of commands.
    default: {
        char *name = nullptr;
        if ((rc = filename(&name)) != ERR_OK) {
            return rc;
        }
        if ((rc = end_cmd()) == ERR_OK) {
            if (cmd == CMD_SAVE_LABELS) {
                mon_save_symbols(mem, name);
            } else {
                mon_playback_request(name);
            }
        }
        lib_free(name);
        return rc;
    }
    }
}

int cmd_file(int cmd) {
    next();
    char *name = nullptr;
    int rc = filename(&name);
    if (rc != ERR_OK) {
        return rc;
    }
    // The file is touched only when nothing else follows the name. The name is merely lent to the
    // call and is freed below in either case.
    if ((rc = end_cmd()) == ERR_OK) {
        if (cmd == CMD_RECORD) {
            mon_record_commands(name);
        } else {
            mon_playback_request(name);
        }
    }
    lib_free(name);
    return rc;
}

int cmd_registers(void) {
    next();
    if (is_end()) {
        const int rc = end_cmd();
        if (rc == ERR_OK) {
            monitor_cpu_type.mon_register_print(default_memspace);
        }
        return rc;
    }
    // A memory space after the command prints the registers of that space. Assignments take no
    // prefix and go to the default space.
    if (is_memspace()) {
        const MEMSPACE mem = memspace_value();
        next();
        const int rc = end_cmd();
        if (rc == ERR_OK) {
            monitor_cpu_type.mon_register_print(mem);
        }
        return rc;
    }
    // Reads a list of "register = number" separated by REG_ASGN_SEP. Each assignment takes effect
    // as soon as it is read, so when a later one is malformed the earlier ones stay in force.
    for (;;) {
        if (tok != REGISTER) {
            return syntax(ERR_ILLEGAL_INPUT);
        }
        const int id = static_cast<int>(val.i);
        next();
        if (tok != EQUALS) {
            return syntax(ERR_ILLEGAL_INPUT);
        }
        next();
        if (!is_number()) {
            return syntax(ERR_ILLEGAL_INPUT);
        }
        // Must come before next(), which replaces val and frees the digits the value may come
        // from.
        const long v = number_value();
        next();
        monitor_cpu_type.mon_register_set_val(default_memspace, id, static_cast<WORD>(v));
        if (tok != REG_ASGN_SEP) {
            break;
        }
        next();
    }
    return end_cmd();
}

// One or more numbers and strings, collected in the data buffer.
int data_list(void) {
    bool any = false;
    for (;;) {
        if (is_number()) {
            mon_add_number_to_buffer(static_cast<int>(number_value()));
        } else if (tok == STRING) {
            mon_add_string_to_buffer(val.str);
        } else {
            break;
        }
        any = true;
        next();
    }
    return any ? ERR_OK : NOT_THERE;
}

// A required address: a missing one is a syntax error no error rule absorbs.
int required_address(MON_ADDR *a) {
    // Only NOT_THERE is turned into an error here; the more exact codes of address(), such as
    // ERR_ADDR_TOO_BIG, pass through.
    const int rc = address(a);
    return rc == NOT_THERE ? syntax(ERR_ILLEGAL_INPUT) : rc;
}

int required_expression(long *v) {
    const int rc = expression(v);
    return rc == NOT_THERE ? syntax(ERR_ILLEGAL_INPUT) : rc;
}

// The value of an instruction operand: a number or a label of the default space.
int asm_value(long *v) {
    if (tok == LABEL) {
        // Looked up before next() frees the label's text. The result is a bare number, so an
        // operand can be written as a label wherever a number fits.
        const int loc = mon_symbol_table_lookup_addr(e_default_space, val.str);
        if (loc < 0) {
            return semantic(ERR_UNDEFINED_LABEL);
        }
        *v = loc;
        next();
        return ERR_OK;
    }
    if (!is_number()) {
        return syntax(ERR_ILLEGAL_INPUT);
    }
    *v = number_value();
    next();
    return ERR_OK;
}

// Packs an operand for the assembler: the mode in the upper 16 bits, the value in the lower. Mode
// 18 with 0x1234 gives 0x121234. Values are cut to 16 bits, so callers check the range first where
// it matters.
unsigned int operand_word(int mode, long v) {
    return (static_cast<unsigned int>(mode) << 16) | (static_cast<unsigned int>(v) & 0xFFFF);
}

// Z80 register modes, in token order from REG_B.
constexpr int z80_reg_mode(int token) {
    // The numbers become the mode half of the operand word and must agree with what the assembler
    // expects there. They must also stay non-negative, since -1 means "not one of these registers"
    // to the caller. REG_A is absent because it is handled before as the accumulator.
    switch (token) {
    case REG_B:
        return 19;
    case REG_C:
        return 20;
    case REG_D:
        return 21;
    case REG_E:
        return 22;
    case REG_H:
        return 23;
    case REG_IXH:
        return 24;
    case REG_IYH:
        return 25;
    case REG_L:
        return 26;
    case REG_IXL:
        return 27;
    case REG_IYL:
        return 28;
    case REG_AF:
        return 29;
    case REG_BC:
        return 30;
    case REG_DE:
        return 31;
    case REG_HL:
        return 32;
    case REG_IX:
        return 33;
    case REG_IY:
        return 34;
    case REG_SP:
        return 35;
    default:
        return -1;
    }
}

// Chooses the addressing mode from the shape of the operand, looking one token ahead at a time. It
// checks shapes only: whether the mnemonic has such a mode is not decided here. On success tok is
// the token after the operand, which the callers test for a separator or the end.
int asm_operand_mode(unsigned int *operand) {
    long v = 0;
    int rc;
    // The end token is not consumed, as the callers still have to see it.
    if (tok == TRAIL || tok == INST_SEP || tok == TOK_END) {
        *operand = operand_word(ASM_ADDR_MODE_IMPLIED, 0);
        return ERR_OK;
    }
    if (tok == REG_A) {
        next();
        *operand = operand_word(ASM_ADDR_MODE_ACCUMULATOR, 0);
        return ERR_OK;
    }
    if (z80_reg_mode(tok) >= 0) {
        *operand = operand_word(z80_reg_mode(tok), 0);
        next();
        return ERR_OK;
    }
    if (tok == ARG_IMMEDIATE) {
        next();
        if ((rc = asm_value(&v)) != ERR_OK) {
            return rc;
        }
        // A 16-bit immediate fits no 6502 instruction.
        *operand =
            v > 0xFF || v < 0 ? operand_word(18, v) : operand_word(ASM_ADDR_MODE_IMMEDIATE, v);
        return ERR_OK;
    }
    if (tok == L_PAREN) {
        next();
        static const struct {
            int token;
            int mode;
        } reg_ind[] = {{REG_BC, 36}, {REG_DE, 37}, {REG_HL, 38},
                       {REG_IX, 39}, {REG_IY, 40}, {REG_SP, 41}};
        // A register in parentheses is tried first, because asm_value() accepts only numbers and
        // labels and would report an error for it.
        for (const auto &r : reg_ind) {
            if (tok == r.token) {
                next();
                if (tok != R_PAREN) {
                    return syntax(ERR_MISSING_CLOSE_PAREN);
                }
                next();
                *operand = operand_word(r.mode, 0);
                return ERR_OK;
            }
        }
        if ((rc = asm_value(&v)) != ERR_OK) {
            return rc;
        }
        if (v < 0 || v > 0xFFFF) {
            return semantic(ERR_ADDR_TOO_BIG);
        }
        // A comma inside the parentheses allows only X, as in "($20,x)". A comma after the closing
        // one is dealt with further down.
        if (tok == COMMA) {
            next();
            if (tok != REG_X) {
                return syntax(ERR_ILLEGAL_INPUT);
            }
            next();
            if (tok != R_PAREN) {
                return syntax(ERR_MISSING_CLOSE_PAREN);
            }
            next();
            *operand = operand_word(ASM_ADDR_MODE_INDIRECT_X, v);
            return ERR_OK;
        }
        if (tok != R_PAREN) {
            return syntax(ERR_MISSING_CLOSE_PAREN);
        }
        next();
        // With nothing behind it, "(value)" is the absolute indirect form of a jump. A comma must
        // be followed by Y for the indirect indexed form or by one of the registers listed below.
        if (tok != COMMA) {
            *operand = operand_word(ASM_ADDR_MODE_ABS_INDIRECT, v);
            return ERR_OK;
        }
        next();
        const int after = tok;
        const int mode = after == REG_Y    ? ASM_ADDR_MODE_INDIRECT_Y
                         : after == REG_A  ? 13
                         : after == REG_HL ? 14
                         : after == REG_IX ? 15
                         : after == REG_IY ? 16
                                           : -1;
        if (mode < 0) {
            return syntax(ERR_ILLEGAL_INPUT);
        }
        next();
        *operand = operand_word(mode, v);
        return ERR_OK;
    }
    if ((rc = asm_value(&v)) != ERR_OK) {
        return rc;
    }
    if (v < 0 || v > 0xFFFF) {
        return semantic(ERR_ADDR_TOO_BIG);
    }
    // Only the value decides between zero page and absolute, not the number of digits typed: $0020
    // selects zero page just like $20, and 0x100 is the first value to become absolute. The same
    // holds for labels.
    const bool zp = v <= 0xFF;
    if (tok == COMMA) {
        next();
        if (tok == REG_X) {
            next();
            *operand = operand_word(zp ? ASM_ADDR_MODE_ZERO_PAGE_X : ASM_ADDR_MODE_ABSOLUTE_X, v);
            return ERR_OK;
        }
        if (tok == REG_Y) {
            next();
            *operand = operand_word(zp ? ASM_ADDR_MODE_ZERO_PAGE_Y : ASM_ADDR_MODE_ABSOLUTE_Y, v);
            return ERR_OK;
        }
        return syntax(ERR_ILLEGAL_INPUT);
    }
    *operand = operand_word(zp ? ASM_ADDR_MODE_ZERO_PAGE : ASM_ADDR_MODE_ABSOLUTE, v);
    return ERR_OK;
}

// One instruction, assembled as soon as it is read.
int assembly_instruction(void) {
    if (tok != OPCODE) {
        return syntax(ERR_ILLEGAL_INPUT);
    }
    // Taken before next() would free it, and released at the end of this function whether the
    // operand was good or not.
    char *mnemonic = take_str();
    next();
    unsigned int operand = 0;
    const int rc = asm_operand_mode(&operand);
    // A CPU type without an assembler leaves the pointer null; the instruction is then parsed and
    // nothing is assembled.
    if (rc == ERR_OK && monitor_cpu_type.mon_assemble_instr != nullptr) {
        monitor_cpu_type.mon_assemble_instr(mnemonic, operand);
    }
    lib_free(mnemonic);
    // Cleared after an instruction even if its operand was wrong, so the flag set by "a" does not
    // reach later addresses.
    opt_asm = 0;
    return rc;
}

int cmd_assemble(void) {
    next();
    MON_ADDR a = bad_addr;
    int rc = required_address(&a);
    if (rc != ERR_OK) {
        return rc;
    }
    // The start address has to be in place before the first instruction is parsed, because
    // assembly_instruction() assembles at once.
    mon_start_assemble_mode(a, nullptr);
    // Just "a" and an address: asm_mode, set in address(), stays on and the instructions are
    // expected on the following lines.
    if (is_end()) {
        return end_cmd();
    }
    // One instruction keeps assembly mode; a list separated by ':' ends it.
    bool list = false;
    for (;;) {
        if ((rc = assembly_instruction()) != ERR_OK) {
            return rc;
        }
        if (tok != INST_SEP) {
            break;
        }
        list = true;
        next();
        // A separator may also come last: then no mnemonic follows it, and the line still counts
        // as a list.
        if (tok != OPCODE) {
            break;
        }
    }
    if (list) {
        asm_mode = false;
    }
    if (!is_end()) {
        return syntax(ERR_EXPECT_END_CMD);
    }
    // The end of this line starts the next command in the scanner state that now holds.
    return end_cmd();
}

// "m", "i", "mc" and "ms": [address [address]].
int cmd_display(int cmd) {
    next();
    int radix = -1;
    if (cmd == CMD_MEM_DISPLAY && tok == RADIX_TYPE) {
        radix = static_cast<int>(val.i);
        next();
    }
    MON_ADDR start = bad_addr, end = bad_addr;
    // Once a radix has been written the start address is no longer optional. Without one, the
    // command may stand alone.
    int rc = radix >= 0 ? required_address(&start) : optional_address(&start);
    if (rc != ERR_OK) {
        return rc;
    }
    // An end address is looked for only after a start address, so bad_addr as start implies
    // bad_addr as end.
    if (start != bad_addr && (rc = optional_address(&end)) != ERR_OK) {
        return rc;
    }
    if ((rc = end_cmd()) != ERR_OK) {
        return rc;
    }
    switch (cmd) {
    case CMD_MEM_DISPLAY:
        // An explicit radix applies to this one display; default_radix is not changed by it.
        mon_memory_display(radix >= 0 ? radix : default_radix, start, end);
        break;
    case CMD_TEXT_DISPLAY:
        mon_memory_display(0, start, end);
        break;
    case CMD_CHAR_DISPLAY:
        mon_memory_display_data(start, end, 8, 8);
        break;
    // Only CMD_SPRITE_DISPLAY arrives here, with its own dimensions in place of the 8 by 8 of a
    // character.
    default:
        mon_memory_display_data(start, end, 24, 21);
        break;
    }
    return ERR_OK;
}

// "t", "c", "f", "h" and ">".
int cmd_memory(int cmd) {
    next();
    MON_ADDR a1 = bad_addr, a2 = bad_addr, a3 = bad_addr;
    int rc = required_address(&a1);
    if (rc != ERR_OK) {
        return rc;
    }
    // ">" takes a start address only, and a2 stays bad_addr for it. In "f 1000 2000 ea" the first
    // two numbers are taken as addresses and what is left becomes the data list, so the count of
    // addresses per command decides where the data begins.
    if (cmd != CMD_ENTER_DATA && (rc = required_address(&a2)) != ERR_OK) {
        return rc;
    }
    if (cmd == CMD_MOVE || cmd == CMD_COMPARE) {
        if ((rc = required_address(&a3)) != ERR_OK || (rc = end_cmd()) != ERR_OK) {
            return rc;
        }
        cmd == CMD_MOVE ? mon_memory_move(a1, a2, a3) : mon_memory_compare(a1, a2, a3);
        return ERR_OK;
    }
    if ((rc = data_list()) != ERR_OK) {
        return rc == NOT_THERE ? syntax(ERR_ILLEGAL_INPUT) : rc;
    }
    if ((rc = end_cmd()) != ERR_OK) {
        return rc;
    }
    // Fill and ">" share one call and differ only in whether the end address is given.
    cmd == CMD_HUNT ? mon_memory_hunt(a1, a2, nullptr) : mon_memory_fill(a1, a2, nullptr);
    return ERR_OK;
}

// A text to the end of the line.
int rest_of_line(char **text) {
    // The scanner delivers the rest of the line as a single token, so separators inside it are
    // part of the text. On success the caller owns the string.
    if (tok != R_O_L) {
        return syntax(ERR_ILLEGAL_INPUT);
    }
    *text = take_str();
    next();
    return ERR_OK;
}

// "load", "bload", "save", "bsave" and "verify".
int cmd_load_save(int cmd) {
    next();
    char *name = nullptr;
    int rc = filename(&name);
    if (rc != ERR_OK) {
        return rc;
    }
    long device = 0;
    MON_ADDR a1 = bad_addr, a2 = bad_addr;
    // The device is a full expression and ends where no operator follows, so the address after it
    // needs no separator. From here on errors are carried in rc instead of returned, so that every
    // path reaches the lib_free() of the name.
    if ((rc = required_expression(&device)) == ERR_OK) {
        // The load address may be left out, "verify" needs one address and the two save commands
        // need both ends of the range.
        if (cmd == CMD_LOAD || cmd == CMD_BLOAD) {
            rc = optional_address(&a1);
        } else if (cmd == CMD_VERIFY) {
            rc = required_address(&a1);
        } else if ((rc = required_address(&a1)) == ERR_OK) {
            rc = required_address(&a2);
        }
    }
    if (rc == ERR_OK) {
        rc = end_cmd();
    }
    if (rc == ERR_OK) {
        const int dev = static_cast<int>(device);
        switch (cmd) {
        case CMD_LOAD:
        case CMD_BLOAD:
            mon_file_load(name, dev, a1, cmd == CMD_BLOAD);
            break;
        case CMD_SAVE:
        case CMD_BSAVE:
            mon_file_save(name, dev, a1, a2, cmd == CMD_BSAVE);
            break;
        default:
            mon_file_verify(name, dev, a1);
            break;
        }
    }
    lib_free(name);
    return rc;
}

// "br" and "bw": track, sector and an address.
int cmd_block(int cmd) {
    next();
    long track = 0, sector = 0;
    MON_ADDR a = bad_addr;
    int rc;
    // Track and sector are two expressions side by side: the tokens 18 and 1 are two values, while
    // 18, '-' and 1 are the single value 17, after which the sector is missing.
    if ((rc = required_expression(&track)) != ERR_OK ||
        (rc = required_expression(&sector)) != ERR_OK) {
        return rc;
    }
    // Reading may go without an address and then passes bad_addr; writing needs to be told where
    // the data is.
    rc = cmd == CMD_BLOCK_READ ? optional_address(&a) : required_address(&a);
    if (rc != ERR_OK || (rc = end_cmd()) != ERR_OK) {
        return rc;
    }
    mon_drive_block_cmd(cmd == CMD_BLOCK_READ ? 0 : 1, static_cast<int>(track),
                        static_cast<int>(sector), a);
    return ERR_OK;
}

// "@", "cd", "keybuf" and "help": the rest of the line.
int cmd_text(int cmd) {
    next();
    char *text = nullptr;
    int rc;
    // "help" alone passes null instead of a text. The other three commands need a text, and
    // rest_of_line() refuses them without one.
    if (cmd == CMD_HELP && is_end()) {
        if ((rc = end_cmd()) == ERR_OK) {
            mon_command_print_help(nullptr);
        }
        return rc;
    }
    if ((rc = rest_of_line(&text)) != ERR_OK) {
        return rc;
    }
    if ((rc = end_cmd()) == ERR_OK) {
        switch (cmd) {
        case CMD_DISK:
            mon_drive_execute_disk_cmd(text);
            break;
        case CMD_CHDIR:
            mon_change_dir(text);
            break;
        case CMD_KEYBUF:
            mon_keyboard_feed(text);
            break;
        default:
            mon_command_print_help(text);
            break;
        }
    }
    // The handlers above only borrow the text, which is freed here in every case once it has been
    // taken.
    lib_free(text);
    return rc;
}

int cmd_bank(void) {
    next();
    MEMSPACE mem = e_default_space;
    if (is_memspace()) {
        mem = memspace_value();
        next();
    }
    // Stays null when no bank is named, and mon_bank() is called with that null.
    char *name = nullptr;
    if (tok == BANKNAME) {
        name = take_str();
        next();
    }
    const int rc = end_cmd();
    if (rc == ERR_OK) {
        mon_bank(mem, name);
    }
    lib_free(name);
    return rc;
}

// Runs the command that tok stands on. On ERR_OK the command has been carried out and tok is the
// start of the next one or TOK_END. NOT_THERE must not leave this function: being negative, it
// would end the line without a message.
int command(void) {
    const int cmd = tok;
    int rc;
    switch (cmd) {
    case BAD_CMD:
        return semantic(ERR_BAD_CMD);
    case CMD_EXIT:
        // "exit" and "quit" end the parse at once, without looking at what follows, so further
        // commands on the line do not run. The value, 1 or 2, tells the two apart.
        exit_mon = 1;
        return PARSE_DONE;
    case CMD_QUIT:
        exit_mon = 2;
        return PARSE_DONE;
    case CMD_BREAK:
    case CMD_TRACE:
    case CMD_UNTIL:
    case CMD_WATCH:
        return cmd_checkpoint(cmd);
    case CMD_DELETE:
    case CMD_CHECKPT_ON:
    case CMD_CHECKPT_OFF:
    case CMD_IGNORE:
    case CMD_CONDITION:
    case CMD_COMMAND:
        return cmd_checknum(cmd);
    case CMD_STEP:
    case CMD_NEXT:
    case CMD_UP:
    case CMD_DOWN:
        return cmd_count(cmd);
    case CMD_RETURN:
        next();
        if ((rc = end_cmd()) == ERR_OK) {
            mon_instruction_return();
        }
        return rc;
    case CMD_STOP:
        next();
        if ((rc = end_cmd()) == ERR_OK) {
            mon_end_recording();
        }
        return rc;
    case CMD_GOTO: {
        next();
        MON_ADDR a = bad_addr;
        if ((rc = address(&a)) != ERR_OK) {
            return rc == NOT_THERE ? syntax(ERR_ILLEGAL_INPUT) : rc;
        }
        if ((rc = end_cmd()) == ERR_OK) {
            mon_jump(a);
        }
        return rc;
    }
    case CMD_ADD_LABEL:
    case CMD_DEL_LABEL:
    case CMD_SHOW_LABELS:
    case CMD_SAVE_LABELS:
    case CMD_LOAD_LABELS:
        return cmd_labels(cmd);
    case CMD_RECORD:
    case CMD_PLAYBACK:
        return cmd_file(cmd);
    case CMD_REGISTERS:
        return cmd_registers();
    case CMD_DEVICE: {
        next();
        if (!is_memspace()) {
            return syntax(ERR_ILLEGAL_INPUT);
        }
        const MEMSPACE mem = memspace_value();
        next();
        if ((rc = end_cmd()) == ERR_OK) {
            mon_out("Setting default device to `%s'\n", _mon_space_strings[mem]);
            default_memspace = mem;
        }
        return rc;
    }
    case CMD_DISASSEMBLE: {
        next();
        MON_ADDR start = bad_addr, end = bad_addr;
        if ((rc = optional_address(&start)) != ERR_OK) {
            return rc;
        }
        if (start != bad_addr && (rc = optional_address(&end)) != ERR_OK) {
            return rc;
        }
        if ((rc = end_cmd()) == ERR_OK) {
            mon_disassemble_lines(start, end);
        }
        return rc;
    }
    case CMD_PRINT: {
        next();
        long v = 0;
        rc = expression(&v);
        if (rc != ERR_OK) {
            return rc == NOT_THERE ? syntax(ERR_ILLEGAL_INPUT) : rc;
        }
        if ((rc = end_cmd()) == ERR_OK) {
            mon_out("\t%d\n", static_cast<int>(v));
        }
        return rc;
    }
    case CMD_CPU: {
        next();
        if (tok != CPUTYPE) {
            return syntax(ERR_ILLEGAL_INPUT);
        }
        char *name = take_str();
        next();
        if ((rc = end_cmd()) == ERR_OK) {
            monitor_cpu_type_set(name);
        }
        lib_free(name);
        return rc;
    }
    case CMD_SIDEFX: {
        next();
        // -1 means no argument, which asks for the current state. Otherwise 0 and 1 set it and 2
        // inverts it: with side effects enabled, a toggle leaves sidefx at 0.
        long t = -1;
        if (tok == TOGGLE) {
            t = val.i;
            next();
        }
        if ((rc = end_cmd()) != ERR_OK) {
            return rc;
        }
        if (t < 0) {
            mon_out("I/O side effects are %s\n", sidefx ? "enabled" : "disabled");
        } else {
            sidefx = t == 2 ? !sidefx : static_cast<int>(t);
        }
        return ERR_OK;
    }
    case CMD_RADIX: {
        next();
        // Without an argument the current radix is reported. A new one is stored only after
        // end_cmd(), so a faulty line leaves the old radix in force.
        long r = -1;
        if (tok == RADIX_TYPE) {
            r = val.i;
            next();
        }
        if ((rc = end_cmd()) != ERR_OK) {
            return rc;
        }
        if (r < 0) {
            static const char *const names[] = {"Unknown", "Hexadecimal", "Decimal", "Octal",
                                                "Binary"};
            // The range check keeps an unexpected radix from indexing past the table; entry 0
            // stands in for it.
            mon_out("Default radix is %s\n",
                    names[(default_radix >= 1 && default_radix <= 4) ? default_radix : 0]);
        } else {
            default_radix = static_cast<int>(r);
        }
        return ERR_OK;
    }
    case CMD_SYSTEM: {
        next();
        if (tok != R_O_L) {
            return syntax(ERR_ILLEGAL_INPUT);
        }
        char *text = take_str();
        next();
        if ((rc = end_cmd()) == ERR_OK) {
            printf("SYSTEM COMMAND: %s\n", text);
        }
        lib_free(text);
        return rc;
    }
    case CMD_ENTER_BIN_DATA:
        next();
        if ((rc = end_cmd()) == ERR_OK) {
            printf("Not yet.\n");
        }
        return rc;
    case CMD_ASSEMBLE:
        return cmd_assemble();
    case CMD_MEM_DISPLAY:
    case CMD_TEXT_DISPLAY:
    case CMD_CHAR_DISPLAY:
    case CMD_SPRITE_DISPLAY:
        return cmd_display(cmd);
    case CMD_MOVE:
    case CMD_COMPARE:
    case CMD_FILL:
    case CMD_HUNT:
    case CMD_ENTER_DATA:
        return cmd_memory(cmd);
    case CONVERT_OP: {
        next();
        long v = 0;
        if ((rc = required_expression(&v)) != ERR_OK || (rc = end_cmd()) != ERR_OK) {
            return rc;
        }
        mon_print_convert(static_cast<int>(v));
        return ERR_OK;
    }
    case CMD_LOAD:
    case CMD_BLOAD:
    case CMD_SAVE:
    case CMD_BSAVE:
    case CMD_VERIFY:
        return cmd_load_save(cmd);
    case CMD_BLOCK_READ:
    case CMD_BLOCK_WRITE:
        return cmd_block(cmd);
    case CMD_DISK:
    case CMD_CHDIR:
    case CMD_KEYBUF:
    case CMD_HELP:
        return cmd_text(cmd);
    case CMD_BANK:
        return cmd_bank();
    case CMD_DUMP:
    case CMD_UNDUMP: {
        next();
        char *name = nullptr;
        if ((rc = filename(&name)) != ERR_OK) {
            return rc;
        }
        if ((rc = end_cmd()) == ERR_OK) {
            cmd == CMD_DUMP ? mon_dump(name) : mon_undump(name);
        }
        lib_free(name);
        return rc;
    }
    case CMD_SCREEN:
    case CMD_IO:
        next();
        if ((rc = end_cmd()) == ERR_OK) {
            cmd == CMD_SCREEN ? mon_display_screen() : mon_display_io_regs();
        }
        return rc;
    default:
        // "brmon" has no form.
        return syntax(ERR_ILLEGAL_INPUT);
    }
}

// Parses a whole line. asm_mode is looked at once, before the first command, so an "a" in the
// middle of a line affects how the following line is read and not which branch this one takes.
int top_level(void) {
    // An empty line leaves assembly mode; outside that mode it changes nothing but new_cmd.
    if (tok == TRAIL) {
        next();
        if (tok == TOK_END) {
            asm_mode = false;
            new_cmd = 1;
            return ERR_OK;
        }
        return syntax(ERR_ILLEGAL_INPUT);
    }
    if (asm_mode) {
        // One instruction per line.
        const int rc = assembly_instruction();
        if (rc != ERR_OK) {
            return rc;
        }
        // In assembly mode neither a second instruction nor a command may follow on the same line.
        if (tok != TRAIL) {
            return syntax(ERR_ILLEGAL_INPUT);
        }
        next();
        return ERR_OK;
    }
    while (tok != TOK_END) {
        // The first error stops the line. Commands before it have already run and are not undone.
        const int rc = command();
        if (rc != ERR_OK) {
            return rc;
        }
    }
    return ERR_OK;
}

} // namespace

void yyerror(const char *s) {
    fprintf(stderr, "ERR:%s\n", s);
}

// Chooses the base for digits typed without a radix mark. A hexadecimal default (1) applies to all
// of them. Otherwise the kind of guess sets a lower limit, so that digits the default cannot
// represent are still read. For "101" as a binary guess, radix 1 gives 257, 2 gives 101, 3 gives
// 65 and 4 gives 5; "19" as a decimal guess stays 19 even under octal.
int resolve_datatype(unsigned int type, const char *num) {
    int base = 2;
    if (default_radix == 1) {
        base = 16;
    } else if (type == D_NUMBER_GUESS || default_radix == 2) {
        base = 10;
    } else if (type == O_NUMBER_GUESS || default_radix == 3) {
        base = 8;
    }
    const unsigned long long v = strtoull(num != nullptr ? num : "0", nullptr, base);
    // Large values are held at the int maximum instead of turning negative: "99999999" read as
    // hexadecimal gives 0x7FFFFFFF. As an address, such a value is then refused as too large.
    return v > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<int>(v);
}

// Runs one line and returns 0 or the positive error code; "exit" and "quit" count as success and
// are seen through exit_mon. The input is neither changed nor freed. The parser's state is shared,
// so a command must not call this function while a line is being run: the inner call would replace
// tok and val under the outer one.
int parse_and_execute_line(char *input) {
    if (input == nullptr) {
        return ERR_ILLEGAL_INPUT;
    }
    const size_t n = strlen(input);
    // Room for the text, the newline that ends it for the scanner and two zero bytes: a one-letter
    // command takes 4 bytes.
    char *temp_buf = static_cast<char *>(lib_malloc(n + 3));
    memcpy(temp_buf, input, n);
    temp_buf[n] = '\n';
    temp_buf[n + 1] = '\0';
    temp_buf[n + 2] = '\0';
    make_buffer(temp_buf);
    new_cmd = 1;
    // A line that failed right after "a" never reached its end, which clears the flag.
    opt_asm = 0;
    val = mon_yystype_s{};
    error_len = 0;
    tok = TOK_END;
    // Loads the first token. The handlers expect tok to be valid on entry, so this has to come
    // after the buffer and the flags are set up.
    next();
    int rc = top_level();
    // A data list lives only as long as its command.
    mon_clear_buffer();
    if (rc == PARSE_DONE) {
        rc = ERR_OK;
    }
    // Only positive codes are reported, and each one indexes error_messages.
    if (rc > 0) {
        mon_out("ERROR -- %s", error_messages[rc]);
        mon_out("  %s\n", input);
        // The two spaces before the echoed line are matched by the two before the caret, so
        // error_len alone sets the column: with 4, the caret stands under the fifth character.
        for (int i = 0; i < error_len; i++) {
            mon_out(" ");
        }
        mon_out("  ^\n");
        // An error also ends assembly mode, so the next line is read as a command again.
        asm_mode = false;
        new_cmd = 1;
    }
    // After an error the token that stopped the parse may still hold its text. The pointer is
    // cleared as well, because val lives on between lines.
    lib_free(val.str);
    val.str = nullptr;
    // The scanner lets go of the buffer before its memory is freed.
    free_buffer();
    lib_free(temp_buf);
    return rc;
}
