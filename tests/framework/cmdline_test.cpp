// Option registration, prefix matching, the parser's errors and leftovers,
// and the help listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline.h"
#include "framework_testutil.h"
#include "lib.h"
#include "resources.h"

namespace {

// The setters below store here, which lets the tests see what an option did to its resource.
int speed = 0;
int warp = 0;
// Log of the callbacks made by record, in call order. It is global, so it has to be cleared
// between tests.
std::vector<std::string> calls;

// Refuses values outside 0 to 1000 and leaves speed as it was. The parser tests rely on this
// refusal for the "not valid" message, as with -5 and 5000.
int set_speed(resource_value_t v, void *param) {
    (void)param;
    if (v < 0 || v > 1000) {
        return -1;
    }
    speed = static_cast<int>(v);
    return 0;
}

int set_warp(resource_value_t v, void *param) {
    (void)param;
    warp = static_cast<int>(v);
    return 0;
}

// The options refer to these resources by name, so the strings must match those in warp_speed.
const resource_t test_resources[] = {
    {"Speed", RES_INTEGER, 100, &speed, set_speed, NULL},
    {"WarpMode", RES_INTEGER, 0, &warp, set_warp, NULL},
    RESOURCE_LIST_END,
};

// Logs "extra=param", with "(none)" standing for a NULL parameter: -call followed by x gives
// "call=x". The extra pointer must be a C string, as it is turned into a std::string unchecked.
int record(const char *param, void *extra) {
    calls.push_back(std::string(static_cast<const char *>(extra)) + "=" +
                    (param != NULL ? param : "(none)"));
    return 0;
}

// Fails whatever it is given, to reach the parser's message for a callback that reports an error.
int refuse(const char *param, void *extra) {
    (void)param;
    (void)extra;
    return -1;
}

// The third column says whether the option takes an argument. -warp and +warp set the same
// resource to 1 and 0, so the sign is part of the name. -call takes an argument but has no name
// for it, which the listing tests depend on.
const cmdline_option_t warp_speed[] = {
    {"-warp", SET_RESOURCE, 0, NULL, NULL, "WarpMode", 1, NULL, "Enable warp mode"},
    {"+warp", SET_RESOURCE, 0, NULL, NULL, "WarpMode", 0, NULL, "Disable warp mode"},
    {"-speed", SET_RESOURCE, 1, NULL, NULL, "Speed", 0, "<percent>", "Limit emulation speed"},
    {"-call", CALL_FUNCTION, 1, record, (void *)"call", NULL, 0, NULL,
     "Takes an argument without a name"},
    {"-refuse", CALL_FUNCTION, 0, refuse, NULL, NULL, 0, NULL, "Always refused"},
    CMDLINE_LIST_END,
};

struct parse_result_t {
    int rc;
    std::string err;
    std::vector<std::string> leftovers;
};

// Runs the parser on args with stderr captured and collects the return code, the message and what
// was left over.
parse_result_t parse(std::vector<std::string> args) {
    framework_argv_t argv(args);
    int argc = argv.argc();
    testing::internal::CaptureStderr();
    parse_result_t r;
    r.rc = cmdline_parse(&argc, argv.data());
    r.err = testing::internal::GetCapturedStderr();
    // After success argc is the number of leftovers, not counting the program name, and they sit
    // at indexes 1 to argc inclusive. For -warp a -speed 5 that is argc 3. After an error the list
    // stays empty.
    if (r.rc == 0) {
        for (int i = 1; i <= argc; i++) {
            r.leftovers.push_back(argv.data()[i]);
        }
    }
    return r;
}

} // namespace

class CmdlineTest : public testing::Test {
  protected:
    // The resources are registered before any option can set them, and calls is emptied because it
    // outlives the fixture.
    void SetUp() override {
        resources_init("C64");
        resources_register(test_resources);
        resources_set_defaults();
        cmdline_init();
        calls.clear();
    }
    void TearDown() override {
        cmdline_shutdown();
        resources_shutdown();
    }
    // Registers one argument-less option per name and passes the name itself as the extra value,
    // so the log shows which row the parser chose. The end row is needed because the table is
    // passed without a length.
    void register_names(std::vector<const char *> names) {
        std::vector<cmdline_option_t> rows;
        for (size_t i = 0; i < names.size(); i++) {
            rows.push_back(
                {names[i], CALL_FUNCTION, 0, record, (void *)names[i], NULL, 0, NULL, "x"});
        }
        rows.push_back(CMDLINE_LIST_END);
        cmdline_register_options(rows.data());
    }
};

TEST_F(CmdlineTest, PrefixesSelectTheirOption) {
    cmdline_register_options(warp_speed);
    EXPECT_EQ(parse({"-w"}).rc, 0);
    EXPECT_EQ(warp, 1);
    EXPECT_EQ(parse({"+w"}).rc, 0);
    EXPECT_EQ(warp, 0);
    EXPECT_EQ(parse({"-sp", "50"}).rc, 0);
    EXPECT_EQ(speed, 50);
    // The word after -speed is taken as its argument even though it starts with a dash; the
    // refusal comes from set_speed.
    EXPECT_EQ(parse({"-speed", "-5"}).err, "Argument '-5' not valid for option `-speed'.\n");
}

