// The settings registry and the settings file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework_testutil.h"
#include "lib.h"
#include "resources.h"
#include "util.h"

namespace {

// Exercises the settings registry with a small table of two integers and a string, whose current
// values live in the variables below and change through the set functions. The fixture registers
// the table and applies the factory values, so its tests start from Speed 100, Sound 1 and Name
// "factory". Tests then change settings by direct call, by text or by loading a file from a
// temporary directory, and check return codes, variables and printed messages together. The
// variables outlive a single test, so tear-down has to reset what it frees.
int speed = 0;
int sound = 0;
char *name_value = NULL;
int set_calls = 0;

// Counts the call before checking the range, so a refused value is counted too; a count that stays
// 0 thus proves that the registry itself refused the value. 0 and 1000 are accepted, -1 and 1001
// are not, and a refusal leaves speed as it was.
int set_speed(resource_value_t v, void *param) {
    (void)param;
    set_calls++;
    if (v < 0 || v > 1000) {
        return -1; // refused
    }
    speed = static_cast<int>(v);
    return 0;
}

int set_sound(resource_value_t v, void *param) {
    (void)param;
    sound = static_cast<int>(v);
    return 0;
}

// A string setting travels as a char pointer cast to the integer value type. TearDown releases
// name_value with lib_free, so it may hold only NULL or a string from that allocator; assigning a
// literal to it directly would break tear-down.
int set_name(resource_value_t v, void *param) {
    (void)param;
    util_string_set(&name_value, reinterpret_cast<const char *>(v));
    return 0;
}

// The order of the rows matters: the save tests expect Speed, Sound, Name in the file.
// RESOURCE_LIST_END must close the table, as no length is passed to resources_register.
const resource_t test_resources[] = {
    {"Speed", RES_INTEGER, 100, &speed, set_speed, NULL},
    {"Sound", RES_INTEGER, 1, &sound, set_sound, NULL},
    {"Name", RES_STRING, reinterpret_cast<resource_value_t>("factory"), &name_value, set_name,
     NULL},
    RESOURCE_LIST_END,
};

std::vector<std::string> notified;

// Records one notification as label and name, such as "row:Sound". The label is param and must not
// be NULL, since a std::string is built from it. A NULL name means that all settings changed at
// once.
void note(const char *name, void *param) {
    notified.push_back(std::string(static_cast<const char *>(param)) + ":" +
                       (name != NULL ? name : "(all)"));
}

const char *str(resource_value_t v) {
    return reinterpret_cast<const char *>(v);
}

resource_value_t val(const char *s) {
    return reinterpret_cast<resource_value_t>(s);
}

} // namespace

class ResourcesTest : public testing::Test {
  protected:
    framework_tmpdir_t tmp;

    // The registry must exist before rows are added, and the rows before factory values are
    // applied. The records are cleared last, so nothing from set-up or an earlier test is counted.
    void SetUp() override {
        ASSERT_EQ(resources_init("C64"), 0);
        ASSERT_EQ(resources_register(test_resources), 0);
        ASSERT_EQ(resources_set_defaults(), 0);
        notified.clear();
        set_calls = 0;
    }
    // The registry goes first because its rows still point at name_value. The pointer returns to
    // NULL because the next SetUp stores "factory" through it and would otherwise start from freed
    // memory.
    void TearDown() override {
        resources_shutdown();
        lib_free(name_value);
        name_value = NULL;
    }
    int load(const std::string &text) {
        framework_write_file(tmp.file("zelmrc"), text);
        return resources_load(tmp.file("zelmrc").c_str());
    }
};

// Needs no fixture, as the key comes from the name alone. "Sound" and "SOUND" must share the key
// 72, or a lookup that ignores case would miss one spelling.
TEST(ResourcesHash, KnownKeys) {
    struct {
        const char *name;
        unsigned int key;
    } cases[] = {{"Sound", 72}, {"Speed", 110}, {"WarpMode", 581},
                 {"a", 97},     {"", 0},        {"SOUND", 72}};
    for (const auto &c : cases) {
        EXPECT_EQ(resources_calc_hash_key(c.name), c.key) << c.name;
    }
}

