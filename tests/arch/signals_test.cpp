// Termination requests and their service between frames.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "signals.h"

namespace {

// Runs in a death-test child: installs the handlers, starts polling, then
// raises the given signals, the second `gap_ms` after the first.
void poll_then_raise(int first, int second, int gap_ms = 0) {
    signals_init(0);
    if (signals_poll() != 0) {
        _exit(1);
    }
    raise(first);
    // Served at the next poll, not in the handler.
    if (signals_exit_requested() != first) {
        _exit(2);
    }
    if (second != 0) {
        usleep(static_cast<useconds_t>(gap_ms) * 1000);
        raise(second);
        // Only ignored within the grace time.
        _exit(gap_ms < 2000 ? 3 : 6);
    }
    fflush(stdout);
    signals_poll();
    _exit(4);
}

} // namespace

TEST(SignalsDeathTest, RequestsAreServedAtTheNextPoll) {
    EXPECT_EXIT(poll_then_raise(SIGTERM, 0), testing::ExitedWithCode(255), "");
    EXPECT_EXIT(poll_then_raise(SIGINT, 0), testing::ExitedWithCode(255), "");
}

// timeout(1) sends SIGTERM to the child and then to its process group: the second
// request microseconds later must not cut the orderly end short.
TEST(SignalsDeathTest, ARepeatedRequestWithinTwoSecondsIsIgnored) {
    EXPECT_EXIT(poll_then_raise(SIGTERM, SIGTERM), testing::ExitedWithCode(3), "");
    EXPECT_EXIT(poll_then_raise(SIGTERM, SIGINT, 1500), testing::ExitedWithCode(3), "");
}

TEST(SignalsDeathTest, ARepeatedRequestAfterTwoSecondsEndsAtOnce) {
    EXPECT_EXIT(poll_then_raise(SIGTERM, SIGINT, 2100), testing::ExitedWithCode(255), "");
}

// Once the shutdown runs, repeated requests are ignored for 2 s from its start, also when
// the first request came long before; a later one still ends a shutdown that hangs.
TEST(SignalsDeathTest, TheShutdownStartsTheGraceTimeAgain) {
    EXPECT_EXIT(
        {
            signals_init(0);
            raise(SIGTERM);
            usleep(2100 * 1000);
            signals_shutdown_started();
            raise(SIGTERM);
            usleep(2100 * 1000);
            raise(SIGTERM);
            _exit(5);
        },
        testing::ExitedWithCode(255), "");
    EXPECT_EXIT(
        {
            signals_init(0);
            raise(SIGTERM);
            usleep(2100 * 1000);
            signals_shutdown_started();
            raise(SIGTERM);
            _exit(5);
        },
        testing::ExitedWithCode(5), "");
}

TEST(SignalsDeathTest, FatalSignalsEndWithoutTheShutdown) {
    EXPECT_EXIT(
        {
            signals_init(0);
            atexit([] { _exit(7); }); // would change the status if it ran
            raise(SIGSEGV);
            _exit(5);
        },
        testing::ExitedWithCode(255), "");
#if !defined(__SANITIZE_ADDRESS__)
    // With core dumps allowed the action stays the host's (under
    // AddressSanitizer that is the sanitizer's own report).
    EXPECT_EXIT(
        {
            signals_init(1);
            raise(SIGSEGV);
            _exit(5);
        },
        testing::KilledBySignal(SIGSEGV), "");
#endif
}

TEST(Signals, PipeIsIgnored) {
    struct sigaction old_pipe;
    sigaction(SIGPIPE, NULL, &old_pipe);
    signals_init(0);
    struct sigaction now;
    sigaction(SIGPIPE, NULL, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    sigaction(SIGPIPE, &old_pipe, NULL);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGSEGV, SIG_DFL);
    signal(SIGILL, SIG_DFL);
    signal(SIGBUS, SIG_DFL);
    signal(SIGFPE, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
}
