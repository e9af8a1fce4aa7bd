// The monitor's vocabulary: every command word with its abbreviation, its token, the
// scanner state that follows it and its syntax, and the lookup of a typed word.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "monitor/mon_parse.h"

namespace {

// Maps a typed monitor word to a row of one constant table and answers questions about that row by
// its index. Lookup comes first: it yields the index and how many trailing characters of the word
// were not part of the command, and the token and state getters then turn that index into what the
// row holds. The help printer reads the same table, so a new row is recognised and listed without
// further code here. Nothing is kept between calls, and word matching ignores case throughout.
struct mon_cmds_s {
    // Must be non-null in every row before the end row, because the lookup compares against it
    // without a check. Row 0 holds an empty string here, so an empty word matches that row.
    const char *str;
    // An empty string, not null, stands for "no abbreviation": the code tests the first character
    // and would dereference a null pointer. Only the end row holds null, and the loops stop before
    // they touch it.
    const char *abbrev;
    // The value -1 is reserved for the end row, since both table loops stop on it. BAD_CMD in row
    // 0 therefore has to differ from -1, or the lookup would end before its first comparison.
    int token;
    // Handed out as stored by mon_command_get_next_state; neither the lookup nor the help text
    // depends on it.
    int next_state;
    // May be null for a command without a described syntax; the help then prints the bare command
    // word.
    const char *param_names;
    // Null means there is no help text. Such a command still appears in the command list, but
    // asking for its help gives only a short notice.
    const char *description;
};

// Row 0 is empty; the row with token -1 ends the table.
// clang-format off
const mon_cmds_s mon_cmd_array[] = {
    {"", "", BAD_CMD, STATE_ARG, nullptr, nullptr},
    {"~", "~", CONVERT_OP, 0, "<number>",
     "Display the specified number in decimal, hex, octal and binary."},
    {">", ">", CMD_ENTER_DATA, 0, "[<address>] <data_list>",
     "Write the specified data at `address'."},
    {"@", "@", CMD_DISK, 3, "<disk command>",
     "Perform a disk command on the currently attached disk image on drive 8.\nThe specified disk command is sent to the drive's channel #15."},
    {"]", "]", CMD_ENTER_BIN_DATA, 0, nullptr, nullptr},
    {"a", "a", CMD_ASSEMBLE, 0, "<address> [ <instruction> [: <instruction>]* ]",
     "Assemble instructions to the specified address.  If only one\ninstruction is specified, enter assembly mode (enter an empty line to\nexit assembly mode)."},
    {"add_label", "al", CMD_ADD_LABEL, 0, "<address> <label>",
     "Map a given address to a label.  This label can be used when entering\nassembly code and is shown during disassembly."},
    {"bank", "", CMD_BANK, 4, "[<memspace>] [bankname]",
     "If bankname is not given, print the possible banks for the memspace.\nIf bankname is given set the current bank in the memspace to the given\nbank."},
    {"bload", "bl", CMD_BLOAD, 1, "\"<filename>\" <device> <address>",
     "Load the specified file into memory at the specified address.\nIf device is 0, the file is read from the file system."},
    {"br", "", CMD_BLOCK_READ, 0, "<track> <sector> [<address>]",
     "Read the block at the specified track and sector.  If an address is\nspecified, the data is loaded into memory.  If no address is given, the\ndata is displayed using the default datatype."},
    {"break", "", CMD_BREAK, 0, "[<address> [if <cond_expr>] ]",
     "If no address is given, the currently valid watchpoints are printed.\nIf an address is given, a breakpoint is set for that address and the\nbreakpoint number is printed.  A conditional expression can also be\nspecified for the breakpoint.  For more information on conditions, see\nthe CONDITION command."},
    {"brmon", "", CMD_BRMON, 0, nullptr, nullptr},
    {"bsave", "bs", CMD_BSAVE, 1, "\"<filename>\" <device> <address1> <address2>",
     "Save the memory from address1 to address2 to the specified file.\nIf device is 0, the file is written to the file system."},
    {"bw", "", CMD_BLOCK_WRITE, 0, "<track> <sector> <address>",
     "Write a block of data at `address' on the specified track and sector\nof disk in drive 8."},
    {"cd", "", CMD_CHDIR, 3, "<directory>",
     "Change the working directory."},
    {"command", "", CMD_COMMAND, 0, "<checknum> \"<command>\"",
     "Specify `command' as the command to execute when checkpoint `checknum'\nis hit.  Note that the `x' command is not yet supported as a\ncommand argument."},
    {"compare", "c", CMD_COMPARE, 0, "<address_range> <address>",
     "Compare memory from the source specified by the address range to the\ndestination specified by the address.  The regions may overlap.  Any\nvalues that miscompare are displayed using the default displaytype.\n"},
    {"condition", "cond", CMD_CONDITION, 0, "<checknum> if <cond_expr>",
     "Each time the specified checkpoint is examined, the condition is\nevaluated.  If it evalutes to true, the checkpoint is activated.\nOtherwise, it is ignores.  If registers are specified in the expression,\nthe values used are those at the time the checkpoint is examined, not\nwhen the condition is set.\n"},
    {"cpu", "", CMD_CPU, 5, "<type>",
     "Specify the type of CPU currently used (6502/z80)."},
    {"d", "d", CMD_DISASSEMBLE, 0, "[<address> [<address>]]",
     "Disassemble instructions.  If two addresses are specified, they are\nused as a start and end address.  If only one is specified, it is\ntreated as the start address and a default number of instructions are\ndisassembled.  If no addresses are specified, a default number of\ninstructions are disassembled from the dot address."},
    {"delete", "del", CMD_DELETE, 0, "<checknum>",
     "Delete checkpoint `checknum'."},
    {"delete_label", "dl", CMD_DEL_LABEL, 0, nullptr, nullptr},
    {"device", "dev", CMD_DEVICE, 0, "[c:|8:|9:]",
     "Set the default memory device to either the computer `c:' or the\nspecified disk drive (`8:', `9:')."},
    {"disable", "", CMD_CHECKPT_OFF, 0, "<checknum>",
     "Disable checkpoint `checknum'."},
    {"down", "", CMD_DOWN, 0, nullptr, nullptr},
    {"dump", "", CMD_DUMP, 1, nullptr, nullptr},
    {"enable", "", CMD_CHECKPT_ON, 0, "<checknum>",
     "Enable checkpoint `checknum'."},
    {"exit", "x", CMD_EXIT, 0, nullptr,
     "Leave the monitor and return to execution."},
    {"fill", "f", CMD_FILL, 0, "<address_range> <data_list>",
     "Fill memory in the specified address range with the data in\n<data_list>.  If the size of the address range is greater than the size\nof the data_list, the data_list is repeated."},
    {"goto", "g", CMD_GOTO, 0, "<address>",
     "Change the PC to ADDRESS and continue execution"},
    {"help", "?", CMD_HELP, 3, nullptr, nullptr},
    {"hunt", "h", CMD_HUNT, 0, "<address_range> <data_list>",
     "Hunt memory in the specified address range for the data in\n<data_list>.  If the data is found, the starting address of the match\nis displayed.  The entire range is searched for all possible matches."},
    {"i", "i", CMD_TEXT_DISPLAY, 0, "<address_opt_range>",
     "Display memory contents as PETSCII text."},
    {"ignore", "", CMD_IGNORE, 0, "<checknum> [<count>]",
     "Ignore a checkpoint a given number of crossings.  If no count is given,\nthe default value is 1.\n"},
    {"io", "", CMD_IO, 0, nullptr, nullptr},
    {"keybuf", "", CMD_KEYBUF, 3, "\"<string>\"",
     "Put the specified string into the keyboard buffer.\n"},
    {"load", "l", CMD_LOAD, 1, "\"<filename>\" <device> <address>",
     "Load the specified file into memory at the specified address. Set BASIC\npointers appropriately (not all emulators). Use (otherwise ignored)\ntwo-byte load address from file if no address specified.\nIf device is 0, the file is read from the file system."},
    {"load_labels", "ll", CMD_LOAD_LABELS, 1, "[<memspace>] \"<filename>\"",
     "Load a file containing a mapping of labels to addresses.  If no memory\nspace is specified, the default readspace is used."},
    {"m", "m", CMD_MEM_DISPLAY, 0, "[<data_type>] [<address_opt_range>]",
     "Display the contents of memory.  If no datatype is given, the default\nis used.  If only one address is specified, the length of data\ndisplayed is based on the datatype.  If no addresses are given, the\n'dot' address is used."},
    {"mc", "", CMD_CHAR_DISPLAY, 0, "[<data_type>] [<address_opt_range>]",
     "Display the contents of memory as character data.  If only one address\nis specified, only one character is displayed.  If no addresses are\ngiven, the ``dot'' address is used."},
    {"move", "t", CMD_MOVE, 0, "<address_range> <address>",
     "Move memory from the source specified by the address range to\nthe destination specified by the address.  The regions may overlap."},
    {"ms", "", CMD_SPRITE_DISPLAY, 0, "[<data_type>] [<address_opt_range>]",
     "Display the contents of memory as sprite data.  If only one address is\nspecified, only one sprite is displayed.  If no addresses are given,\nthe ``dot'' address is used."},
    {"next", "n", CMD_NEXT, 0, nullptr,
     "Advance to the next instruction.  Subroutines are treated as\na single instruction."},
    {"playback", "pb", CMD_PLAYBACK, 1, "\"<filename>\"",
     "Monitor commands from the specified file are read and executed.  This\ncommand stops at the end of file or when a STOP command is read."},
    {"print", "p", CMD_PRINT, 0, "<expression>",
     "Evaluate the specified expression and output the result."},
    {"quit", "", CMD_QUIT, 0, nullptr,
     "Exit the emulator immediately."},
    {"radix", "rad", CMD_RADIX, 0, "[H|D|O|B]",
     "Set the default radix to hex, decimal, octal, or binary.  With no\nargument, the current radix is printed."},
    {"record", "rec", CMD_RECORD, 1, "\"<filename>\"",
     "After this command, all commands entered are written to the specified\nfile until the STOP command is entered."},
    {"registers", "r", CMD_REGISTERS, 2, "[<reg_name> = <number> [, <reg_name> = <number>]*]",
     "Assign respective registers.  With no parameters, display register\nvalues."},
    {"return", "ret", CMD_RETURN, 0, nullptr,
     "Continues execution and returns to the monitor just before the next\nRTS or RTI is executed."},
    {"save", "s", CMD_SAVE, 1, "\"<filename>\" <device> <address1> <address2>",
     "Save the memory from address1 to address2 to the specified file.\nWrite two-byte load address.\nIf device is 0, the file is written to the file system."},
    {"save_labels", "sl", CMD_SAVE_LABELS, 1, "[<memspace>] \"<filename>\"",
     "Save labels to a file.  If no memory space is specified, all of the\nlabels are saved."},
    {"screen", "sc", CMD_SCREEN, 0, nullptr,
     "Displays the contents of the screen."},
    {"show_labels", "shl", CMD_SHOW_LABELS, 0, "[<memspace>]",
     "Display current label mappings.  If no memory space is specified, show\nall labels."},
    {"sidefx", "sfx", CMD_SIDEFX, 0, "[on|off|toggle]",
     "Control how monitor generated reads affect memory locations that have\nread side-effects.  If the argument is 'on' then reads may cause\nside-effects.  If the argument is 'off' then reads don't cause\nside-effects.  If the argument is 'toggle' then the current mode is\nswitched.  No argument displays the current state."},
    {"step", "z", CMD_STEP, 0, "[<count>]",
     "Single-step through instructions.  COUNT allows stepping\nmore than a single instruction at a time."},
    {"stop", "", CMD_STOP, 0, nullptr,
     "Stop recording commands.  See `record'."},
    {"system", "sys", CMD_SYSTEM, 3, nullptr, nullptr},
    {"trace", "tr", CMD_TRACE, 0, "[address [address]]",
     "Set a tracepoint.  If a single address is specified, set a tracepoint\nfor that address.  If two addresses are specified, set a tracepoint\nfor the memory locations between the two addresses."},
    {"until", "un", CMD_UNTIL, 0, "[<address>]",
     "If no address is given, the currently valid breakpoints are printed.\nIf an address is given, a temporary breakpoint is set for that address\nand the breakpoint number is printed.  Control is returned to the\nemulator by this command.  The breakpoint is deleted once it is hit.\n"},
    {"undump", "", CMD_UNDUMP, 1, nullptr, nullptr},
    {"up", "", CMD_UP, 0, nullptr, nullptr},
    {"verify", "v", CMD_VERIFY, 1, nullptr, nullptr},
    {"watch", "w", CMD_WATCH, 0, "[loadstore] [address [address]]",
     "Set a watchpoint.  If a single address is specified, set a watchpoint\nfor that address.  If two addresses are specified, set a watchpoint\nfor the memory locations between the two addresses.\n`loadstore' is either `load' or `store' to specify on which operation\nthe monitor breaks. If not specified, the monitor breaks on both\noperations."},
    {nullptr, nullptr, -1, STATE_ARG, nullptr, nullptr},
};
// clang-format on

constexpr int mon_cmd_count = static_cast<int>(sizeof mon_cmd_array / sizeof mon_cmd_array[0]) - 1;

// An empty prefix matches every string, because zero characters are compared, so the caller has to
// rule out empty abbreviations first. A string shorter than the prefix does not match, as the
// comparison meets its terminating zero.
bool starts_with(const char *str, const char *prefix) {
    return strncasecmp(str, prefix, strlen(prefix)) == 0;
}

} // namespace

