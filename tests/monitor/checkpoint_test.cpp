// Checkpoints on the computer's and a drive's CPU: listing, hits, tracepoints, ignore
// counts, conditions, until, deleting (also from a checkpoint's own command), and the
// memory tables a watchpoint switches.
#include "c64/c64mem.h"
#include "mem.h"
#include "monitor/mon_breakpoint.h"
#include "monitor/mon_parse.h"
#include "monitor_testenv.h"

namespace {

// $1000 NOP; JMP $1000: the breakpoint at $1000 is crossed every 5 cycles.
void poke_loop(monitor_testenv_t &env) {
    // NOP takes two cycles and the absolute JMP three, which gives the five-cycle loop. A run of n
    // cycles from $1000 therefore meets the breakpoint at cycles 0, 5, 10 and so on, and the hit
    // counts in the tests rest on that. The JMP operand is stored low byte first.
    env.poke(env.ram1, 0x1000, {0xEA, 0x4C, 0x00, 0x10});
}

// Builds the monitor input for runs that may stop several times, one "x" per stop. A count of zero
// or less gives an empty string.
std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) {
        out += s;
    }
    return out;
}

// Each table row looks for its line as a part of the whole output, so the text around it does not
// matter. The second half follows one breakpoint through listing, getting a command and being
// deleted.
TEST(Checkpoint, ListingLines) {
    struct listing_case_s {
        const char *command;
        const char *line;
    } cases[] = {
        {"break 1000 1fff", "BREAK: 1 A:$1000-$1fff   enabled\n"},
        {"break 1000 1000", "BREAK: 1 A:$1000   enabled\n"},
        {"trace c:2000", "TRACE: 1 A:$2000   enabled\n"},
        {"watch store 9:0300 03ff", "WATCH: 1 A:$0300-$03ff store   enabled\n"},
        {"watch 0400", "WATCH: 1 A:$0400 load store   enabled\n"},
        {"break .start", "BREAK: 1 A:$1234   enabled\n"},
        {"break 1000 if .A == $10",
         "BREAK: 1 A:$1000   enabled\nSetting breakpoint 1 condition to: .A == 16\n"},
    };
    // A fresh environment per row restarts the numbering, which is why every expected line says 1.
    // The label .start is defined before each command, though only one row uses it. The last row
    // shows that a condition is echoed with its numbers in decimal: $10 comes back as 16.
    for (const auto &c : cases) {
        monitor_testenv_t env;
        env.start();
        env.type("al 1234 .start\nx\n");
        const std::string out = env.type(std::string(c.command) + "\nx\n");
        EXPECT_NE(out.find(c.line), std::string::npos) << c.command << ": " << out;
    }
    monitor_testenv_t env;
    env.start();
    // The bare "break" lists the checkpoints. It runs three times here: before the first one is
    // set, while number 1 exists with its command, and after the delete. Hence the message about
    // none being set must come exactly twice.
    const std::string out =
        env.type("break\nbreak 1000\ncommand 1 \"m 2000\"\nbreak\ndelete 1\nbreak\nx\n");
    EXPECT_NE(out.find("No breakpoints are set\n"), std::string::npos);
    EXPECT_NE(out.find("Setting breakpoint 1 command to: m 2000\n"), std::string::npos);
    EXPECT_NE(out.find("BREAK: 1 A:$1000   enabled\n\tCommand: m 2000\n"), std::string::npos);
    EXPECT_EQ(monitor_testenv_count(out, "No breakpoints are set\n"), 2) << out;
}

TEST(Checkpoint, HitLineShowsTheInstruction) {
    monitor_testenv_t env;
    env.start(0xC007);
    // A JMP to itself: three cycles are one whole instruction, so the run meets $C007 at its
    // start.
    env.poke(env.ram1, 0xC007, {0x4C, 0x07, 0xC0});
    env.type("break c007\nx\n");
    const std::string out = env.session("x\n", [&] { env.run(env.cpu1, 3); });
    // A search backwards from position 0 can match only at position 0, so this demands that the
    // output begins with the hit line, followed by a blank line, the banner and the prompt.
    EXPECT_EQ(out.rfind("#1 (Break) .C:c007   4C 07 C0   JMP $C007\n\n** Monitor\n(C:$c007) ", 0),
              0u)
        << out;
}

