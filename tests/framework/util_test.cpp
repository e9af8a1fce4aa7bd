// String building, number parsing, whole-file loading and line reading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework_testutil.h"
#include "lib.h"
#include "util.h"

// Pins down the string, number, file and buffer helpers by feeding them small inputs and comparing
// exact results. Strings and buffers the helpers hand back belong to the caller, so the tests
// release them with lib_free. The file tests write their input into a temporary directory of their
// own, then load or read it through the helper under test. Failures show as -1, and several tests
// preset the output to tell an untouched value from a stored one.
TEST(UtilStrings, ConcatSubstAndLines) {
    char *s = util_concat("a", "bc", "", "d", NULL);
    EXPECT_STREQ(s, "abcd");
    util_addline(&s, "-e");
    EXPECT_STREQ(s, "abcd-e");
    util_addline_free(&s, lib_stralloc("!"));
    EXPECT_STREQ(s, "abcd-e!");
    lib_free(s);

    // Both occurrences are replaced and the text between them is kept; the replacement is longer
    // than the pattern, so the result has to grow from 7 to 11 characters.
    char *t = util_subst("$$:x:$$", "$$", "/a:/b");
    EXPECT_STREQ(t, "/a:/b:x:/a:/b");
    lib_free(t);
    // In "aaa" the match at 0 takes two letters and becomes "b"; the one "a" left over cannot
    // match again.
    t = util_subst("aaa", "aa", "b"); // non-overlapping, left to right
    EXPECT_STREQ(t, "ba");
    lib_free(t);
}

// Joins 130 one-letter strings and expects the first 128. Part 127 is 'X' (127 % 26 = 23), so the
// result must end there, without the 'Y' and 'Z' of parts 128 and 129.
TEST(UtilStrings, ConcatJoinsAtMost128Strings) {
    std::vector<std::string> parts;
    for (int i = 0; i < 130; i++) {
        parts.push_back(std::string(1, static_cast<char>('A' + i % 26)));
    }
    // Built by hand: 130 arguments followed by the terminator.
#define P(i) parts[i].c_str()
// P10(30) stands for parts 30 to 39, so the thirteen uses below pass parts 0 to 129 in order.
#define P10(b)                                                                                     \
    P(b), P(b + 1), P(b + 2), P(b + 3), P(b + 4), P(b + 5), P(b + 6), P(b + 7), P(b + 8), P(b + 9)
    char *s = util_concat(P10(0), P10(10), P10(20), P10(30), P10(40), P10(50), P10(60), P10(70),
                          P10(80), P10(90), P10(100), P10(110), P10(120), NULL);
#undef P10
#undef P
    std::string want;
    for (int i = 0; i < 128; i++) {
        want += parts[i];
    }
    EXPECT_EQ(std::string(s), want);
    lib_free(s);
}

TEST(UtilStrings, StringSet) {
    char *v = NULL;
    EXPECT_EQ(util_string_set(&v, NULL), 0);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(util_string_set(&v, "abc"), 0);
    // Setting an equal string answers -1, which here means unchanged rather than failed; callers
    // can use it to skip further work.
    EXPECT_EQ(util_string_set(&v, "abc"), -1);
    EXPECT_EQ(util_string_set(&v, "longer text"), 0);
    EXPECT_STREQ(v, "longer text");
    // Setting NULL releases the string and clears the pointer, so nothing is left to free at the
    // end.
    EXPECT_EQ(util_string_set(&v, NULL), 0);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(util_check_null_string(NULL), -1);
    EXPECT_EQ(util_check_null_string(""), -1);
    EXPECT_EQ(util_check_null_string("x"), 0);
}

