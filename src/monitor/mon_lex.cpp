// The command-line scanner: the longest piece that a rule of the current state takes
// becomes a token; each command word chooses the state for the rest of its command.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib.h"
#include "monitor/mon_parse.h"

// Turns the text handed to make_buffer into parser tokens, one per yylex call, with a token's
// value left in yylval. At the start of a command yylex chooses between reading a command word
// and, while asm_mode is set, an instruction; after that it hands over to the rules of the current
// state. The scan functions share buf, pos and state: they consume text through take and may
// switch the state for the following call. A character that no rule takes is returned as its own
// token. A newline or ';' sets new_cmd, which brings the next call back to the start of a command.
struct mon_yystype_s yylval;
// While set, the next yylex call that finds text picks the starting state anew and clears this
// flag.
int new_cmd = 1;
// Set by the CMD_ASSEMBLE word. If a command then starts in asm_mode before the newline clears it,
// last_len and cur_len run on instead of starting again at 0.
int opt_asm = 0;
// Where the latest piece begins, counted from the start of the command; cur_len is where it ends.
// For "m c000" they stand at 2 and 6 after the number, because the blank is a piece too.
int last_len = 0;
int cur_len = 0;

namespace {

// Selects the rules that apply at pos. Some states lead to each other without a new command: "if"
// in an argument enters condition, a comma there enters reg, and '=' in reg goes back to
// condition.
enum class lex_state_t {
    command,
    argument,
    file_name,
    string,
    rest_of_line,
    assembly,
    condition,
    reg,
    bank_name,
    cpu_type
};

// Borrowed from the caller of make_buffer, not copied; it has to stay valid and NUL-terminated
// while yylex reads it.
const char *buf = nullptr;
size_t pos = 0;
lex_state_t state = lex_state_t::argument;
// True between the opening quote of a string and its closing quote or the end of the line.
bool quote = false;
// Set after '#' or '(' in assembly, where a lone "a" is the number 10 and not the accumulator.
bool dont_match_reg_a = false;

// The cast matters in all these tests: a negative char is not a valid argument for the ctype
// functions. NUL fails each test, so the runs counted with them stop at the end of the buffer.
bool is_hex(char c) {
    return isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool is_label_start(char c) {
    return isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '?' || c == '@';
}

bool is_label_char(char c) {
    return is_label_start(c) || isdigit(static_cast<unsigned char>(c));
}

bool is_name_char(char c) {
    return isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Consumes n characters as one piece.
void take(size_t n) {
    last_len = cur_len;
    cur_len += static_cast<int>(n);
    pos += n;
}

// Copies without moving pos. The copy comes from lib_malloc and belongs to whoever receives it;
// yylex clears yylval.str on its next call without freeing it, so the receiver must have taken the
// pointer by then.
char *take_text(size_t from, size_t n) {
    char *s = static_cast<char *>(lib_malloc(n + 1));
    memcpy(s, buf + from, n);
    s[n] = '\0';
    return s;
}

// The state set here is provisional, since new_cmd makes yylex choose again before it scans the
// next line.
void reset_after_newline(void) {
    quote = false;
    state = lex_state_t::argument;
    dont_match_reg_a = false;
    new_cmd = 1;
    opt_asm = 0;
}

// A number with a radix prefix, or a bare run of digits and hex letters.
int scan_number(void) {
    const char c = buf[pos];
    int base = 0;
    int token = 0;
    switch (c) {
    case '$':
        base = 16, token = H_NUMBER;
        break;
    case '%':
        base = 2, token = B_NUMBER;
        break;
    case '&':
        base = 8, token = O_NUMBER;
        break;
    case '+':
        base = 10, token = D_NUMBER;
        break;
    default:
        break;
    }
    if (base != 0) {
        size_t n = 0;
        // Stops at the first digit the base lacks: "%102" gives the binary number 10, value 2, and
        // leaves the "2" for the next call.
        for (char d = buf[pos + 1 + n]; d != '\0' && isxdigit(static_cast<unsigned char>(d)) &&
                                        (base == 16 || (d >= '0' && d < '0' + base));
             d = buf[pos + 1 + ++n]) {
        }
        // A prefix without digits is not a number; the caller then returns the prefix character
        // itself.
        if (n == 0) {
            return -1;
        }
        char *digits = take_text(pos + 1, n);
        // Long digit runs saturate rather than wrap, so that they read as too large.
        const unsigned long long v = strtoull(digits, nullptr, base);
        yylval.i = v > 0x7FFFFFFFull ? 0x7FFFFFFFL : static_cast<long>(v);
        lib_free(digits);
        take(n + 1);
        return token;
    }
    size_t n = 0;
    while (is_hex(buf[pos + n])) {
        n++;
    }
    if (n == 0) {
        return -1;
    }
    // The token is the narrowest radix that fits: "101" is a binary guess, "17" octal and "19"
    // decimal. A binary guess must start with 1, so "0101" is an octal guess.
    bool letters = false, octal = true, binary = buf[pos] == '1';
    for (size_t i = 0; i < n; i++) {
        const char d = buf[pos + i];
        if (!isdigit(static_cast<unsigned char>(d))) {
            letters = true;
        }
        if (d > '7') {
            octal = false;
        }
        if (d != '0' && d != '1') {
            binary = false;
        }
    }
    // A letter settles the radix as hex, so the value can be computed at once.
    if (letters) {
        char *digits = take_text(pos, n);
        const unsigned long long v = strtoull(digits, nullptr, 16);
        yylval.i = v > 0x7FFFFFFFull ? 0x7FFFFFFFL : static_cast<long>(v);
        lib_free(digits);
        take(n);
        return H_NUMBER;
    }
    yylval.str = take_text(pos, n);
    take(n);
    return binary ? B_NUMBER_GUESS : octal ? O_NUMBER_GUESS : D_NUMBER_GUESS;
}

// Looks up the word at pos and sets the state that its arguments are scanned in. Only a blank, a
// newline or the end of the text stops the word, so "r;x" goes to the lookup in one piece.
int scan_command_word(void) {
    size_t n = 0;
    while (buf[pos + n] != '\0' && buf[pos + n] != ' ' && buf[pos + n] != '\t' &&
           buf[pos + n] != '\n') {
        n++;
    }
    char *word = take_text(pos, n);
    int push_back = 0;
    const int index = mon_command_lookup_index(word, &push_back);
    lib_free(word);
    // An unknown word is consumed whole, so that scanning goes on behind it.
    if (index < 0) {
        take(n);
        state = lex_state_t::argument;
        return BAD_CMD;
    }
    // The lookup may give back characters at the end of the word; they stay unread and are scanned
    // in the new state.
    take(n - static_cast<size_t>(push_back));
    switch (mon_command_get_next_state(index)) {
    case STATE_FNAME:
        state = lex_state_t::file_name;
        break;
    case STATE_REG:
        state = lex_state_t::reg;
        break;
    case STATE_ROL:
        state = lex_state_t::rest_of_line;
        break;
    case STATE_BNAME:
        state = lex_state_t::bank_name;
        break;
    case STATE_CTYPE:
        state = lex_state_t::cpu_type;
        break;
    default:
        state = lex_state_t::argument;
        break;
    }
    const int token = mon_command_get_token(index);
    if (token == CMD_ASSEMBLE) {
        opt_asm = 1;
    }
    return token;
}

// Takes a memory space prefix, a single character directly followed by ':'. Returns 0 with nothing
// consumed if there is none.
int scan_memspace(void) {
    const char c = buf[pos];
    if (buf[pos + 1] != ':') {
        return 0;
    }
    // A longer hex number starting here wins ("c000:" is a number).
    if (c == 'c' || c == 'C') {
        take(2);
        return MEM_COMP;
    }
    if (c == '8') {
        take(2);
        return MEM_DISK8;
    }
    if (c == '9') {
        take(2);
        return MEM_DISK9;
    }
    return 0;
}

// The order of the tests decides between readings of the same text, with plain numbers last.
// Returns -2 when something was consumed that makes no token.
int scan_argument(void) {
    const char c = buf[pos];
    if (c == ';') {
        take(1);
        new_cmd = 1;
        return CMD_SEP;
    }
    struct keyword_s {
        const char *word;
        int token;
        long value;
    };
    static const keyword_s keywords[] = {{"toggle", TOGGLE, 2}, {"store", MEM_OP, 1},
                                         {"load", MEM_OP, 0},   {"off", TOGGLE, 0},
                                         {"on", TOGGLE, 1},     {"if", IF, 0}};
    size_t hex_run = 0;
    while (is_hex(buf[pos + hex_run])) {
        hex_run++;
    }
    // The words are matched in lower case only, and nothing has to separate them from what
    // follows.
    for (const auto &k : keywords) {
        const size_t n = strlen(k.word);
        if (strncmp(buf + pos, k.word, n) == 0 && n >= hex_run) {
            take(n);
            yylval.i = k.value;
            if (k.token == IF) {
                state = lex_state_t::condition;
            }
            return k.token;
        }
    }
    // The quote itself yields no token; yylex goes on in the string state. The pair "" therefore
    // produces no STRING at all.
    if (c == '"' && !quote) {
        take(1);
        quote = true;
        state = lex_state_t::string;
        return -2; // no token: scan on
    }
    // strchr also finds the terminating NUL, so a '.' at the very end of the text needs the second
    // test.
    if (c == '.' && strchr("$+&%", buf[pos + 1]) != nullptr && buf[pos + 1] != '\0') {
        static const char specs[] = "$+&%";
        // The position plus one gives $ 1, + 2, & 3 and % 4, the same numbers that the radix
        // letters H, D, O and B get below.
        yylval.i = strchr(specs, buf[pos + 1]) - specs + 1;
        take(2);
        return INPUT_SPEC;
    }
    // Must come before scan_number, which would read "D" as the hex digit 13. A longer hex run
    // such as "DEAD" has hex_run 4 and stays a number.
    if ((c == 'D' || c == 'H' || c == 'B' || c == 'O') && hex_run <= 1) {
        yylval.i = c == 'D' ? 2 : c == 'H' ? 1 : c == 'B' ? 4 : 3;
        take(1);
        return RADIX_TYPE;
    }
    if (hex_run <= 1) {
        if (const int t = scan_memspace()) {
            return t;
        }
    }
    // The name keeps its leading dot: ".loop" is returned as ".loop".
    if (c == '.' && is_label_start(buf[pos + 1])) {
        size_t n = 2;
        while (is_label_char(buf[pos + n])) {
            n++;
        }
        yylval.str = take_text(pos, n);
        take(n);
        return LABEL;
    }
    const int t = scan_number();
    if (t >= 0) {
        return t;
    }
    // The cast keeps bytes above 0x7F positive. Where char is signed, byte 0xFE would otherwise
    // come back as -2 and be taken for "no token".
    take(1);
    return static_cast<unsigned char>(c);
}

// Matches upper-case register names. In the reg state they stand bare ("A"); in a condition they
// need a dot (".A"), which tells them from hex digits. Returns 0 with nothing consumed if there is
// no match.
int scan_register(bool with_equals) {
    static const struct {
        const char *name;
        long id;
    } regs[] = {{"PC", 3}, {"SP", 4}, {"A", 0}, {"X", 1}, {"Y", 2}};
    const size_t dot = with_equals ? 0 : 1;
    if (!with_equals && buf[pos] != '.') {
        return 0;
    }
    for (const auto &r : regs) {
        const size_t n = strlen(r.name);
        if (strncmp(buf + pos + dot, r.name, n) == 0) {
            take(n + dot);
            yylval.i = r.id;
            return REGISTER;
        }
    }
    return 0;
}

int scan_condition(void) {
    const char c = buf[pos];
    if (const int t = scan_register(false)) {
        return t;
    }
    // The two-character operators come first; otherwise ">=" would be taken as ">" with a "=" left
    // over.
    static const struct {
        const char *op;
        long value;
    } ops[] = {{"==", 1}, {"!=", 2}, {">=", 5}, {"<=", 6},
               {"&&", 7}, {"||", 8}, {">", 3},  {"<", 4}};
    for (const auto &o : ops) {
        const size_t n = strlen(o.op);
        if (strncmp(buf + pos, o.op, n) == 0) {
            take(n);
            yylval.i = o.value;
            return COMPARE_OP;
        }
    }
    if (c == '(') {
        take(1);
        return L_PAREN;
    }
    if (c == ')') {
        take(1);
        return R_PAREN;
    }
    // Begins the next assignment. In "A=5, X=3" the '=' led into this state to read 5, and the
    // comma goes back to reg, where X is a register name.
    if (c == ',') {
        take(1);
        state = lex_state_t::reg;
        return REG_ASGN_SEP;
    }
    const int t = scan_number();
    if (t >= 0) {
        return t;
    }
    take(1);
    return static_cast<unsigned char>(c);
}

bool is_letter(char c) {
    return isalpha(static_cast<unsigned char>(c)) != 0;
}

// The length of a multi-word instruction word at p (the instruction syntax of other CPU
// types; "LDA 1,X" is one of them), or 0. Pattern letters: w a letter, d a digit 0 to 7.
size_t multi_word_length(const char *p) {
    static const char *const patterns[] = {"ww w,w", "ww w,(ww)", "ww (ww),w", "ww (ww),",
                                           "ww w,",  "ww ww,",    "www d,",    "wwww w,"};
    size_t best = 0;
    for (const char *pat : patterns) {
        size_t i = 0;
        for (; pat[i] != '\0'; i++) {
            const char c = p[i];
            const bool ok = pat[i] == 'w'   ? is_letter(c)
                            : pat[i] == 'd' ? (c >= '0' && c <= '7')
                                            : c == pat[i];
            if (!ok) {
                break;
            }
        }
        // Only a complete pattern counts, and the longest wins: "ld a,(hl)" fits "ww w," with 5
        // characters and "ww w,(ww)" with 9, so all 9 are taken. No pattern character matches NUL,
        // so the comparison cannot run past the end.
        if (pat[i] == '\0' && i > best) {
            best = i;
        }
    }
    return best;
}

// Scans one piece of an instruction. Letters may be a register, a mnemonic or hex digits; the
// lengths of the letter run and the hex run decide between them.
int scan_assembly(void) {
    const char c = buf[pos];
    switch (c) {
    case '#':
        take(1);
        dont_match_reg_a = true;
        return ARG_IMMEDIATE;
    case '(':
        take(1);
        dont_match_reg_a = true;
        return L_PAREN;
    case ')':
        take(1);
        dont_match_reg_a = false;
        return R_PAREN;
    case ':':
        take(1);
        dont_match_reg_a = false;
        return INST_SEP;
    case ',':
        take(1);
        return COMMA;
    default:
        break;
    }
    size_t letters = 0;
    while (is_letter(buf[pos + letters])) {
        letters++;
    }
    size_t hex_run = 0;
    while (is_hex(buf[pos + hex_run])) {
        hex_run++;
    }
    const size_t multi = multi_word_length(buf + pos);
    if (multi > 0 && multi >= letters && multi >= hex_run) {
        yylval.str = take_text(pos, multi);
        take(multi);
        return OPCODE;
    }
    if ((c == 'a' || c == 'A') && letters == 1) {
        size_t n = 1;
        while (buf[pos + n] == ' ' || buf[pos + n] == '\t') {
            n++;
        }
        // Only an "a" that ends the instruction is treated here: "asl a" gives REG_A and "lda #a"
        // the number 10. Before anything else, such as a comma, it falls through to scan_number.
        if (buf[pos + n] == '\n' || buf[pos + n] == ':' || buf[pos + n] == '\0') {
            take(1);
            if (dont_match_reg_a) {
                yylval.i = 10;
                return H_NUMBER;
            }
            return REG_A;
        }
    }
    // A lone b, c, d or e is a register even after '#'; as a hex digit it has to be written "0b"
    // or "$b".
    if (letters == 1 && hex_run <= 1) {
        static const char singles[] = "bcdehlxy";
        static const int single_tokens[] = {REG_B, REG_C, REG_D, REG_E, REG_H, REG_L, REG_X, REG_Y};
        const char *hit = strchr(singles, tolower(static_cast<unsigned char>(c)));
        if (hit != nullptr) {
            take(1);
            return single_tokens[hit - singles];
        }
    }
    if (letters >= 2 && letters <= 3) {
        static const struct {
            const char *name;
            int token;
        } pairs[] = {{"ixh", REG_IXH}, {"ixl", REG_IXL}, {"iyh", REG_IYH}, {"iyl", REG_IYL},
                     {"af", REG_AF},   {"bc", REG_BC},   {"de", REG_DE},   {"hl", REG_HL},
                     {"ix", REG_IX},   {"iy", REG_IY}};
        for (const auto &r : pairs) {
            const size_t n = strlen(r.name);
            if (n != letters) {
                continue;
            }
            // The name must be all lower or all upper case; "Bc" is not a register and goes on to
            // the mnemonic rule.
            bool lower = true, upper = true;
            for (size_t i = 0; i < n; i++) {
                lower = lower && buf[pos + i] == r.name[i];
                upper = upper && buf[pos + i] == toupper(static_cast<unsigned char>(r.name[i]));
            }
            // More hex digits than letters mean a number: "bc" is the register pair, "bc12" the
            // number $BC12.
            if ((lower || upper) && hex_run <= n) {
                take(n);
                return r.token;
            }
        }
    }
    // A word of two to four letters is a mnemonic, unless a longer hex number starts here.
    if (letters >= 2 && hex_run <= (letters > 4 ? 4 : letters)) {
        // Of a longer word only the first four letters are taken; the rest is scanned as the next
        // piece. "bcc" is a mnemonic, but "bcc0" has a hex run of 4 against 3 letters and becomes
        // a number.
        const size_t n = letters > 4 ? 4 : letters;
        yylval.str = take_text(pos, n);
        take(n);
        return OPCODE;
    }
    if (c == '.' && is_label_start(buf[pos + 1])) {
        size_t n = 2;
        while (is_label_char(buf[pos + n])) {
            n++;
        }
        yylval.str = take_text(pos, n);
        take(n);
        return LABEL;
    }
    const int t = scan_number();
    if (t >= 0) {
        return t;
    }
    take(1);
    return static_cast<unsigned char>(c);
}

} // namespace

// new_cmd is not touched: if it is still 0, the first word of the new text is scanned as an
// argument and not as a command.
void make_buffer(char *buffer) {
    buf = buffer;
    pos = 0;
    // A line that ended early (an error, "exit") left the scanner anywhere.
    state = lex_state_t::argument;
    quote = false;
    dont_match_reg_a = false;
}

// Only forgets the pointer; the memory remains the caller's. yylex returns TOK_END from here on.
void free_buffer(void) {
    buf = nullptr;
    pos = 0;
}

// Returns the next token, looping over blanks and quotes, which produce none.
int yylex(void) {
    // Cleared first, so that a token without a value does not carry the previous one's.
    yylval.str = nullptr;
    yylval.i = 0;
    for (;;) {
        if (buf == nullptr || buf[pos] == '\0') {
            return TOK_END;
        }
        if (new_cmd) {
            if (asm_mode) {
                state = lex_state_t::assembly;
                if (!opt_asm) {
                    last_len = cur_len = 0;
                }
                opt_asm = 0;
            } else {
                last_len = cur_len = 0;
                state = lex_state_t::command;
            }
            new_cmd = 0;
        }
        const char c = buf[pos];
        // Tested before any state's rules, so a newline also ends an unclosed string and no state
        // can swallow it.
        if (c == '\n') {
            take(1);
            reset_after_newline();
            return TRAIL;
        }
        // Comes before the blanks are skipped, because blanks inside a string belong to its text.
        if (state == lex_state_t::string) {
            if (c == '"') {
                take(1);
                quote = false;
                state = lex_state_t::argument;
                continue;
            }
            size_t n = 0;
            while (buf[pos + n] != '\0' && buf[pos + n] != '"' && buf[pos + n] != '\n') {
                n++;
            }
            yylval.str = take_text(pos, n);
            take(n);
            return STRING;
        }
        if (c == ' ' || c == '\t') {
            take(1);
            continue;
        }
        switch (state) {
        case lex_state_t::command:
            return scan_command_word();
        case lex_state_t::file_name: {
            const char *end = strchr(buf + pos, '\n');
            const size_t line_len =
                end != nullptr ? static_cast<size_t>(end - (buf + pos)) : strlen(buf + pos);
            // The name runs to the last quote on the line, so it may contain blanks and quotes
            // itself.
            size_t last_quote = 0;
            for (size_t i = 1; i < line_len; i++) {
                if (buf[pos + i] == '"') {
                    last_quote = i;
                }
            }
            // For "game 1" in quotes the last quote is at 7: 6 characters of name are copied and 8
            // consumed. An empty name has it at 1 and fails the test, so the quote is returned as
            // a plain character.
            if (c == '"' && last_quote > 1) {
                yylval.str = take_text(pos + 1, last_quote - 1);
                take(last_quote + 1);
                state = lex_state_t::argument;
                return FILENAME;
            }
            take(1);
            return static_cast<unsigned char>(c);
        }
        // Takes ';' as ordinary text, so no further command can follow on the line.
        case lex_state_t::rest_of_line: {
            size_t n = 0;
            while (buf[pos + n] != '\0' && buf[pos + n] != '\n') {
                n++;
            }
            yylval.str = take_text(pos, n);
            take(n);
            return R_O_L;
        }
        case lex_state_t::condition:
            return scan_condition();
        case lex_state_t::reg: {
            if (c == '=') {
                take(1);
                state = lex_state_t::condition;
                return EQUALS;
            }
            if (const int t = scan_register(true)) {
                return t;
            }
            take(1);
            return static_cast<unsigned char>(c);
        }
        case lex_state_t::bank_name: {
            // A prefix comes first: "c:ram" gives MEM_COMP, and then "ram" as the bank name.
            if (const int t = scan_memspace()) {
                return t;
            }
            size_t n = 0;
            while (is_name_char(buf[pos + n])) {
                n++;
            }
            if (n == 0) {
                take(1);
                return static_cast<unsigned char>(c);
            }
            yylval.str = take_text(pos, n);
            take(n);
            return BANKNAME;
        }
        case lex_state_t::cpu_type: {
            size_t n = 0;
            while (is_name_char(buf[pos + n])) {
                n++;
            }
            if (n == 0) {
                take(1);
                return static_cast<unsigned char>(c);
            }
            yylval.str = take_text(pos, n);
            take(n);
            return CPUTYPE;
        }
        case lex_state_t::assembly:
            return scan_assembly();
        case lex_state_t::argument:
        default: {
            const int t = scan_argument();
            if (t == -2) {
                continue;
            }
            return t;
        }
        }
    }
}
