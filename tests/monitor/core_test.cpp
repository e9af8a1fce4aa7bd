// The monitor's activation on the console, leaving and quitting, the repeat of the last
// command, stepping, the watched-access queues, recording and playback, and the
// console's treatment of long lines, the end of the input and the terminal interrupt.
#include <csignal>
#include <pthread.h>
#include <thread>
#include <cstring>
#include <unistd.h>

#include "lib.h"
#include "monitor/mon_breakpoint.h"
#include "monitor/mon_parse.h"
#include "monitor_testenv.h"
#include "sched_logcapture.h"
#include "signals.h"

namespace {

// Both values have two digits, so the banner's 010 and 023 also show the zero padding to three.
void line_cycle_10_23(unsigned int *line, int *cycle) {
    *line = 10;
    *cycle = 23;
}

TEST(MonitorEntry, PrintsRasterPositionAndPromptAndLeavesOnX) {
    monitor_testenv_t env;
    env.start(0x1000);
    env.mon1.mi.get_line_cycle = line_cycle_10_23;
    EXPECT_EQ(env.type("x\n"), "\n** Monitor 010 023\n(C:$1000) ");

    // Entered from a drive's CPU, the raster position is not shown.
    const std::string out = env.session("x\n", [] {
        // The space that entered the monitor decides the banner, but the prompt still shows the
        // computer's address, as the expected (C:$1000) demands.
        caller_space = e_disk9_space;
        monitor_startup();
    });
    EXPECT_EQ(out, "\n** Monitor\n(C:$1000) ");
    EXPECT_FALSE(inside_monitor);
}

TEST(MonitorEntry, QuitAndTheEndOfInputEndTheProgramWithStatusZero) {
    monitor_testenv_t env;
    env.start();
    // The statement runs in a child process, so the exit permission set there and the ended
    // monitor do not reach the parent, which goes on with an untouched environment.
    EXPECT_EXIT(
        {
            monitor_testenv_exit_allowed = true;
            env.type("quit\n");
        },
        testing::ExitedWithCode(0), "");
    // The messages go to the standard error stream, where the death test looks.
    for (const char *input : {"\n\n", "break"}) {
        // Both inputs deliver something before they end: two blank lines, or a command without its
        // newline. That separates them from wholly empty input, after which the program has to go
        // on running.
        EXPECT_EXIT(
            {
                monitor_testenv_exit_allowed = true;
                dup2(2, 1);
                env.feed(input);
                monitor_startup();
            },
            testing::ExitedWithCode(0), "Monitor input has ended.")
            << "input `" << input << "'";
    }
}

// Input that ends before its first line (/dev/null, a desktop launch) is no terminal: the
// monitor says so once in the log and leaves, and the program runs on.
TEST(MonitorEntry, InputThatEndsBeforeItsFirstLineIsNoTerminal) {
    monitor_testenv_t env;
    env.start();
    sched_logcapture_t log;
    std::string out = env.type("");
    EXPECT_FALSE(inside_monitor);
    EXPECT_EQ(out.find("Monitor input has ended."), std::string::npos) << out;
    const std::string told = "No terminal for the monitor (standard input ended before any "
                             "line); the C64 runs on.";
    EXPECT_TRUE(log.contains(told)) << log.text();
    // Entered again on the same input: nothing more is said.
    log.clear();
    // The monitor is entered directly here, with no new input fed, so standard input is still at
    // its end from the first entry.
    testing::internal::CaptureStdout();
    caller_space = e_comp_space;
    monitor_startup();
    out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(inside_monitor);
    EXPECT_EQ(log.text(), "");
}

TEST(MonitorEntry, EmptyLineRepeatsTheLastCommandButNotAsFirstInput) {
    monitor_testenv_t env;
    env.start();
    // The first blank line has nothing to repeat and only brings a second prompt. "break" then
    // lists once and the two blank lines after it list again, which makes three.
    const std::string out = env.type("\nbreak\n\n\nx\n");
    EXPECT_EQ(out.rfind("\n** Monitor\n(C:$1000) (C:$1000) No breakpoints are set\n", 0), 0u)
        << out;
    EXPECT_EQ(monitor_testenv_count(out, "No breakpoints are set"), 3);
}

TEST(MonitorEntry, ConsoleLineOver1023CharactersIsDroppedWhole) {
    monitor_testenv_t env;
    env.start();
    // "break " and the spaces fill exactly 1023 characters, so a reader that cut the line at its
    // limit would run a bare "break" and then take "1234" as a second command.
    const std::string ok = "break " + std::string(1017, ' ') + "1234"; // 1027 characters
    const std::string out =
        env.type(std::string(1023, ' ') + "\n" + ok + "\n" + std::string(3000, 'x') + "\nx\n");
    // The line of 1023 spaces is at the limit and passes; the lines of 1027 and 3000 characters
    // give one message each.
    EXPECT_EQ(monitor_testenv_count(out, "longer than 1023 characters"), 2) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << "no piece runs as a command";
    EXPECT_EQ(find_checkpoint(1), nullptr);
}

TEST(MonitorEntry, TerminalInterruptOnlyAbortsOutputWhileTheMonitorRuns) {
    struct sigaction mine {};
    // A do-nothing handler of the test's own serves as the mark to look for later, and it keeps an
    // interrupt that reaches it from ending the test program.
    mine.sa_handler = [](int) {};
    sigemptyset(&mine.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGINT, &mine, &before), 0);

