// The monitor's vocabulary: every command word with its abbreviation, its token, the
// scanner state that follows it and its syntax, and the lookup of a typed word.
#include <cstring>
#include <strings.h>

#include "monitor/mon_parse.h"

namespace {

// One row of the vocabulary. abbrev is empty where a command has no short form and repeats str
// where the word is a single character. Rows are addressed by position: the lookup returns an
// index, and the two getters below turn it into the token and the scanner state.
struct mon_cmds_s {
    const char *str;
    const char *abbrev;
    int token;
    int next_state;
    // Null in rows that give no syntax, and description is null throughout, so code that prints
    // the table has to test both before using them.
    const char *param_names;
    const char *description;
};

// Row 0 is empty; the row with token -1 ends the table. The help texts come with the
// "help" command.
// clang-format off
const mon_cmds_s mon_cmd_array[] = {
    {"", "", BAD_CMD, STATE_ARG, nullptr, nullptr},
    {"~", "~", CONVERT_OP, 0, "<number>", nullptr},
    {">", ">", CMD_ENTER_DATA, 0, "[<address>] <data_list>", nullptr},
    {"@", "@", CMD_DISK, 3, "<disk command>", nullptr},
    {"]", "]", CMD_ENTER_BIN_DATA, 0, nullptr, nullptr},
    {"a", "a", CMD_ASSEMBLE, 0, "<address> [ <instruction> [: <instruction>]* ]", nullptr},
    {"add_label", "al", CMD_ADD_LABEL, 0, "<address> <label>", nullptr},
    {"bank", "", CMD_BANK, 4, "[<memspace>] [bankname]", nullptr},
    {"bload", "bl", CMD_BLOAD, 1, "\"<filename>\" <device> <address>", nullptr},
    {"br", "", CMD_BLOCK_READ, 0, "<track> <sector> [<address>]", nullptr},
    {"break", "", CMD_BREAK, 0, "[<address> [if <cond_expr>] ]", nullptr},
    {"brmon", "", CMD_BRMON, 0, nullptr, nullptr},
    {"bsave", "bs", CMD_BSAVE, 1, "\"<filename>\" <device> <address1> <address2>", nullptr},
    {"bw", "", CMD_BLOCK_WRITE, 0, "<track> <sector> <address>", nullptr},
    {"cd", "", CMD_CHDIR, 3, "<directory>", nullptr},
    {"command", "", CMD_COMMAND, 0, "<checknum> \"<command>\"", nullptr},
    {"compare", "c", CMD_COMPARE, 0, "<address_range> <address>", nullptr},
    {"condition", "cond", CMD_CONDITION, 0, "<checknum> if <cond_expr>", nullptr},
    {"cpu", "", CMD_CPU, 5, "<type>", nullptr},
    {"d", "d", CMD_DISASSEMBLE, 0, "[<address> [<address>]]", nullptr},
    {"delete", "del", CMD_DELETE, 0, "<checknum>", nullptr},
    {"delete_label", "dl", CMD_DEL_LABEL, 0, nullptr, nullptr},
    {"device", "dev", CMD_DEVICE, 0, "[c:|8:|9:]", nullptr},
    {"disable", "", CMD_CHECKPT_OFF, 0, "<checknum>", nullptr},
    {"down", "", CMD_DOWN, 0, nullptr, nullptr},
    {"dump", "", CMD_DUMP, 1, nullptr, nullptr},
    {"enable", "", CMD_CHECKPT_ON, 0, "<checknum>", nullptr},
    {"exit", "x", CMD_EXIT, 0, nullptr, nullptr},
    {"fill", "f", CMD_FILL, 0, "<address_range> <data_list>", nullptr},
    {"goto", "g", CMD_GOTO, 0, "<address>", nullptr},
    {"help", "?", CMD_HELP, 3, nullptr, nullptr},
    {"hunt", "h", CMD_HUNT, 0, "<address_range> <data_list>", nullptr},
    {"i", "i", CMD_TEXT_DISPLAY, 0, "<address_opt_range>", nullptr},
    {"ignore", "", CMD_IGNORE, 0, "<checknum> [<count>]", nullptr},
    {"io", "", CMD_IO, 0, nullptr, nullptr},
    {"keybuf", "", CMD_KEYBUF, 3, "\"<string>\"", nullptr},
    {"load", "l", CMD_LOAD, 1, "\"<filename>\" <device> <address>", nullptr},
    {"load_labels", "ll", CMD_LOAD_LABELS, 1, "[<memspace>] \"<filename>\"", nullptr},
    {"m", "m", CMD_MEM_DISPLAY, 0, "[<data_type>] [<address_opt_range>]", nullptr},
    {"mc", "", CMD_CHAR_DISPLAY, 0, "[<data_type>] [<address_opt_range>]", nullptr},
    {"move", "t", CMD_MOVE, 0, "<address_range> <address>", nullptr},
    {"ms", "", CMD_SPRITE_DISPLAY, 0, "[<data_type>] [<address_opt_range>]", nullptr},
    {"next", "n", CMD_NEXT, 0, nullptr, nullptr},
    {"playback", "pb", CMD_PLAYBACK, 1, "\"<filename>\"", nullptr},
    {"print", "p", CMD_PRINT, 0, "<expression>", nullptr},
    {"quit", "", CMD_QUIT, 0, nullptr, nullptr},
    {"radix", "rad", CMD_RADIX, 0, "[H|D|O|B]", nullptr},
    {"record", "rec", CMD_RECORD, 1, "\"<filename>\"", nullptr},
    {"registers", "r", CMD_REGISTERS, 2, "[<reg_name> = <number> [, <reg_name> = <number>]*]", nullptr},
    {"return", "ret", CMD_RETURN, 0, nullptr, nullptr},
    {"save", "s", CMD_SAVE, 1, "\"<filename>\" <device> <address1> <address2>", nullptr},
    {"save_labels", "sl", CMD_SAVE_LABELS, 1, "[<memspace>] \"<filename>\"", nullptr},
    {"screen", "sc", CMD_SCREEN, 0, nullptr, nullptr},
    {"show_labels", "shl", CMD_SHOW_LABELS, 0, "[<memspace>]", nullptr},
    {"sidefx", "sfx", CMD_SIDEFX, 0, "[on|off|toggle]", nullptr},
    {"step", "z", CMD_STEP, 0, "[<count>]", nullptr},
    {"stop", "", CMD_STOP, 0, nullptr, nullptr},
    {"system", "sys", CMD_SYSTEM, 3, nullptr, nullptr},
    {"trace", "tr", CMD_TRACE, 0, "[address [address]]", nullptr},
    {"until", "un", CMD_UNTIL, 0, "[<address>]", nullptr},
    {"undump", "", CMD_UNDUMP, 1, nullptr, nullptr},
    {"up", "", CMD_UP, 0, nullptr, nullptr},
    {"verify", "v", CMD_VERIFY, 1, nullptr, nullptr},
    {"watch", "w", CMD_WATCH, 0, "[loadstore] [address [address]]", nullptr},
    {nullptr, nullptr, -1, STATE_ARG, nullptr, nullptr},
};
// clang-format on

constexpr int mon_cmd_count = static_cast<int>(sizeof mon_cmd_array / sizeof mon_cmd_array[0]) - 1;

// Compares no more than strlen(prefix) characters and ignores case, so str may run on past the
// prefix: "DEL5" starts with "del". A str shorter than the prefix fails at its terminating null.
bool starts_with(const char *str, const char *prefix) {
    return strncasecmp(str, prefix, strlen(prefix)) == 0;
}

} // namespace