TEST(Checkpoint, SingleAddressAndRangeBothHitInEitherOrder) {
    // Both checkpoints cover $1000, one as a single address and one as a range. Adding them in
    // either order must not let one hide the other, and two hits at one instruction still open the
    // monitor only once.
    for (const char *adds : {"break 1000\nbreak 0f00 10ff\n", "break 0f00 10ff\nbreak 1000\n"}) {
        monitor_testenv_t env;
        env.start();
        poke_loop(env);
        env.type(std::string(adds) + "x\n");
        const std::string out = env.session("x\n", [&] { env.run(env.cpu1, 2); });
        EXPECT_NE(out.find("#1 (Break) .C:1000"), std::string::npos) << out;
        EXPECT_NE(out.find("#2 (Break) .C:1000"), std::string::npos) << out;
        EXPECT_EQ(monitor_testenv_count(out, "** Monitor"), 1);
    }
}

TEST(Checkpoint, TracepointPrintsAndGoesOnUnlessABreakpointStops) {
    monitor_testenv_t env;
    env.start();
    poke_loop(env);
    env.type("trace 1000\nx\n");
    // Twelve cycles of the five-cycle loop cross $1000 at cycles 0, 5 and 10, which makes three
    // trace lines. The input is empty because no prompt is expected.
    std::string out = env.session("", [&] { env.run(env.cpu1, 12); });
    EXPECT_EQ(monitor_testenv_count(out, "#1 (Trace) .C:1000   EA         NOP\n"), 3) << out;
    EXPECT_EQ(out.find("** Monitor"), std::string::npos) << "a tracepoint does not stop";

    env.type("break 1000\nx\n");
    // The loop is five cycles long, so six cycles contain a crossing wherever the previous run
    // left the program counter. Both checkpoints report on it, and the breakpoint makes the
    // monitor open.
    out = env.session("x\n", [&] { env.run(env.cpu1, 6); });
    EXPECT_NE(out.find("#1 (Trace) .C:1000"), std::string::npos) << out;
    EXPECT_NE(out.find("#2 (Break) .C:1000"), std::string::npos) << out;
    EXPECT_NE(out.find("** Monitor"), std::string::npos);
}

// An ignore count is used up only by crossings whose condition holds. With a false condition and
// "ignore 1 2" the count is still 2 after six crossings; with a true one two crossings are skipped
// and four stop. Without a number, "ignore 1" skips one crossing.
TEST(Checkpoint, IgnoreCountsSkipCrossingsAndFalseConditionsKeepThem) {
    struct ignore_case_s {
        const char *setup;
        BYTE a;
        int hits;        // of six crossings
        int ignore_left; // afterwards
    } cases[] = {
        {"ignore 1", 0, 5, 0},
        {"ignore 1 3", 0, 3, 0},
        {"ignore 1 0", 0, 6, 0},
        {"condition 1 if .A == 1\nignore 1 2", 0, 0, 2},
        {"condition 1 if .A == 1\nignore 1 2", 1, 4, 0},
    };
    for (const auto &c : cases) {
        monitor_testenv_t env;
        env.start();
        poke_loop(env);
        env.cpu1.a = c.a;
        env.type(std::string("break 1000\n") + c.setup + "\nx\n");
        // Thirty cycles are six crossings, at cycles 0 to 25. Eight "x" lines are more than the
        // six stops possible, so the input does not run out if too many crossings stop.
        const std::string out = env.session(repeat("x\n", 8), [&] { env.run(env.cpu1, 30); });
        EXPECT_EQ(monitor_testenv_count(out, "#1 (Break)"), c.hits) << c.setup << " A=" << +c.a;
        // The lines below dereference the checkpoint, so the test has to end here if it is
        // missing. Its hit_count equals the number of stops: crossings that were skipped or whose
        // condition failed are not counted.
        ASSERT_NE(find_checkpoint(1), nullptr);
        EXPECT_EQ(find_checkpoint(1)->hit_count, c.hits) << c.setup;
        EXPECT_EQ(find_checkpoint(1)->ignore_count, c.ignore_left) << c.setup;
    }
    monitor_testenv_t env;
    env.start();
    const std::string out = env.type("break 1000\nignore 1\nignore 1 3\nignore 7\nx\n");
    EXPECT_NE(out.find("Ignoring the next 1 crossings of breakpoint #1\n"), std::string::npos);
    EXPECT_NE(out.find("Ignoring the next 3 crossings of breakpoint #1\n"), std::string::npos);
    EXPECT_NE(out.find("#7 not a valid breakpoint\n"), std::string::npos);
}

