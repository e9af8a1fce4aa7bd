// Termination requests and their service between frames.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "signals.h"

namespace {

// Runs in a death-test child: installs the handlers, starts polling, then
// raises the given signals.
void poll_then_raise(int first, int second) {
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
        raise(second);
        _exit(3);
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

TEST(SignalsDeathTest, ASecondRequestEndsAtOnce) {
    EXPECT_EXIT(poll_then_raise(SIGTERM, SIGINT), testing::ExitedWithCode(255), "");
}

// The handler itself only records a request (it may have interrupted the program in
// malloc); a second request before the first is served ends the program at once.
TEST(SignalsDeathTest, WithoutAPollerTheSecondRequestEndsTheProgram) {
    EXPECT_EXIT(
        {
            signals_init(0);
            raise(SIGTERM);
            if (signals_exit_requested() != SIGTERM) {
                _exit(4);
            }
            raise(SIGINT);
            _exit(5);
        },
        testing::ExitedWithCode(255), "");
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
