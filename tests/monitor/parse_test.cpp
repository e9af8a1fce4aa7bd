// Command lines: command words and abbreviations, numbers in their radixes, several
// commands on a line, expressions, registers, and the error report with its caret.
#include "monitor/mon_breakpoint.h"
#include "monitor/mon_parse.h"
#include "monitor_testenv.h"

namespace {

// Checks the monitor's command line from single words up to whole sessions. One test asks the word
// lookup directly; the others start an environment, type lines into it and search the returned
// output, or inspect the checkpoints, masks and registers left behind. Each typed table row gets
// an environment of its own, because the expected texts count on checkpoint numbers beginning at 1
// and on the default hexadecimal radix.
TEST(MonitorParse, CommandWordsAbbreviationsAndLookup) {
    struct lookup_case_s {
        const char *word;
        const char *command; // the row's name, or null for none
        // Characters at the end of the word that the lookup hands back as not part of the command:
        // "M1000" is "m" with the 4 digits returned, "xyz" is "exit" with 2 left over.
        int push_back;
    } cases[] = {
        {"break", "break", 0}, {"BREAK", "break", 0}, {"Break", "break", 0},
        {"z", "step", 0},      {"M1000", "m", 4},     {"rx", "registers", 1},
        {"xyz", "exit", 2},    {"sfx1", "sidefx", 1}, {"mc1000", "m", 5},
        {"dis", "d", 2},       {"brk", nullptr, 0},   {"ll", "load_labels", 0},
    };
    for (const auto &c : cases) {
        int push_back = -1;
        const int index = mon_command_lookup_index(c.word, &push_back);
        // An unknown word must give -1; what it leaves in push_back is not checked.
        if (c.command == nullptr) {
            EXPECT_EQ(index, -1) << c.word;
            continue;
        }
        // The full name goes through the same lookup, so rows are compared by index without the
        // test knowing the table's order, and an abbreviation must land on the same row as its
        // name.
        int expected_push = -1;
        const int expected = mon_command_lookup_index(c.command, &expected_push);
        EXPECT_EQ(index, expected) << c.word;
        EXPECT_EQ(push_back, c.push_back) << c.word;
    }
}

// Results print in decimal while input follows the radix: "+10 + %11 + &17" is decimal 10, binary
// 3 and octal 15, so 28. After "radix D" the same "10 - 1 - 1" falls from 14 to 8.
TEST(MonitorParse, LinesOfCommandsNumbersAndExpressions) {
    struct line_case_s {
        const char *input;
        const char *output; // must appear
    } cases[] = {
        {"p 5 * (2 + 3)", "\t25\n"},
        {"p 7 / 0", "\t1\n"},
        {"p 1 + 2", "\t3\n"},
        {"p 10 - 1 - 1", "\t14\n"}, // hexadecimal: $10 - 1 - 1
        {"p +10 + %11 + &17", "\t28\n"},
        {"radix D\np 10 - 1 - 1", "\t8\n"},
        {"radix\nradix O\nradix", "Default radix is Octal\n"},
        {"break 1000;break", "BREAK: 1 A:$1000   enabled\nBREAK: 1 A:$1000   enabled\n"},
        {"sidefx\nsfx on\nsidefx", "I/O side effects are enabled\n"},
        {"r A = 1, X = $10\nr", ".;1000 01 10 00 00 ea ea 00100010\n"},
        {"dev 9:\nbreak 0500\ndev c:\nbreak", "BREAK: 1 A:$0500   enabled\n"},
        {"up\ndown 3", "Going up 1 stack frame(s).\n(C:$1000) Going down 3 stack frame(s).\n"},
        {"cpu z80", "Unknown CPU type `z80'\n"},
        {"g 2000", ""},
    };
    for (const auto &c : cases) {
        monitor_testenv_t env;
        env.start();
        // The closing "x" leaves the monitor after the row's own lines.
        const std::string out = env.type(std::string(c.input) + "\nx\n");
        EXPECT_NE(out.find(c.output), std::string::npos) << c.input << ":\n" << out;
        EXPECT_EQ(out.find("ERROR"), std::string::npos) << c.input << ":\n" << out;
    }
    // "dev 9:" made the breakpoint one of drive 9.
    monitor_testenv_t env;
    env.start();
    env.type("dev 9:\nbreak 0500\ndev c:\nx\n");
    // Equality, not a bit test: the break must be the only reason set for drive 9.
    EXPECT_EQ(monitor_mask[e_disk9_space], MI_BREAK);
    // "g" leaves with the new program counter.
    env.type("g 2000\n");
    EXPECT_EQ(env.pc(env.mon1), 0x2000);
    EXPECT_EQ(monitor_force_import(e_comp_space), 1);
}

TEST(MonitorParse, ExitEndsTheLineAndTheRestIsNotRun) {
    monitor_testenv_t env;
    env.start();
    const std::string out = env.type("x;break 1000\n");
    // The first checkpoint made would get number 1, so looking for that one is enough.
    EXPECT_EQ(find_checkpoint(1), nullptr);
    EXPECT_EQ(out.find("BREAK"), std::string::npos);
}

TEST(MonitorParse, ErrorsAreReportedWithACaretUnderTheirPlace) {
    struct error_case_s {
        const char *input;
        // The report echoes the line indented by two, so the caret's column is two plus the offset
        // of the fault: 8 for the number in "break 10000" (offset 6), and 7 for "print", just past
        // its end. Rows without a caret check the message alone.
        const char *report;
    } cases[] = {
        {"qqq 1", "ERROR -- Bad command:\n  qqq 1\n  ^\n"},
        {"brk 1000", "ERROR -- Bad command:\n"},
        {"print", "ERROR -- Wrong syntax:\n  print\n       ^\n"},
        {"break 10000", "ERROR -- Address too large:\n  break 10000\n        ^\n"},
        {"cond 1 .A == 1", "ERROR -- Checkpoint number expected:\n"},
        {"del x", "ERROR -- Unexpected token:\n  del x\n      ^\n"},
        {"ignore x", "ERROR -- Checkpoint number expected:\n"},
        {"watch load", "ERROR -- Unexpected token:\n"},
        {"break 1000 if .A ==", "ERROR -- Compare operation missing an operand:\n"},
        {"break 1000 if (.A == 1", "ERROR -- ')' expected:\n"},
        {"p (1 + 2", "ERROR -- ')' expected:\n"},
        {"playback", "ERROR -- Expecting a filename:\n"},
        {"record \"\"", "ERROR -- Expecting a filename:\n"},
        {"break 1000\ncommand 1", "ERROR -- Expecting a string.\n"},
        {"step 3 4", "ERROR -- Unexpected token:\n"},
        {"brmon", "ERROR -- Wrong syntax:\n  brmon\n  ^\n"},
    };
    for (const auto &c : cases) {
        monitor_testenv_t env;
        env.start();
        const std::string out = env.type(std::string(c.input) + "\nx\n");
        EXPECT_NE(out.find(c.report), std::string::npos) << c.input << ":\n" << out;
    }
    // A failing command does not run; commands before it on the line did. The parser's
    // own report of a syntax error goes to the standard error.
    monitor_testenv_t env;
    env.start();
    // Capturing has to begin before the line is typed, since this text does not come back in the
    // output of type().
    testing::internal::CaptureStderr();
    env.type("del x\nx\n");
    fflush(stderr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERR:parse error\n"), std::string::npos);
    // The third address spoils only the second command. The failed "del x" made no checkpoint, so
    // the first break here still gets number 1.
    env.type("break 1000; break 2000 3000 4000\nx\n");
    EXPECT_NE(find_checkpoint(1), nullptr);
    EXPECT_EQ(find_checkpoint(2), nullptr);
}

} // namespace
