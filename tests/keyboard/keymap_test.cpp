// Keymap files: reading (keywords, key lines, special rows, includes, damaged input),
// writing, and the round trip of a dump through the reader.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64io_testenv.h"
#include "joystick.h"
#include "keyboard.h"

using c64io_test::log_capture;
using c64io_test::scratch_dir;

namespace {

// Holds a copy of everything a keymap file can set, so a test can compare the state before and
// after a parse in one step. The vectors compare element by element, so two tables with the same
// entries in another order count as different.
struct tables_t {
    std::vector<std::vector<int>> entries; // sym, row, column, shift
    int lrow, lcol, rrow, rcol, vshift;
    SDWORD restore1, restore2, col4080, caps;
    std::vector<SDWORD> joy;
    bool operator==(const tables_t &o) const {
        return entries == o.entries && lrow == o.lrow && lcol == o.lcol && rrow == o.rrow &&
               rcol == o.rcol && vshift == o.vshift && restore1 == o.restore1 &&
               restore2 == o.restore2 && col4080 == o.col4080 && caps == o.caps && joy == o.joy;
    }
};

// Copies the keyboard's global tables through its getters and joykeys. The result is a value of
// its own, so a later parse does not change a copy taken earlier.
tables_t tables(void) {
    tables_t t;
    for (int i = 0; i < keyboard_keyconvmap_count(); i++) {
        const keyboard_conv_t *e = keyboard_keyconvmap_entry(i);
        // The order of the four numbers must match the expected lists in the tests, which are
        // written as key number, row, column, shift flag.
        t.entries.push_back({static_cast<int>(e->sym), e->row, e->column, e->shift});
    }
    keyboard_get_shift_keys(&t.lrow, &t.lcol, &t.rrow, &t.rcol, &t.vshift);
    keyboard_get_ctrl_keys(&t.restore1, &t.restore2, &t.col4080, &t.caps);
    // Unset directions are copied too, so a key's place in the flat list tells its keyset and
    // direction. A key that moved from one direction to another makes the lists differ.
    for (auto &joy : joykeys) {
        for (auto &k : joy) {
            t.joy.push_back(k.sym);
        }
    }
    return t;
}

// Each test gets a fresh fixture and directory, but the keyboard tables are global and outlive a
// test. SetUp therefore parses a reset file. It needs the two shift lines because !CLEAR leaves
// the shift positions alone. It has no !VSHIFT line, so a test that checks vshift sets it in its
// own keymap.
class KeymapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        keyboard_set_keyname_functions(c64io_test::test_keyname_to_keynum,
                                       c64io_test::test_keynum_to_keyname);
        // Start every test from an empty table with the shift keys at 0/0.
        const std::string reset = dir.write("reset.zbd", "!CLEAR\n!LSHIFT 0 0\n!RSHIFT 0 0\n");
        ASSERT_EQ(keyboard_parse_keymap(reset.c_str()), 0);
    }
    void TearDown() override { keyboard_set_keyname_functions(nullptr, nullptr); }

    // Parses content on top of the current tables, so two calls in one test add up unless the text
    // has a !CLEAR. A result of 0 means the file was read, not that every line was accepted:
    // refused lines are only logged or dropped.
    int parse(const std::string &content, const std::string &name = "test.zbd") {
        return keyboard_parse_keymap(dir.write(name, content).c_str());
    }

    scratch_dir dir;
};

// Blanks, tabs, a colon and a comma all separate fields. Only the three lines with a row of 0 or
// more become entries. Negative rows need no shift flag and go elsewhere: -1 and -2 to the
// joystick keysets, -3 to the two restore keys, -4 to the 40/80 and caps keys.
TEST_F(KeymapTest, KeywordsAndKeyLinesFillTheTables) {
    ASSERT_EQ(parse("# comment\n"
                    "\n"
                    "!LSHIFT 1 7\n"
                    "!RSHIFT 6 4\n"
                    "!VSHIFT RSHIFT\n"
                    "a 1 2 8\n"
                    "s:1,5 1\n"
                    "Return\t0\t1\t0\n"
                    "Up -1 8\n"
                    "Down -2 4\n"
                    "Pause -3 0\n"
                    "F12 -3 1\n"
                    "k7 -4 0\n"
                    "Caps_Lock -4 1\n"),
              0);
    const tables_t t = tables();
    const std::vector<std::vector<int>> expected = {
        {1001, 1, 2, 8}, {1002, 1, 5, 1}, {1007, 0, 1, 0}};
    EXPECT_EQ(t.entries, expected);
    EXPECT_EQ(t.lrow, 1);
    EXPECT_EQ(t.lcol, 7);
    EXPECT_EQ(t.rrow, 6);
    EXPECT_EQ(t.rcol, 4);
    // RSHIFT is stored as 1.
    EXPECT_EQ(t.vshift, 1);
    EXPECT_EQ(joykeys[0][8].sym, 1005);
    // Row -2 with no shift flag still maps direction 4 of keyset 2.
    EXPECT_EQ(joykeys[1][4].sym, 1006);
    EXPECT_EQ(t.restore1, 1009);
    EXPECT_EQ(t.restore2, 1008);
    EXPECT_EQ(t.col4080, 7);
    EXPECT_EQ(t.caps, 1010);
}

