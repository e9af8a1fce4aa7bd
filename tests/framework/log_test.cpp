// Log channels, their prefixes, the output stream choice and the console.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cmdline.h"
#include "console.h"
#include "framework_testutil.h"
#include "lib.h"
#include "log.h"
#include "resources.h"

// The log is shared by the whole process, so each test has to start and leave it in a known state.
// The directory is a member and therefore outlives TearDown, which still has to move the log away
// from it.
class LogTest : public testing::Test {
  protected:
    framework_tmpdir_t tmp;

    // Old channels are closed first because tests rely on numbering that starts at 0. The log
    // settings must be registered before the defaults are applied, or they would get none.
    void SetUp() override {
        log_close_all();
        resources_init("C64");
        ASSERT_EQ(log_resources_init(), 0);
        ASSERT_EQ(resources_set_defaults(), 0);
    }
    // The setting has to change while the resources still exist, so this comes before both
    // shutdowns.
    void TearDown() override {
        log_close_all();
        // Leaves no stream behind that points into the removed directory.
        resources_set_value("LogFileName",
                            reinterpret_cast<resource_value_t>("/nonexistent-dir/log"));
        resources_shutdown();
        log_resources_shutdown();
    }
    // Sends the log to a fresh file and returns its name.
    std::string log_to_file(const char *name) {
        std::string path = tmp.file(name);
        // The log begins on standard output, and the change of the setting then moves it to the
        // file.
        log_init_with_fd(stdout);
        resources_set_value("LogFileName", reinterpret_cast<resource_value_t>(path.c_str()));
        return path;
    }
};

// A prefix is written once for each call, so "second" stands bare on its own line. LOG_DEFAULT and
// the channel with an empty name have no prefix, and there the warning and error tags are dropped
// too. A percent sign in an argument is plain text.
TEST_F(LogTest, PrefixesWithAStream) {
    std::string path = log_to_file("a.log");
    log_t ev = log_open("Event");
    log_t anon = log_open("");
    EXPECT_EQ(log_message(ev, "started %d", 1), 0);
    EXPECT_EQ(log_warning(ev, "slow"), 0);
    EXPECT_EQ(log_error(ev, "first\nsecond"), 0);
    EXPECT_EQ(log_error(LOG_DEFAULT, "plain"), 0);
    EXPECT_EQ(log_warning(anon, "no name"), 0);
    EXPECT_EQ(log_debug("dbg %s", "x"), 0);
    EXPECT_EQ(log_message(ev, "%s", "100% sure"), 0);
    // The file is read while the log is still open, so this holds only if messages do not wait in
    // a buffer.
    EXPECT_EQ(framework_read_file(path), "Event: started 1\n"
                                         "Event: Warning - slow\n"
                                         "Event: Error - first\nsecond\n"
                                         "plain\n"
                                         "no name\n"
                                         "dbg x\n"
                                         "Event: 100% sure\n");
}

TEST_F(LogTest, WithoutAStreamEachLineGetsItsPrefix) {
    // A log file that cannot be opened leaves no stream: lines go to the
    // default logger on standard output.
    log_to_file("unused.log");
    resources_set_value("LogFileName", reinterpret_cast<resource_value_t>("/nonexistent-dir/log"));
    log_t x = log_open("X");
    testing::internal::CaptureStdout();
    EXPECT_EQ(log_error(x, "one\n\ntwo\n"), 0);
    std::string out = testing::internal::GetCapturedStdout();
    // The text is split at each line end. The empty second line gets no prefix, and the empty rest
    // after the final "\n" still yields a blank line, hence the two line ends at the end.
    EXPECT_EQ(out, "X: Error - one\n\nX: Error - two\n\n");
}