TEST(UtilStrings, FileNamePartsAndExtensions) {
    char *dir, *name;
    util_fname_split("/a/b/c.d64", &dir, &name);
    EXPECT_STREQ(dir, "/a/b");
    EXPECT_STREQ(name, "c.d64");
    lib_free(dir);
    lib_free(name);
    // A file directly below the root gives an empty directory string, not "/"; it is still
    // allocated and has to be freed.
    util_fname_split("/x", &dir, &name);
    EXPECT_STREQ(dir, "");
    EXPECT_STREQ(name, "x");
    lib_free(dir);
    lib_free(name);
    // Without a slash there is no directory at all: NULL, as distinct from the empty string above.
    util_fname_split("plain", &dir, &name);
    EXPECT_EQ(dir, nullptr);
    EXPECT_STREQ(name, "plain");
    lib_free(name);
    util_fname_split(NULL, &dir, &name);
    EXPECT_EQ(dir, nullptr);
    EXPECT_EQ(name, nullptr);

    // The ending is compared without regard to case, and the dot is not looked at. A name counts
    // as already extended only when it is at least two characters longer than the extension:
    // "abprg" (5 against 3) stays, "aprg" (4 against 3) gets ".prg".
    struct {
        const char *name, *ext, *want;
    } ext_cases[] = {
        {"game.PRG", "prg", "game.PRG"}, {"prg", "prg", "prg.prg"},
        {"game", "d64", "game.d64"},     {"game", "", "game"},
        {"xprg", "prg", "xprg.prg"},     {"aprg", "prg", "aprg.prg"},
        {"abprg", "prg", "abprg"},
    };
    for (const auto &c : ext_cases) {
        char *r = util_add_extension_const(c.name, c.ext);
        EXPECT_STREQ(r, c.want) << c.name << " + " << c.ext;
        lib_free(r);
    }
    EXPECT_STREQ(util_get_extension("a.b.c64"), "c64");
    EXPECT_EQ(util_get_extension("abc"), nullptr);
    EXPECT_EQ(util_get_extension(NULL), nullptr);
}

TEST(UtilStrings, NextAndPreviousLine) {
    const char *text = "one\ntwo\nthree";
    EXPECT_EQ(util_find_next_line(text), text + 4);
    // Offset 8 is the start of "three", the last line; with no line end after it the pointer stays
    // where it is.
    EXPECT_EQ(util_find_next_line(text + 8), text + 8);
    EXPECT_EQ(util_find_prev_line(text, text + 1), text);
    EXPECT_EQ(util_find_prev_line(text, text + 8), text + 4);
    const char *lf = "\nab\ncd";
    // Offset 3 is the line end that closes "ab", so the answer is the start of that same line at
    // offset 1, not the empty line before it.
    EXPECT_EQ(util_find_prev_line(lf, lf + 3), lf + 1);
}

TEST(UtilStrings, StringToLong) {
    // 77 is a marker: it must survive a failed conversion.
    long v = 77;
    const char *end = NULL;
    // The sign applies to the whole number: 1F is 16 + 15 = 31, so -31.
    EXPECT_EQ(util_string_to_long("-1F", NULL, 16, &v), 0);
    EXPECT_EQ(v, -31);
    v = 77;
    EXPECT_EQ(util_string_to_long("x", NULL, 10, &v), -1);
    EXPECT_EQ(v, 77);
    // Reading stops at the first character that is no digit of the base, and the end pointer shows
    // the rest; trailing text alone is no failure.
    EXPECT_EQ(util_string_to_long("12ab", &end, 10, &v), 0);
    EXPECT_EQ(v, 12);
    EXPECT_STREQ(end, "ab");
    EXPECT_EQ(util_string_to_long("9", NULL, 8, &v), 0); // decimal digits in any base
    EXPECT_EQ(v, 9);
    EXPECT_EQ(util_string_to_long("  42", NULL, 10, &v), 0);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(util_string_to_long(" -4", NULL, 10, &v), -1); // no sign after blanks
    EXPECT_EQ(util_string_to_long("-", NULL, 10, &v), -1);
    EXPECT_EQ(util_string_to_long("ff", NULL, 16, &v), 0);
    EXPECT_EQ(v, 255);
    EXPECT_EQ(util_string_to_long("g", NULL, 16, &v), -1);
    // Overflow wraps in 32 bits instead of failing or trapping.
    EXPECT_EQ(util_string_to_long("99999999999999999999", NULL, 10, &v), 0);
}

class UtilFileTest : public testing::Test {
  protected:
    // The fixture is built anew for each test, so file names such as "a" cannot clash between
    // tests.
    framework_tmpdir_t tmp;
};