// The !CLEAR stands last, so it has to undo the lines above it in the same file. A value of -1
// marks a restore key or joystick direction with no key.
TEST_F(KeymapTest, ClearEmptiesTablesButKeepsShiftPositions) {
    ASSERT_EQ(parse("!LSHIFT 1 7\n!VSHIFT LSHIFT\na 1 2 0\nUp -1 8\nPause -3 0\n!CLEAR\n"), 0);
    const tables_t t = tables();
    EXPECT_TRUE(t.entries.empty());
    EXPECT_EQ(t.lrow, 1);
    EXPECT_EQ(t.lcol, 7);
    EXPECT_EQ(t.vshift, 0);
    EXPECT_EQ(t.restore1, -1);
    EXPECT_EQ(joykeys[0][8].sym, -1);
}

// The flag that counts is the one on the earlier definition. The first line for a has 0, so the
// second overwrites it and one entry is left. The first line for s has 32, so 6/7 is added beside
// 1/5 although its own flag is 0.
TEST_F(KeymapTest, SecondDefinitionReplacesUnlessFirstAllowsOthers) {
    ASSERT_EQ(parse("a 1 2 0\na 3 4 1\ns 1 5 32\ns 6 7 0\n"), 0);
    const std::vector<std::vector<int>> expected = {
        {1001, 3, 4, 1}, {1002, 1, 5, 32}, {1002, 6, 7, 0}};
    EXPECT_EQ(tables().entries, expected);
}

TEST_F(KeymapTest, UndefRemovesOnlyTheFirstDefinition) {
    // Without the 32 on the first line the second would replace it, and !UNDEF would leave no
    // entry for a.
    ASSERT_EQ(parse("a 1 2 32\na 3 4 0\nk5 2 2 0\n!UNDEF a\n"), 0);
    // The last entry moves into the removed one's place.
    const std::vector<std::vector<int>> expected = {{5, 2, 2, 0}, {1001, 3, 4, 0}};
    EXPECT_EQ(tables().entries, expected);
}

// Two hundred different keys, so no line replaces another. Entries keep the file's order, so index
// 199 is k200, with row 200 % 8 = 0 and column 200 % 7 = 4.
TEST_F(KeymapTest, TableGrowsPastItsFirstCapacity) {
    std::string content;
    for (int k = 1; k <= 200; k++) {
        content += "k" + std::to_string(k) + " " + std::to_string(k % 8) + " " +
                   std::to_string(k % 7) + " 0\n";
    }
    ASSERT_EQ(parse(content), 0);
    ASSERT_EQ(keyboard_keyconvmap_count(), 200);
    EXPECT_EQ(keyboard_keyconvmap_entry(199)->sym, 200);
    EXPECT_EQ(keyboard_keyconvmap_entry(199)->row, 0);
    EXPECT_EQ(keyboard_keyconvmap_entry(199)->column, 4);
}

