// The start-up options, the first non-option argument and the "image:program"
// requests with their "$" escapes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archdep.h"
#include "attach.h"
#include "autostart.h"
#include "cmdline.h"
#include "framework_testutil.h"
#include "initcmdline.h"
#include "lib.h"
#include "log.h"
#include "main.h"
#include "resources.h"

namespace {

// Copies the result before freeing it, because the caller of initcmdline_decode_program_name owns
// the heap string. The copy stops at the first zero byte, so a decoded 0 shows up as a shortened
// name.
std::string decode(const char *text) {
    char *s = initcmdline_decode_program_name(text);
    std::string r = s;
    lib_free(s);
    return r;
}

// Return code and captured error text of one call, kept together so that a test can compare both
// after the capture has ended.
struct check_result_t {
    int rc;
    std::string err;
};

// Only standard error is captured, so a caller may hold its own capture of standard output around
// this call. Both args and argv are gone on return; request strings read afterwards must therefore
// not point into them.
check_result_t check_args(std::vector<std::string> args) {
    framework_argv_t argv(args);
    testing::internal::CaptureStderr();
    check_result_t r;
    r.rc = initcmdline_check_args(argv.argc(), argv.data());
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

// Called for its side effect: initcmdline_check_attach acts on the pending requests and then drops
// them. Whatever it prints is thrown away. A capture of standard output must not be active here,
// since gtest does not nest them.
void release_requests() {
    testing::internal::CaptureStdout();
    initcmdline_check_attach();
    testing::internal::GetCapturedStdout();
}

} // namespace

class InitcmdlineTest : public testing::Test {
  protected:
    // If initcmdline_init fails, the fatal assertion skips the test body, but TearDown still runs.
    void SetUp() override {
        resources_init("C64");
        cmdline_init();
        ASSERT_EQ(initcmdline_init(), 0);
    }
    // The requests live outside the fixture, so one left pending would reach the next test. They
    // are released while the options and resources still exist.
    void TearDown() override {
        log_close_all();
        release_requests();
        cmdline_shutdown();
        resources_shutdown();
    }
};

// The text is turned into PETSCII first and the escapes are folded afterwards. Digits accumulate
// without a limit and the low byte counts: "$123" gives 0x123 and so 0x23. In "a$20z" the z is no
// digit, so the escape ends at 0x20 and z follows as 0x5a.
TEST(InitcmdlineDecode, DollarEscapesFoldHexDigits) {
    struct {
        const char *text;
        std::string bytes;
    } cases[] = {
        {"hello", "\x48\x45\x4c\x4c\x4f"},
        {"$41$42", "\x41\x42"},
        {"$41x", "\x41\x58"},
        {"a$20z", "\x41\x20\x5a"},
        // Every hexadecimal digit after "$" joins the escape, and the
        // lower-case b has become PETSCII 0x42 ('B'): the last two digits
        // "0B" decide the byte.
        {"a$20b", "\x41\x0b"},
        {"$123", "\x23"},
        {"x$", "\x58"},      // a "$" without digits ends the name
        {"x$00y", "\x58"},   // so does an escape giving 0
        {"$4A", "\x04\xc1"}, // "A" became shifted PETSCII and ends the escape
        {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(decode(c.text), c.bytes) << c.text;
    }
    // Decimal digits and a to f count, upper-case A stops.
    EXPECT_EQ(decode("$4aZ"), std::string("\x4a\xda"));
}

// With no option to say otherwise, a bare name asks for RUN and not just LOAD.
TEST_F(InitcmdlineTest, FirstLeftoverBecomesTheAutostartRequest) {
    check_result_t r = check_args({"game.d64"});
    EXPECT_EQ(r.rc, 0);
    ASSERT_NE(initcmdline_autostart_string(), nullptr);
    EXPECT_STREQ(initcmdline_autostart_string(), "game.d64");
    EXPECT_EQ(initcmdline_autostart_mode(), AUTOSTART_MODE_RUN);
}

// One leftover is accepted as the autostart request and the rest are listed. With "-autoload
// x.d64" the request is already taken, so even the first leftover, y.d64, is one too many.
TEST_F(InitcmdlineTest, ExtraArgumentsFail) {
    struct {
        std::vector<std::string> args;
        const char *err;
    } cases[] = {
        {{"a.d64", "b.d64"}, "Extra arguments on command-line:  b.d64\n"},
        {{"a.d64", "b.d64", "c.d64", "d"}, "Extra arguments on command-line:  b.d64 c.d64 d\n"},
        {{"-autoload", "x.d64", "y.d64"}, "Extra arguments on command-line:  y.d64\n"},
    };
    for (const auto &c : cases) {
        // Each case must start without a pending request, or its first name could be counted as an
        // extra argument too.
        release_requests();
        check_result_t r = check_args(c.args);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.err, c.err);
    }
    // The last case failed, yet its "-autoload" had been handled before the leftovers were
    // counted, so that request stands. Nothing is released after the loop, which is what makes
    // this check possible.
    EXPECT_STREQ(initcmdline_autostart_string(), "x.d64");
    EXPECT_EQ(initcmdline_autostart_mode(), AUTOSTART_MODE_LOAD);
}

// After "--" a name may begin with "-" and is still a leftover. The second call runs without a
// release in between, so its "-autostart" also has to replace the earlier request; of two in one
// call the later wins.
TEST_F(InitcmdlineTest, EndMarkerAndRequests) {
    EXPECT_EQ(check_args({"--", "-odd-name.d64"}).rc, 0);
    EXPECT_STREQ(initcmdline_autostart_string(), "-odd-name.d64");
    EXPECT_EQ(check_args({"-autostart", "first.t64", "-autostart", "second.t64", "-8", "d8", "-11",
                          "d11", "-1", "t"})
                  .rc,
              0);
    EXPECT_STREQ(initcmdline_autostart_string(), "second.t64");
    EXPECT_STREQ(initcmdline_startup_disk_image(8), "d8");
    // A unit that no option named gives NULL, not an empty string.
    EXPECT_EQ(initcmdline_startup_disk_image(9), nullptr);
    EXPECT_STREQ(initcmdline_startup_disk_image(11), "d11");
    EXPECT_STREQ(initcmdline_startup_tape_image(), "t");
}

TEST_F(InitcmdlineTest, BadOptionsReportTheBailOut) {
    check_result_t r = check_args({"-nosuch"});
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(
        r.err,
        "Unknown option '-nosuch'.\nError parsing command-line options, bailing out. For help use "
        "'-help'\n");
    // The option is the last argument, so there is nothing left to take as its parameter.
    r = check_args({"-autostart"});
    EXPECT_EQ(r.err, "Option '-autostart' requires a parameter.\nError parsing command-line "
                     "options, bailing out. "
                     "For help use '-help'\n");
}

TEST_F(InitcmdlineTest, ConsoleOptionAndHelp) {
    // console_mode is global and the fixture does not reset it, so the test puts the old value
    // back itself.
    int saved = console_mode;
    EXPECT_EQ(check_args({"-console"}).rc, 0);
    EXPECT_EQ(console_mode, 1);
    console_mode = saved;
    char prog[] = "zelm", help[] = "-h";
    char *argv[] = {prog, help, NULL};
    // Help ends the process instead of returning, so the call runs in a death test's child. The
    // count of 2 leaves out the closing NULL, and the empty pattern accepts any error output.
    EXPECT_EXIT(initcmdline_check_args(2, argv), testing::ExitedWithCode(0), "");
}

TEST_F(InitcmdlineTest, ImageAndProgramNameRequest) {
    framework_tmpdir_t tmp;
    tmp.enter();
    framework_write_file("disk.d64", std::string(174848, '\0'));
    framework_write_file("x:disk.d64", std::string(174848, '\0'));
    struct {
        const char *request;
        const char *program; // NULL: no program name handed on
    } cases[] = {
        {"disk.d64:hello", "\x48\x45\x4c\x4c\x4f"},
        {"disk.d64:a$20z", "\x41\x20\x5a"},
        {"disk.d64:$41$42", "\x41\x42"},
        // The image name ends at the last ":".
        {"x:disk.d64:$4a", "\x4a"},
        // No such image: the whole text is the image name, no program name.
        {"nodisk.d64:hello", nullptr},
    };
    // Autostart attaches the image to unit 8 and holds the name for LOAD.
    file_system_init();
    // Builds on the file system started just before, so the end of the test shuts the two down in
    // the opposite order.
    ASSERT_EQ(autostart_init(1, 0, 0xcc, 0xd1, 0xd3, 0xd5), 0);
    // One capture spans the whole loop; check_args inside it touches only standard error.
    testing::internal::CaptureStdout();
    for (const auto &c : cases) {
        ASSERT_EQ(check_args({c.request}).rc, 0) << c.request;
        // Hands the request to autostart and releases it, so the next case begins with none.
        initcmdline_check_attach();
        if (c.program != nullptr) {
            EXPECT_STREQ(autostart_program_name(), c.program) << c.request;
        } else {
            // The case before this one left the name 0x4a, so NULL also shows that an old program
            // name does not survive a new request.
            EXPECT_EQ(autostart_program_name(), nullptr) << c.request;
        }
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(initcmdline_autostart_string(), nullptr); // released
    autostart_shutdown();
    file_system_detach_disk(-1);
    file_system_shutdown();
}