TEST_F(UtilFileTest, LoadSkipsALoadAddressOnlyForLengthsWithBit1) {
    // 8194 is 0x2002, with bit 1 set, so two bytes are skipped and the remaining 8192 fill the
    // buffer exactly; the third byte, 'K', lands at index 0.
    std::string with_address(8194, '\0');
    with_address[0] = 0x01;
    with_address[1] = 0x08;
    with_address[2] = 'K';
    framework_write_file(tmp.file("a"), with_address);
    std::vector<BYTE> buf(8192, 0xee);
    EXPECT_EQ(util_file_load(tmp.file("a").c_str(), buf.data(), 8192, UTIL_FILE_LOAD_SKIP_ADDRESS),
              0);
    EXPECT_EQ(buf[0], 'K');

    // 8192 is 0x2000, with bit 1 clear: nothing is skipped although the flag is given, and the
    // first byte stays first.
    std::string exact(8192, 'x');
    exact[0] = 'S';
    framework_write_file(tmp.file("b"), exact);
    EXPECT_EQ(util_file_load(tmp.file("b").c_str(), buf.data(), 8192, UTIL_FILE_LOAD_SKIP_ADDRESS),
              0);
    EXPECT_EQ(buf[0], 'S');

    // 8193 is 0x2001: bit 1 is clear, so nothing is skipped, and one byte too many makes the load
    // fail.
    framework_write_file(tmp.file("c"), std::string(8193, 'y'));
    EXPECT_EQ(util_file_load(tmp.file("c").c_str(), buf.data(), 8192, UTIL_FILE_LOAD_SKIP_ADDRESS),
              -1);
    // Exact size is required without the fill flag.
    framework_write_file(tmp.file("d"), std::string(100, 'z'));
    EXPECT_EQ(util_file_load(tmp.file("d").c_str(), buf.data(), 8192, 0), -1);
}

TEST_F(UtilFileTest, LoadFillRepeatsWholeCopies) {
    std::string rom(8192, '\0');
    for (size_t i = 0; i < rom.size(); i++) {
        rom[i] = static_cast<char>(i * 7);
    }
    framework_write_file(tmp.file("r"), rom);
    std::vector<BYTE> big(32768, 0xee);
    EXPECT_EQ(util_file_load(tmp.file("r").c_str(), big.data(), big.size(), UTIL_FILE_LOAD_FILL),
              0);
    // 32768 / 8192 = 4 whole copies, each compared in full.
    for (size_t copy = 0; copy < 4; copy++) {
        EXPECT_EQ(0, memcmp(big.data() + copy * 8192, rom.data(), 8192)) << copy;
    }
    // 20000 holds two copies of 8192, which is 16384 bytes; a third would not fit, so it is left
    // out rather than cut.
    std::vector<BYTE> odd(20000, 0xee);
    EXPECT_EQ(util_file_load(tmp.file("r").c_str(), odd.data(), odd.size(), UTIL_FILE_LOAD_FILL),
              0);
    EXPECT_EQ(0, memcmp(odd.data() + 8192, rom.data(), 8192));
    for (size_t i = 16384; i < 20000; i++) {
        ASSERT_EQ(odd[i], 0xee) << i; // the last 3616 bytes stay untouched
    }
    // An empty file has nothing to repeat and must fail instead of reporting a filled buffer.
    framework_write_file(tmp.file("empty"), "");
    EXPECT_EQ(
        util_file_load(tmp.file("empty").c_str(), odd.data(), odd.size(), UTIL_FILE_LOAD_FILL), -1);
}

TEST_F(UtilFileTest, LoadAndSaveRefuseBadArguments) {
    BYTE b[4] = {1, 2, 3, 4};
    EXPECT_EQ(util_file_load(NULL, b, 4, 0), -1);
    EXPECT_EQ(util_file_load("", b, 4, 0), -1);
    EXPECT_EQ(util_file_load(tmp.file("missing").c_str(), b, 4, 0), -1);
    EXPECT_EQ(util_file_save(NULL, b, 4), -1);
    EXPECT_EQ(util_file_save("", b, 4), -1);
    // The directories above the file are not created for the caller, so the save fails.
    EXPECT_EQ(util_file_save(tmp.file("no/such/dir").c_str(), b, 4), -1);
    EXPECT_EQ(util_file_save(tmp.file("s").c_str(), b, 4), 0);
    EXPECT_EQ(framework_read_file(tmp.file("s")), std::string("\1\2\3\4", 4));
    EXPECT_EQ(util_file_exists(tmp.file("s").c_str()), 1);
    EXPECT_EQ(util_file_exists(tmp.file("t").c_str()), 0);
}