TEST(Checkpoint, UntilLeavesStopsOnceAndIsGoneAndNumbersAreNotReused) {
    monitor_testenv_t env;
    env.start();
    // Three NOPs and the JMP make a loop of nine cycles, with $1002 crossed at cycles 4, 13, 22
    // and 31 of the 40 run below. Four "x" lines would serve all of these, so a count of one shows
    // that the checkpoint went away after its first stop.
    env.poke(env.ram1, 0x1000, {0xEA, 0xEA, 0xEA, 0x4C, 0x00, 0x10});
    // "until" leaves at once: the rest of the input is not read.
    const std::string left = env.type("until 1002\nbreak\n");
    EXPECT_NE(left.find("UNTIL: 1 A:$1002   enabled\n"), std::string::npos) << left;
    EXPECT_EQ(left.find("BREAK"), std::string::npos);
    const std::string out = env.session(repeat("x\n", 4), [&] { env.run(env.cpu1, 40); });
    EXPECT_EQ(monitor_testenv_count(out, "#1 (Break) .C:1002"), 1) << out;
    EXPECT_EQ(find_checkpoint(1), nullptr);
    // Removing the last checkpoint must also empty the space's mask and withdraw the pending
    // monitor interrupt from this CPU. The next checkpoint then gets number 2, although number 1
    // is free again.
    EXPECT_EQ(monitor_mask[e_comp_space], 0u);
    EXPECT_FALSE(env.mon1.status.global_pending_int & IK_MONITOR);
    EXPECT_NE(env.type("break 2000\nx\n").find("BREAK: 2 A:$2000"), std::string::npos);
}

TEST(Checkpoint, CommandsThatDeleteCheckpointsDuringTheHitTest) {
    // The commands run while the checkpoints at $1000 are being tested for a hit. They remove the
    // other entry, the entry whose command is running, or all of them, and the last row does it
    // from a tracepoint.
    const char *setups[] = {
        "break 1000\nbreak 1000\ncommand 1 \"delete 2\"",
        "break 1000\nbreak 1000\ncommand 1 \"delete 1\"",
        "break 1000\nbreak 1000\ncommand 2 \"delete\"",
        "trace 1000\ncommand 1 \"del\"",
    };
    for (const char *setup : setups) {
        monitor_testenv_t env;
        env.start();
        poke_loop(env);
        env.type(std::string(setup) + "\nx\n");
        const std::string out = env.session(repeat("x\n", 5), [&] { env.run(env.cpu1, 12); });
        // The text matches both "del" and "delete". It proves that the command ran; the other half
        // of the test is that the run comes to its end after the list changed under it.
        EXPECT_NE(out.find("Executing: del"), std::string::npos) << setup << ": " << out;
    }
    // An until-breakpoint whose command deletes it.
    monitor_testenv_t env;
    env.start();
    poke_loop(env);
    env.type("until 1000\n");
    // "until" has already left the monitor, so its command is attached in a second session. Twelve
    // cycles cross $1000 three times, and the single hit shows that the checkpoint does not
    // outlive its first stop, where two ways of deleting it meet.
    env.type("command 1 \"delete 1\"\nx\n");
    const std::string out = env.session("x\n", [&] { env.run(env.cpu1, 12); });
    EXPECT_EQ(monitor_testenv_count(out, "#1 (Break)"), 1) << out;
    EXPECT_EQ(find_checkpoint(1), nullptr);
}

TEST(Checkpoint, DeletingTheLastWatchpointRestoresTheNormalMemoryTables) {
    mem_initialize_memory();
    monitor_testenv_t env;
    env.start();
    // Connects the monitor's switch to the real memory code, so that setting and deleting
    // watchpoints moves the table pointers compared below. A load and a store watchpoint share
    // this switch, and it may go back only when both are deleted.
    env.mon1.mi.toggle_watchpoints_func = mem_toggle_watchpoints;
    env.type("watch load 2000\nwatch store 3000\nx\n");
    EXPECT_EQ(_mem_read_tab_ptr, mem_read_tab_watch);
    EXPECT_EQ(monitor_mask[e_comp_space], MI_WATCH);
    env.type("delete 1\nx\n");
    EXPECT_EQ(_mem_read_tab_ptr, mem_read_tab_watch) << "one watchpoint is left";
    env.type("delete 2\nx\n");
    EXPECT_NE(_mem_read_tab_ptr, mem_read_tab_watch);
    EXPECT_NE(_mem_write_tab_ptr, mem_write_tab_watch);
    EXPECT_EQ(monitor_mask[e_comp_space], 0u);
}