// An exact name wins unless two prefix matches come before it. With -abc, -abd, -ab, the argument
// -ab has already matched two rows when the exact one is reached, so it is ambiguous. With -abc,
// -ab just one match precedes it, and -ab is taken.
TEST_F(CmdlineTest, AmbiguityFollowsRegistrationOrder) {
    struct {
        std::vector<const char *> rows;
        const char *arg;
        const char *taken; // NULL: ambiguous
    } cases[] = {
        {{"-ab", "-abc"}, "-ab", "-ab"},        {{"-ab", "-abc"}, "-a", NULL},
        {{"-abc", "-abd", "-ab"}, "-ab", NULL}, {{"-abc", "-ab"}, "-ab", "-ab"},
        {{"-abc", "-ab"}, "-abc", "-abc"},
    };
    for (const auto &c : cases) {
        // Starts again with an empty registry; rows left from an earlier case would add matches
        // and change the result.
        cmdline_init();
        register_names(c.rows);
        calls.clear();
        parse_result_t r = parse({c.arg});
        if (c.taken != NULL) {
            EXPECT_EQ(r.rc, 0) << c.arg;
            // An assertion that stops the test, since the next line indexes calls[0].
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0], std::string(c.taken) + "=(none)");
        } else {
            EXPECT_EQ(r.rc, -1) << c.arg;
            EXPECT_EQ(r.err, std::string("Option '") + c.arg + "' is ambiguous.\n");
        }
    }
}

// Messages give the full option name even when a prefix was typed, as -spe shows. The 20-digit
// numbers do not fit in 64 bits and must be refused like any value out of range, not wrapped into
// a valid one.
TEST_F(CmdlineTest, ErrorsStopTheParse) {
    cmdline_register_options(warp_speed);
    struct {
        std::vector<std::string> args;
        const char *err;
    } cases[] = {
        {{"-"}, "Invalid option '-'.\n"},
        {{"+"}, "Invalid option '+'.\n"},
        {{"-nosuch"}, "Unknown option '-nosuch'.\n"},
        {{"--warp"}, "Unknown option '--warp'.\n"}, // a mistyped option is not dropped
        {{"+-warp"}, "Unknown option '+-warp'.\n"},
        {{"-speed"}, "Option '-speed' requires a parameter.\n"},
        {{"-spe"}, "Option '-speed' requires a parameter.\n"},
        {{"-speed", "5000"}, "Argument '5000' not valid for option `-speed'.\n"},
        {{"-speed", "99999999999999999999"},
         "Argument '99999999999999999999' not valid for option `-speed'.\n"},
        {{"-speed", "-99999999999999999999"},
         "Argument '-99999999999999999999' not valid for option `-speed'.\n"},
        {{"-refuse"}, "Option '-refuse' not valid.\n"},
    };
    for (const auto &c : cases) {
        parse_result_t r = parse(c.args);
        EXPECT_EQ(r.rc, -1) << c.args[0];
        EXPECT_EQ(r.err, c.err);
    }
    // Options before the error keep their effect.
    EXPECT_EQ(parse({"-warp", "-nosuch"}).rc, -1);
    EXPECT_EQ(warp, 1);
}

// Parsing stops at the first word that is not an option, so the -speed 5 after "a" is left over
// and not applied. The marker -- is itself removed and everything behind it is left alone.
TEST_F(CmdlineTest, LeftoversAndTheEndMarker) {
    cmdline_register_options(warp_speed);
    struct {
        std::vector<std::string> args;
        std::vector<std::string> leftovers;
    } cases[] = {
        {{}, {}},
        {{"game.d64"}, {"game.d64"}},
        {{"-warp", "a", "-speed", "5"}, {"a", "-speed", "5"}},
        {{"--", "-x"}, {"-x"}},
        {{"-warp", "--"}, {}},
        {{"-call", "-looks-like-option"}, {}},
    };
    for (const auto &c : cases) {
        parse_result_t r = parse(c.args);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.leftovers, c.leftovers);
    }
    // Works because the -call case is the last in the table.
    EXPECT_EQ(calls.back(), "call=-looks-like-option");
}

// Each row is its name, the argument's name if it has one, and the description on a tabbed line.
// The caller owns the returned string and releases it with lib_free.
TEST_F(CmdlineTest, OptionsStringListsEveryRow) {
    cmdline_register_options(warp_speed);
    char *s = cmdline_options_string();
    EXPECT_EQ(std::string(s),
              "\n-warp\n\tEnable warp mode\n+warp\n\tDisable warp mode\n"
              "-speed <percent>\n\tLimit emulation speed\n"
              "-call\n\tTakes an argument without a name\n-refuse\n\tAlways refused\n");
    lib_free(s);
}

// The same rows as in the string, with a heading before them and one more newline at the end.
TEST_F(CmdlineTest, HelpListing) {
    cmdline_register_options(warp_speed);
    testing::internal::CaptureStdout();
    cmdline_show_help(NULL);
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "\nAvailable command-line options:\n\n-warp\n\tEnable warp mode\n+warp\n\tDisable warp "
        "mode\n"
        "-speed <percent>\n\tLimit emulation speed\n-call\n\tTakes an argument without a name\n"
        "-refuse\n\tAlways refused\n\n");
}

TEST_F(CmdlineTest, RegistryGrowsPastItsFirstSize) {
    std::vector<std::string> names;
    for (int i = 0; i < 250; i++) {
        names.push_back("-opt" + std::to_string(i));
    }
    std::vector<cmdline_option_t> rows;
    // The pointers are taken after names is complete; adding to the vector later could move the
    // strings and leave the rows dangling.
    for (const std::string &n : names) {
        rows.push_back({n.c_str(), CALL_FUNCTION, 0, record, (void *)"many", NULL, 0, NULL, "x"});
    }
    rows.push_back(CMDLINE_LIST_END);
    EXPECT_EQ(cmdline_register_options(rows.data()), 0);
    names.clear(); // the registry keeps its own copies of the names
    EXPECT_EQ(parse({"-opt249"}).rc, 0);
    EXPECT_EQ(calls.back(), "many=(none)");
}