TEST_F(UtilFileTest, GetLineTrims) {
    // Five lines: text with blanks around it, an empty one, one of blanks only, one with a tab
    // inside and two carriage returns, and one without a line end.
    framework_write_file(tmp.file("l"), "  abc \r\n\n    \nx\ty\r\r\nlast");
    FILE *f = fopen(tmp.file("l").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[64];
    EXPECT_EQ(util_get_line(buf, sizeof(buf), f), 3);
    EXPECT_STREQ(buf, "abc");
    // An empty line answers 0, and so does a line of blanks; only -1 means the end of the file, so
    // a loop must not stop at 0.
    EXPECT_EQ(util_get_line(buf, sizeof(buf), f), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(util_get_line(buf, sizeof(buf), f), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(util_get_line(buf, sizeof(buf), f), 3);
    EXPECT_STREQ(buf, "x\ty");
    EXPECT_EQ(util_get_line(buf, sizeof(buf), f), 4); // no line end at the end of file
    EXPECT_STREQ(buf, "last");
    EXPECT_EQ(util_get_line(buf, sizeof(buf), f), -1);
    fclose(f);
}

TEST_F(UtilFileTest, GetLineSplitsLongLinesWithinTheBuffer) {
    framework_write_file(tmp.file("long"), std::string(100, 'a') + "\n");
    FILE *f = fopen(tmp.file("long").c_str(), "r");
    char buf[16];
    int total = 0, n;
    while ((n = util_get_line(buf, sizeof(buf), f)) >= 0) {
        // At most 15 characters fit beside the terminator, so the line of 100 comes back in
        // several pieces; their sum shows that none is lost or read twice.
        ASSERT_LT(n, 16);
        total += n;
    }
    EXPECT_EQ(total, 100);
    fclose(f);
}

TEST_F(UtilFileTest, DwordsAreLittleEndian) {
    // The lowest byte goes first: 0x04030201 is stored as 01 02 03 04, whatever the byte order of
    // the host.
    DWORD w[2] = {0x04030201u, 0xddccbbaau};
    FILE *f = fopen(tmp.file("w").c_str(), "wb");
    EXPECT_EQ(util_dword_write(f, w, 8), 0);
    fclose(f);
    EXPECT_EQ(framework_read_file(tmp.file("w")),
              std::string("\x01\x02\x03\x04\xaa\xbb\xcc\xdd", 8));
    DWORD r[2] = {0, 0};
    f = fopen(tmp.file("w").c_str(), "rb");
    EXPECT_EQ(util_dword_read(f, r, 8), 0);
    EXPECT_EQ(r[0], w[0]);
    EXPECT_EQ(r[1], w[1]);
    EXPECT_EQ(util_dword_read(f, r, 8), -1); // at end of file
    // The length is the whole 8 bytes even though the reading position is already at the end.
    EXPECT_EQ(util_file_length(f), 8u);
    fclose(f);
}

TEST(UtilBuffers, BufcatGrowsIn4096Steps) {
    BYTE *buf = NULL;
    int used = 0;
    size_t cap = 0;
    BYTE chunk[100];
    memset(chunk, 'x', sizeof(chunk));
    // Growing may move the buffer, so the returned pointer has to replace the old one.
    buf = util_bufcat(buf, &used, &cap, chunk, 100);
    EXPECT_EQ(used, 100);
    EXPECT_EQ(cap, 4096u);
    // Forty more pieces make 100 + 4000 = 4100 bytes, four beyond the first 4096, so the capacity
    // takes one more step to 8192.
    for (int i = 0; i < 40; i++) {
        buf = util_bufcat(buf, &used, &cap, chunk, 100);
    }
    EXPECT_EQ(used, 4100);
    EXPECT_EQ(cap, 8192u);
    lib_free(buf);
}