    signals_abort_set();
    signals_abort_set(); // twice: the first saved handler still comes back
    mon_stop_output = 0;
    // raise() returns only after the handler has run in this thread, so the flag can be checked at
    // once.
    raise(SIGINT);
    EXPECT_EQ(mon_stop_output, 1);
    signals_abort_unset();
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, mine.sa_handler);

    // The same check over a whole visit to the monitor: entering and leaving have to pair the set
    // and unset calls themselves.
    monitor_testenv_t env;
    env.start();
    env.type("x\n");
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, mine.sa_handler) << "the handler is back after leaving";
    // The handler from before the test goes back last, so that later tests do not inherit the
    // empty one.
    sigaction(SIGINT, &before, nullptr);
}

// Ctrl-C while the monitor waits for a line neither ends the input nor the program.
TEST(MonitorEntry, TerminalInterruptAtThePromptKeepsReading) {
    monitor_testenv_t env;
    env.start();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int saved_stdin = dup(0);
    ASSERT_GE(saved_stdin, 0);
    // The pipe takes the place of standard input. Its write end stays open until the monitor has
    // left, so the reader blocks at the prompt instead of meeting an end of input.
    ASSERT_EQ(dup2(fds[0], 0), 0);
    // An end-of-file mark left on the stream by earlier input would otherwise outlast the change
    // of descriptor.
    clearerr(stdin);
    // The signal is aimed at this thread because it is the one waiting in the read; sent to the
    // whole process, it could be delivered to the typist and interrupt nothing.
    const pthread_t reader = pthread_self();
    std::thread typist([&] {
        // The pause gives the monitor time to install its interrupt handler and reach the prompt
        // before the signal comes.
        usleep(100000);
        pthread_kill(reader, SIGINT);
        // The second pause keeps the text back until the interrupted read has been dealt with, so
        // the reader has to start waiting again to get it.
        usleep(100000);
        const char text[] = "break\nx\n";
        EXPECT_EQ(write(fds[1], text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    });
    testing::internal::CaptureStdout();
    caller_space = e_comp_space;
    monitor_startup();
    const std::string out = testing::internal::GetCapturedStdout();
    // The typist writes to the pipe and uses locals of this function by reference, so it has to
    // finish before the descriptors are closed.
    typist.join();
    dup2(saved_stdin, 0);
    close(saved_stdin);
    close(fds[0]);
    close(fds[1]);
    clearerr(stdin);
    EXPECT_NE(out.find("No breakpoints are set"), std::string::npos) << out;
    EXPECT_EQ(out.find("Monitor input has ended."), std::string::npos) << out;
}

TEST(MonitorEntry, DriveSpacesTenAndElevenHaveShortNames) {
    EXPECT_STREQ(mon_memspace_string[e_disk10_space], "10");
    EXPECT_STREQ(mon_memspace_string[e_disk11_space], "11");
    // A drive 11 CPU stopping names its space in the hit line.
    monitor_testenv_t env;
    env.start();
    // The third test CPU is bound to drive 11, and the monitor is then initialised again with that
    // interface in the fourth drive slot, since the slots count from drive 8.
    mos6510_flat_monitor_bind(&env.cpu3, &env.mon3, e_disk11_space);
    monitor_cpu_type_t *types[2] = {&env.asm6502, nullptr};
    monitor_interface_t *drives[4] = {nullptr, nullptr, nullptr, &env.mon3.mi};
    monitor_init(&env.mon1.mi, drives, types);
    // With bad_addr as its end, the checkpoint covers the single address $0500.
    breakpoint_add_checkpoint(new_addr(e_disk11_space, 0x0500), bad_addr, false, false, false,
                              false, false);
    const std::string out = env.session("x\n", [&] { env.run(env.cpu3, 2); });
    EXPECT_NE(out.find("#1 (Break) .11:0500   EA         NOP\n"), std::string::npos) << out;
}

// --- stepping ---

struct stepping_case_s {
    const char *name;
    const char *command;
    // A null message means that the word "Stepping" must not appear at all.
    const char *message;
    // The address of the next instruction to run when the monitor comes back.
    WORD stop;
};

// Memory around the start holds one-byte NOPs, so each instruction moves the address by one: "step
// 3" at $1000 runs $1000, $1001 and $1002 and stops at $1003.
TEST(MonitorStep, StepCountsInstructionsFromTheStop) {
    const stepping_case_s cases[] = {
        {"step without a count is silent", "step\n", nullptr, 0x1001},
        {"step 3", "step 3\n", "Stepping through the next 3 instruction(s).\n", 0x1003},
        {"z 2", "z 2\n", "Stepping through the next 2 instruction(s).\n", 0x1002},
    };
    for (const auto &c : cases) {
        monitor_testenv_t env;
        env.start(0x1000);
        // JMP $1010 jumps to itself and holds the CPU there once the last command has let it run
        // on.
        env.poke(env.ram1, 0x1010, {0x4C, 0x10, 0x10});
        mon_breakpoint_add_checkpoint(new_addr(e_comp_space, 0x1000), bad_addr, false, false, false,
                                      false);
        // The step command leaves the monitor by itself, so the "x" is read only at the second
        // stop, where the step has ended.
        const std::string out =
            env.session(std::string(c.command) + "x\n", [&] { env.run(env.cpu1, 60); });
        char stop_line[64];
        snprintf(stop_line, sizeof stop_line, "\n** Monitor\n.C:%04x   EA         NOP\n(C:$%04x) ",
                 c.stop, c.stop);
        EXPECT_NE(out.find(stop_line), std::string::npos) << c.name << ": " << out;
        if (c.message != nullptr) {
            EXPECT_NE(out.find(c.message), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(out.find("Stepping"), std::string::npos) << c.name;
        }
        // A finished step has to clear its bit in the mask, or the CPU would go on reporting to
        // the monitor after "x".
        EXPECT_EQ(monitor_mask[e_comp_space] & MI_STEP, 0u) << c.name;
    }
}

// $1000 JSR $2000; $1003 NOP. $2000 CLI, NOP, RTS; the IRQ handler at $3000 sets I in
// the pushed status, counts in $10 and returns.
void poke_subroutine_with_irq(monitor_testenv_t &env) {
    // SEI at $0FFF, JSR $2000 at $1000, NOP at $1003, and at $1004 a jump to itself that holds the
    // CPU after the return.
    env.poke(env.ram1, 0x0FFF, {0x78, 0x20, 0x00, 0x20, 0xEA, 0x4C, 0x04, 0x10});
    env.poke(env.ram1, 0x2000, {0x58, 0xEA, 0xEA, 0x60});
    env.poke(env.ram1, 0x3000, {0x68, 0x09, 0x04, 0x48, 0xE6, 0x10, 0x40});
    env.poke(env.ram1, 0xFFFE, {0x00, 0x30});
    env.ram1[0x10] = 0;
}

TEST(MonitorStep, NextOverASubroutineStopsAfterTheJsrAlsoWhenAnIrqHitsIt) {
    for (bool irq : {false, true}) {
        monitor_testenv_t env;
        env.start(0x0FFF);
        // Interrupts start out masked, so a request pending from the beginning waits for the CLI
        // in the subroutine.
        env.cpu1.p = P_INTERRUPT;
        poke_subroutine_with_irq(env);
        if (irq) {
            // The request is raised before the CPU runs and is taken inside the subroutine, so
            // "next" has to get past both the RTI and the RTS before it stops.
            env.mon1.status.global_pending_int |= IK_IRQ;
        }
        breakpoint_add_checkpoint(new_addr(e_comp_space, 0x1000), bad_addr, false, false, false,
                                  false, false);
        const std::string out = env.session("next\nx\n", [&] { env.run(env.cpu1, 200); });
        EXPECT_NE(out.find("\n** Monitor\n.C:1003   EA         NOP\n(C:$1003) "), std::string::npos)
            << "irq " << irq << ": " << out;
        EXPECT_EQ(env.ram1[0x10], irq ? 1 : 0) << "the handler ran inside the subroutine";
    }
}

TEST(MonitorStep, ReturnStopsAfterTheRts) {
    monitor_testenv_t env;
    env.start(0x0FFF);
    poke_subroutine_with_irq(env);
    // The first stop is at $2001, inside the subroutine. "return" runs on to the RTS at $2003, and
    // the next stop is at $1003 behind the JSR.
    breakpoint_add_checkpoint(new_addr(e_comp_space, 0x2001), bad_addr, false, false, false, false,
                              false);
    const std::string out = env.session("return\nx\n", [&] { env.run(env.cpu1, 200); });
    EXPECT_NE(out.find("\n** Monitor\n.C:1003   EA         NOP\n"), std::string::npos) << out;
}

// A stop reported while a step still counts ends the step: after "del" and "x" the CPU
// runs on, and an "until" stops where it was set, not where the old count ran out.
TEST(MonitorStep, AStopReportedDuringAStepEndsTheStep) {
    // In the second case "next 5" has run $1000, $1001 and $1004 when the breakpoint at $1005
    // stops it. A leftover count of two would stop at $1007, before the $100a that "until" names.
    // In the third, the STA is the second step, so the watchpoint stops at $1004.
    struct stop_case_s {
        const char *name;
        const char *checkpoints; // typed at the stop at $1000
        const char *input;       // the following stops, in order
        std::vector<WORD> stops; // where the monitor was entered after $1000
    } cases[] = {
        {"next ends on a breakpoint", "break 1001\nnext\n", "del\nx\n", {0x1001}},
        {"until after a breakpoint hit during next 5",
         "break 1005\nnext 5\n",
         "del\nuntil 100a\nx\n",
         {0x1005, 0x100a}},
        {"a watchpoint hit during step 5", "watch store 2000\nstep 5\n", "x\n", {0x1004}},
    };
    for (const auto &c : cases) {
        monitor_testenv_t env;
        env.start(0x1000);
        // $1000 NOP; $1001 STA $2000; NOPs; $1010 JMP $1010.
        env.poke(env.ram1, 0x1001, {0x8D, 0x00, 0x20});
        env.poke(env.ram1, 0x1010, {0x4C, 0x10, 0x10});
        mon_breakpoint_add_checkpoint(new_addr(e_comp_space, 0x1000), bad_addr, false, false, false,
                                      false);
        // Spare lines, so that a stop too many shows in the output instead of ending input.
        const std::string input = std::string("del 1\n") + c.checkpoints + c.input + "x\nx\nx\n";
        const std::string out = env.session(input, [&] { env.run(env.cpu1, 80); });
        std::vector<WORD> stops;
        // Each prompt carries the current address, and one stop prints several prompts. Equal
        // addresses in a row are therefore taken as one stop, and p + 4 skips the "(C:$" before
        // the four hex digits.
        for (size_t p = out.find("(C:$"); p != std::string::npos; p = out.find("(C:$", p + 1)) {
            const WORD at = static_cast<WORD>(std::stoul(out.substr(p + 4, 4), nullptr, 16));
            if (stops.empty() || stops.back() != at) {
                stops.push_back(at);
            }
        }
        std::vector<WORD> want = {0x1000};
        want.insert(want.end(), c.stops.begin(), c.stops.end());
        EXPECT_EQ(stops, want) << c.name << ": " << out;
        EXPECT_EQ(monitor_mask[e_comp_space] & MI_STEP, 0u) << c.name;
    }
}

// --- watched accesses ---

TEST(MonitorWatch, NineAccessesBetweenInstructionsAreCheckedTheTenthIsDropped) {
    // The accesses go to $2000 up to $2009 in order, so a watchpoint at $2008 tests the ninth and
    // one at $2009 the tenth.
    for (int watched = 8; watched <= 9; watched++) {
        monitor_testenv_t env;
        env.start();
        // The fourth argument makes this a watch on loads; the store test below sets the fifth
        // instead.
        mon_breakpoint_add_checkpoint(new_addr(e_comp_space, 0x2000 + watched), bad_addr, false,
                                      true, false, false);
        const std::string out = env.session("x\n", [] {
            for (int i = 0; i < 10; i++) {
                monitor_watch_push_load_addr(static_cast<WORD>(0x2000 + i), e_comp_space);
            }
            // Pushing an access only queues it. The comparison with the watchpoints, and with it
            // the possible entry into the monitor, happens here.
            monitor_check_watchpoints(0);
        });
        if (watched == 8) {
            EXPECT_NE(out.find("#1 (Watch-load) .C:1000"), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, "") << "the tenth access is not queued";
        }
    }
}

TEST(MonitorWatch, StoresOfARunningCpuStopItAfterTheInstruction) {
    monitor_testenv_t env;
    env.start(0x1000);
    env.poke(env.ram1, 0x1000, {0x8D, 0x00, 0x20, 0xEA, 0x4C, 0x04, 0x10}); // STA $2000
    mon_breakpoint_add_checkpoint(new_addr(e_comp_space, 0x2000), bad_addr, false, false, true,
                                  false);
    // Adding the watchpoint has to switch on watching in the CPU's interface before the CPU runs.
    EXPECT_EQ(env.mon1.watching, 1);
    // The STA fills $1000 to $1002 and completes its store, so the hit is reported with the
    // address of the next instruction, $1003.
    const std::string out = env.session("x\n", [&] { env.run(env.cpu1, 40); });
    EXPECT_NE(out.find("#1 (Watch-store) .C:1003   EA         NOP\n"), std::string::npos) << out;
}

// --- recording and playback ---

TEST(MonitorPlayback, StopsAtStopRunsALastLineWithoutNewlineAndDropsNesting) {
    monitor_testenv_t env;
    env.start();
    const std::string inner = env.tmp.file("inner");
    const std::string outer = env.tmp.file("outer");
    framework_write_file(inner, "break 5000\n");
    // The last line has no newline on purpose. $3000 gets number 2 because the nested file's
    // breakpoint is not set and uses up no number.
    framework_write_file(outer, "break 1000\nplayback \"" + inner + "\"\nbreak 3000");
    const std::string out = env.type("playback \"" + outer + "\"\nbreak\nx\n");
    EXPECT_NE(out.find("BREAK: 1 A:$1000"), std::string::npos);
    EXPECT_NE(out.find("BREAK: 2 A:$3000   enabled\n"), std::string::npos) << "the last line whole";
    EXPECT_EQ(out.find("$5000"), std::string::npos) << "a playback inside a playback is dropped";

    // A recording ends with its "stop", where its playback stops.
    env.start();
    const std::string rec = env.tmp.file("rec");
    // The blank line repeats "break 1000" and is recorded as the command it stood for, so the file
    // can be played without depending on what ran before. The line after "stop" is no longer
    // recorded.
    env.type("record \"" + rec + "\"\nbreak 1000\n\nstop\nbreak 2000\nx\n");
    EXPECT_EQ(framework_read_file(rec), "break 1000\nbreak 1000\nstop\n");
    // A line behind the "stop" shows whether playback really ends there.
    framework_write_file(rec, framework_read_file(rec) + "break 4000\n");
    env.start();
    const std::string again = env.type("pb \"" + rec + "\"\nbreak\nx\n");
    EXPECT_EQ(monitor_testenv_count(again, "BREAK: "), 4) << again; // two added, two listed
    EXPECT_EQ(again.find("$4000"), std::string::npos);
    EXPECT_EQ(again.find("No file is currently being recorded."), std::string::npos)
        << "the stop line ends the playback; it does not run";
}

TEST(MonitorPlayback, MissingFileIsReported) {
    monitor_testenv_t env;
    env.start();
    // The "x" after the failed playback is read from the console as usual, so the error leaves the
    // monitor usable.
    const std::string out = env.type("playback \"" + env.tmp.file("none") + "\"\nx\n");
    EXPECT_NE(out.find("Playback for `" + env.tmp.file("none") + "' failed.\n"), std::string::npos);
}

} // namespace