TEST(Checkpoint, ADrive9BreakpointStopsThatCpuAndIsListedDisabledAndDeletedByNumber) {
    monitor_testenv_t env;
    env.start(0x0500, 0x0500);
    env.poke(env.ram3, 0x0500, {0xEA, 0x4C, 0x00, 0x05});
    EXPECT_NE(env.type("break 9:0500\nx\n").find("BREAK: 1 A:$0500   enabled\n"),
              std::string::npos);
    // Each memory space has its own mask and each CPU its own interrupt status. A checkpoint in
    // drive 9 must mark only that drive's, which is why the computer's CPU can later pass $0500
    // without any output.
    EXPECT_EQ(monitor_mask[e_disk9_space], MI_BREAK);
    EXPECT_EQ(monitor_mask[e_comp_space], 0u);
    EXPECT_TRUE(env.mon3.status.global_pending_int & IK_MONITOR);

    std::string out = env.session("x\n", [&] { env.run(env.cpu3, 2); });
    EXPECT_NE(out.find("#1 (Break) .9:0500   EA         NOP\n"), std::string::npos) << out;
    // The computer's CPU runs through its own $0500 without hooks.
    EXPECT_EQ(env.session("", [&] { env.run(env.cpu1, 20); }), "");

    out = env.type("break\ndisable 1\nbreak\nx\n");
    EXPECT_NE(out.find("Set breakpoint #1 to state: disabled\n"), std::string::npos);
    EXPECT_NE(out.find("BREAK: 1 A:$0500   disabled\n"), std::string::npos);
    EXPECT_EQ(env.session("", [&] { env.run(env.cpu3, 20); }), "") << "disabled: no stop";
    // The checkpoint is enabled again before it is deleted, so the delete itself has to clear the
    // mask and the pending interrupt.
    env.type("enable 1\ndelete 1\nx\n");
    EXPECT_EQ(find_checkpoint(1), nullptr);
    EXPECT_EQ(monitor_mask[e_disk9_space], 0u);
    EXPECT_FALSE(env.mon3.status.global_pending_int & IK_MONITOR);
}

TEST(Checkpoint, ConditionsGroupFromTheLeftAndReadRegistersAtHitTime) {
    struct cond_case_s {
        const char *cond;
        BYTE a, x;
        bool stops;
    } cases[] = {
        {".A == 1 && .X == 2", 1, 2, false}, // ((.A == 1) && .X) == 2
        {".A == 1 && .X == 2", 1, 1, false},
        {"(.A == 1) && (.X == 2)", 1, 2, true},
        {".A == 1 && .X", 1, 2, true},
        {".X > 1 || .A != 0", 0, 1, false},
        {".X >= 1 || .A != 0", 0, 1, true},
        {".PC == $1000", 0, 0, true},
        {".SP <= 0", 0, 0, true},
    };
    for (const auto &c : cases) {
        monitor_testenv_t env;
        env.start();
        poke_loop(env);
        env.type(std::string("break 1000 if ") + c.cond + "\nx\n");
        // Set after the condition: the values at the crossing count.
        env.cpu1.a = c.a;
        env.cpu1.x = c.x;
        const std::string out = env.session("x\n", [&] { env.run(env.cpu1, 2); });
        EXPECT_EQ(out.find("#1 (Break)") != std::string::npos, c.stops)
            << c.cond << " A=" << +c.a << " X=" << +c.x;
    }
    monitor_testenv_t env;
    env.start();
    // The condition is echoed from its parsed form: parentheses are set off by blanks and $20
    // appears as 32.
    const std::string out = env.type("break 1000 if (.A == 1) && .X != $20\nx\n");
    EXPECT_NE(out.find("Setting breakpoint 1 condition to: ( .A == 1 ) && .X != 32\n"),
              std::string::npos)
        << out;
}

// Calls the functions directly, without typed commands, and follows one address from no breakpoint
// to active, inactive, active again and none. The state is asked anew after each step.
TEST(Checkpoint, DisassemblyWindowActions) {
    monitor_testenv_t env;
    env.start();
    const MON_ADDR a = new_addr(e_comp_space, 0x1000);
    EXPECT_EQ(mon_breakpoint_is(a), BP_NONE);
    mon_breakpoint_set(a);
    EXPECT_EQ(mon_breakpoint_is(a), BP_ACTIVE);
    mon_breakpoint_disable(a);
    EXPECT_EQ(mon_breakpoint_is(a), BP_INACTIVE);
    mon_breakpoint_set(a);
    EXPECT_EQ(mon_breakpoint_is(a), BP_ACTIVE);
    EXPECT_EQ(find_checkpoint(2), nullptr) << "set on an existing one only enables it";
    mon_breakpoint_unset(a);
    EXPECT_EQ(mon_breakpoint_is(a), BP_NONE);
    EXPECT_EQ(monitor_mask[e_comp_space], 0u);
}

} // namespace