// Finds the row for a typed word in one pass. A full match on the word or its abbreviation wins at
// once; otherwise the word may be an abbreviation with its argument stuck to it, as in "m1000".
// For that case push_back receives the number of characters after the abbreviation, here 5 - 1 =
// 4, and the row of "m" is returned.
int mon_command_lookup_index(const char *str, int *push_back) {
    int found = -1;
    int found_len = 0;
    for (int i = 0; mon_cmd_array[i].token != -1; i++) {
        const mon_cmds_s &c = mon_cmd_array[i];
        // This test comes before the prefix test and returns at once, so a complete word beats a
        // prefix remembered from an earlier row: "delete" first matches the abbreviation "d", then
        // ends here at its own row.
        if (strcasecmp(str, c.str) == 0 || strcasecmp(str, c.abbrev) == 0) {
            *push_back = 0;
            return i;
        }
        // Zero characters compare equal to anything, so without the length test a row with an
        // empty abbreviation would match every word.
        if (c.abbrev[0] != '\0' && starts_with(str, c.abbrev)) {
            // The scan goes on after a prefix match, and a later row replaces an earlier one
            // whatever their lengths. The order of the rows therefore matters: "delx" first finds
            // "d", then "del" further down, and ends as "delete" with a push_back of 1. A new or
            // moved row can change which command such a word selects.
            found = i;
            found_len = static_cast<int>(strlen(c.abbrev));
        }
    }
    *push_back = found >= 0 ? static_cast<int>(strlen(str)) - found_len : 0;
    // Still -1 when nothing matched, with push_back at 0. Both getters accept that value, so the
    // result can be passed on unchecked.
    return found;
}

// The upper bound leaves out the closing row, so its token -1 is not handed out; an index out of
// range gives the same BAD_CMD as row 0.
int mon_command_get_token(int mon_index) {
    return (mon_index >= 0 && mon_index < mon_cmd_count) ? mon_cmd_array[mon_index].token : BAD_CMD;
}

// Uses the same bounds as the token getter, with STATE_ARG as the fallback, so a failed lookup
// yields a matching pair of token and state.
int mon_command_get_next_state(int mon_index) {
    return (mon_index >= 0 && mon_index < mon_cmd_count) ? mon_cmd_array[mon_index].next_state
                                                         : STATE_ARG;
}