TEST_F(ResourcesTest, LookupIgnoresCase) {
    int v = 0;
    EXPECT_EQ(resources_get_value("sound", &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(resources_set_value("SOUND", 0), 0);
    EXPECT_EQ(sound, 0);
    EXPECT_EQ(resources_query_type("speed"), RES_INTEGER);
    EXPECT_EQ(resources_query_type("name"), RES_STRING);
    EXPECT_EQ(resources_query_type("nothing"), -1);
}

TEST_F(ResourcesTest, ValuesThroughTheSetFunctions) {
    EXPECT_EQ(resources_set_value("Speed", 200), 0);
    EXPECT_EQ(speed, 200);
    EXPECT_EQ(resources_set_value("Speed", 5000), -1); // refused, unchanged
    EXPECT_EQ(speed, 200);
    EXPECT_EQ(resources_set_value("Nope", 1), -1);
    EXPECT_EQ(resources_set_value_string("Speed", "-5"), -1);
    // Only a whole number is a number; anything else is refused and changes nothing.
    EXPECT_EQ(resources_set_value_string("Speed", "42"), 0);
    EXPECT_EQ(speed, 42);
    // Speed holds 42 here, so a partly read number would show: "12abc" must not store 12. Blanks
    // around the number are refused too, whereas a settings file has them dropped from the ends of
    // a line first.
    for (const char *bad : {"  42xyz", "abc", "12abc", "", "-", "4 2", " 5", "5 ", "0x10"}) {
        EXPECT_EQ(resources_set_value_string("Speed", bad), -1) << bad;
        EXPECT_EQ(speed, 42) << bad;
    }
    EXPECT_EQ(resources_set_value_string("Speed", "+7"), 0);
    EXPECT_EQ(speed, 7);
    EXPECT_EQ(resources_set_value_string("Name", "text"), 0);
    const char *s = NULL;
    EXPECT_EQ(resources_get_value("Name", &s), 0);
    EXPECT_STREQ(s, "text");
    EXPECT_EQ(resources_get_default_value("Name", &s), 0);
    EXPECT_STREQ(s, "factory");
    EXPECT_EQ(resources_get_value("Nope", &s), -1);
    EXPECT_EQ(resources_set_sprintf("Sp%s", 300, "eed"), 0);
    int v = 0;
    EXPECT_EQ(resources_get_sprintf("%sd", &v, "Spee"), 0);
    EXPECT_EQ(v, 300);
}

TEST_F(ResourcesTest, ToggleTouchAndCallbacks) {
    ASSERT_EQ(resources_register_callback("Sound", note, (void *)"row"), 0);
    ASSERT_EQ(resources_register_callback(NULL, note, (void *)"global"), 0);
    EXPECT_EQ(resources_register_callback("Nope", note, NULL), -1);
    EXPECT_EQ(resources_set_value("Sound", 5), 0);
    int nv = -1;
    EXPECT_EQ(resources_toggle("Sound", &nv), 0);
    EXPECT_EQ(nv, 0); // any non-zero value toggles to 0
    EXPECT_EQ(sound, 0);
    EXPECT_EQ(resources_toggle("Sound", &nv), 0);
    EXPECT_EQ(nv, 1);
    EXPECT_EQ(resources_toggle("Nope", &nv), -1);
    set_calls = 0;
    EXPECT_EQ(resources_touch("Speed"), 0);
    EXPECT_EQ(set_calls, 1);
    // Three successful changes of Sound give three pairs, the row's own callback ahead of the
    // global one. The refused toggle leaves nothing, and touching Speed reaches the global
    // callback alone: seven entries.
    std::vector<std::string> want = {"row:Sound", "global:Sound", "row:Sound",   "global:Sound",
                                     "row:Sound", "global:Sound", "global:Speed"};
    EXPECT_EQ(notified, want);
    notified.clear();
    // Factory values do not reach the global callback row by row; it is called once with a NULL
    // name, after the row callback.
    EXPECT_EQ(resources_set_defaults(), 0);
    want = {"row:Sound", "global:(all)"};
    EXPECT_EQ(notified, want);
}

TEST_F(ResourcesTest, RegistrationRefusesAnIncompleteRow) {
    // Static, because the accepted rows keep pointing at these variables until TearDown, which
    // runs after the body has ended.
    static int a, b, c;
    // RowC lacks a set function. Registration stops there, and the two rows before it stay
    // registered although the call returns -1.
    const resource_t bad[] = {
        {"RowA", RES_INTEGER, 0, &a, set_sound, NULL},
        {"RowB", RES_INTEGER, 0, &b, set_sound, NULL},
        {"RowC", RES_INTEGER, 0, &c, NULL, NULL},
        RESOURCE_LIST_END,
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(resources_register(bad), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Inconsistent resource declaration 'RowC'.\n");
    EXPECT_EQ(resources_query_type("RowA"), RES_INTEGER);
    EXPECT_EQ(resources_query_type("RowB"), RES_INTEGER);
    EXPECT_EQ(resources_query_type("RowC"), -1);
    static char *s;
    const resource_t no_factory[] = {{"Str", RES_STRING, 0, &s, set_name, NULL}, RESOURCE_LIST_END};
    testing::internal::CaptureStderr();
    EXPECT_EQ(resources_register(no_factory), -1);
    testing::internal::GetCapturedStderr();
}

// A value set is checked before the set function: a value outside it is refused with the
// setting's name and the allowed values, by every way in (call, text, settings file).
TEST_F(ResourcesTest, ValueSetsRefuseValuesOutsideThemByName) {
    static const int listed[] = {128, 256, 512};
    // Speed gets a list of three values, so its bounds 0 and 0 play no part; Sound gets a range
    // without a list, both ends included.
    static const resource_value_set_t sets[] = {
        {"Speed", 0, 0, listed, 3}, {"Sound", -1, 2, NULL, 0}, RESOURCE_VALUE_SET_END};
    ASSERT_EQ(resources_register_value_sets(sets), 0);
    // In the last row 99999999999 does not fit an int: it is held at 2147483647 and then refused
    // by the range, so the message shows the limited number.
    struct {
        const char *name;
        const char *value;
        int result;
        const char *message;
    } cases[] = {
        {"Speed", "256", 0, ""},
        {"Speed", "300", -1,
         "Value 300 refused for resource `Speed': allowed are 128, 256 or 512.\n"},
        {"Speed", "-128", -1,
         "Value -128 refused for resource `Speed': allowed are 128, 256 or 512.\n"},
        {"Sound", "-1", 0, ""},
        {"Sound", "2", 0, ""},
        {"Sound", "3", -1, "Value 3 refused for resource `Sound': allowed are -1 to 2.\n"},
        {"Sound", "-2", -1, "Value -2 refused for resource `Sound': allowed are -1 to 2.\n"},
        {"Sound", "99999999999", -1,
         "Value 2147483647 refused for resource `Sound': allowed are -1 to 2.\n"},
    };
    for (const auto &c : cases) {
        set_calls = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(resources_set_value_string(c.name, c.value), c.result) << c.name << c.value;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.name << c.value;
        if (c.result < 0 && std::strcmp(c.name, "Speed") == 0) {
            EXPECT_EQ(set_calls, 0) << "the set function never sees it";
        }
    }
    EXPECT_EQ(speed, 256);
    EXPECT_EQ(sound, 2);
    testing::internal::CaptureStdout();
    EXPECT_EQ(resources_set_value("Sound", 7), -1);
    EXPECT_EQ(load("[C64]\nSound=7\n"), -2);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Value 7 refused for resource `Sound'"), std::string::npos) << out;
    EXPECT_EQ(sound, 2);

    // A set for a setting that is not there, or not an integer, or empty, is refused.
    static const resource_value_set_t bad[][2] = {
        {{"Nope", 0, 1, NULL, 0}, RESOURCE_VALUE_SET_END},
        {{"Name", 0, 1, NULL, 0}, RESOURCE_VALUE_SET_END},
        {{"Sound", 2, 1, NULL, 0}, RESOURCE_VALUE_SET_END},
        {{"Sound", 0, 0, listed, 0}, RESOURCE_VALUE_SET_END},
    };
    // In turn: an unknown name, a string setting, a range whose lower end 2 lies above its upper
    // end 1, and a list of length 0.
    for (const auto &b : bad) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(resources_register_value_sets(b), -1) << b[0].name;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Inconsistent value set"),
                  std::string::npos);
    }
}

TEST_F(ResourcesTest, LoadReadsOnlyThisMachinesFirstSection) {
    // Section names are compared with case, so [c64] is passed over and the first [C64] sets 3.
    // The next section head ends the reading, which leaves the second [C64] with its 5 unread.
    EXPECT_EQ(load("[X]\nSpeed=1\n[c64]\nSpeed=2\n[C64]\nSpeed=3\nName=\"x\"\n\n[Y]\nSpeed=4\n[C64]"
                   "\nSpeed=5\n"),
              0);
    EXPECT_EQ(speed, 3);
    EXPECT_STREQ(name_value, "x");
}

TEST_F(ResourcesTest, LoadQuotesAndResults) {
    // 0 means the section was read, unknown names included; -2 that a line was malformed or its
    // value refused, with the other lines still applied; -3 that no section for this machine was
    // found. A file that is not there gives -1.
    struct {
        const char *text;
        int result;
        const char *name;
        int speed;
    } cases[] = {
        {"[C64]\nName=\"\"\"\n", 0, "\"", 100}, // quotes removed once at each end
        {"[C64]\nName=\"\n", 0, "", 100},       // one quote alone: empty
        {"[C64]\nName=a\"b\n", 0, "a\"b", 100}, // inner quote kept
        {"[C64]\nName=plain text\n", 0, "plain text", 100},
        {"[C64]\nSpeed = 5\n", 0, "factory", 100}, // "Speed " is unknown
        {"[C64]\nUnknown=1\nSpeed=7\n", 0, "factory", 7},
        {"[C64]\nSpeed=9999\nName=y\n", -2, "y", 100}, // refused value, reading goes on
        {"[C64]\nSpeed=abc\nName=y\n", -2, "y", 100},  // no number: refused the same way
        {"[C64]\nSpeed=12abc\n", -2, "factory", 100},
        {"[C64]\nSpeed=\n", -2, "factory", 100},
        {"[C64]\nno equals sign\nSpeed=8\n", -2, "factory", 8},
        {"[X]\nSpeed=1\n", -3, "factory", 100},
        {"[C64]", 0, "factory", 100},
        {"[C64]\nSpeed=12", 0, "factory", 12}, // no newline at the end
        {"  [C64]  \r\n  Speed=13  \r\n", 0, "factory", 13},
    };
    for (const auto &c : cases) {
        // Starting each row from factory values makes "factory" and 100 in the table mean that the
        // file left that setting alone.
        resources_set_defaults();
        EXPECT_EQ(load(c.text), c.result) << c.text;
        EXPECT_STREQ(name_value, c.name) << c.text;
        EXPECT_EQ(speed, c.speed) << c.text;
    }
    EXPECT_EQ(resources_load(tmp.file("missing").c_str()), -1);
}

TEST_F(ResourcesTest, LoadMessages) {
    std::string path = tmp.file("zelmrc");
    framework_write_file(path, "[C64]\nBogus=1\nSpeed=9999\nno equals\nSpeed=abc\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(resources_load(path.c_str()), -2);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Reading configuration file `" + path +
                       "'.\n"
                       "Unknown resource `Bogus'.\n" +
                       path +
                       ": Unknown resource specification at line 2.\n"
                       "Cannot assign value to resource `Speed'.\n" +
                       path + ": Invalid resource specification at line 3.\n" + path +
                       ": Invalid resource specification at line 4.\n"
                       "Invalid value `abc' for resource `Speed': not a number.\n"
                       "Cannot assign value to resource `Speed'.\n" +
                       path + ": Invalid resource specification at line 5.\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(resources_set_value("Nope", 1), -1);
    EXPECT_EQ(resources_get_value("Nope", &speed), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Trying to assign value to unknown resource `Nope'.\n"
              "Trying to read value from unknown resource `Nope'.\n");
}

TEST_F(ResourcesTest, LoadSurvivesGarbageAndHugeLines) {
    std::string garbage = "[C64]\n";
    // 131 is odd, so the bytes pass through all 256 values before repeating, 16 rounds in 4096
    // steps, NUL and line feed among them. Each line feed is followed by byte 141, so no garbage
    // line starts with "[" and the [C64] section stays open.
    for (int i = 0; i < 4096; i++) {
        garbage += static_cast<char>((i * 131 + 7) & 0xff);
    }
    garbage += "\nSpeed=" + std::string(5000, '9') + "\n";
    garbage += std::string(3000, 'N') + "=" + std::string(3000, 'v') + "\n";
    garbage += "Name=" + std::string(2000, 'z') + "\n";
    // Lines without "=" and the overflowing number (saturated, so the
    // range check refuses it) make the load fail; nothing overruns.
    EXPECT_EQ(load(garbage), -2);
    EXPECT_EQ(speed, 100);
    EXPECT_LE(strlen(name_value), 1023u);
    // The 100 NUL bytes count as an empty line, not as one without an equals sign, so the load
    // still returns 0.
    std::string zeros = std::string("[C64]\n") + std::string(100, '\0') + "\nSpeed=3\n";
    EXPECT_EQ(load(zeros), 0);
    EXPECT_EQ(speed, 3);
}

TEST_F(ResourcesTest, SaveKeepsOtherSectionsAndWritesABackup) {
    std::string path = tmp.file("zelmrc");
    // Old is not a registered setting and disappears when the [C64] section is rewritten in its
    // place; the entries of [X] and [Y] are kept.
    framework_write_file(path, "[X]\nA=1\n\n[C64]\nSpeed=1\nOld=2\n[Y]\nB=\"b\"\n");
    resources_set_value("Speed", 250);
    resources_set_value("Name", val("saved"));
    ASSERT_EQ(resources_save(path.c_str()), 0);
    EXPECT_EQ(framework_read_file(path), "[X]\nA=1\n\n"
                                         "[C64]\nSpeed=250\nSound=1\nName=\"saved\"\n\n"
                                         "[Y]\nB=\"b\"\n");
    EXPECT_EQ(framework_read_file(path + "~"), "[X]\nA=1\n\n[C64]\nSpeed=1\nOld=2\n[Y]\nB=\"b\"\n");
    // Round trip.
    resources_set_defaults();
    EXPECT_EQ(resources_load(path.c_str()), 0);
    EXPECT_EQ(speed, 250);
    EXPECT_STREQ(name_value, "saved");
    // Saving again replaces the old backup.
    ASSERT_EQ(resources_save(path.c_str()), 0);
    // Both saves write the same values, so the file that became the backup already had the new
    // text.
    EXPECT_EQ(framework_read_file(path + "~"), framework_read_file(path));
}

TEST_F(ResourcesTest, SaveNewFileAndFailures) {
    std::string path = tmp.file("fresh");
    ASSERT_EQ(resources_save(path.c_str()), 0);
    EXPECT_EQ(framework_read_file(path), "[C64]\nSpeed=100\nSound=1\nName=\"factory\"\n\n");
    EXPECT_EQ(resources_save(tmp.file("no/such/dir/rc").c_str()), -4);
}

TEST_F(ResourcesTest, ItemLines) {
    // The line carries the name as registered, not as asked for. The caller owns the text and
    // frees it.
    char *line = resources_write_item_to_string("speed", "\r\n");
    EXPECT_STREQ(line, "Speed=100\r\n");
    lib_free(line);
    resources_set_value("Name", 0); // no text
    // A NULL string leaves nothing after the equals sign, not even the quotes.
    line = resources_write_item_to_string("Name", "\n");
    EXPECT_STREQ(line, "Name=\n");
    lib_free(line);
    EXPECT_EQ(resources_write_item_to_string("Nope", "\n"), nullptr);
    FILE *f = fopen(tmp.file("item").c_str(), "w");
    EXPECT_EQ(resources_write_item_to_file(f, "Sound"), 0);
    EXPECT_EQ(resources_write_item_to_file(f, "Nope"), -1);
    fclose(f);
    EXPECT_EQ(framework_read_file(tmp.file("item")), "Sound=1\n");
    (void)str;
}