// Finds the row for a word that may have its argument attached to the abbreviation. An exact name
// or abbreviation wins; failing that, a row whose abbreviation begins the word is taken and
// *push_back receives the number of characters after it. For "d1000" no row matches exactly, but
// "d" begins the word, so the result is the disassemble row with *push_back = 5 - 1 = 4, which
// covers "1000". *push_back is written on every path and must not be null, and neither may str.
int mon_command_lookup_index(const char *str, int *push_back) {
    // Holds the best prefix match so far; -1 remains when no row fits.
    int found = -1;
    int found_len = 0;
    // Starts at row 0, so an empty word returns index 0, whose token is BAD_CMD, and not -1.
    for (int i = 0; mon_cmd_array[i].token != -1; i++) {
        const mon_cmds_s &c = mon_cmd_array[i];
        // An exact match ends the search even if an earlier row already matched as a prefix. With
        // "screen", the "s" of the save row is noted first, yet the loop goes on and reaches the
        // screen row itself. Returning on the first prefix would make such longer names
        // unreachable.
        if (strcasecmp(str, c.str) == 0 || strcasecmp(str, c.abbrev) == 0) {
            *push_back = 0;
            // The whole word was the command, so nothing is left over for an argument.
            return i;
        }
        // Only abbreviations may be followed directly by other characters; full names have to
        // match completely. Without the test for an empty abbreviation, each row that has none
        // would match any word.
        if (c.abbrev[0] != '\0' && starts_with(str, c.abbrev)) {
            // A later match replaces an earlier one, so row order takes part in the result. For
            // "sc1" the save row ("s") is noted first and the screen row ("sc") then takes its
            // place, leaving 3 - 2 = 1 character over.
            found = i;
            found_len = static_cast<int>(strlen(c.abbrev));
        }
    }
    *push_back = found >= 0 ? static_cast<int>(strlen(str)) - found_len : 0;
    // On failure this is -1 with *push_back set to 0, so a zero there does not by itself mean that
    // the word was found.
    return found;
}