// Rows and columns outside the matrix (or unknown special rows) are refused with the
// bad row/column message and change nothing.
TEST_F(KeymapTest, BadRowColumnIsRefused) {
    // Row 16 and column 8 are the first values past a matrix of 16 rows and 8 columns. Lines with
    // a matrix row carry a shift flag, as they would otherwise be dropped as incomplete before the
    // message. The last case shows that a number too big for an int is clamped to 2147483647
    // instead of wrapping into the valid range.
    const struct {
        const char *line;
        const char *message;
    } cases[] = {
        {"a -1 10", "Bad row/column value (-1/10) for keysym `a'."},
        {"a -2 -1", "Bad row/column value (-2/-1) for keysym `a'."},
        {"a -3 2", "Bad row/column value (-3/2) for keysym `a'."},
        {"a -5 0", "Bad row/column value (-5/0) for keysym `a'."},
        {"a 16 0 0", "Bad row/column value (16/0) for keysym `a'."},
        {"a 0 8 0", "Bad row/column value (0/8) for keysym `a'."},
        {"a 2 -3 0", "Bad row/column value (2/-3) for keysym `a'."},
        {"a 99999999999 1 0", "Bad row/column value (2147483647/1) for keysym `a'."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const tables_t before = tables();
        log_capture log;
        // A refused line does not fail the file, so the result is still 0 and the message is the
        // only sign of it.
        ASSERT_EQ(parse(std::string(c.line) + "\n"), 0);
        EXPECT_TRUE(log.contains(c.message)) << log.text();
        EXPECT_EQ(tables(), before);
    }
}

// The left shift gets its position in a parse of its own, so the test can see that a refused line
// keeps the old value. For !RSHIFT 6 9 the row alone would be valid, yet rrow stays 0: the pair is
// stored whole or not at all.
TEST_F(KeymapTest, ShiftPositionOutsideTheMatrixIsRefused) {
    ASSERT_EQ(parse("!LSHIFT 1 7\n"), 0);
    log_capture log;
    ASSERT_EQ(parse("!LSHIFT 20 3\n!RSHIFT 6 9\n"), 0);
    EXPECT_TRUE(log.contains("Bad row/column value (20/3) for !LSHIFT.")) << log.text();
    EXPECT_TRUE(log.contains("Bad row/column value (6/9) for !RSHIFT.")) << log.text();
    const tables_t t = tables();
    EXPECT_EQ(t.lrow, 1);
    EXPECT_EQ(t.lcol, 7);
    EXPECT_EQ(t.rrow, 0);
    EXPECT_EQ(t.rcol, 0);
}

TEST_F(KeymapTest, UnknownKeyAndIncompleteLines) {
    log_capture log;
    ASSERT_EQ(parse("nosuchkey 1 2 0\na 1\ns 1 2\n"), 0);
    EXPECT_TRUE(log.contains("Could not find key `nosuchkey'!")) << log.text();
    // A missing column, or a missing shift flag on a matrix row, drops the line.
    EXPECT_TRUE(tables().entries.empty());
}

TEST_F(KeymapTest, LastLineWithoutLineFeedIsKept) {
    ASSERT_EQ(parse("s 1 5 0\na 1 2 0"), 0);
    const std::vector<std::vector<int>> expected = {{1002, 1, 5, 0}, {1001, 1, 2, 0}};
    EXPECT_EQ(tables().entries, expected);
}

TEST_F(KeymapTest, OverlongLineIsReportedNotSplit) {
    // If the reader cut this line into pieces, its tail would be read as a line of its own.
    const std::string longline = "a 1 2 0" + std::string(1500, ' ') + "s 1 5 0";
    log_capture log;
    ASSERT_EQ(parse(longline + "\nReturn 0 1 0\n"), 0);
    EXPECT_TRUE(log.contains("line 1 is longer than 997 characters")) << log.text();
    const std::vector<std::vector<int>> expected = {{1007, 0, 1, 0}};
    EXPECT_EQ(tables().entries, expected);
}

TEST_F(KeymapTest, IncludeReadsTheNamedFileInPlace) {
    const std::string inc = dir.write("inc.zbd", "s 1 5 0\n");
    ASSERT_EQ(parse("a 1 2 0\n!INCLUDE " + inc + "\nReturn 0 1 0\n"), 0);
    // The included key stands between the two others, which shows that the include is read at its
    // line and not after the rest of the file.
    const std::vector<std::vector<int>> expected = {
        {1001, 1, 2, 0}, {1002, 1, 5, 0}, {1007, 0, 1, 0}};
    EXPECT_EQ(tables().entries, expected);
}

TEST_F(KeymapTest, SelfAndCircularIncludesAreReported) {
    // The path is needed before the file exists, because it is part of the file's own text.
    const std::string self = dir.file("self.zbd");
    dir.write("self.zbd", "a 1 2 0\n!INCLUDE " + self + "\n");
    {
        log_capture log;
        EXPECT_EQ(keyboard_parse_keymap(self.c_str()), 0);
        EXPECT_TRUE(log.contains("includes itself")) << log.text();
    }
    const std::string b = dir.file("b.zbd");
    const std::string a = dir.write("a.zbd", "a 1 2 0\n!INCLUDE " + b + "\n");
    // The way back to a.zbd goes through path_of_dot(), not through the path string that the parse
    // starts with.
    dir.write("b.zbd", "s 1 5 0\n!INCLUDE " + dir.path_of_dot("a.zbd") + "\n");
    {
        log_capture log;
        EXPECT_EQ(keyboard_parse_keymap(a.c_str()), 0);
        EXPECT_TRUE(log.contains("includes itself")) << log.text();
    }
    // The key a is read from self.zbd and again from a.zbd, but its flag 0 lets the second replace
    // the first, so one entry remains.
    const std::vector<std::vector<int>> expected = {{1001, 1, 2, 0}, {1002, 1, 5, 0}};
    EXPECT_EQ(tables().entries, expected);
}

TEST_F(KeymapTest, IncludeDepthIsLimited) {
    // A chain of 40 files, each including the next.
    for (int i = 0; i < 40; i++) {
        dir.write("chain" + std::to_string(i) + ".zbd",
                  "k" + std::to_string(i + 1) + " 0 0 0\n!INCLUDE " +
                      dir.file("chain" + std::to_string(i + 1) + ".zbd") + "\n");
    }
    dir.write("chain40.zbd", "k41 0 0 0\n");
    log_capture log;
    EXPECT_EQ(keyboard_parse_keymap(dir.file("chain0.zbd").c_str()), 0);
    EXPECT_TRUE(log.contains("nested too deeply")) << log.text();
    // File number i defines key i + 1, so 16 entries mean that chain0 to chain15 were read and the
    // include of chain16 was refused. The file the test opens itself counts as one of the 16
    // levels.
    EXPECT_EQ(keyboard_keyconvmap_count(), 16);
}

// Unlike a bad line, a file that cannot be opened, or a null name, makes the parse itself fail.
TEST_F(KeymapTest, MissingFileFails) {
    EXPECT_EQ(keyboard_parse_keymap(dir.file("absent.zbd").c_str()), -1);
    EXPECT_EQ(keyboard_parse_keymap(nullptr), -1);
}

// The dump turns key numbers back into names, so it relies on both key name functions from SetUp.
// The first line for a has flag 32, which must survive the dump, or reading it back would let the
// second definition replace the first.
TEST_F(KeymapTest, DumpHasHeaderAndReadsBackToTheSameTables) {
    ASSERT_EQ(parse("!LSHIFT 1 7\n!RSHIFT 6 4\n!VSHIFT LSHIFT\n"
                    "a 1 2 32\na 1 7 2\ns 1 5 1\nReturn 0 1 16\n"
                    "k1 -1 0\nUp -1 8\nDown -1 2\nk2 -2 0\nk3 -2 9\n"
                    "Pause -3 0\nF12 -3 1\nk7 -4 0\nCaps_Lock -4 1\n"),
              0);
    const tables_t before = tables();
    const std::string dump = dir.file("dump.zbd");
    ASSERT_EQ(keyboard_keymap_dump(dump.c_str()), 0);

    const std::string text = dir.read("dump.zbd");
    // The 34 header comment lines, the empty line, then the keyword block.
    const std::string header = "# ZELM keyboard mapping file\n"
                               "#\n"
                               "# A Keyboard map is read in as patch to the current map.\n"
                               "#\n"
                               "# File format:\n"
                               "# - comment lines start with '#'\n"
                               "# - keyword lines start with '!keyword'\n"
                               "# - normal line has 'keysym/scancode row column shiftflag'\n"
                               "#\n"
                               "# Keywords and their lines are:\n"
                               "# '!CLEAR'               clear whole table\n"
                               "# '!INCLUDE filename'    read file as mapping file\n"
                               "# '!LSHIFT row col'      left shift keyboard row/column\n"
                               "# '!RSHIFT row col'      right shift keyboard row/column\n"
                               "# '!VSHIFT shiftkey'     virtual shift key (RSHIFT or LSHIFT)\n"
                               "# '!UNDEF keysym'        remove keysym from table\n"
                               "#\n"
                               "# Shiftflag can have the values:\n"
                               "# 0      key is not shifted for this keysym/scancode\n"
                               "# 1      key is shifted for this keysym/scancode\n"
                               "# 2      left shift\n"
                               "# 4      right shift\n"
                               "# 8      key can be shifted or not with this keysym/scancode\n"
                               "# 16     deshift key for this keysym/scancode\n"
                               "# 32     another definition for this keysym/scancode follows\n"
                               "#\n"
                               "# Negative row values:\n"
                               "# 'keysym -1 n' joystick #1, direction n\n"
                               "# 'keysym -2 n' joystick #2, direction n\n"
                               "# 'keysym -3 0' first RESTORE key\n"
                               "# 'keysym -3 1' second RESTORE key\n"
                               "# 'keysym -4 0' 40/80 column key\n"
                               "# 'keysym -4 1' CAPS (ASCII/DIN) key\n"
                               "#\n"
                               "\n"
                               "!CLEAR\n"
                               "!LSHIFT 1 7\n"
                               "!RSHIFT 6 4\n"
                               "!VSHIFT LSHIFT\n"
                               "\n";
    EXPECT_EQ(text.substr(0, header.size()), header);
    EXPECT_NE(text.find("a 1 2 32\na 1 7 2\ns 1 5 1\nReturn 0 1 16\n\n"), std::string::npos);
    // Joystick keys come out in order of direction, 0, 2, 8, although the keymap above gave Up
    // before Down. Matrix entries keep their table order instead.
    EXPECT_NE(text.find("#\n# Joystick 1\n#\nk1 -1 0\nDown -1 2\nUp -1 8\n\n"), std::string::npos);
    EXPECT_NE(text.find("#\n# Restore key mappings\n#\nPause -3 0\nF12 -3 1\n\n"),
              std::string::npos);
    EXPECT_NE(text.find("#\n# 40/80 column key mapping\n#\nk7 -4 0\n\n"), std::string::npos);
    EXPECT_NE(text.find("#\n# CAPS (ASCII/DIN) key mapping\n#\nCaps_Lock -4 1\n\n"),
              std::string::npos);
    // 34 header comment lines, then the empty line.
    int header_lines = 0;
    // pos moves to the character after each line feed, so one character is tested per line. The
    // loop ends at the empty line after the header, before the # headings of the later sections.
    for (size_t pos = 0; text.compare(pos, 1, "#") == 0; pos = text.find('\n', pos) + 1) {
        header_lines++;
    }
    EXPECT_EQ(header_lines, 34);

    // Another keymap in between, then the dump read back gives the same tables.
    ASSERT_EQ(parse("!LSHIFT 2 2\n!RSHIFT 3 3\nk9 4 4 0\n"), 0);
    // The dump's own !CLEAR removes k9, and its shift lines overwrite 2/2 and 3/3. As a keymap is
    // only a patch, k9 would otherwise stay in the table.
    ASSERT_EQ(keyboard_parse_keymap(dump.c_str()), 0);
    EXPECT_EQ(tables(), before);
}

TEST_F(KeymapTest, DumpToUnwritablePlaceFails) {
    log_capture log;
    EXPECT_EQ(keyboard_keymap_dump(dir.file("no/such/dir/dump.zbd").c_str()), -1);
    EXPECT_EQ(keyboard_keymap_dump(nullptr), -1);
}

// With three keymaps the valid indexes are 0 to 2, so 3 is the first one past the end. This suite
// never calls keyboard_init(), so the range is checked even when an index would only be
// remembered.
TEST_F(KeymapTest, KeymapIndexOutsideTheNameListIsRefused) {
    for (resource_value_t index :
         {static_cast<resource_value_t>(-1), static_cast<resource_value_t>(3),
          static_cast<resource_value_t>(1000000)}) {
        log_capture log;
        EXPECT_EQ(keyboard_set_keymap_index(index, nullptr), -1);
        EXPECT_TRUE(log.contains("out of range")) << log.text();
    }
    // Here the file name travels in the resource value and the keymap number in the pointer
    // argument, hence the casts. The number 3 is again one too high.
    EXPECT_EQ(keyboard_set_keymap_file(reinterpret_cast<resource_value_t>("x.zbd"),
                                       reinterpret_cast<void *>(3)),
              -1);
}

} // namespace