// Channels are numbered from 0, and two with the same name are still separate. Closing one frees
// its number; a closed, unknown or negative number gives -1, and so does LOG_ERR.
TEST_F(LogTest, ChannelsAreReusedAndBadChannelsWriteNothing) {
    std::string path = log_to_file("c.log");
    log_t ch[5];
    for (int i = 0; i < 5; i++) {
        ch[i] = log_open("C");
        EXPECT_EQ(ch[i], i);
    }
    EXPECT_EQ(log_close(3), 0);
    EXPECT_EQ(log_close(3), -1);
    EXPECT_EQ(log_message(3, "closed"), -1);
    // The gap at 3 is filled before a new number, 5, would be handed out.
    EXPECT_EQ(log_open("D"), 3);
    EXPECT_EQ(log_close(99), -1);
    EXPECT_EQ(log_message(99, "unknown"), -1);
    EXPECT_EQ(log_message(-7, "negative"), -1);
    EXPECT_EQ(log_message(LOG_ERR, "discarded"), -1);
    log_close_all();
    EXPECT_EQ(log_message(0, "after close all"), -1);
    // LOG_DEFAULT is not an opened channel, so closing all of them leaves it usable.
    EXPECT_EQ(log_message(LOG_DEFAULT, "default still works"), 0);
    // A single line in the file proves that the refused messages wrote nothing, not just that they
    // returned -1.
    EXPECT_EQ(framework_read_file(path), "default still works\n");
}

// Start-up is refused once any channel is open, so log_init has to come before the first log_open.
TEST_F(LogTest, InitAfterAChannelOpenedOpensNothing) {
    log_open("early");
    EXPECT_EQ(log_init(), -1);
}

// Each change of the setting takes effect from the next message on, and "-" stands for standard
// output. Both files are read at the end to show that later messages did not reach them.
TEST_F(LogTest, LogFileSettingSwitchesTheStream) {
    std::string first = log_to_file("first.log");
    log_message(LOG_DEFAULT, "to first");
    std::string second = tmp.file("second.log");
    resources_set_value("LogFileName", reinterpret_cast<resource_value_t>(second.c_str()));
    log_message(LOG_DEFAULT, "to second");
    resources_set_value("LogFileName", reinterpret_cast<resource_value_t>("-"));
    testing::internal::CaptureStdout();
    log_message(LOG_DEFAULT, "to stdout");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout\n");
    EXPECT_EQ(framework_read_file(first), "to first\n");
    EXPECT_EQ(framework_read_file(second), "to second\n");
}

TEST_F(LogTest, LogfileOptionSetsTheSetting) {
    cmdline_init();
    ASSERT_EQ(log_cmdline_options_init(), 0);
    std::string path = tmp.file("opt.log");
    char prog[] = "zelm", opt[] = "-logfile";
    // The argument vector needs writable characters, so the option gets a copy and path stays
    // untouched for the comparison.
    std::string arg = path;
    char *argv[] = {prog, opt, arg.data(), NULL};
    int argc = 3;
    // The log is already running when the option is parsed, so the option has to switch the stream
    // of a live log.
    log_init_with_fd(stdout);
    ASSERT_EQ(cmdline_parse(&argc, argv), 0);
    log_message(LOG_DEFAULT, "via option");
    EXPECT_EQ(framework_read_file(path), "via option\n");
    // The fixture does not start the command line, so its TearDown does not end it either.
    cmdline_shutdown();
}

TEST(Console, InputLineLosesItsLineEnd) {
    framework_tmpdir_t tmp;
    framework_write_file(tmp.file("in"), "disk 8\r\nnext\n");
    // This redirects standard input for the whole process, and it stays redirected after the test.
    ASSERT_NE(freopen(tmp.file("in").c_str(), "r", stdin), nullptr);
    console_t *c = console_open("Monitor");
    EXPECT_EQ(c->console_xres, 80u);
    EXPECT_EQ(c->console_yres, 25u);
    testing::internal::CaptureStdout();
    // The prompt goes to standard output as given, and an empty one prints nothing. Both
    // characters of "\r\n" are removed, not just the "\n".
    char *line = console_in(c, "> ");
    char *line2 = console_in(c, "");
    char *line3 = console_in(c, ""); // end of input: no line at all
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "> ");
    EXPECT_STREQ(line, "disk 8");
    EXPECT_STREQ(line2, "next");
    EXPECT_EQ(line3, nullptr);
    // Returned lines are heap strings owned by the caller; the third is NULL and needs no release.
    lib_free(line);
    lib_free(line2);
    testing::internal::CaptureStdout();
    // console_out adds no line end of its own.
    console_out(c, "%04x %s", 0xd020, "ok");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "d020 ok");
    EXPECT_EQ(console_close(c), 0);
}