// Accepts any index, including the -1 of a failed lookup, and answers BAD_CMD outside the table.
// The count leaves out the end row, so its -1 is not handed out as a token.
int mon_command_get_token(int mon_index) {
    return (mon_index >= 0 && mon_index < mon_cmd_count) ? mon_cmd_array[mon_index].token : BAD_CMD;
}

// Uses the same bounds as the token getter. A failed lookup (-1) and the empty word (row 0) both
// give STATE_ARG.
int mon_command_get_next_state(int mon_index) {
    return (mon_index >= 0 && mon_index < mon_cmd_count) ? mon_cmd_array[mon_index].next_state
                                                         : STATE_ARG;
}

// Prints help for one command, or the list of all commands when cmd is null. An empty string is
// not treated like null: it finds row 0, which has no description, and gets the "no help" notice.
void mon_command_print_help(const char *cmd) {
    if (cmd != nullptr) {
        int push_back = 0;
        const int i = mon_command_lookup_index(cmd, &push_back);
        // Leftover characters count as unknown here, although the lookup accepts them: "d" has
        // help, while "d1000" is rejected.
        if (i < 0 || push_back != 0) {
            mon_out("Command `%s' unknown.\n", cmd);
            return;
        }
        const mon_cmds_s &c = mon_cmd_array[i];
        if (c.description == nullptr) {
            mon_out("No help available for `%s'\n", cmd);
            return;
        }
        mon_out("\nSyntax: %s %s\n", c.str, c.param_names != nullptr ? c.param_names : "");
        // Commands such as "bank" have an empty abbreviation, and the line is dropped for them.
        if (c.abbrev[0] != '\0') {
            mon_out("Abbreviation: %s\n", c.abbrev);
        }
        mon_out("\n%s\n\n", c.description);
        return;
    }
    mon_out("\nAvailable commands are:\n\n");
    // True while the next entry starts a new output line; it drives the two-column layout.
    bool left = true;
    // Skips the empty row 0. The stop flag is tested before each entry, so a long listing can end
    // early; the closing newlines are still printed.
    for (int i = 1; mon_cmd_array[i].token != -1 && !mon_stop_output; i++) {
        const mon_cmds_s &c = mon_cmd_array[i];
        // Has to hold name, space and bracketed abbreviation; snprintf would cut a longer entry
        // short instead of overrunning the buffer.
        char entry[64];
        if (c.abbrev[0] != '\0') {
            snprintf(entry, sizeof entry, "%s (%s)", c.str, c.abbrev);
        } else {
            snprintf(entry, sizeof entry, "%s", c.str);
        }
        const size_t len = strlen(entry);
        // A left entry is padded to 40 columns with no newline: "add_label (al)" has 14 characters
        // and gets 26 spaces. The limit guarantees at least one space before the right column. An
        // entry of 40 or more characters takes a line of its own, and the next one starts on the
        // left again.
        if (left && len < 40) {
            mon_out("%-40s", entry);
            left = false;
        } else {
            mon_out("%s\n", entry);
            left = true;
        }
    }
    // With an odd number of short entries the last line is still open, and the first newline
    // closes it.
    mon_out("\n\n");
}
